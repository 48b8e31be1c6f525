// Steps 2 and 3 of three-step estimation, the Wald tests and the BCH
// distal outcomes against hand computations and closed forms.
#include "analysis/structural/three_step.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/structural/distal.h"
#include "analysis/model/multinomial_logit.h"
#include "analysis/structural/wald.h"
#include "simulate.h"

namespace analysis {
namespace {

TEST(ThreeStep, ClassificationErrorsAndBchWeightsByHand) {
  // Rows (0.9, 0.1), (0.6, 0.4) of weight 2, (0.2, 0.8): class masses
  // 0.9 + 1.2 + 0.2 = 2.3 and 0.1 + 0.8 + 0.8 = 1.7.
  Posteriors po;
  po.rows = 3;
  po.classes = 2;
  po.p = {0.9, 0.1, 0.6, 0.4, 0.2, 0.8};
  po.weights = {1, 2, 1};
  struct Case {
    Assignment assignment;
    std::vector<double> d;
  };
  const std::vector<Case> cases = {
      // Modal: rows to 0, 0, 1.
      {Assignment::kModal, {2.1 / 2.3, 0.2 / 2.3, 0.9 / 1.7, 0.8 / 1.7}},
      // Proportional: D[k, s] = sum w p_k p_s / mass_k.
      {Assignment::kProportional,
       {(0.81 + 2 * 0.36 + 0.04) / 2.3, (0.09 + 2 * 0.24 + 0.16) / 2.3,
        (0.09 + 2 * 0.24 + 0.16) / 1.7, (0.01 + 2 * 0.16 + 0.64) / 1.7}},
  };
  for (const Case& c : cases) {
    const std::vector<double> a = Assign(po, c.assignment);
    Result<std::vector<double>> d = ClassificationErrors(po, a);
    ASSERT_TRUE(d.ok());
    for (int j = 0; j < 4; ++j) EXPECT_NEAR((*d)[j], c.d[j], 1e-12) << j;
    // BCH weights: row i's a_i times the inverse of D (2 x 2 by hand).
    const double det = c.d[0] * c.d[3] - c.d[1] * c.d[2];
    const double inv[4] = {c.d[3] / det, -c.d[1] / det, -c.d[2] / det, c.d[0] / det};
    Result<std::vector<double>> w = BchWeights(po, c.assignment);
    ASSERT_TRUE(w.ok());
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR((*w)[i * 2 + k], a[i * 2] * inv[k] + a[i * 2 + 1] * inv[2 + k], 1e-12);
      }
      EXPECT_NEAR((*w)[i * 2] + (*w)[i * 2 + 1], 1.0, 1e-12);
    }
  }
}

// Solves the 3 x 3 system M x = y by Cramer's rule.
std::vector<double> Solve3(const double M[3][3], const double y[3]) {
  auto det = [](const double A[3][3]) {
    return A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) -
           A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
           A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
  };
  const double d = det(M);
  std::vector<double> x(3);
  for (int c = 0; c < 3; ++c) {
    double A[3][3];
    for (int r = 0; r < 3; ++r) {
      for (int j = 0; j < 3; ++j) A[r][j] = j == c ? y[r] : M[r][j];
    }
    x[c] = det(A) / d;
  }
  return x;
}

