// analysis: Wald tests of linear hypotheses about estimates with a known
// covariance, for the coefficients of a class regression and the class
// estimates of distal outcomes.
//
// H0: L theta = 0 for a matrix L of full row rank r; the statistic
// W = (L theta)' (L V L')^-1 (L theta) is chi-squared on r degrees of
// freedom under H0, and p its upper tail (Boost.Math).
#ifndef ZUK_ANALYSIS_STRUCTURAL_WALD_H_
#define ZUK_ANALYSIS_STRUCTURAL_WALD_H_

#include <vector>

#include "analysis/common/result.h"
#include "analysis/model/multinomial_logit.h"

namespace analysis {

struct WaldTest {
  double statistic = 0.0;
  int df = 0;
  double p = 1.0;
};

// The test of L theta = 0: `estimates` [n], `covariance` [n * n],
// `contrasts` L [rows * n], row by row.  A data error when the sizes do not
// match or L V L' is singular.
Result<WaldTest> Wald(const std::vector<double>& estimates, const std::vector<double>& covariance,
                      const std::vector<double>& contrasts, int rows);

// The test that predictor p has no effect: its K - 1 coefficients are all
// 0 (K - 1 df).
Result<WaldTest> CoefficientTest(const LogitFit& fit, int predictor);

struct PairTest {
  int a = 0;  // classes, 0-based, a < b
  int b = 0;
  WaldTest test;
};

// Tests of equality across classes of figures estimated per class:
// `estimates` [classes * dims] holds class k's dims figures at k * dims,
// `covariance` their covariance.  `overall`: every class equal to class 1
// ((K - 1) dims df); `pairs`: each pair of classes (dims df), in the order
// (1,2), (1,3), .., (2,3), ...
struct EqualityTests {
  WaldTest overall;
  std::vector<PairTest> pairs;
};
Result<EqualityTests> ClassEqualityTests(const std::vector<double>& estimates,
                                         const std::vector<double>& covariance,
                                         int classes, int dims);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_STRUCTURAL_WALD_H_
