// The class prior of a multinomial logit of covariates.
#include "analysis/model/covariate_prior.h"

#include <algorithm>
#include <vector>

#include "analysis/common/det_math.h"

namespace analysis {

void CovariatePrior::MStep(const PriorStatistics& stats, const Parameters& in,
                           Parameters* out) const {
  const int K = in.classes;
  // The coefficients are copied first, so the logit step starts from the current values and a
  // model of fewer than two classes keeps them as they are.
  out->coefficients = in.coefficients;
  // With no class contrast to fit, each share is 1 (for one class, {1.0}).
  if (K < 2) {
    out->shares.assign(K, 1.0);
    return;
  }
  // Each pattern's design row is paired with its row of posteriors, stride doubles apart, as soft
  // targets. The design's pattern weights are passed separately.
  LogitRows rows;
  rows.rows = stats.patterns;
  rows.predictors = predictors();
  rows.classes = K;
  rows.design = design_->rows.data();
  rows.targets = stats.pattern_posteriors;
  rows.stride = stats.stride;
  LogitAscentStep(rows, design_->weights.data(), &out->coefficients, &out->shares);
}

void CovariatePrior::ToUnbounded(const Parameters& m, double /*limit*/, double* theta) const {
  // The coefficients are already unbounded, so they serve as the scale as they stand and limit is
  // not used.
  std::copy(m.coefficients.begin(), m.coefficients.end(), theta);
}

void CovariatePrior::FromUnbounded(const double* theta, Parameters* m) const {
  // This reads exactly as many values as m already has coefficients. The shares depend on the
  // coefficients, so they are rebuilt here.
  std::copy(theta, theta + m->coefficients.size(), m->coefficients.begin());
  SetMeanPrior(m);
}

void CovariatePrior::SetMeanPrior(Parameters* m) const {
  const int K = m->classes;
  const int P = predictors();
  std::vector<double> mean(K, 0.0);
  double total = 0.0;
  // This takes a weighted mean over all patterns. For example, weights 3 and 1 with P(class k) of
  // 0.2 and 0.6 give (0.6 + 0.6) / 4 = 0.3.
  ForEachRowSoftmax(design_->row(0), design_->patterns(), P, K, m->coefficients.data(),
                    [&](std::size_t p, const double*, const double* prob, double) {
    const double w = design_->weights[p];
    total += w;
    for (int k = 0; k < K; ++k) mean[k] += w * prob[k];
  });
  for (int k = 0; k < K; ++k) mean[k] /= total;
  m->shares = std::move(mean);
}

void CovariatePrior::Scores(std::size_t pattern, const double* post, const Parameters& m,
                            double* score) const {
  const int K = m.classes;
  const int P = predictors();
  const double* x = design_->row(pattern);
  std::vector<double> prob(K);
  ClassProbabilities(x, P, K, m.coefficients.data(), prob.data());
  // Only classes 1..K-1 get scores. With posterior 0.7, prior 0.5 and design row {1, 2}, the slots
  // are {0.2, 0.4}.
  for (int k = 1; k < K; ++k) {
    const double d = post[k] - prob[k];
    for (int p = 0; p < P; ++p) score[(k - 1) * P + p] = d * x[p];
  }
}

void CovariatePrior::Start(Parameters* m) const {
  const int K = m->classes;
  const int P = predictors();
  // Every start has equal shares, as without covariates.
  m->shares.assign(K, 1.0 / K);
  // max keeps a zero-class model from asking for a negative size. Of each class's coefficients,
  // only predictor 0 is then set, here to 0.
  m->coefficients.assign(static_cast<std::size_t>(std::max(K - 1, 0)) * P, 0.0);
  for (int k = 1; k < K; ++k) {
    m->coefficients[static_cast<std::size_t>(k - 1) * P] =
        detmath::Log(m->shares[k]) - detmath::Log(m->shares[0]);
  }
  SetMeanPrior(m);
}

void CovariatePrior::Permute(const Parameters& from, const std::vector<int>& order,
                             Parameters* to) const {
  const int K = from.classes;
  const int P = predictors();
  // Old class c's coefficients, class 1's being 0.
  auto old = [&](int c, int p) {
    return c == 0 ? 0.0 : from.coefficients[static_cast<std::size_t>(c - 1) * P + p];
  };
  to->coefficients.assign(static_cast<std::size_t>(K - 1) * P, 0.0);
  for (int c = 1; c < K; ++c) {
    for (int p = 0; p < P; ++p) {
      // Take P = 1, old coefficients {0, 1, 3} by class and order {2, 0, 1}. New class 1 gets 0 -
      // 3 = -3, new class 2 gets 1 - 3 = -2, and new class 0 is 0 by construction.
      to->coefficients[static_cast<std::size_t>(c - 1) * P + p] =
          old(order[c], p) - old(order[0], p);
    }
  }
  // A class's mean prior does not depend on its position, so each share moves with its class.
  for (int c = 0; c < K; ++c) to->shares[c] = from.shares[order[c]];
}

void CovariatePrior::Split(const Parameters& m, int c, Parameters* s) const {
  const int K = m.classes;
  const int P = predictors();
  const double ln2 = detmath::Log(2.0);
  s->coefficients.assign(static_cast<std::size_t>(K) * P, 0.0);
  for (int k = 1; k < K; ++k) {
    for (int p = 0; p < P; ++p) {
      s->coefficients[static_cast<std::size_t>(k - 1) * P + p] =
          m.coefficients[static_cast<std::size_t>(k - 1) * P + p];
    }
  }
  // The new class K copies class c; both take half of class c's odds.
  for (int p = 0; p < P; ++p) {
    s->coefficients[static_cast<std::size_t>(K - 1) * P + p] =
        c == 0 ? 0.0 : m.coefficients[static_cast<std::size_t>(c - 1) * P + p];
  }
  if (c == 0) {
    // Against a halved reference every other class's odds double.
    for (int k = 1; k < K; ++k) s->coefficients[static_cast<std::size_t>(k - 1) * P] += ln2;
  } else {
    // exp(b - ln 2) halves class c's odds, and the new class copies c's row, so the two together
    // keep c's old odds.
    s->coefficients[static_cast<std::size_t>(c - 1) * P] -= ln2;
    s->coefficients[static_cast<std::size_t>(K - 1) * P] -= ln2;
  }
  SetMeanPrior(s);
}

}  // namespace analysis