TEST(ThreeStep, SaturatedBinaryCovariateMatchesTheClosedForms) {
  // Three kinds of row (their posteriors below) in two groups x = 0, 1.
  // With intercept and x the model is saturated: within group g the ML
  // correction makes D' pi_g = f_g, f_g the shares assigned to each class,
  // so pi_g = D'^-1 f_g; BCH's weighted class totals give the same pi_g;
  // the naive estimate is f_g itself.  The covariance of ln(pi_gk / pi_g0)
  // is the delta method on Cov(f_g) = (diag f_g - f_g f_g') / n_g.
  const double post[3][3] = {{0.8, 0.15, 0.05}, {0.1, 0.7, 0.2}, {0.1, 0.2, 0.7}};
  const double n[2][3] = {{50, 30, 20}, {20, 30, 50}};  // rows of each kind per group
  Posteriors po;
  po.classes = 3;
  LogitProblem design;
  design.predictors = 2;
  for (int g = 0; g < 2; ++g) {
    for (int t = 0; t < 3; ++t) {
      for (int r = 0; r < n[g][t]; ++r) {
        po.p.insert(po.p.end(), post[t], post[t] + 3);
        design.design.insert(design.design.end(), {1.0, double(g)});
        ++po.rows;
      }
    }
  }
  design.rows = po.rows;
  // D by hand: kind t is assigned class t.
  double D[3][3], mass[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    for (int t = 0; t < 3; ++t) mass[k] += (n[0][t] + n[1][t]) * post[t][k];
    for (int s = 0; s < 3; ++s) D[k][s] = (n[0][s] + n[1][s]) * post[s][k] / mass[k];
  }
  double Dt[3][3];
  for (int k = 0; k < 3; ++k) {
    for (int s = 0; s < 3; ++s) Dt[s][k] = D[k][s];
  }
  std::vector<double> pi[2], f[2];
  double cov_pi[2][3][3];
  for (int g = 0; g < 2; ++g) {
    const double ng = n[g][0] + n[g][1] + n[g][2];
    double fg[3];
    for (int s = 0; s < 3; ++s) fg[s] = n[g][s] / ng;
    f[g].assign(fg, fg + 3);
    pi[g] = Solve3(Dt, fg);
    // Cov(pi) = D'^-1 Cov(f) D^-1, column by column of D'^-1.
    std::vector<double> inv[3];
    for (int c = 0; c < 3; ++c) {
      const double e[3] = {double(c == 0), double(c == 1), double(c == 2)};
      inv[c] = Solve3(Dt, e);  // column c of D'^-1
    }
    for (int k = 0; k < 3; ++k) {
      for (int l = 0; l < 3; ++l) {
        double v = 0.0;
        for (int a = 0; a < 3; ++a) {
          for (int b = 0; b < 3; ++b) {
            v += inv[a][k] * ((a == b ? fg[a] : 0.0) - fg[a] * fg[b]) / ng * inv[b][l];
          }
        }
        cov_pi[g][k][l] = v;
      }
    }
  }
  // Var of ln(pi_k/pi_0) within g, and so of intercepts (g = 0) and slopes
  // (the sum over groups).
  auto var_log_ratio = [&](int g, int k) {
    const double(*c)[3] = cov_pi[g];
    const std::vector<double>& p = pi[g];
    return c[k][k] / (p[k] * p[k]) - 2 * c[k][0] / (p[k] * p[0]) + c[0][0] / (p[0] * p[0]);
  };
  for (Correction correction : {Correction::kMl, Correction::kBch, Correction::kNone}) {
    ThreeStepOptions o;
    o.correction = correction;
    Result<ThreeStepFit> fit = FitThreeStep(po, design, o);
    ASSERT_TRUE(fit.ok()) << fit.error().message;
    const LogitFit& b = fit->logit;
    EXPECT_TRUE(b.converged);
    ASSERT_EQ(b.standard_errors.size(), 4u);
    for (int k = 0; k < 3; ++k) {
      for (int s = 0; s < 3; ++s) EXPECT_NEAR(fit->errors[k * 3 + s], D[k][s], 1e-12);
    }
    const std::vector<double>* target = correction == Correction::kNone ? f : pi;
    for (int k = 1; k < 3; ++k) {
      const double b0 = std::log(target[0][k] / target[0][0]);
      const double b1 = std::log(target[1][k] / target[1][0]) - b0;
      EXPECT_NEAR(b.coefficient(k, 0), b0, 1e-7) << int(correction);
      EXPECT_NEAR(b.coefficient(k, 1), b1, 1e-7) << int(correction);
      if (correction == Correction::kNone) continue;
      EXPECT_NEAR(b.standard_error(k, 0), std::sqrt(var_log_ratio(0, k)), 1e-7) << int(correction);
      EXPECT_NEAR(b.standard_error(k, 1), std::sqrt(var_log_ratio(0, k) + var_log_ratio(1, k)), 1e-7)
          << int(correction);
    }
  }
}

