// analysis: the class prior of a multinomial logit of covariates (latent
// class regression, as poLCA's `cbind(...) ~ x`).
//
// Row i's prior is P(class k | x_i) = exp(x_i' b_k) / sum_l exp(x_i' b_l),
// b_1 = 0: class 1 is the reference and every other class has an
// intercept and a coefficient per covariate (Parameters::coefficients).  The
// patterns are groups of answers and covariate row (pattern_design.h), so
// the prior is a property of the pattern: LogRows gives each its own row.
//
// It has the members of ConstantShares (constant_shares.h says what each
// stage asks of them), with these meanings:
//  - the M-step is one Newton-Raphson step on the coefficients with the
//    patterns' weighted posteriors as soft targets, halved until the
//    expected complete-data log-likelihood of the prior does not fall, so
//    that no step lowers the log-likelihood (a generalised EM step);
//  - `shares` hold the mean prior over the rows (the weighted mean of
//    P(class k | x_i)), which orders the classes (the larger first) and is
//    what results.json reports as the shares;
//  - reordering the classes re-expresses the coefficients against the new
//    class 1;
//  - SQUAREM extrapolates the coefficients themselves (they are unbounded);
//  - the standard errors' scale is the coefficients, a row's score with
//    respect to b_kp being (p_k - P(class k | x_i)) x_ip with p_k its
//    posterior; the mean prior gets no standard error (no Jacobian), as in
//    poLCA.
#ifndef ZUK_ANALYSIS_COVARIATE_PRIOR_H_
#define ZUK_ANALYSIS_COVARIATE_PRIOR_H_

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <pcg_random.hpp>

#include "analysis/model/model.h"
#include "analysis/model/multinomial_logit.h"
#include "analysis/model/pattern_design.h"
#include "analysis/model/prior_statistics.h"

namespace analysis {

class CovariatePrior {
 public:
  static constexpr bool kSameForEveryRow = false;

  explicit CovariatePrior(std::shared_ptr<const PatternDesign> design)
      : design_(std::move(design)) {}

  int predictors() const { return design_->predictors; }

  // Not asked on the per-row path; every class 0 (padding -infinity).
  void LogShares(const Parameters& m, std::size_t padded, double* row) const;

  // Pattern p's ln P(class k | x_p) for p in [first, first + count).
  void LogRows(const Parameters& m, std::size_t first, std::size_t count,
               std::size_t padded, double* rows) const;

  void MStep(const PriorStatistics& stats, const Parameters& in, Parameters* out) const;

  long long FreeParameters(int classes) const {
    return static_cast<long long>(classes - 1) * predictors();
  }

  int UnboundedSize(int classes) const { return (classes - 1) * predictors(); }
  void ToUnbounded(const Parameters& m, double limit, double* theta) const;
  void FromUnbounded(const double* theta, Parameters* m) const;

  void Scores(std::size_t pattern, const double* post, const Parameters& m,
              double* score) const;
  // No Jacobian: the mean prior gets no standard error.
  static std::vector<double> Jacobian(const Parameters&) { return {}; }

  // Equal shares, as every start has; coefficients 0 but the intercepts,
  // ln(share_k / share_1) of those shares (so 0 too); the shares then
  // become the mean prior.
  void Start(Parameters* m) const;

  static bool Before(const Parameters& m, int a, int b, bool* decided) {
    *decided = m.shares[a] != m.shares[b];
    return m.shares[a] > m.shares[b];
  }
  // The coefficients against the new class 1 (old class order[0]): new
  // class c's are old class order[c]'s minus old class order[0]'s.
  void Permute(const Parameters& from, const std::vector<int>& order, Parameters* to) const;

  // A start for K + 1 classes from a K-class model: class c's prior halved
  // between class c and the new class K (ln 2 off both intercepts).
  void Split(const Parameters& m, int c, Parameters* s) const;

  // The mean prior of `m` over the rows, into m->shares.
  void SetMeanPrior(Parameters* m) const;

  // results.json: "shares" (the mean prior); the coefficients are written
  // with the class regression.
  template <class Json>
  static void WriteJson(const Parameters& m, Json& model) {
    Json shares = Json::array();
    for (double s : m.shares) shares.push_back(std::isfinite(s) ? Json(s) : Json(nullptr));
    model["shares"] = std::move(shares);
  }

 private:
  std::shared_ptr<const PatternDesign> design_;
};

inline void CovariatePrior::LogShares(const Parameters& m, std::size_t padded,
                                      double* row) const {
  for (std::size_t k = 0; k < padded; ++k) {
    row[k] = k < static_cast<std::size_t>(m.classes)
                 ? 0.0
                 : -std::numeric_limits<double>::infinity();
  }
}

inline void CovariatePrior::LogRows(const Parameters& m, std::size_t first,
                                    std::size_t count, std::size_t padded,
                                    double* rows) const {
  // The linear predictors into `rows`, then less their log-sum-exp (the
  // padding stays -infinity).
  if (count == 0) return;
  std::vector<double> prob(count * padded), lse(count);
  SoftmaxBlock(design_->row(first), count, predictors(), m.classes, m.coefficients.data(),
               padded, rows, prob.data(), lse.data());
  for (std::size_t i = 0; i < count; ++i) {
    double* row = rows + i * padded;
    for (std::size_t k = 0; k < padded; ++k) row[k] -= lse[i];
  }
}

}  // namespace analysis

#endif  // ZUK_ANALYSIS_COVARIATE_PRIOR_H_
