// Likelihood and posteriors of a latent class model, in log space.
#include "analysis/model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "det_math.h"

namespace analysis {
namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// ln(p) and ln(1 - p) without a domain error at the bounds.
double LogOf(double p) { return p > 0.0 ? detmath::Log(p) : kMinusInf; }
double LogOfComplement(double p) {
  return p < 1.0 ? detmath::Log(1.0 - p) : kMinusInf;
}

// ln rho and ln(1 - rho) of every class and item, taken once.
struct LogTerms {
  std::vector<double> one;   // [K * J]
  std::vector<double> zero;  // [K * J]

  explicit LogTerms(const Parameters& m)
      : one(m.probs.size()), zero(m.probs.size()) {
    for (std::size_t i = 0; i < m.probs.size(); ++i) {
      one[i] = LogOf(m.probs[i]);
      zero[i] = LogOfComplement(m.probs[i]);
    }
  }

  double ClassLogLikelihood(const Dataset& data, std::size_t pattern,
                            int k) const {
    const std::size_t J = data.num_items();
    const double* o = one.data() + static_cast<std::size_t>(k) * J;
    const double* z = zero.data() + static_cast<std::size_t>(k) * J;
    double sum = 0.0;
    for (std::size_t j = 0; j < J; ++j) {
      const std::uint8_t y = data.cell(pattern, j);
      if (y == kOne) {
        sum += o[j];
      } else if (y == kZero) {
        sum += z[j];
      }
    }
    return sum;
  }
};

}  // namespace

double LogClassLikelihood(const Dataset& data, const Parameters& m,
                          std::size_t pattern, int k) {
  return LogTerms(m).ClassLogLikelihood(data, pattern, k);
}

double LogLikelihood(const Dataset& data, const Parameters& m,
                     std::vector<double>* posteriors) {
  const std::size_t patterns = data.num_patterns();
  const int K = m.classes;
  if (posteriors != nullptr) posteriors->assign(patterns * K, 0.0);
  const LogTerms terms(m);
  std::vector<double> log_shares(K);
  for (int k = 0; k < K; ++k) log_shares[k] = LogOf(m.shares[k]);
  std::vector<double> joint(K);
  double ll = 0.0;
  for (std::size_t p = 0; p < patterns; ++p) {
    double top = kMinusInf;
    for (int k = 0; k < K; ++k) {
      joint[k] = log_shares[k] + terms.ClassLogLikelihood(data, p, k);
      top = std::max(top, joint[k]);
    }
    if (top == kMinusInf) {
      // Impossible under every class: the likelihood is 0.
      if (data.weights[p] > 0.0) ll = kMinusInf;
      continue;
    }
    double sum = 0.0;
    for (int k = 0; k < K; ++k) sum += detmath::Exp(joint[k] - top);
    const double log_marginal = top + detmath::Log(sum);
    ll += data.weights[p] * log_marginal;
    if (posteriors != nullptr) {
      for (int k = 0; k < K; ++k) {
        (*posteriors)[p * K + k] = detmath::Exp(joint[k] - log_marginal);
      }
    }
  }
  return ll;
}

std::vector<int> SortClasses(Parameters& m) {
  const int K = m.classes;
  const int J = m.items;
  std::vector<double> mean(K, 0.0);
  for (int k = 0; k < K; ++k) {
    for (int j = 0; j < J; ++j) mean[k] += m.prob(k, j);
  }
  std::vector<int> order(K);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (m.shares[a] != m.shares[b]) return m.shares[a] > m.shares[b];
    return mean[a] > mean[b];
  });
  Parameters sorted(K, J);
  for (int c = 0; c < K; ++c) {
    sorted.shares[c] = m.shares[order[c]];
    for (int j = 0; j < J; ++j) sorted.prob(c, j) = m.prob(order[c], j);
  }
  m = std::move(sorted);
  return order;
}

}  // namespace analysis
