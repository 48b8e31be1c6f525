// analysis: the class prior of constant shares.
//
// A model is a class prior and an ordered list of measurement blocks
// (model_kinds.h).  The prior gives every row its log prior probability of
// each class; this kind gives every row the same, ln pi_k, with the shares
// pi_k summing to 1 and estimated in closed form (the mean posterior).
// Everything a stage needs to know about the prior is here: the estimation
// engine starts each pattern's joint log terms from LogRows (or, since
// this prior is the same for every row, from the one row LogShares), the
// M-step is MStep, SQUAREM and the standard errors use its unbounded
// scale, the bootstrap draws classes from Sampler, and results.json gets
// its "shares".
//
// A prior that differs by row (a multinomial logit of covariates, whose
// patterns are then distinct groups of answers and covariate values:
// covariate_prior.h) is another kind with the same members:
// kSameForEveryRow false, LogRows giving each pattern its own row, and an
// MStep that reads the patterns' posteriors from PriorStatistics.
#ifndef ZUK_ANALYSIS_CONSTANT_SHARES_H_
#define ZUK_ANALYSIS_CONSTANT_SHARES_H_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include <pcg_random.hpp>

#include "analysis/model/model.h"
#include "analysis/model/prior_statistics.h"
#include "analysis/common/det_math.h"

namespace analysis {

class ConstantShares {
 public:
  // Every row has the same log prior row, so the engine forms it once per
  // step (LogShares) and needs no pattern's posteriors for the M-step.
  static constexpr bool kSameForEveryRow = true;

  // ln pi_k of the model's classes in row[0, K), -infinity (share 0) in
  // the padding classes up to `padded` (-infinity also at a share of 0).
  static void LogShares(const Parameters& m, std::size_t padded, double* row);

  // The log prior rows of patterns [first, first + count): row i (of
  // `padded` doubles) at rows + i * padded, laid out as LogShares.
  static void LogRows(const Parameters& m, std::size_t first, std::size_t count,
                      std::size_t padded, double* rows);

  // M-step: pi_k = (posterior weight of class k) / (the total), from the
  // posterior weights summed over the patterns.
  // (`in`, the parameters the posteriors came from, is not needed here.)
  static void MStep(const PriorStatistics& stats, const Parameters& in, Parameters* out);

  // K - 1 free parameters (the shares sum to 1).
  static long long FreeParameters(int classes) { return classes - 1; }

  // SQUAREM's unbounded scale: K centred log shares, ln pi_k minus their
  // mean (ln 0 taken as -limit), and back by the softmax.
  static int UnboundedSize(int classes) { return classes; }
  static void ToUnbounded(const Parameters& m, double limit, double* theta);
  static void FromUnbounded(const double* theta, Parameters* m);

  // The standard errors' scale: the log-ratios b_k = ln(pi_k / pi_1),
  // k = 2..K (FreeParameters values).  A row's score with respect to b_k is
  // post_k - pi_k; the Jacobian of the shares, [K][K - 1] row-major, is
  // d pi_k / d b_l = pi_k (delta_kl - pi_l).
  // (Every pattern the same: `pattern` is not needed.)
  static void Scores(std::size_t pattern, const double* post, const Parameters& m,
                     double* score);
  static std::vector<double> Jacobian(const Parameters& m);

  // Every start has equal shares.
  static void Start(Parameters* m);

  // The classes' order key: the larger share first (equal shares are left
  // to the blocks' keys).
  static bool Before(const Parameters& m, int a, int b, bool* decided) {
    *decided = m.shares[a] != m.shares[b];
    return m.shares[a] > m.shares[b];
  }
  static void Permute(const Parameters& from, const std::vector<int>& order,
                      Parameters* to);

  // A start for K + 1 classes from a K-class model (m) in *s: class c's
  // share halved between class c and the new class K.
  static void Split(const Parameters& m, int c, Parameters* s);

  // Draws classes from the shares: a uniform u times the total, the first
  // class whose cumulative share exceeds it.
  class Sampler {
   public:
    explicit Sampler(const Parameters& m);
    int Draw(pcg64& rng) const;

   private:
    std::vector<double> cumulative_;
    double sum_ = 0.0;
  };

  // results.json: "shares".
  template <class Json>
  static void WriteJson(const Parameters& m, Json& model) {
    Json shares = Json::array();
    for (double s : m.shares) shares.push_back(std::isfinite(s) ? Json(s) : Json(nullptr));
    model["shares"] = std::move(shares);
  }
};

// The members the estimation engine and SQUAREM call on every pass,
// defined here so that they are compiled into their loops.

inline void ConstantShares::LogShares(const Parameters& m, std::size_t padded, double* row) {
  const std::size_t K = static_cast<std::size_t>(m.classes);
  for (std::size_t k = 0; k < padded; ++k) {
    row[k] = k < K ? detmath::Log(m.shares[k])
                   : -std::numeric_limits<double>::infinity();
  }
}

inline void ConstantShares::LogRows(const Parameters& m, std::size_t /*first*/,
                                    std::size_t count, std::size_t padded,
                                    double* rows) {
  if (count == 0) return;
  LogShares(m, padded, rows);
  for (std::size_t i = 1; i < count; ++i) {
    std::copy(rows, rows + padded, rows + i * padded);
  }
}

inline void ConstantShares::MStep(const PriorStatistics& stats, const Parameters& /*in*/,
                                  Parameters* out) {
  const double* sums = stats.class_sums;
  const int K = out->classes;
  double total = 0.0;
  for (int k = 0; k < K; ++k) total += sums[k];
  out->shares.resize(K);
  for (int k = 0; k < K; ++k) out->shares[k] = sums[k] / total;
}

inline void ConstantShares::ToUnbounded(const Parameters& m, double limit, double* theta) {
  const std::size_t K = m.shares.size();
  double mean = 0.0;
  for (std::size_t k = 0; k < K; ++k) {
    const double l = std::max(detmath::Log(m.shares[k]), -limit);
    theta[k] = l;
    mean += l;
  }
  mean /= static_cast<double>(K);
  for (std::size_t k = 0; k < K; ++k) theta[k] -= mean;
}

inline void ConstantShares::FromUnbounded(const double* theta, Parameters* m) {
  const std::size_t K = m->shares.size();
  double top = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < K; ++k) top = std::max(top, theta[k]);
  double total = 0.0;
  for (std::size_t k = 0; k < K; ++k) {
    m->shares[k] = detmath::Exp(theta[k] - top);
    total += m->shares[k];
  }
  for (double& s : m->shares) s /= total;
}

}  // namespace analysis

#endif  // ZUK_ANALYSIS_CONSTANT_SHARES_H_