TEST(ThreeStep, APerfectClassificationGivesTheLogitOnTheTrueClasses) {
  testdata::CovariateModel m;
  m.items = testdata::TrueModel::Binary({0.4, 0.3, 0.3}, {{0.9, 0.9}, {0.1, 0.9}, {0.1, 0.1}});
  m.covariates = {testdata::CovariateKind::kNormal, testdata::CovariateKind::kBinary};
  m.coefficients = {{0.2, 0.8, -0.5}, {-0.3, -0.6, 0.9}};
  const testdata::CovariateSimulated sim = testdata::SimulateWithCovariates(m, 400, 11);
  LogitProblem truth;
  truth.rows = 400;
  truth.classes = 3;
  truth.predictors = sim.predictors;
  truth.design = sim.design;
  Posteriors po;
  po.rows = 400;
  po.classes = 3;
  for (int c : sim.classes) {
    for (int k = 0; k < 3; ++k) truth.targets.push_back(k == c ? 1.0 : 0.0);
  }
  po.p = truth.targets;  // D = identity
  Result<LogitFit> logit = FitMultinomialLogit(truth);
  ASSERT_TRUE(logit.ok());
  for (Assignment assignment : {Assignment::kModal, Assignment::kProportional}) {
    for (Correction correction : {Correction::kMl, Correction::kBch, Correction::kNone}) {
      ThreeStepOptions o;
      o.assignment = assignment;
      o.correction = correction;
      Result<ThreeStepFit> fit = FitThreeStep(po, truth, o);
      ASSERT_TRUE(fit.ok()) << fit.error().message;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(fit->errors[k * 3 + k], 1.0);
      for (std::size_t j = 0; j < logit->coefficients.size(); ++j) {
        EXPECT_NEAR(fit->logit.coefficients[j], logit->coefficients[j], 1e-7);
        // BCH's sandwich is another estimator of the same covariance.
        const double tol = correction == Correction::kBch ? 0.1 * logit->standard_errors[j] : 1e-7;
        EXPECT_NEAR(fit->logit.standard_errors[j], logit->standard_errors[j], tol);
      }
    }
  }
}

TEST(ThreeStep, ClassesThatCannotBeToldApartAreErrors) {
  Posteriors po;
  po.rows = 2;
  po.classes = 2;
  LogitProblem design;
  design.rows = 2;
  design.predictors = 1;
  design.design = {1, 1};
  // Every row assigned class 1: D = [[1, 0], [1, 0]] is singular.
  po.p = {0.6, 0.4, 0.7, 0.3};
  ThreeStepOptions o;
  o.correction = Correction::kBch;
  Result<ThreeStepFit> fit = FitThreeStep(po, design, o);
  ASSERT_FALSE(fit.ok());
  EXPECT_NE(fit.error().message.find("singular"), std::string::npos);
  // No weight in class 2 at all.
  po.p = {1, 0, 1, 0};
  fit = FitThreeStep(po, design, o);
  ASSERT_FALSE(fit.ok());
  EXPECT_NE(fit.error().message.find("class 2 has no posterior weight"), std::string::npos);
  design.rows = 3;
  EXPECT_FALSE(FitThreeStep(po, design, o).ok());
}

