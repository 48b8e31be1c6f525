// analysis: distal outcomes of the latent classes by BCH (Bolck, Croon and
// Hagenaars 2004; Bakk, Tekle and Vermunt 2013).
//
// Each row i has BCH weights b_ik (BchWeights in three_step.h: from the
// assignments of step 2 and the inverse of the classification error
// matrix; they can be negative) and a row weight w_i.  The class estimates
// are weighted moments with these weights, S_k = sum_i w_i b_ik:
//
//   numeric outcome z:      mean_k = sum_i w_i b_ik z_i / S_k,
//                           var_k  = sum_i w_i b_ik (z_i - mean_k)^2 / S_k,
//                           sd_k = sqrt(var_k);
//   categorical outcome:    P(z = r | k) = sum_i w_i b_ik [z_i = r] / S_k,
//
// the solutions of the BCH-weighted likelihood equations of a normal
// outcome (a multinomial one) in each class.  Their covariance, across
// classes too (every row weighs in every class), is the sandwich estimator
// of these estimating equations: with the scores u_i of row i,
// Cov = A^-1 (sum_i w_i u_i u_i') A^-1, A = diag(S).  The standard error of
// sd_k is that of var_k / (2 sd_k).  As in three_step.h, the standard errors
// take step 1 as known (three_step_bootstrap.h gives ones that do not).
//
// Rows whose outcome is missing (NaN, or a negative code) are left out and
// counted.  A class whose BCH weights sum to 0 or less is a data error; a
// variance or proportion outside its range (BCH weights can put it there
// when a class is small and poorly separated) is kept and warned about.
#ifndef ZUK_ANALYSIS_STRUCTURAL_DISTAL_H_
#define ZUK_ANALYSIS_STRUCTURAL_DISTAL_H_

#include <string>
#include <vector>

#include "analysis/common/result.h"
#include "analysis/structural/wald.h"

namespace analysis {

struct NumericDistal {
  int classes = 0;
  long long rows_used = 0;
  long long rows_missing = 0;
  std::vector<double> means, means_se;  // [classes]
  std::vector<double> sds, sds_se;      // [classes]; se 0 when var_k <= 0
  std::vector<double> means_covariance;  // [classes * classes]
  EqualityTests tests;                   // of the means
  std::vector<std::string> warnings;
};

// `values` [rows] (NaN: missing), `bch` [rows * classes], `weights` [rows]
// or empty.
Result<NumericDistal> BchNumericDistal(const std::vector<double>& values,
                                       const std::vector<double>& bch,
                                       const std::vector<double>& weights, int classes);

struct CategoricalDistal {
  int classes = 0;
  int categories = 0;
  long long rows_used = 0;
  long long rows_missing = 0;
  // [classes * categories]: P(category r | class k) at k * categories + r.
  std::vector<double> proportions, proportions_se;
  // Of the proportions of every category but the last ((K - 1)(R - 1) df
  // overall, R - 1 per pair): the last is 1 minus the others.
  EqualityTests tests;
  std::vector<std::string> warnings;
};

// `codes` [rows]: 0..categories-1, or negative for missing.
Result<CategoricalDistal> BchCategoricalDistal(const std::vector<int>& codes, int categories,
                                               const std::vector<double>& bch,
                                               const std::vector<double>& weights, int classes);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_STRUCTURAL_DISTAL_H_
