// Whole solutions on published data sets: the figures the solution block
// prints, to all six decimals, and whether the stopping rule is met.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/estimation.h"
#include "gtest/gtest.h"

namespace estimation {
namespace {

// A data file: line 1, the nine parameters, the format line (nI1), then one
// examinee per line, one column per item.
struct DataSet {
  std::unique_ptr<Responses> Y = std::make_unique<Responses>();
  int N = 0;
  int NITEMS = 0;
  int NLCMAX = 0;
  double CRIT = 0.0;
  int MAXIT = 0;
};

bool Load(const std::string& name, DataSet& d) {
  const std::filesystem::path path =
      std::filesystem::path(__FILE__).parent_path() / "data" / name;
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || !std::getline(in, line)) return false;
  std::istringstream params(line);
  int skip, NLCMIN, MEMSOL;
  params >> skip >> skip >> d.NITEMS >> NLCMIN >> d.NLCMAX >> d.N >> d.CRIT >>
      d.MAXIT >> MEMSOL;
  if (!params || !std::getline(in, line)) return false;
  for (int I = 1; I <= d.N; ++I) {
    if (!std::getline(in, line) || static_cast<int>(line.size()) < d.NITEMS) {
      return false;
    }
    for (int J = 1; J <= d.NITEMS; ++J) (*d.Y)(I, J) = line[J - 1] - '0';
  }
  return true;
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

// One line of the published tables; an empty LL marks a fit that reaches
// MAXIT without meeting the stopping rule.
struct Expected {
  int NLC;
  int iterations;
  const char* LL;
  const char* GSQR;
  const char* AIC;
  const char* BIC;
};

struct DataSetCase {
  const char* file;
  std::vector<Expected> fits;
};

// The iteration count of a converged fit may differ from the published one
// by one: the last bits of the arithmetic decide the iteration in which DIFF
// first falls below CRIT.
void CheckDataSet(const DataSetCase& c, IterationKernel&& kernel) {
  DataSet d;
  ASSERT_TRUE(Load(c.file, d)) << c.file;
  auto m = std::make_unique<Model>();
  FitStatistics s;
  Quiet quiet;
  kernel.Prepare(*d.Y, d.N, d.NITEMS);
  for (const Expected& e : c.fits) {
    SCOPED_TRACE(testing::Message() << c.file << ", " << e.NLC << " classes");
    const Problem p{d.Y.get(), d.N, d.NITEMS, e.NLC};
    STARTV(*m, d.N, d.NITEMS, e.NLC);
    Estimate(*m, p, d.CRIT, d.MAXIT, quiet, kernel);
    if (e.LL[0] == '\0') {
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

// Small data sets: every class count up to the file's NLCMAX.
const DataSetCase kSmall[] = {
    {"values.dat",
     {{1, 2, "-543.649825", "81.084231", "1095.299650", "1108.800763"},
      {2, 212, "-504.467670", "2.719922", "1026.935340", "1057.312846"},
      {3, 5000, "", "", "", ""},
      {4, 5000, "", "", "", ""}}},
    {"carcinoma.dat",
     {{1, 2, "-524.464818", "476.781391", "1062.929636", "1082.324428"},
      {2, 49, "-317.256837", "62.365429", "664.513675", "706.073944"},
      {3, 57, "-293.704979", "15.261712", "633.409958", "697.135704"},
      {4, 880, "-289.788877", "7.429509", "641.577754", "727.468978"},
      {5, 717, "-287.922820", "3.697395", "653.845640", "761.902340"}}},
    {"cheating.dat",
     {{1, 2, "-467.438195", "62.586407", "942.876390", "957.937154"},
      {2, 614, "-440.027112", "7.764242", "898.054225", "931.940945"},
      {3, 5000, "", "", "", ""},
      {4, 5000, "", "", "", ""}}},
    {"abortion.dat",
     {{1, 2, "-1016.477788", "638.842728", "2040.955577", "2056.705721"},
      {2, 101, "-715.565988", "37.019128", "1449.131976", "1484.569802"},
      {3, 4720, "-700.925268", "7.737688", "1429.850537", "1484.976044"},
      {4, 2061, "-697.056424", "0.000000", "1432.112849", "1506.926037"}}},
};

// Larger data sets (1000 examinees and more).
const DataSetCase kLarge[] = {
    {"lsat6.dat",
     {{1, 2, "-2493.436697", "74.796272", "4996.873394", "5021.412171"},
      {2, 2500, "-2467.405524", "22.733925", "4956.811048", "5010.796356"},
      {3, 3630, "-2464.650448", "17.223774", "4963.300896", "5046.732736"},
      {4, 5000, "", "", "", ""},
      {5, 5000, "", "", "", ""}}},
    {"lsat7.dat",
     {{1, 2, "-2743.410193", "200.910700", "5496.820387", "5521.359163"},
      {2, 548, "-2660.296827", "34.683967", "5342.593654", "5396.578962"},
      {3, 2803, "-2652.169484", "18.429282", "5338.338969", "5421.770808"},
      {4, 5000, "", "", "", ""},
      {5, 5000, "", "", "", ""}}},
    {"wirs.dat",
     {{1, 2, "-3573.620866", "622.350083", "7159.241733", "7188.718190"},
      {2, 226, "-3415.671440", "306.451230", "6857.342880", "6921.208537"},
      {3, 1621, "-3300.522499", "76.153348", "6641.044998", "6739.299854"},
      {4, 4878, "-3292.611777", "60.331904", "6639.223554", "6771.867610"},
      {5, 5000, "", "", "", ""}}},
};

TEST(DataSetsTest, SmallDataSetsWithBothKernels) {
  for (const DataSetCase& c : kSmall) {
    CheckDataSet(c, ReferenceKernel());
    CheckDataSet(c, FastKernel());
  }
}

// The fast kernel gives the reference's bits (em_fast_test.cpp); the
// reference itself would take seconds here.
TEST(DataSetsTest, LargeDataSetsWithTheFastKernel) {
  for (const DataSetCase& c : kLarge) CheckDataSet(c, FastKernel());
}

}  // namespace
}  // namespace estimation