// Class 3 of step 1 is no row's most likely class: modal assignment puts
// nobody there, so step 3 has nothing to give it, and it comes out empty
// (not separated: x = 0 and x = 1 both hold rows of classes 1 and 2).
// Without correction classes 1 and 2 keep the logit of their counts.
TEST(ThreeStep, AClassThatNoRowIsAssignedToComesOutEmpty) {
  Posteriors po;
  po.classes = 3;
  LogitProblem design;
  design.predictors = 2;
  design.names = {"intercept", "x"};
  // Per x: rows of class 1, of class 2, and rows that class 3 shares
  // with the class they are assigned to.
  const double counts[2][4] = {{30, 20, 5, 5}, {15, 25, 5, 5}};
  const double kinds[4][3] = {{0.95, 0.05, 0.0}, {0.05, 0.95, 0.0},
                              {0.6, 0.0, 0.4}, {0.0, 0.6, 0.4}};
  double n[2][2] = {{0, 0}, {0, 0}};  // assignments [x][class]
  for (int x = 0; x < 2; ++x) {
    for (int kind = 0; kind < 4; ++kind) {
      for (int r = 0; r < counts[x][kind]; ++r) {
        po.p.insert(po.p.end(), kinds[kind], kinds[kind] + 3);
        design.design.insert(design.design.end(), {1.0, double(x)});
        n[x][kind % 2] += 1;
        ++po.rows;
      }
    }
  }
  design.rows = po.rows;
  // P(assigned 2 | class k) for k = 1, 2: kinds 1 and 3 are assigned
  // class 2; class 1 has 0.95, 0.05 and 0.6 of kinds 0, 1, 2 and class 2
  // 0.05, 0.95 and 0.6 of kinds 0, 1, 3.
  const double rows_of[4] = {45, 45, 10, 10};
  const double d12 = 0.05 * rows_of[1] / (0.95 * rows_of[0] + 0.05 * rows_of[1] + 0.6 * rows_of[2]);
  const double d22 = (0.95 * rows_of[1] + 0.6 * rows_of[3]) /
                     (0.05 * rows_of[0] + 0.95 * rows_of[1] + 0.6 * rows_of[3]);
  for (Correction correction : {Correction::kNone, Correction::kMl}) {
    ThreeStepOptions o;
    o.correction = correction;
    Result<ThreeStepFit> fit = FitThreeStep(po, design, o);
    ASSERT_TRUE(fit.ok()) << fit.error().message;
    const LogitFit& b = fit->logit;
    EXPECT_EQ(b.empty_classes, std::vector<int>{2}) << int(correction);
    EXPECT_FALSE(b.separation) << int(correction);
    std::string warnings;
    for (const std::string& w : b.warnings) warnings += w + "\n";
    EXPECT_NE(warnings.find("class 3 is empty"), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find("separate"), std::string::npos) << warnings;
    for (double v : b.coefficients) EXPECT_TRUE(std::isfinite(v));
    // Log-odds of class 2 against class 1 at x = 0 and x = 1.
    double odds[2];
    for (int x = 0; x < 2; ++x) {
      if (correction == Correction::kNone) {
        odds[x] = std::log(n[x][1] / n[x][0]);
      } else {
        // With class 3 at 0, ML makes the share assigned to class 2 at x
        // the mixture (1 - q) D[1, 2] + q D[2, 2] of the error rates.
        const double share = n[x][1] / (n[x][0] + n[x][1]);
        const double q = (share - d12) / (d22 - d12);
        odds[x] = std::log(q / (1 - q));
      }
    }
    EXPECT_NEAR(b.coefficient(1, 0), odds[0], 1e-7) << int(correction);
    EXPECT_NEAR(b.coefficient(1, 1), odds[1] - odds[0], 1e-7) << int(correction);
  }
}

TEST(Wald, StatisticsAndPValuesByHand) {
  // Class figures 1, 2, 4 with variances 1, 1, 2, independent.  Overall:
  // d = (1, 3), Cov(d) = [[2, 1], [1, 3]], W = d' Cov^-1 d = 3, and the
  // upper tail of chi-squared on 2 df is exp(-W / 2).  Pairs on 1 df:
  // p = erfc(sqrt(W / 2)).
  Result<EqualityTests> t = ClassEqualityTests({1, 2, 4}, {1, 0, 0, 0, 1, 0, 0, 0, 2}, 3, 1);
  ASSERT_TRUE(t.ok());
  EXPECT_NEAR(t->overall.statistic, 3.0, 1e-12);
  EXPECT_EQ(t->overall.df, 2);
  EXPECT_NEAR(t->overall.p, std::exp(-1.5), 1e-12);
  const double pair_w[3] = {1.0 / 2.0, 9.0 / 3.0, 4.0 / 3.0};
  ASSERT_EQ(t->pairs.size(), 3u);
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(t->pairs[j].test.statistic, pair_w[j], 1e-12);
    EXPECT_NEAR(t->pairs[j].test.p, std::erfc(std::sqrt(pair_w[j] / 2.0)), 1e-12);
  }
  EXPECT_EQ(t->pairs[2].a, 1);
  EXPECT_EQ(t->pairs[2].b, 2);

  // A covariate's coefficients over K - 1 = 2 classes: with a diagonal
  // covariance W is the sum of the squared z values.
  LogitFit fit;
  fit.classes = 3;
  fit.predictors = 2;
  fit.coefficients = {0.5, 1.0, -0.2, -0.6};
  fit.covariance.assign(16, 0.0);
  const double var[4] = {0.1, 0.25, 0.2, 0.09};
  for (int j = 0; j < 4; ++j) fit.covariance[j * 5] = var[j];
  Result<WaldTest> c = CoefficientTest(fit, 1);
  ASSERT_TRUE(c.ok());
  const double w = 1.0 / 0.25 + 0.36 / 0.09;
  EXPECT_NEAR(c->statistic, w, 1e-12);
  EXPECT_NEAR(c->p, std::exp(-w / 2), 1e-12);

  EXPECT_FALSE(ClassEqualityTests({1, 2}, {1, 1, 1, 1}, 2, 1).ok());  // singular
}

