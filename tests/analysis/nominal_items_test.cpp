// The block of nominal items (analysis/model/nominal_items.h: items with
// more than two answer categories) through every stage: fits, standard
// errors, fit statistics and bivariate residuals against poLCA's figures
// (gss82: items of 3, 2, 2 and 3 categories; election: 12 items of 4
// categories with missing answers; cheating: 4 items of 2 categories read
// as codes 1/2), and mixed data checked against a direct row-by-row
// computation.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/fit.h"
#include "analysis/inference/bootstrap.h"
#include "analysis/inference/diagnostics.h"
#include "analysis/model/model_kinds.h"
#include "engine_test_data.h"
#include "peer_figures.h"

namespace analysis {
namespace {

// The columns `items` of a comma-separated file with a header, each
// item's distinct codes (NA: missing) as its categories in ascending
// numeric order, as category codes 0..C-1.
Dataset ReadCategorical(const std::string& file, const std::vector<std::string>& items) {
  std::ifstream in(testdata::PeersDir() + file);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> header;
  {
    std::istringstream s(line);
    std::string cell;
    while (std::getline(s, cell, ',')) header.push_back(cell);
  }
  std::vector<int> column;
  for (const std::string& name : items) {
    column.push_back(static_cast<int>(std::find(header.begin(), header.end(), name) -
                                      header.begin()));
  }
  std::vector<std::vector<std::string>> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream s(line);
    std::string cell;
    while (std::getline(s, cell, ',')) cells.push_back(cell);
    rows.push_back(cells);
  }
  const std::size_t J = items.size();
  std::vector<std::set<int>> codes(J);
  for (const auto& r : rows) {
    for (std::size_t j = 0; j < J; ++j) {
      if (r[column[j]] != "NA") codes[j].insert(std::stoi(r[column[j]]));
    }
  }
  DatasetBuilder b(items);
  std::vector<std::uint8_t> cells(J);
  int line_number = 1;
  for (const auto& r : rows) {
    ++line_number;
    for (std::size_t j = 0; j < J; ++j) {
      const std::string& v = r[column[j]];
      cells[j] = v == "NA" ? kMissing
                           : static_cast<std::uint8_t>(std::distance(
                                 codes[j].begin(), codes[j].find(std::stoi(v))));
    }
    b.AddRow(cells, line_number);
  }
  Dataset data = std::move(b).Finish(file);
  for (const auto& c : codes) {
    std::vector<std::string> labels;
    for (int code : c) labels.push_back(std::to_string(code));
    data.categories.push_back(labels);
  }
  return data;
}

using testdata::PeerFit;

std::map<int, PeerFit> ReadPeer(const std::string& file) {
  return testdata::ReadPeerFigures(testdata::PeersDir() + file);
}

struct PeerCase {
  const char* name;
  const char* data;
  const char* peer;
  std::vector<std::string> items;
  int max_classes;
  // Class counts whose estimates cannot be compared (not identified).
  std::set<int> loglik_only;
};

class NominalItemsPeerTest : public ::testing::TestWithParam<PeerCase> {};

// With 100 starts the best log-likelihood is at least poLCA's for every
// class count; at the same maximum, the shares and category probabilities
// agree to 1e-4 and their standard errors to 1% away from the boundary,
// and npar, df, G-squared, X-squared and every pair's bivariate residual
// are poLCA's.
TEST_P(NominalItemsPeerTest, FitsAndInferenceMatchPoLCA) {
  const PeerCase& c = GetParam();
  const Dataset data = ReadCategorical(c.data, c.items);
  const std::map<int, PeerFit> peer = ReadPeer(c.peer);
  FitSettings settings;
  settings.min_classes = 1;
  settings.max_classes = c.max_classes;
  settings.starts = 100;
  settings.threads = 2;
  Result<FitReport> fit = FitClassCounts(data, settings);
  ASSERT_TRUE(fit.ok()) << fit.error().message;
  for (const ClassCountFit& m : fit.value().models) {
    const int K = m.classes;
    SCOPED_TRACE(std::string(c.name) + " K=" + std::to_string(K));
    const PeerFit& p = peer.at(K);
    EXPECT_GE(m.loglik, p.loglik - 1e-6);
    EXPECT_EQ(m.npar, p.npar);
    if (m.df) {
      EXPECT_EQ(std::to_string(*m.df), p.fields.at("df"));
    }
    if (c.loglik_only.count(K) || std::abs(m.loglik - p.loglik) > 1e-6) continue;
    const Parameters& e = m.estimates;
    Result<ModelDiagnostics> d = ComputeDiagnostics(data, e);
    ASSERT_TRUE(d.ok()) << d.error().message;
    for (int k = 0; k < K; ++k) {
      EXPECT_NEAR(e.shares[k], p.shares[k], 1e-4) << "share " << k + 1;
      if (K > 1 && e.shares[k] > 1e-3) {
        ASSERT_TRUE(d.value().shares_se[k].has_value()) << d.value().not_identified.value_or("");
        EXPECT_NEAR(*d.value().shares_se[k], p.share_se[k], 0.01 * p.share_se[k]);
      }
    }
    for (const auto& [key, value] : p.theta) {
      const auto [k, j, r] = key;  // from 0
      const double rho = e.category_prob(k, j, r);
      EXPECT_NEAR(rho, value, 1e-4) << "class " << k + 1 << " item " << j + 1 << " cat " << r + 1;
      const auto& se = d.value().category_probabilities_se[k][j][r];
      if (rho > 1e-3 && rho < 1.0 - 1e-3) {
        const double theirs = p.theta_se.at(key);
        ASSERT_TRUE(se.has_value()) << "class " << k + 1 << " item " << j + 1 << " cat " << r + 1;
        EXPECT_NEAR(*se, theirs, 0.01 * theirs)
            << "class " << k + 1 << " item " << j + 1 << " cat " << r + 1;
      }
    }
    const std::string g2 = p.fields.at("G2");
    if (g2 == "NA") {
      EXPECT_FALSE(d.value().g2.has_value());
    } else if (g2 != "NaN") {
      ASSERT_TRUE(d.value().g2 && d.value().x2);
      EXPECT_NEAR(*d.value().g2, p.g2, 1e-4 * p.g2);
      EXPECT_NEAR(*d.value().x2, p.x2, 1e-4 * p.x2);
    }
    // Each pair is flagged against the 95% point of chi-squared at its
    // (C_a - 1)(C_b - 1) df (from printed tables; 3.84 as quoted at 1 df).
    const std::map<int, double> critical = {{1, 3.84}, {2, 5.991}, {3, 7.815},
                                            {4, 9.488}, {9, 16.919}};
    for (const BivariateResidual& r : d.value().bvr) {
      const double want = p.bvr.at({r.a, r.b});
      ASSERT_TRUE(r.value.has_value());
      EXPECT_NEAR(*r.value, want, 1e-4 * std::max(1.0, want))
          << "pair " << r.a + 1 << "," << r.b + 1;
      const int df = static_cast<int>((data.categories[r.a].size() - 1) *
                                      (data.categories[r.b].size() - 1));
      EXPECT_EQ(r.df, df);
      EXPECT_EQ(r.large, want > critical.at(df)) << "pair " << r.a + 1 << "," << r.b + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, NominalItemsPeerTest,
    ::testing::Values(
        PeerCase{"gss82", "gss82.csv", "gss82.txt",
                 {"PURPOSE", "ACCURACY", "UNDERSTA", "COOPERAT"}, 4, {}},
        PeerCase{"election", "election.csv", "election.txt",
                 {"MORALG", "CARESG", "KNOWG", "LEADG", "DISHONG", "INTELG", "MORALB",
                  "CARESB", "KNOWB", "LEADB", "DISHONB", "INTELB"},
                 4, {}},
        PeerCase{"cheating", "cheating_gpa.csv", "cheating_categories.txt",
                 {"LIEEXAM", "LIEPAPER", "FRAUD", "COPYEXAM"}, 3, {3}}),
    [](const auto& info) { return std::string(info.param.name); });

// 0/1 items beside items of 4 and 3 categories (the last item's category
// 2 answered by one row only), no missing answers, drawn from two classes.
Dataset MixedData() {
  const std::vector<int> cats = {2, 2, 4, 4, 4, 3};
  pcg32 rng(7);
  auto uniform = [&] { return (rng() + 0.5) / 4294967296.0; };
  DatasetBuilder b({"q1", "q2", "q3", "q4", "q5", "q6"});
  std::vector<std::uint8_t> row(cats.size());
  for (int r = 0; r < 400; ++r) {
    const int group = uniform() < 0.6 ? 0 : 1;
    for (std::size_t j = 0; j < cats.size(); ++j) {
      if (j == 5) {
        row[j] = r == 17 ? 2 : static_cast<std::uint8_t>(uniform() < 0.3 + 0.4 * group);
        continue;
      }
      // Class 0 leans to the low categories, class 1 to the high ones.
      const double u = uniform();
      const double lean = group == 0 ? 0.75 : 0.25;
      int c = 0;
      double edge = 1.0;
      for (c = 0; c + 1 < cats[j]; ++c) {
        edge *= lean;
        if (u < 1.0 - edge) break;
      }
      row[j] = static_cast<std::uint8_t>(c);
    }
    b.AddRow(row, r + 2);
  }
  Dataset data = std::move(b).Finish("mixed");
  for (int c : cats) {
    std::vector<std::string> labels;
    for (int i = 0; i < c; ++i) labels.push_back("c" + std::to_string(i));
    data.categories.push_back(labels);
  }
  return data;
}

// The fit of mixed items is checked against a direct computation over the
// rows: the log-likelihood at the estimates, one EM step that leaves them
// where they are (a maximum), the singleton category's fitted margin
// (1/N at a maximum of an unrestricted model), npar and df by hand, and
// G-squared and X-squared over all 768 cells.  Thread counts give the same
// bits.
TEST(NominalItemsFitTest, MixedItemsMatchADirectComputation) {
  const Dataset data = MixedData();
  const std::vector<int> cats = {2, 2, 4, 4, 4, 3};
  FitSettings settings;
  settings.min_classes = 2;
  settings.max_classes = 2;
  settings.starts = 20;
  settings.threads = 1;
  Result<FitReport> one = FitClassCounts(data, settings);
  settings.threads = 2;
  Result<FitReport> two = FitClassCounts(data, settings);
  ASSERT_TRUE(one.ok() && two.ok());
  const ClassCountFit& fit = one.value().models[0];
  EXPECT_EQ(fit.loglik, two.value().models[0].loglik);
  EXPECT_EQ(fit.estimates.probs, two.value().models[0].estimates.probs);
  const Parameters& m = fit.estimates;
  const int K = 2, J = 6;
  EXPECT_EQ(fit.npar, 2 * (1 + 1 + 3 + 3 + 3 + 2) + 1);
  ASSERT_TRUE(fit.df.has_value());
  EXPECT_EQ(*fit.df, 2 * 2 * 4 * 4 * 4 * 3 - 27 - 1);

  // Row by row: ln L, and the EM step's sums.
  double ll = 0.0;
  std::vector<double> share_sum(K, 0.0);
  std::vector<std::vector<std::vector<double>>> count(
      K, std::vector<std::vector<double>>(J));
  for (int k = 0; k < K; ++k) {
    for (int j = 0; j < J; ++j) count[k][j].assign(cats[j], 0.0);
  }
  for (std::size_t r = 0; r < data.num_rows(); ++r) {
    const auto y = data.pattern(data.row_pattern[r]);
    std::vector<double> joint(K);
    double total = 0.0;
    for (int k = 0; k < K; ++k) {
      joint[k] = m.shares[k];
      for (int j = 0; j < J; ++j) joint[k] *= m.category_prob(k, j, y[j]);
      total += joint[k];
    }
    ll += std::log(total);
    for (int k = 0; k < K; ++k) {
      share_sum[k] += joint[k] / total;
      for (int j = 0; j < J; ++j) count[k][j][y[j]] += joint[k] / total;
    }
  }
  EXPECT_NEAR(fit.loglik, ll, 1e-9 * std::abs(ll));
  const double n = static_cast<double>(data.num_rows());
  for (int k = 0; k < K; ++k) {
    EXPECT_NEAR(m.shares[k], share_sum[k] / n, 1e-6);
    for (int j = 0; j < J; ++j) {
      double sum = 0.0;
      for (int c = 0; c < cats[j]; ++c) sum += m.category_prob(k, j, c);
      EXPECT_NEAR(sum, 1.0, 1e-12);
      for (int c = 0; c < cats[j]; ++c) {
        EXPECT_NEAR(m.category_prob(k, j, c), count[k][j][c] / share_sum[k], 1e-6)
            << "class " << k << " item " << j << " category " << c;
      }
    }
  }
  EXPECT_NEAR(m.shares[0] * m.category_prob(0, 5, 2) + m.shares[1] * m.category_prob(1, 5, 2),
              1.0 / n, 1e-6);

  // G-squared and X-squared over every cell of the 2*2*4*4*4*3 table.
  std::map<std::vector<std::uint8_t>, double> observed;
  for (std::size_t r = 0; r < data.num_rows(); ++r) {
    const auto y = data.pattern(data.row_pattern[r]);
    observed[std::vector<std::uint8_t>(y.begin(), y.end())] += 1.0;
  }
  double g2 = 0.0, x2 = 0.0;
  std::vector<std::uint8_t> cell(J, 0);
  for (int index = 0; index < 768; ++index) {
    int rest = index;
    for (int j = 0; j < J; ++j) {
      cell[j] = static_cast<std::uint8_t>(rest % cats[j]);
      rest /= cats[j];
    }
    double p = 0.0;
    for (int k = 0; k < K; ++k) {
      double f = m.shares[k];
      for (int j = 0; j < J; ++j) f *= m.category_prob(k, j, cell[j]);
      p += f;
    }
    const double e = n * p;
    const auto it = observed.find(cell);
    const double o = it == observed.end() ? 0.0 : it->second;
    if (o > 0.0) g2 += 2.0 * o * std::log(o / e);
    x2 += (o - e) * (o - e) / e;
  }
  Result<ModelDiagnostics> d = ComputeDiagnostics(data, m);
  ASSERT_TRUE(d.ok());
  ASSERT_TRUE(d.value().g2 && d.value().x2 && d.value().df);
  EXPECT_NEAR(*d.value().g2, g2, 1e-8 * g2);
  EXPECT_NEAR(*d.value().x2, x2, 1e-8 * x2);
  EXPECT_EQ(*d.value().df, 740);
  // The 0/1 items' probabilities are P(category 1), with one standard
  // error shared by both categories; every category of the others has its own.
  const auto& se = d.value().category_probabilities_se;
  ASSERT_TRUE(se[0][0][1].has_value());
  EXPECT_EQ(se[0][0][0], se[0][0][1]);
  EXPECT_EQ(d.value().probability_se(0, 0), se[0][0][1]);
  EXPECT_FALSE(d.value().probability_se(0, 2).has_value());
  for (int c = 0; c < 4; ++c) EXPECT_TRUE(se[1][3][c].has_value()) << c;
}

// A data set of 0/1 items whose categories are listed ("0", "1" for every
// item) is the 0/1 model it always was: the same bits from every start and
// the same diagnostics as without the list.
TEST(NominalItemsFitTest, ListedTwoCategoriesGiveTheBinaryFigures) {
  Dataset plain = testdata::ReadExample("lsat7");
  Dataset listed = plain;
  listed.categories.assign(listed.num_items(), {"0", "1"});
  FitSettings settings;
  settings.min_classes = 1;
  settings.max_classes = 3;
  settings.starts = 5;
  Result<FitReport> a = FitClassCounts(plain, settings);
  Result<FitReport> b = FitClassCounts(listed, settings);
  ASSERT_TRUE(a.ok() && b.ok());
  for (std::size_t i = 0; i < a.value().models.size(); ++i) {
    const ClassCountFit& x = a.value().models[i];
    const ClassCountFit& y = b.value().models[i];
    for (std::size_t s = 0; s < x.starts.size(); ++s) {
      EXPECT_EQ(x.starts[s].loglik, y.starts[s].loglik);
    }
    EXPECT_EQ(x.estimates.probs, y.estimates.probs);
    EXPECT_EQ(x.df, y.df);
    EXPECT_EQ(DiagnosticsJson(ComputeDiagnostics(plain, x.estimates).value()),
              DiagnosticsJson(ComputeDiagnostics(listed, y.estimates).value()));
  }
}

// The blocks' keys of results.json for a model of a 0/1 item beside an
// item of three categories: "probabilities" holds P(category 1) of the
// former and null for the latter; every category of both is read through
// category_prob (results.json's "category_probabilities").
TEST(NominalItemsFitTest, BlocksWriteEveryCategoryProbability) {
  Parameters m(1, std::vector<int>{2, 3});
  m.shares = {1.0};
  m.prob(0, 0) = 0.25;
  m.probs[m.index(0, 1) + 0] = 0.125;
  m.probs[m.index(0, 1) + 1] = 0.375;
  m.probs[m.index(0, 1) + 2] = 0.5;
  nlohmann::json model = nlohmann::json::object();
  ForEachBlock(LayoutOf(m), [&](const auto& block) { block.WriteJson(m, model); });
  EXPECT_EQ(model["probabilities"], nlohmann::json::parse("[[0.25, null]]"));
  EXPECT_FALSE(model.contains("category_probabilities"));
  const double want[2][3] = {{0.75, 0.25, 0.0}, {0.125, 0.375, 0.5}};
  for (int j = 0; j < 2; ++j) {
    ASSERT_EQ(m.categories(j), j == 0 ? 2 : 3);
    for (int c = 0; c < m.categories(j); ++c) EXPECT_EQ(m.category_prob(0, j, c), want[j][c]);
  }
}

// The bootstrap simulates categories: on gss82's 2-class model every
// replicate refits, and the replicates' G-squared averages about its df
// (22), as chi-squared does; an impossible category or a lost one would
// put it far off or fail the refits.
TEST(NominalItemsFitTest, BootstrapSimulatesCategories) {
  const Dataset data =
      ReadCategorical("gss82.csv", {"PURPOSE", "ACCURACY", "UNDERSTA", "COOPERAT"});
  FitSettings settings;
  settings.min_classes = 2;
  settings.max_classes = 2;
  settings.starts = 10;
  Result<FitReport> fit = FitClassCounts(data, settings);
  ASSERT_TRUE(fit.ok());
  BootstrapSettings b;
  b.replicates = 40;
  b.starts = 2;
  Result<std::vector<BootstrapOutcome>> out = RunBootstrap(data, fit.value(), b);
  ASSERT_TRUE(out.ok());
  const std::vector<double>& g2 = out.value()[0].g2_replicates;
  ASSERT_EQ(g2.size(), 40u);
  double mean = 0.0;
  for (double v : g2) {
    ASSERT_TRUE(std::isfinite(v));
    mean += v / 40.0;
  }
  EXPECT_GT(mean, 15.0);
  EXPECT_LT(mean, 30.0);
  ASSERT_TRUE(out.value()[0].g2_p.has_value());
}

}  // namespace
}  // namespace analysis
