// The multinomial logit against closed forms: with one 0/1 covariate (or
// none) the model is saturated, its estimates are log ratios of class
// totals and their covariance follows from the multinomial's, by hand.
#include "analysis/model/multinomial_logit.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace analysis {
namespace {

// Rows of (x, class) with frequency weights: the counts n[g][k] of class k
// among the rows with x = g.
LogitProblem CountsProblem(const std::vector<std::vector<double>>& n) {
  LogitProblem pr;
  pr.classes = static_cast<int>(n[0].size());
  pr.predictors = 2;
  pr.names = {"intercept", "x"};
  for (int g = 0; g < 2; ++g) {
    for (int k = 0; k < pr.classes; ++k) {
      pr.design.insert(pr.design.end(), {1.0, double(g)});
      for (int l = 0; l < pr.classes; ++l) pr.targets.push_back(l == k ? 1.0 : 0.0);
      pr.weights.push_back(n[g][k]);
      ++pr.rows;
    }
  }
  return pr;
}

TEST(MultinomialLogit, SaturatedBinaryCovariateMatchesTheLogRatiosOfTheCounts) {
  const std::vector<std::vector<double>> n = {{30, 20, 10}, {15, 25, 40}};
  Result<LogitFit> fit = FitMultinomialLogit(CountsProblem(n));
  ASSERT_TRUE(fit.ok()) << fit.error().message;
  EXPECT_TRUE(fit->converged);
  EXPECT_FALSE(fit->separation);
  // By hand: b_k0 = ln(n0k / n00), b_k1 = ln(n1k / n10) - b_k0; within
  // group g, Cov(ln(ngk/ng0), ln(ngl/ng0)) = 1/ng0 + [k = l]/ngk.
  double ll = 0.0;
  for (int g = 0; g < 2; ++g) {
    const double total = n[g][0] + n[g][1] + n[g][2];
    for (double c : n[g]) ll += c * std::log(c / total);
  }
  EXPECT_NEAR(fit->loglik, ll, 1e-9);
  auto group_cov = [&](int g, int k, int l) { return 1.0 / n[g][0] + (k == l ? 1.0 / n[g][k] : 0.0); };
  const int m = 4;  // (class 1: b10, b11), (class 2: b20, b21)
  for (int k = 1; k < 3; ++k) {
    EXPECT_NEAR(fit->coefficient(k, 0), std::log(n[0][k] / n[0][0]), 1e-9);
    EXPECT_NEAR(fit->coefficient(k, 1),
                std::log(n[1][k] / n[1][0]) - std::log(n[0][k] / n[0][0]), 1e-9);
    for (int l = 1; l < 3; ++l) {
      const double c00 = group_cov(0, k, l), c11 = group_cov(1, k, l);
      auto cov = [&](int a, int b) { return fit->covariance[a * m + b]; };
      const int ik = (k - 1) * 2, il = (l - 1) * 2;
      EXPECT_NEAR(cov(ik, il), c00, 1e-9);                 // intercepts
      EXPECT_NEAR(cov(ik + 1, il + 1), c00 + c11, 1e-9);   // slopes
      EXPECT_NEAR(cov(ik, il + 1), -c00, 1e-9);            // intercept, slope
    }
    EXPECT_NEAR(fit->standard_error(k, 1), std::sqrt(group_cov(0, k, k) + group_cov(1, k, k)), 1e-9);
  }
}

TEST(MultinomialLogit, SoftTargetsWithTheSandwichMatchTheDeltaMethod) {
  // Intercept only: b_k = ln(S_k / S_0), S_k = sum_i w_i t_ik, and the
  // sandwich is the delta method on the weighted means of the targets.
  LogitProblem pr;
  pr.classes = 3;
  pr.predictors = 1;
  pr.targets = {0.7, 0.2, 0.1, 0.1, 0.8, 0.1, 0.2, 0.2, 0.6, 0.5, 0.5, 0.0, 1.2, -0.1, -0.1};
  pr.weights = {3, 1, 2, 2, 1};
  pr.rows = 5;
  pr.design.assign(5, 1.0);
  LogitOptions o;
  o.covariance = LogitCovariance::kSandwich;
  Result<LogitFit> fit = FitMultinomialLogit(pr, o);
  ASSERT_TRUE(fit.ok()) << fit.error().message;
  double W = 0.0, S[3] = {0, 0, 0};
  for (int i = 0; i < 5; ++i) {
    W += pr.weights[i];
    for (int k = 0; k < 3; ++k) S[k] += pr.weights[i] * pr.targets[i * 3 + k];
  }
  double pi[3], V[3][3] = {};
  for (int k = 0; k < 3; ++k) pi[k] = S[k] / W;
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 3; ++k) {
      for (int l = 0; l < 3; ++l) {
        V[k][l] += pr.weights[i] * (pr.targets[i * 3 + k] - pi[k]) * (pr.targets[i * 3 + l] - pi[l]) / (W * W);
      }
    }
  }
  // d b_k / d pi = e_k / pi_k - e_0 / pi_0.
  for (int k = 1; k < 3; ++k) {
    EXPECT_NEAR(fit->coefficient(k, 0), std::log(S[k] / S[0]), 1e-10);
    for (int l = 1; l < 3; ++l) {
      const double var = V[k][l] / (pi[k] * pi[l]) - V[k][0] / (pi[k] * pi[0]) -
                         V[0][l] / (pi[0] * pi[l]) + V[0][0] / (pi[0] * pi[0]);
      EXPECT_NEAR(fit->covariance[(k - 1) * 2 + (l - 1)], var, 1e-10);
    }
  }
  // The observed information's inverse: (diag(1/pi) + 1/pi_0) / W.
  o.covariance = LogitCovariance::kObservedInformation;
  Result<LogitFit> model_based = FitMultinomialLogit(pr, o);
  ASSERT_TRUE(model_based.ok());
  EXPECT_NEAR(model_based->covariance[0], (1.0 / pi[1] + 1.0 / pi[0]) / W, 1e-10);
  EXPECT_NEAR(model_based->covariance[1], (1.0 / pi[0]) / W, 1e-10);
}

