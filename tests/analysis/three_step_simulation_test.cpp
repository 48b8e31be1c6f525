// Three-step estimation by simulation: from a 3-class model whose class
// depends on two covariates, with a distal outcome given the class, many
// replicates are fitted as a user would (step 1 by FitClassCounts, steps 2
// and 3 by FitThreeStep, the distal outcome by BCH).  The ML and BCH
// corrections must be unbiased and their 95% intervals must cover the
// truth about 95% of the time; the naive estimates must be biased towards
// zero.  The seeds are fixed, so the figures are the same on every run.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/fit.h"
#include "analysis/model/model.h"
#include "analysis/structural/distal.h"
#include "analysis/structural/three_step.h"
#include "simulate.h"

namespace analysis {
namespace {

constexpr int kReplicates = 200;
constexpr int kRows = 1000;
constexpr int kClasses = 3;

testdata::CovariateModel TheModel() {
  testdata::CovariateModel m;
  // Class 0 high on every item, class 1 high on the first half, class 2
  // low on every item.
  const double hi = 0.87, lo = 0.13;
  m.items = testdata::TrueModel::Binary(
      {1.0 / 3, 1.0 / 3, 1.0 / 3},
      {{hi, hi, hi, hi, hi, hi}, {hi, hi, hi, lo, lo, lo}, {lo, lo, lo, lo, lo, lo}});
  m.covariates = {testdata::CovariateKind::kNormal, testdata::CovariateKind::kBinary};
  m.coefficients = {{0.0, 1.0, -0.5}, {-0.5, -1.0, 1.0}};
  m.distal_means = {0.0, 1.0, 2.0};
  m.distal_sds = {1.0, 1.0, 1.5};
  return m;
}

// Per figure: the errors (estimate - truth) and whether the 95% interval
// covered the truth, over the replicates.
struct Tally {
  std::vector<double> errors;
  int covered = 0;
  void Add(double estimate, double se, double truth) {
    errors.push_back(estimate - truth);
    covered += std::fabs(estimate - truth) <= 1.959963984540054 * se;
  }
  double Bias() const { return std::accumulate(errors.begin(), errors.end(), 0.0) / errors.size(); }
  double SeOfMean() const {
    const double m = Bias();
    double ss = 0.0;
    for (double e : errors) ss += (e - m) * (e - m);
    return std::sqrt(ss / (errors.size() - 1) / errors.size());
  }
  double Coverage() const { return double(covered) / errors.size(); }
};

TEST(ThreeStepSimulation, MlAndBchAreUnbiasedAndCoverNaiveIsBiasedTowardsZero) {
  const testdata::CovariateModel model = TheModel();
  const Parameters truth_items = model.items.AsParameters();
  const int P = 3, n = (kClasses - 1) * P;
  std::vector<double> truth;
  for (const auto& row : model.coefficients) truth.insert(truth.end(), row.begin(), row.end());
  const char* names[3] = {"naive", "ML", "BCH"};
  const Correction corrections[3] = {Correction::kNone, Correction::kMl, Correction::kBch};
  std::array<std::vector<Tally>, 3> coef;
  for (auto& t : coef) t.resize(n);
  std::vector<Tally> distal(kClasses);
  double entropy_sum = 0.0;

  for (int r = 0; r < kReplicates; ++r) {
    const testdata::CovariateSimulated sim = testdata::SimulateWithCovariates(model, kRows, 1000 + r);
    FitSettings settings;
    settings.min_classes = settings.max_classes = kClasses;
    settings.starts = 4;
    settings.seed = 1 + r;
    settings.threads = 1;
    Result<FitReport> fit = FitClassCounts(sim.data, settings);
    ASSERT_TRUE(fit.ok()) << fit.error().message;
    const Parameters& est = fit->models[0].estimates;
    // The estimated class that is each true class: the permutation with
    // the item probabilities closest to the truth.
    std::array<int, kClasses> perm = {0, 1, 2}, best = perm;
    double best_distance = INFINITY;
    do {
      double d = 0.0;
      for (int k = 0; k < kClasses; ++k) {
        for (int j = 0; j < est.items; ++j) d += std::fabs(est.prob(perm[k], j) - truth_items.prob(k, j));
      }
      if (d < best_distance) best_distance = d, best = perm;
    } while (std::next_permutation(perm.begin(), perm.end()));
    std::vector<double> pattern_post;
    LogLikelihood(sim.data, est, &pattern_post);
    Posteriors po;
    po.rows = kRows;
    po.classes = kClasses;
    double en = 0.0;
    for (int i = 0; i < kRows; ++i) {
      const double* p = &pattern_post[std::size_t(sim.data.row_pattern[i]) * kClasses];
      for (int k = 0; k < kClasses; ++k) {
        po.p.push_back(p[best[k]]);
        if (p[k] > 0.0) en -= p[k] * std::log(p[k]);
      }
    }
    entropy_sum += 1.0 - en / (kRows * std::log(double(kClasses)));
    LogitProblem design;
    design.rows = kRows;
    design.predictors = P;
    design.design = sim.design;
    for (int c = 0; c < 3; ++c) {
      ThreeStepOptions o;
      o.correction = corrections[c];
      Result<ThreeStepFit> three = FitThreeStep(po, design, o);
      ASSERT_TRUE(three.ok()) << three.error().message;
      ASSERT_TRUE(three->logit.converged) << names[c] << " replicate " << r;
      ASSERT_EQ(three->logit.standard_errors.size(), std::size_t(n));
      for (int j = 0; j < n; ++j) {
        coef[c][j].Add(three->logit.coefficients[j], three->logit.standard_errors[j], truth[j]);
      }
    }
    Result<std::vector<double>> bch = BchWeights(po, Assignment::kModal);
    ASSERT_TRUE(bch.ok());
    Result<NumericDistal> d = BchNumericDistal(sim.distal, *bch, {}, kClasses);
    ASSERT_TRUE(d.ok()) << d.error().message;
    for (int k = 0; k < kClasses; ++k) distal[k].Add(d->means[k], d->means_se[k], model.distal_means[k]);
  }

  std::printf("mean relative entropy of step 1: %.3f over %d replicates of N = %d\n",
              entropy_sum / kReplicates, kReplicates, kRows);
  std::printf("%-6s %-10s %6s %9s %9s %8s\n", "method", "figure", "true", "bias", "se(mean)", "cover");
  for (int c = 0; c < 3; ++c) {
    for (int j = 0; j < n; ++j) {
      const Tally& t = coef[c][j];
      std::printf("%-6s b%d[%d]     %6.2f %9.4f %9.4f %8.3f\n", names[c], j / P + 1, j % P,
                  truth[j], t.Bias(), t.SeOfMean(), t.Coverage());
    }
  }
  for (int k = 0; k < kClasses; ++k) {
    std::printf("BCH    mean[%d]    %6.2f %9.4f %9.4f %8.3f\n", k, model.distal_means[k],
                distal[k].Bias(), distal[k].SeOfMean(), distal[k].Coverage());
  }
  const double entropy = entropy_sum / kReplicates;
  EXPECT_GT(entropy, 0.75);
  EXPECT_LT(entropy, 0.85);
  for (int c = 1; c < 3; ++c) {
    for (int j = 0; j < n; ++j) {
      const Tally& t = coef[c][j];
      EXPECT_LE(std::fabs(t.Bias()), 2.0 * t.SeOfMean()) << names[c] << " coefficient " << j;
      EXPECT_GE(t.Coverage(), 0.92) << names[c] << " coefficient " << j;
      EXPECT_LE(t.Coverage(), 0.98) << names[c] << " coefficient " << j;
    }
  }
  // The naive slopes lie between 0 and the truth, far more than chance
  // allows.
  for (int j = 0; j < n; ++j) {
    if (j % P == 0) continue;
    const Tally& t = coef[0][j];
    const double mean = truth[j] + t.Bias();
    EXPECT_LT(std::fabs(mean), std::fabs(truth[j])) << "naive coefficient " << j;
    EXPECT_GT(mean * truth[j], 0.0) << "naive coefficient " << j;
    EXPECT_GT(std::fabs(t.Bias()), 4.0 * t.SeOfMean()) << "naive coefficient " << j;
  }
  // The distal means' standard errors take D and the posteriors of step 1
  // as known; over these replicates the interval of class 0 covers its
  // mean 90% of the time (92.7% over 1000 replicates), those of the other
  // classes 92.5-94.5%.
  for (int k = 0; k < kClasses; ++k) {
    EXPECT_LE(std::fabs(distal[k].Bias()), 2.0 * distal[k].SeOfMean()) << "distal mean " << k;
    EXPECT_GE(distal[k].Coverage(), 0.88) << "distal mean " << k;
    EXPECT_LE(distal[k].Coverage(), 0.98) << "distal mean " << k;
  }
}

}  // namespace
}  // namespace analysis
