// Whole solutions on the example data sets (examples/*.dat): the figures the
// solution block prints, to all six decimals, and whether and after how many
// iterations the stopping rule is met, as examples/expected.txt gives them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/estimation.h"
#include "gtest/gtest.h"

namespace estimation {
namespace {

const std::filesystem::path kExamples =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "examples";

// A data file: line 1, the nine parameters, the format line (nI1), then one
// examinee per line, one column per item.
struct DataSet {
  std::unique_ptr<Responses> Y = std::make_unique<Responses>();
  int N = 0;
  int NITEMS = 0;
  int NLCMIN = 0;
  int NLCMAX = 0;
  double CRIT = 0.0;
  int MAXIT = 0;
};

// Reads the parameters and, with `responses`, the response records.
bool Load(const std::string& name, DataSet& d, bool responses) {
  std::ifstream in(kExamples / name);
  std::string line;
  if (!std::getline(in, line) || !std::getline(in, line)) return false;
  std::istringstream params(line);
  int skip, MEMSOL;
  params >> skip >> skip >> d.NITEMS >> d.NLCMIN >> d.NLCMAX >> d.N >> d.CRIT >>
      d.MAXIT >> MEMSOL;
  if (!params || !std::getline(in, line)) return false;
  if (!responses) return true;
  for (int I = 1; I <= d.N; ++I) {
    if (!std::getline(in, line) || static_cast<int>(line.size()) < d.NITEMS) {
      return false;
    }
    for (int J = 1; J <= d.NITEMS; ++J) (*d.Y)(I, J) = line[J - 1] - '0';
  }
  return true;
}

// One row of expected.txt; a fit that reaches MAXIT without meeting the
// stopping rule has no figures.
struct Expected {
  std::string file;
  int NLC = 0;
  int iterations = 0;
  bool converged = false;
  std::string LL, GSQR, AIC, BIC;
};

std::vector<Expected> ReadExpected() {
  std::vector<Expected> rows;
  std::ifstream in(kExamples / "expected.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Expected e;
    std::string outcome;
    fields >> e.file >> e.NLC >> e.iterations >> outcome >> e.LL >> e.GSQR >> e.AIC >> e.BIC;
    if (!fields) ADD_FAILURE() << "expected.txt: cannot read " << line;
    e.converged = outcome == "converged";
    rows.push_back(e);
  }
  return rows;
}

// One data set and the kernel to fit it with.
struct DataSetCase {
  std::string file;
  bool reference;  // the reference kernel, else the fast one
  std::vector<Expected> fits;
};

// How a case shows in test names and messages.
void PrintTo(const DataSetCase& c, std::ostream* os) {
  *os << c.file << (c.reference ? ", reference kernel" : ", fast kernel");
}

// Every data set with the fast kernel; those of fewer than 1000 examinees
// with the reference kernel too (the fast kernel gives its bits, which
// em_fast_test.cpp shows; on the larger sets the reference takes seconds).
std::vector<DataSetCase> Cases() {
  std::vector<DataSetCase> cases;
  for (const auto& entry : std::filesystem::directory_iterator(kExamples)) {
    if (entry.path().extension() != ".dat") continue;
    const std::string file = entry.path().filename().string();
    std::vector<Expected> fits;
    for (const Expected& e : ReadExpected()) {
      if (e.file == file) fits.push_back(e);
    }
    DataSet d;
    const bool small = Load(file, d, false) && d.N < 1000;
    cases.push_back({file, false, fits});
    if (small) cases.push_back({file, true, fits});
  }
  return cases;
}

struct Quiet : IterationObserver {
  void Started(std::int32_t) override {}
  void Finished(std::int32_t, double) override {}
};

std::string Fixed6(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", x);
  return text;
}

class DataSetsTest : public testing::TestWithParam<DataSetCase> {};

// The iteration count of a converged fit may differ from the expected one
// by one: the last bits of the arithmetic decide the iteration in which DIFF
// first falls below CRIT.
TEST_P(DataSetsTest, FiguresOfEverySolution) {
  const DataSetCase& c = GetParam();
  DataSet d;
  ASSERT_TRUE(Load(c.file, d, true)) << c.file;
  // One row for every number of classes the data file asks for, in order.
  ASSERT_EQ(static_cast<int>(c.fits.size()), d.NLCMAX - d.NLCMIN + 1) << c.file;
  ReferenceKernel reference;
  FastKernel fast;
  IterationKernel& kernel = c.reference ? static_cast<IterationKernel&>(reference) : fast;
  auto m = std::make_unique<Model>();
  FitStatistics s;
  Quiet quiet;
  kernel.Prepare(*d.Y, d.N, d.NITEMS);
  for (std::size_t k = 0; k < c.fits.size(); ++k) {
    const Expected& e = c.fits[k];
    SCOPED_TRACE(testing::Message() << c.file << ", " << e.NLC << " classes");
    ASSERT_EQ(e.NLC, d.NLCMIN + static_cast<int>(k));
    const Problem p{d.Y.get(), d.N, d.NITEMS, e.NLC};
    STARTV(*m, d.N, d.NITEMS, e.NLC);
    Estimate(*m, p, d.CRIT, d.MAXIT, quiet, kernel);
    if (!e.converged) {
      EXPECT_TRUE(m->NOCONV);
      EXPECT_EQ(m->ITER, d.MAXIT);
      continue;
    }
    ASSERT_TRUE(m->CONV);
    EXPECT_LE(std::abs(m->ITER - e.iterations), 1) << m->ITER;
    ComputeFitStatistics(*m, p, s);
    EXPECT_EQ(Fixed6(m->LL), e.LL);
    EXPECT_EQ(Fixed6(s.GSQR(e.NLC)), e.GSQR);
    EXPECT_EQ(Fixed6(s.AIC(e.NLC)), e.AIC);
    EXPECT_EQ(Fixed6(s.BIC(e.NLC)), e.BIC);
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, DataSetsTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<DataSetCase>& info) {
                           const std::string& f = info.param.file;
                           return f.substr(0, f.find('.')) +
                                  (info.param.reference ? "_reference" : "_fast");
                         });

// The cases above come from the folder: without data sets (or without rows
// for each) they would test nothing.
TEST(DataSetsListTest, EveryExampleHasItsExpectedFigures) {
  const std::vector<DataSetCase> cases = Cases();
  EXPECT_GE(cases.size(), 7u);
  for (const DataSetCase& c : cases) EXPECT_FALSE(c.fits.empty()) << c.file;
  for (const Expected& e : ReadExpected()) {
    EXPECT_TRUE(std::filesystem::exists(kExamples / e.file)) << e.file;
  }
}

}  // namespace
}  // namespace estimation