TEST(MultinomialLogit, AFarStartIsHalvedBackToTheSameMaximum) {
  // From ten units off, full Newton steps on a logit overshoot; halving
  // keeps LL from falling and reaches the maximum of the start at 0.
  const LogitProblem pr = CountsProblem({{30, 20, 10}, {15, 25, 40}});
  Result<LogitFit> near = FitMultinomialLogit(pr);
  LogitOptions o;
  o.start = {10.0, -10.0, -10.0, 10.0};
  Result<LogitFit> far = FitMultinomialLogit(pr, o);
  ASSERT_TRUE(near.ok() && far.ok());
  EXPECT_TRUE(far->converged);
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(far->coefficients[j], near->coefficients[j], 1e-7);
}

// Fitted probabilities of 0 for two reasons, each with a warning of its
// own: x = 1 only in class 2 and x = 0 only in class 1 (separation), or a
// class that no row is in (empty; its intercept runs off to minus
// infinity).  Either way the fit stops with finite numbers.
TEST(MultinomialLogit, SeparationAndEmptyClassesStopWithTheirOwnWarnings) {
  const auto separated = [](int classes) {
    LogitProblem pr;
    pr.classes = classes;
    pr.predictors = 2;
    for (int i = 0; i < 20; ++i) {
      const int k = i % 2;
      pr.design.insert(pr.design.end(), {1.0, double(k)});
      for (int l = 0; l < classes; ++l) pr.targets.push_back(l == k ? 1.0 : 0.0);
      ++pr.rows;
    }
    return pr;
  };
  struct Case {
    const char* what;
    LogitProblem problem;
    bool separation;
    std::vector<int> empty;
    const char* empty_warning;  // or null: no warning of an empty class
  };
  const std::vector<Case> cases = {
      {"separated", separated(2), true, {}, nullptr},
      {"separated, class 3 empty", separated(3), true, {2}, "class 3 is empty"},
      {"class 3 empty", CountsProblem({{30, 20, 0}, {15, 25, 0}}), false, {2},
       "class 3 is empty: its fitted prevalence runs to 0, its intercept off to minus infinity"},
      {"classes 2 and 3 empty", CountsProblem({{30, 0, 0}, {15, 0, 0}}), false, {1, 2},
       "classes 2 and 3 are empty: their fitted prevalences run to 0"},
      {"class 1 empty", CountsProblem({{0, 20, 30}, {0, 25, 15}}), false, {0},
       "class 1 is empty: its fitted prevalence runs to 0, the intercepts against class 1 off "
       "to infinity"},
  };
  for (const Case& c : cases) {
    Result<LogitFit> fit = FitMultinomialLogit(c.problem);
    ASSERT_TRUE(fit.ok()) << c.what << ": " << fit.error().message;
    EXPECT_EQ(fit->separation, c.separation) << c.what;
    EXPECT_EQ(fit->empty_classes, c.empty) << c.what;
    std::string warnings;
    for (const std::string& w : fit->warnings) warnings += w + "\n";
    EXPECT_EQ(warnings.find("the covariates separate the classes") != std::string::npos,
              c.separation)
        << c.what << "\n" << warnings;
    if (c.empty_warning != nullptr) {
      EXPECT_NE(warnings.find(c.empty_warning), std::string::npos) << c.what << "\n" << warnings;
      EXPECT_NE(warnings.find("consider fewer classes"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(warnings.find("empty"), std::string::npos) << c.what << "\n" << warnings;
    }
    for (double v : fit->coefficients) EXPECT_TRUE(std::isfinite(v)) << c.what;
    for (double v : fit->standard_errors) EXPECT_TRUE(std::isfinite(v)) << c.what;
    EXPECT_TRUE(std::isfinite(fit->loglik)) << c.what;
  }
  // Beside an empty class 3 the others keep the logit of their own counts.
  Result<LogitFit> fit = FitMultinomialLogit(cases[2].problem);
  ASSERT_TRUE(fit.ok());
  EXPECT_NEAR(fit->coefficient(1, 0), std::log(20.0 / 30.0), 1e-7);
  EXPECT_NEAR(fit->coefficient(1, 1), std::log(25.0 / 15.0) - std::log(20.0 / 30.0), 1e-7);
  EXPECT_LT(fit->coefficient(2, 0), -20.0);
}

// An empty class is one whose mean fitted probability, weighted by the
// rows, is below 1e-10, though it may be above in a few rows; below it in
// some rows only is separation.  Class 2's probability is e^-40 / (1 +
// e^-40) at x = 0 and about e^-10 = 4.5e-5 at x = 1.
TEST(MultinomialLogit, EmptyClassesAreToldFromSeparationByTheirMean) {
  const double design[] = {1, 0, 1, 1};
  const double coefficients[] = {-40.0, 30.0};
  struct Case {
    double weight_x0;
    bool separation;
    std::vector<int> empty;
  } cases[] = {
      {1e7, false, {1}},  // mean 4.5e-5 / 1e7 = 4.5e-12
      {1e3, true, {}},    // mean 4.5e-8
  };
  for (const Case& c : cases) {
    const double weights[] = {c.weight_x0, 1.0};
    const FittedExtremes x = FindFittedExtremes(design, weights, 2, 2, 2, coefficients);
    EXPECT_EQ(x.separation, c.separation) << c.weight_x0;
    EXPECT_EQ(x.empty_classes, c.empty) << c.weight_x0;
  }
  // A row of weight 0 is not looked at: without it class 2 is 4.5e-5.
  const double weights[] = {0.0, 1.0};
  const FittedExtremes x = FindFittedExtremes(design, weights, 2, 2, 2, coefficients);
  EXPECT_FALSE(x.separation);
  EXPECT_TRUE(x.empty_classes.empty());
}

TEST(MultinomialLogit, BadProblemsAreErrors) {
  struct Case {
    const char* what;
    std::vector<double> design;  // 4 rows x 3 predictors
    const char* message;
  };
  const std::vector<Case> cases = {
      {"constant covariate", {1, 2, 5, 1, 3, 5, 1, 4, 5, 1, 5, 5}, "\"z\" is constant or a linear combination"},
      {"repeated covariate", {1, 2, 2, 1, 3, 3, 1, 4, 4, 1, 5, 5}, "\"z\" is constant or a linear combination"},
      {"sum of the others", {1, 2, 3, 1, 3, 4, 1, 4, 5, 1, 5, 6}, "\"z\" is constant or a linear combination"},
      {"column of zeros", {0, 2, 3, 0, 3, 1, 0, 4, 5, 0, 5, 6}, "\"intercept\" is 0 in every row"},
      {"not a number", {1, 2, 3, 1, NAN, 1, 1, 4, 5, 1, 5, 6}, "row 2 has a value of \"x\""},
      {"wrong size", {1, 2, 3}, "do not match in size"},
  };
  for (const Case& c : cases) {
    LogitProblem pr;
    pr.rows = 4;
    pr.predictors = 3;
    pr.classes = 2;
    pr.names = {"intercept", "x", "z"};
    pr.design = c.design;
    pr.targets = {1, 0, 0, 1, 1, 0, 0, 1};
    Result<LogitFit> fit = FitMultinomialLogit(pr);
    ASSERT_FALSE(fit.ok()) << c.what;
    EXPECT_NE(fit.error().message.find(c.message), std::string::npos) << c.what << ": " << fit.error().message;
  }
}

// The block form of the softmax (the covariate prior's E- and M-steps use
// it) gives every row the bits of the one-row functions, padding included,
// for blocks that are not a multiple of any vector width and with linear
// predictors far apart (an underflowing class).
TEST(MultinomialLogit, ABlockOfRowsHasTheBitsOfEachRowAlone) {
  for (const int K : {2, 3, 5}) {
    const int P = 3;
    const std::size_t n = 67, stride = K + 3;
    std::vector<double> design(n * P), b((K - 1) * P);
    for (std::size_t i = 0; i < n; ++i) {
      design[i * P] = 1.0;
      design[i * P + 1] = std::sin(0.7 * double(i)) * 3.0;
      design[i * P + 2] = double(i % 5) - 2.0;
    }
    for (std::size_t j = 0; j < b.size(); ++j) b[j] = 0.37 * double(j) - 0.9;
    b[1] = 250.0;  // class 2 swamps the others where the covariate is large
    std::vector<double> eta(n * stride), prob(n * stride), lse(n);
    SoftmaxBlock(design.data(), n, P, K, b.data(), stride, eta.data(), prob.data(), lse.data());
    std::vector<double> one(K), log_one(K);
    for (std::size_t i = 0; i < n; ++i) {
      ClassProbabilities(&design[i * P], P, K, b.data(), one.data());
      LogClassProbabilities(&design[i * P], P, K, b.data(), log_one.data());
      for (int k = 0; k < K; ++k) {
        ASSERT_EQ(prob[i * stride + k], one[k]) << "K " << K << " row " << i << " class " << k;
        ASSERT_EQ(eta[i * stride + k] - lse[i], log_one[k]) << "K " << K << " row " << i;
      }
      for (std::size_t k = K; k < stride; ++k) {
        ASSERT_EQ(prob[i * stride + k], 0.0);
        ASSERT_EQ(eta[i * stride + k], -INFINITY);
      }
    }
  }
}

}  // namespace
}  // namespace analysis
