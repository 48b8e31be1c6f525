// The class prior of constant shares.
#include "analysis/model/constant_shares.h"

#include <algorithm>
#include <limits>

#include "analysis/common/det_math.h"
#include "analysis/common/uniform.h"

namespace analysis {

void ConstantShares::Scores(std::size_t /*pattern*/, const double* post, const Parameters& m,
                            double* score) {
  // Class 0 is the reference, so class k's score goes to slot k - 1. For example, shares {0.5,
  // 0.3, 0.2} and posteriors {0.6, 0.3, 0.1} give {0, -0.1}.
  for (int k = 1; k < m.classes; ++k) score[k - 1] = post[k] - m.shares[k];
}

std::vector<double> ConstantShares::Jacobian(const Parameters& m) {
  const int K = m.classes;
  const int nb = K - 1;
  std::vector<double> jac(static_cast<std::size_t>(K) * nb);
  for (int k = 0; k < K; ++k) {
    for (int l = 0; l < nb; ++l) {
      // Column l belongs to class l + 1. With shares {0.6, 0.4} the single column is {-0.24,
      // 0.24}, which sums to 0 because the shares' total cannot move.
      jac[static_cast<std::size_t>(k) * nb + l] =
          m.shares[k] * ((k == l + 1 ? 1.0 : 0.0) - m.shares[l + 1]);
    }
  }
  return jac;
}

void ConstantShares::Start(Parameters* m) {
  for (int k = 0; k < m->classes; ++k) m->shares[k] = 1.0 / m->classes;
}

void ConstantShares::Permute(const Parameters& from, const std::vector<int>& order,
                             Parameters* to) {
  for (int c = 0; c < from.classes; ++c) to->shares[c] = from.shares[order[c]];
}

void ConstantShares::Split(const Parameters& m, int c, Parameters* s) {
  const int K = m.classes;
  for (int k = 0; k < K; ++k) s->shares[k] = m.shares[k];
  // s must already hold K + 1 shares. For example, {0.6, 0.4} split at c = 0 gives {0.3, 0.4,
  // 0.3}, which still sums to 1.
  s->shares[c] = s->shares[K] = m.shares[c] / 2.0;
}

ConstantShares::Sampler::Sampler(const Parameters& m) : cumulative_(m.classes) {
  for (int k = 0; k < m.classes; ++k) cumulative_[k] = sum_ += m.shares[k];
}

int ConstantShares::Sampler::Draw(pcg64& rng) const {
  const int K = static_cast<int>(cumulative_.size());
  const double u = Uniform(rng) * sum_;
  // With cumulative shares {0.5, 0.8, 1.0}, u = 0.65 stops at class 1. The k + 1 < K guard lets
  // the last class take any u at or past its rounded total.
  int k = 0;
  while (k + 1 < K && u >= cumulative_[k]) ++k;
  return k;
}

}  // namespace analysis
