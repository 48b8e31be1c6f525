// The whole analysis in one call: the typed result of RunAnalysis against
// poLCA's figures and hand computations for the same data, its settings'
// checks, a one-step regression's rows, and a cancelled run.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/command/cli.h"
#include "analysis/common/setting_names.h"
#include "analysis/output/results_json.h"
#include "analysis/pipeline/pipeline.h"
#include "engine_test_data.h"
#include "peer_figures.h"

namespace analysis {
namespace {

AnalysisSettings Lsat7Settings(int max_classes = 2) {
  AnalysisSettings s;
  s.min_classes = 1;
  s.max_classes = max_classes;
  s.starts = 10;
  s.threads = 2;
  return s;
}

// Every stage's figures reach the result: the fit, the standard errors,
// classification, the fit tests and the bivariate residuals, each as poLCA
// computes it; every row's posteriors as a hand computation from the
// estimates gives them; and the recommendation by BIC.  results.json is
// written from the same values.
TEST(RunAnalysisTest, TheResultHoldsEveryStagesFiguresOfLsat7) {
  const Dataset data = testdata::ReadExample("lsat7");
  const auto peers = testdata::ReadPeerFigures(testdata::PeersDir() + "lsat7.txt");
  std::vector<std::string> stages;
  RunControl control;
  control.progress = [&](const char* stage, long long, long long) {
    if (stages.empty() || stages.back() != stage) stages.push_back(stage);
  };
  const Result<Analysis> a = RunAnalysis(data, Lsat7Settings(), control);
  ASSERT_TRUE(a.ok()) << a.error().message;
  EXPECT_EQ(stages, (std::vector<std::string>{"fitting", "diagnostics"}));
  EXPECT_EQ(a->settings.threads, 2);
  ASSERT_EQ(a->models.size(), 2u);
  const ModelResult& m = a->models[1];
  const testdata::PeerFit& peer = peers.at(2);
  EXPECT_EQ(m.classes(), 2);
  EXPECT_NEAR(m.fit.loglik, peer.loglik, 1e-6);
  EXPECT_NEAR(m.fit.bic, peer.bic, 1e-5);
  ASSERT_TRUE(m.diagnostics.has_value());
  const ModelDiagnostics& d = *m.diagnostics;
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(m.fit.estimates.shares[k], peer.shares[k], 1e-4);
    EXPECT_NEAR(d.shares_se[k].value(), peer.share_se[k], 0.01 * peer.share_se[k]);
    EXPECT_NEAR(d.probability_se(k, 0).value(), peer.prob_se(k, 0), 0.01 * peer.prob_se(k, 0));
  }
  EXPECT_NEAR(d.g2.value(), peer.g2, 1e-4);
  EXPECT_NEAR(d.entropy.value(), peer.entropy, 1e-4);
  ASSERT_FALSE(d.bvr.empty());
  EXPECT_EQ(d.bvr[0].a, 0);
  EXPECT_EQ(d.bvr[0].b, 1);
  EXPECT_NEAR(d.bvr[0].value.value(), peer.bvr.at({0, 1}), 1e-4);
  EXPECT_FALSE(m.bootstrap || m.regression || !m.distal.empty());
  // poLCA's BIC: 1 class 5521.4, 2 classes 5396.6.
  ASSERT_LT(peer.bic, peers.at(1).bic);
  EXPECT_EQ(a->recommended, 2);
  EXPECT_EQ(a->recommended_model(), &a->models[1]);
  EXPECT_FALSE(a->fitted_data.has_value());

  // Row r's posteriors: pi_k prod_j p_kj^x (1 - p_kj)^(1 - x), normalised;
  // its modal class the larger.
  const Parameters& e = m.fit.estimates;
  const Dataset& fitted = a->fitted(data);
  ASSERT_EQ(&fitted, &data);
  std::vector<double> modal_weight(2, 0.0);
  for (std::size_t r = 0; r < data.num_rows(); ++r) {
    double joint[2];
    for (int k = 0; k < 2; ++k) {
      joint[k] = e.shares[k];
      for (int j = 0; j < 5; ++j) {
        const bool one = data.cell(data.row_pattern[r], j) == kOne;
        joint[k] *= one ? e.prob(k, j) : 1.0 - e.prob(k, j);
      }
    }
    const std::span<const double> p = m.posteriors.row(fitted, r);
    ASSERT_EQ(p.size(), 2u);
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(p[k], joint[k] / (joint[0] + joint[1]), 1e-12) << r;
    const int modal = joint[1] > joint[0] ? 1 : 0;
    EXPECT_EQ(m.posteriors.modal_of_row(fitted, r), modal) << r;
    modal_weight[modal] += 1.0;
  }
  EXPECT_EQ(d.modal_counts, modal_weight);

