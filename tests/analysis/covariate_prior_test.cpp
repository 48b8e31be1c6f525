// Latent class regression (a class prior that is a multinomial logit of
// covariates): fits and standard errors against poLCA's, the model without
// covariates as a closed-form special case, the reordering of classes, the
// grouping of rows by answers and covariates, and the M-step's promise that
// no EM step lowers the log-likelihood.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/em.h"
#include "analysis/engine/fit.h"
#include "analysis/inference/bootstrap.h"
#include "analysis/inference/diagnostics.h"
#include "analysis/model/model_kinds.h"
#include "analysis/model/pattern_design.h"
#include "engine_test_data.h"
#include "peer_figures.h"

namespace analysis {
namespace {

// The columns `items` of a comma-separated peer file as categories (each
// item's distinct codes in ascending order, NA missing), and per kept row
// the design row (1, covariate) of the column `covariate` (NA: NaN).
struct CovariateData {
  Dataset data;
  std::vector<double> design;
};

CovariateData ReadWithCovariate(const std::string& file, const std::vector<std::string>& items,
                                const std::string& covariate) {
  std::ifstream in(testdata::PeersDir() + file);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> header;
  {
    std::istringstream s(line);
    for (std::string cell; std::getline(s, cell, ',');) header.push_back(cell);
  }
  auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  std::vector<std::vector<std::string>> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream s(line);
    for (std::string cell; std::getline(s, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  const std::size_t J = items.size();
  std::vector<std::set<int>> codes(J);
  for (const auto& r : rows) {
    for (std::size_t j = 0; j < J; ++j) {
      if (r[column(items[j])] != "NA") codes[j].insert(std::stoi(r[column(items[j])]));
    }
  }
  DatasetBuilder b(items);
  std::vector<std::uint8_t> cells(J);
  int line_number = 1;
  for (const auto& r : rows) {
    for (std::size_t j = 0; j < J; ++j) {
      const std::string& v = r[column(items[j])];
      cells[j] = v == "NA" ? kMissing
                           : static_cast<std::uint8_t>(std::distance(
                                 codes[j].begin(), codes[j].find(std::stoi(v))));
    }
    b.AddRow(cells, ++line_number);
  }
  CovariateData out{std::move(b).Finish(file), {}};
  for (const auto& c : codes) {
    std::vector<std::string> labels;
    for (int code : c) labels.push_back(std::to_string(code));
    out.data.categories.push_back(labels);
  }
  const std::size_t x = column(covariate);
  for (std::size_t r = 0; r < out.data.num_rows(); ++r) {
    const std::string& v = rows[out.data.row_numbers[r] - 1][x];
    out.design.push_back(1.0);
    out.design.push_back(v == "NA" ? NAN : std::stod(v));
  }
  return out;
}

CovariatePatterns Grouped(const CovariateData& d, const std::string& covariate) {
  Result<CovariatePatterns> g = GroupByCovariates(d.data, d.design, {"intercept", covariate});
  EXPECT_TRUE(g.ok()) << g.error().message;
  return std::move(g).value();
}

struct PeerCase {
  const char* name;
  const char* data;
  const char* peer;
  std::vector<std::string> items;
  const char* covariate;
  std::size_t rows_left_out;
  int min_classes, max_classes;
  std::set<int> loglik_only;  // class counts not identified
};

class CovariatePeerTest : public ::testing::TestWithParam<PeerCase> {};

// With 100 starts the best log-likelihood is at least poLCA's; at the same
// maximum the coefficients agree to 1e-3 and their standard errors
// (outer-product information over every parameter) to 2%, the item
// probabilities and mean priors to 1e-4, the item probabilities' standard
// errors to 2%, and npar, df (where it applies), BIC and the entropy are
// poLCA's.
TEST_P(CovariatePeerTest, FitsAndStandardErrorsMatchPoLCA) {
  const PeerCase& c = GetParam();
  const CovariateData raw = ReadWithCovariate(c.data, c.items, c.covariate);
  const CovariatePatterns g = Grouped(raw, c.covariate);
  EXPECT_EQ(g.rows_left_out, c.rows_left_out);
  const std::map<int, testdata::PeerFit> peer =
      testdata::ReadPeerFigures(testdata::PeersDir() + c.peer);
  FitSettings settings;
  settings.min_classes = c.min_classes;
  settings.max_classes = c.max_classes;
  settings.starts = 100;
  settings.threads = 2;
  settings.design = g.design;
  Result<FitReport> fit = FitClassCounts(g.data, settings);
  ASSERT_TRUE(fit.ok()) << fit.error().message;
  for (const ClassCountFit& m : fit.value().models) {
    const int K = m.classes;
    SCOPED_TRACE(std::string(c.name) + " K=" + std::to_string(K));
    const testdata::PeerFit& p = peer.at(K);
    EXPECT_GE(m.loglik, p.loglik - 1e-6);
    EXPECT_EQ(m.npar, p.npar);
    // (election's table of 4^12 cells is too sparse for df to apply.)
    if (m.df) {
      EXPECT_EQ(std::to_string(*m.df), p.fields.at("df"));
    }
    if (c.loglik_only.count(K)) continue;
    ASSERT_NEAR(m.loglik, p.loglik, 1e-6);
    EXPECT_NEAR(m.bic, p.bic, 1e-5);
    const Parameters& e = m.estimates;
    Result<ModelDiagnostics> d = ComputeDiagnostics(g.data, e);
    ASSERT_TRUE(d.ok()) << d.error().message;
    ASSERT_TRUE(d.value().entropy.has_value());
    EXPECT_NEAR(*d.value().entropy, p.entropy, 1e-5);
    for (int k = 0; k < K; ++k) {
      EXPECT_NEAR(e.shares[k], p.prior_mean[k], 1e-4) << "class " << k + 1;
      EXPECT_FALSE(d.value().shares_se[k].has_value());
    }
    const int P = 2;
    const std::vector<double>& cov = d.value().coefficient_covariance;
    ASSERT_EQ(cov.size(), std::size_t((K - 1) * P * (K - 1) * P));
    ASSERT_EQ(p.beta.size(), std::size_t((K - 1) * P));
    for (const auto& [kc, value] : p.beta) {
      const auto [k, q] = kc;
      const std::size_t i = std::size_t(k - 1) * P + q;
      EXPECT_NEAR(e.coefficients[i], value, 1e-3) << "class " << k + 1 << " predictor " << q;
      const double se = std::sqrt(cov[i * (K - 1) * P + i]);
      EXPECT_NEAR(se, p.beta_se.at(kc), 0.02 * p.beta_se.at(kc))
          << "class " << k + 1 << " predictor " << q;
    }
    for (const auto& [key, value] : p.theta) {
      const auto [k, j, r] = key;
      const double rho = e.category_prob(k, j, r);
      EXPECT_NEAR(rho, value, 1e-4) << "class " << k + 1 << " item " << j + 1 << " cat " << r + 1;
      if (rho > 1e-3 && rho < 1.0 - 1e-3) {
        const auto& se = d.value().category_probabilities_se[k][j][r];
        ASSERT_TRUE(se.has_value());
        EXPECT_NEAR(*se, p.theta_se.at(key), 0.02 * p.theta_se.at(key))
            << "class " << k + 1 << " item " << j + 1 << " cat " << r + 1;
      }
    }
    // The pattern fit and the bivariate residuals are not given with
    // covariates.
    EXPECT_FALSE(d.value().g2.has_value());
    EXPECT_TRUE(d.value().bvr_not_computed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, CovariatePeerTest,
    ::testing::Values(
        PeerCase{"election", "election.csv", "election_party.txt",
                 {"MORALG", "CARESG", "KNOWG", "LEADG", "DISHONG", "INTELG", "MORALB", "CARESB",
                  "KNOWB", "LEADB", "DISHONB", "INTELB"},
                 "PARTY", 25, 2, 3, {}},
        PeerCase{"cheating", "cheating_gpa.csv", "cheating_gpa.txt",
                 {"LIEEXAM", "LIEPAPER", "FRAUD", "COPYEXAM"}, "GPA", 4, 2, 3, {3}}),
    [](const auto& info) { return std::string(info.param.name); });

const std::vector<std::string> kCheatingItems = {"LIEEXAM", "LIEPAPER", "FRAUD", "COPYEXAM"};

// An intercept alone is the model of constant shares: the same maximum,
// the mean prior its shares and the intercepts ln(pi_k / pi_1), and the same
// standard errors of the item probabilities.
TEST(CovariatePriorTest, InterceptAloneIsTheModelOfConstantShares) {
  const CovariateData raw = ReadWithCovariate("cheating_gpa.csv", kCheatingItems, "GPA");
  std::vector<double> ones;
  for (std::size_t r = 0; r < raw.data.num_rows(); ++r) ones.push_back(1.0);
  Result<CovariatePatterns> g = GroupByCovariates(raw.data, ones, {"intercept"});
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g.value().data.num_patterns(), raw.data.num_patterns());
  FitSettings settings;
  settings.min_classes = settings.max_classes = 2;
  settings.starts = 20;
  Result<FitReport> plain = FitClassCounts(raw.data, settings);
  settings.design = g.value().design;
  Result<FitReport> logit = FitClassCounts(g.value().data, settings);
  ASSERT_TRUE(plain.ok() && logit.ok());
  const Parameters& a = plain.value().models[0].estimates;
  const Parameters& b = logit.value().models[0].estimates;
  EXPECT_NEAR(plain.value().models[0].loglik, logit.value().models[0].loglik, 1e-8);
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(a.shares[k], b.shares[k], 1e-6);
  ASSERT_EQ(b.coefficients.size(), 1u);
  EXPECT_NEAR(b.coefficients[0], std::log(a.shares[1] / a.shares[0]), 1e-5);
  for (std::size_t i = 0; i < a.probs.size(); ++i) EXPECT_NEAR(a.probs[i], b.probs[i], 1e-6);
  Result<ModelDiagnostics> da = ComputeDiagnostics(raw.data, a);
  Result<ModelDiagnostics> db = ComputeDiagnostics(g.value().data, b);
  ASSERT_TRUE(da.ok() && db.ok());
  for (int k = 0; k < 2; ++k) {
    for (int j = 0; j < 4; ++j) {
      EXPECT_NEAR(*db.value().probability_se(k, j), *da.value().probability_se(k, j), 1e-6);
    }
  }
  // The intercept's standard error is the log-ratio's, whose delta method
  // gives the share's: se(pi_2) = pi_1 pi_2 se(b).
  const double se_b = std::sqrt(db.value().coefficient_covariance[0]);
  EXPECT_NEAR(a.shares[0] * a.shares[1] * se_b, *da.value().shares_se[1], 1e-6);
}

// Reordering the classes re-expresses the coefficients against the new
// class 1 and leaves every row's prior, and so the likelihood, as it was;
// sorting the reordered model gives back the canonical one.
TEST(CovariatePriorTest, ReorderingClassesKeepsEachRowsPrior) {
  const CovariateData raw = ReadWithCovariate("cheating_gpa.csv", kCheatingItems, "GPA");
  const CovariatePatterns g = Grouped(raw, "GPA");
  FitSettings settings;
  settings.min_classes = settings.max_classes = 3;
  settings.starts = 10;
  settings.design = g.design;
  Result<FitReport> fit = FitClassCounts(g.data, settings);
  ASSERT_TRUE(fit.ok());
  const Parameters& m = fit.value().models[0].estimates;
  ASSERT_GT(std::abs(m.coefficients[1]), 0.1);  // GPA matters: a real test of the priors
  const std::vector<int> order = {2, 0, 1};  // new class c is old class order[c]
  Parameters r = Parameters::Shaped(3, m);
  CovariatePrior(g.design).Permute(m, order, &r);
  ForEachBlock(LayoutOf(m), [&](const auto& block) { block.Permute(m, order, &r); });
  std::vector<double> pm(3), pr(3);
  for (std::size_t p = 0; p < g.design->patterns(); ++p) {
    ClassProbabilities(g.design->row(p), 2, 3, m.coefficients.data(), pm.data());
    ClassProbabilities(g.design->row(p), 2, 3, r.coefficients.data(), pr.data());
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(pr[c], pm[order[c]], 1e-12) << "pattern " << p;
  }
  EXPECT_NEAR(LogLikelihood(g.data, r), LogLikelihood(g.data, m), 1e-9);
  SortClasses(r);
  for (std::size_t i = 0; i < m.coefficients.size(); ++i) {
    EXPECT_NEAR(r.coefficients[i], m.coefficients[i], 1e-12);
  }
}

// No EM step lowers the log-likelihood (the coefficients' Newton step is
// halved until the prior's part does not fall), and the fit gives the same
// bits on one thread and on two.
TEST(CovariatePriorTest, EmStepsNeverLowerTheLikelihoodAndThreadsChangeNothing) {
  const CovariateData raw = ReadWithCovariate("cheating_gpa.csv", kCheatingItems, "GPA");
  const CovariatePatterns g = Grouped(raw, "GPA");
  for (int start = 2; start <= 6; ++start) {
    const Parameters s = StartingValues(3, std::vector<int>(4, 2), 7, start, g.design);
    EmOptions plain;
    plain.acceleration = false;
    double previous = -INFINITY;
    for (long long n = 1; n <= 60; ++n) {
      plain.max_iterations = n;
      const EmOutcome o = RunEm(g.data, s, plain);
      ASSERT_FALSE(o.failed) << o.failure;
      EXPECT_GE(o.loglik, previous - 1e-12) << "start " << start << " step " << n;
      previous = o.loglik;
      if (o.converged) break;
    }
  }
  FitSettings settings;
  settings.min_classes = 2;
  settings.max_classes = 3;
  settings.starts = 8;
  settings.design = g.design;
  settings.threads = 1;
  Result<FitReport> one = FitClassCounts(g.data, settings);
  settings.threads = 2;
  Result<FitReport> two = FitClassCounts(g.data, settings);
  ASSERT_TRUE(one.ok() && two.ok());
  for (std::size_t i = 0; i < one.value().models.size(); ++i) {
    EXPECT_EQ(one.value().models[i].loglik, two.value().models[i].loglik);
    EXPECT_EQ(one.value().models[i].estimates.coefficients,
              two.value().models[i].estimates.coefficients);
  }
}

// Rows are grouped by answers and design row together; rows with a missing
// covariate are left out and counted; a model with covariates has no
// bootstrap.
TEST(CovariatePriorTest, GroupsRowsByAnswersAndCovariates) {
  DatasetBuilder b({"a", "b"});
  b.KeepWeights(true);
  const std::vector<std::vector<std::uint8_t>> answers = {{0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}};
  const std::vector<double> weights = {1, 2, 3, 4, 5};
  for (std::size_t r = 0; r < answers.size(); ++r) b.AddRow(answers[r], r + 2, {}, weights[r]);
  const Dataset data = std::move(b).Finish("rows");
  ASSERT_EQ(data.num_patterns(), 2u);
  // x: 1, 2, 1, 1, missing.
  const std::vector<double> design = {1, 1, 1, 2, 1, 1, 1, 1, 1, NAN};
  Result<CovariatePatterns> g = GroupByCovariates(data, design, {"intercept", "x"});
  ASSERT_TRUE(g.ok()) << g.error().message;
  const CovariatePatterns& c = g.value();
  EXPECT_EQ(c.rows_left_out, 1u);
  EXPECT_EQ(c.weight_left_out, 5.0);
  ASSERT_EQ(c.data.num_patterns(), 3u);  // (01, x=1), (01, x=2), (11, x=1)
  EXPECT_EQ(c.data.weights, (std::vector<double>{4, 2, 4}));
  EXPECT_EQ(c.design->rows, (std::vector<double>{1, 1, 1, 2, 1, 1}));
  EXPECT_EQ(c.data.row_pattern, (std::vector<std::uint32_t>{0, 1, 0, 2}));
  EXPECT_EQ(c.source_rows, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(c.data.total_weight(), 10.0);

  EXPECT_FALSE(GroupByCovariates(data, {1, 1}, {"intercept", "x"}).ok());
  const std::vector<double> no_intercept = {2, 1, 1, 2, 1, 1, 1, 1, 1, 1};
  EXPECT_FALSE(GroupByCovariates(data, no_intercept, {"intercept", "x"}).ok());

  FitSettings settings;
  settings.min_classes = settings.max_classes = 2;
  settings.starts = 2;
  settings.design = c.design;
  Result<FitReport> fit = FitClassCounts(c.data, settings);
  ASSERT_TRUE(fit.ok()) << fit.error().message;
  BootstrapSettings boot;
  boot.replicates = 1;
  Result<std::vector<BootstrapOutcome>> outcome = RunBootstrap(c.data, fit.value(), boot);
  ASSERT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().message.find("covariates"), std::string::npos);
}

}  // namespace
}  // namespace analysis