TEST(Distal, IndicatorWeightsGiveTheClassMomentsByHand) {
  // Indicator weights (D = identity): the plain class moments.  Class 0:
  // 1, 2, 3, 6 with the 2 a row of weight 2 (so 1, 2, 2, 3, 6: mean 14/5);
  // class 1: 4, 8 (mean 6, squared deviations 4 and 4); a missing value.
  const std::vector<double> z = {1, 2, 3, 6, 4, 8, NAN};
  const std::vector<double> w = {1, 2, 1, 1, 1, 1, 1};
  std::vector<double> bch;
  for (int c : {0, 0, 0, 0, 1, 1, 0}) bch.insert(bch.end(), {double(c == 0), double(c == 1)});
  Result<NumericDistal> d = BchNumericDistal(z, bch, w, 2);
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_EQ(d->rows_used, 6);
  EXPECT_EQ(d->rows_missing, 1);
  const double m0 = 14.0 / 5.0;
  const double ss0 = (1 - m0) * (1 - m0) + 2 * (2 - m0) * (2 - m0) + (3 - m0) * (3 - m0) + (6 - m0) * (6 - m0);
  EXPECT_NEAR(d->means[0], m0, 1e-12);
  EXPECT_NEAR(d->means[1], 6.0, 1e-12);
  // se of a mean: sqrt(sum (z - m)^2) / n; sd: sqrt(sum (z - m)^2 / n).
  EXPECT_NEAR(d->means_se[0], std::sqrt(ss0) / 5.0, 1e-12);
  EXPECT_NEAR(d->means_se[1], std::sqrt(8.0) / 2.0, 1e-12);
  EXPECT_NEAR(d->sds[0], std::sqrt(ss0 / 5.0), 1e-12);
  EXPECT_NEAR(d->sds[1], 2.0, 1e-12);
  // Class 1's squared deviations are 4 and 4: var 4, no spread of them.
  EXPECT_NEAR(d->sds_se[1], 0.0, 1e-12);
  double q0 = 0.0;
  for (double v : {1.0, 2.0, 2.0, 3.0, 6.0}) q0 += std::pow((v - m0) * (v - m0) - ss0 / 5.0, 2);
  EXPECT_NEAR(d->sds_se[0], std::sqrt(q0) / 5.0 / (2.0 * std::sqrt(ss0 / 5.0)), 1e-12);
  const double W = (6.0 - m0) * (6.0 - m0) / (ss0 / 25.0 + 2.0);
  EXPECT_NEAR(d->tests.overall.statistic, W, 1e-12);
  EXPECT_NEAR(d->tests.overall.p, std::erfc(std::sqrt(W / 2.0)), 1e-12);

  // Categorical: class 0 answers 0, 0, 1, 2; class 1 answers 1, 1.
  const std::vector<int> codes = {0, 0, 1, 2, 1, 1, -1};
  Result<CategoricalDistal> c = BchCategoricalDistal(codes, 3, bch, {}, 2);
  ASSERT_TRUE(c.ok()) << c.error().message;
  const double p[6] = {0.5, 0.25, 0.25, 0.0, 1.0, 0.0};
  for (int j = 0; j < 6; ++j) {
    EXPECT_NEAR(c->proportions[j], p[j], 1e-12);
    EXPECT_NEAR(c->proportions_se[j], std::sqrt(p[j] * (1 - p[j]) / (j < 3 ? 4.0 : 2.0)), 1e-12);
  }
  // d = (-0.5, 0.75); Cov(d) is class 0's: [[.25, -.125], [-.125, .1875]] / 4,
  // whose inverse is [[24, 16], [16, 32]]: W = 6 - 12 + 18 = 12 on 2 df.
  EXPECT_NEAR(c->tests.overall.statistic, 12.0, 1e-10);
  EXPECT_EQ(c->tests.overall.df, 2);
  EXPECT_NEAR(c->tests.overall.p, std::exp(-6.0), 1e-12);
  EXPECT_TRUE(c->warnings.empty());

  // No row of class 1 with the outcome.
  std::vector<double> none = bch;
  for (std::size_t i = 1; i < none.size(); i += 2) none[i] = 0.0;
  EXPECT_FALSE(BchNumericDistal(z, none, w, 2).ok());
}

}  // namespace
}  // namespace analysis