  const auto doc = ResultsJson(*a, data, {"fit", "lsat7.dat"});
  EXPECT_EQ(doc["best_by_bic"], 2);
  EXPECT_EQ(doc["models"][1]["loglik"].get<double>(), m.fit.loglik);
  EXPECT_EQ(doc["models"][1]["g2"].get<double>(), *d.g2);
}

// The recommendation is the lowest BIC even where AIC would choose
// otherwise: LSAT 7 over 1 to 3 classes, where poLCA's BIC is lowest at 2
// (5396.6 against 5421.7 at 3) and its AIC at 3 (5338.3 against 5342.6 at
// 2).
TEST(RunAnalysisTest, TheRecommendationIsTheLowestBicNotTheLowestAic) {
  const Result<Analysis> a = RunAnalysis(testdata::ReadExample("lsat7"), Lsat7Settings(3));
  ASSERT_TRUE(a.ok()) << a.error().message;
  EXPECT_EQ(a->recommended, 2);
  EXPECT_LT(a->models[2].fit.aic, a->models[1].fit.aic);
}

// Every row answers exactly one of five items 1, so the scores of the
// 1-class model are linearly dependent (their sum is constant) and its
// information matrix has rank 4 for 5 parameters: the diagnostics find it
// not identified, which its df (32 - 5 - 1 = 26) cannot tell.  No model is
// recommended.
TEST(RunAnalysisTest, TheDiagnosticsIdentificationDecidesTheRecommendation) {
  std::vector<std::vector<std::uint8_t>> rows;
  for (int r = 0; r < 40; ++r) {
    std::vector<std::uint8_t> row(5, kZero);
    row[(r * r + r / 3) % 5] = kOne;
    rows.push_back(row);
  }
  const Dataset data = testdata::FromRows(5, rows, std::vector<double>(rows.size(), 1.0));
  AnalysisSettings s = Lsat7Settings(1);
  const Result<Analysis> a = RunAnalysis(data, s);
  ASSERT_TRUE(a.ok()) << a.error().message;
  ASSERT_EQ(a->models.size(), 1u);
  EXPECT_EQ(a->models[0].fit.df, 26);
  EXPECT_FALSE(a->models[0].fit.not_identified);
  EXPECT_FALSE(a->models[0].identified());
  EXPECT_FALSE(a->recommended.has_value());
  EXPECT_NE(std::find(a->warnings.begin(), a->warnings.end(),
                      "no model is recommended: none of the models fitted is identified (see "
                      "each model's warnings)"),
            a->warnings.end());
}

// Settings that cannot be run are refused before anything runs, naming the
// setting by its documented name; the command shows its own options.
TEST(RunAnalysisTest, SettingsAreCheckedByTheirDocumentedNames) {
  Dataset lsat7 = testdata::ReadExample("lsat7");
  Dataset with_covariate = lsat7;
  ExtraColumn x;
  x.name = "x";
  for (std::size_t r = 0; r < lsat7.num_rows(); ++r) x.values.push_back(double(r % 3));
  with_covariate.covariates.push_back(x);
  struct Case {
    const char* name;
    void (*change)(AnalysisSettings&);
    const Dataset* data;
    std::string documented, command;
  };
  const Case cases[] = {
      {"no class", [](AnalysisSettings& s) { s.min_classes = 0; }, &lsat7,
       "classes 0-2: expected a range of class counts within 1-20, the lowest first",
       "--classes 0-2: expected a range of class counts within 1-20, the lowest first"},
      {"reversed", [](AnalysisSettings& s) { s.min_classes = 3; }, &lsat7,
       "classes 3-2: expected a range of class counts within 1-20, the lowest first", ""},
      {"no start", [](AnalysisSettings& s) { s.starts = 0; }, &lsat7,
       "starts 0: expected a whole number of 1 or more",
       "--starts 0: expected a whole number of 1 or more"},
      {"no pass", [](AnalysisSettings& s) { s.max_iterations = 0; }, &lsat7,
       "max_iterations 0: expected a whole number of 1 or more",
       "--max-iterations 0: expected a whole number of 1 or more"},
      {"tolerance", [](AnalysisSettings& s) { s.tolerance = std::nan(""); }, &lsat7,
       "tolerance: expected a finite number of 0 or more", ""},
      {"bootstrap", [](AnalysisSettings& s) { s.bootstrap = -1; }, &lsat7,
       "bootstrap -1: expected a whole number of 0 or more", ""},
      {"three steps without covariates", [](AnalysisSettings& s) { s.three_step = true; },
       &lsat7, "three_step: there are no covariates to regress the classes on (covariates)",
       "--three-step: there are no covariates to regress the classes on (--covariates)"},
      {"the bootstrap of one step", [](AnalysisSettings& s) { s.bootstrap = 5; },
       &with_covariate,
       "bootstrap is not available for a one-step class regression (covariates without "
       "three_step): its replicates would need each row's own class prior; leave out "
       "bootstrap, or add three_step",
       "--bootstrap is not available for a one-step class regression (--covariates "
       "without --three-step): its replicates would need each row's own class prior; "
       "leave out --bootstrap, or add --three-step"},
  };
  for (const Case& c : cases) {
    AnalysisSettings s = Lsat7Settings();
    c.change(s);
    const Result<Analysis> a = RunAnalysis(*c.data, s);
    ASSERT_FALSE(a.ok()) << c.name;
    EXPECT_EQ(a.error().kind, ErrorKind::kUsage) << c.name;
    EXPECT_EQ(WithDocumentedNames(a.error().message), c.documented) << c.name;
    if (!c.command.empty()) {
      EXPECT_EQ(SpellSettings(a.error().message, OptionSpelling), c.command) << c.name;
    }
  }
}

// One step: the models are fitted to the rows with the covariate, and the
// result says which rows of the data given they are, with the posteriors
// of each.
TEST(RunAnalysisTest, AOneStepRegressionSaysWhichRowsItFitted) {
  Dataset data = testdata::ReadExample("lsat7");
  ExtraColumn x;
  x.name = "x";
  for (std::size_t r = 0; r < data.num_rows(); ++r) {
    x.values.push_back(r % 10 == 0 ? std::numeric_limits<double>::quiet_NaN() : double(r % 3));
  }
  x.missing = 100;
  data.covariates.push_back(x);
  AnalysisSettings s = Lsat7Settings();
  s.min_classes = 2;
  s.starts = 3;
  const Result<Analysis> a = RunAnalysis(data, s);
  ASSERT_TRUE(a.ok()) << a.error().message;
  ASSERT_TRUE(a->fitted_data.has_value());
  const Dataset& fitted = a->fitted(data);
  ASSERT_EQ(fitted.num_rows(), 900u);
  ASSERT_EQ(a->fitted_rows.size(), 900u);
  for (std::size_t i = 0; i < a->fitted_rows.size(); ++i) {
    const std::uint32_t r = a->fitted_rows[i];
    ASSERT_NE(r % 10, 0u) << i;
    ASSERT_TRUE(i == 0 || r > a->fitted_rows[i - 1]) << i;
    // The same answers as the row given.
    for (int j = 0; j < 5; ++j) {
      ASSERT_EQ(fitted.cell(fitted.row_pattern[i], j), data.cell(data.row_pattern[r], j));
    }
  }
  const ModelResult& m = a->models[0];
  EXPECT_EQ(m.posteriors.probabilities.size(), fitted.num_patterns() * 2);
  ASSERT_TRUE(m.regression.has_value());
  EXPECT_EQ(m.regression->method, "one-step");
}

TEST(RunAnalysisTest, ACancelledRunReturnsACancelledError) {
  const Dataset data = testdata::ReadExample("lsat7");
  std::atomic<bool> cancel{true};
  RunControl control;
  control.cancel = &cancel;
  const Result<Analysis> a = RunAnalysis(data, Lsat7Settings(), control);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().kind, ErrorKind::kCancelled);
}

}  // namespace
}  // namespace analysis
