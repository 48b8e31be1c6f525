// What every iteration kernel shares: the guards of the E-step and the log
// likelihood (boundary probabilities and zero marginals take their limit
// values instead of a logarithm that would end the run), and the function
// value, so that all kernels treat the bounds alike and sum DIFF alike.
#ifndef ZUK_ESTIMATION_EM_GUARDS_H_
#define ZUK_ESTIMATION_EM_GUARDS_H_

#include <cmath>
#include <cstdint>
#include <limits>

#include "estimation/estimation.h"
#include "fmtio/fmtio.h"

namespace estimation {

// True when both log(t) and log(1 - t) can be taken: 0 < t < 1.  A t at or
// beyond a bound comes from an item that nobody (or everybody) answered with
// 1; a not-a-number is treated as outside, so it never reaches the logarithm.
inline bool InsideOpenUnitInterval(double t) { return t > 0.0 && t < 1.0; }

// The item's factor for a t at or beyond a bound: the limit of
// exp(log(t) * y + log(1 - t) * (1 - y)), that is t for a response 1 and
// 1 - t for a response 0, with t clamped to [0, 1].
inline double FactorAtBound(double t, std::int32_t y) {
  const double c = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  return y == 1 ? c : 1.0 - c;
}

// log(S) of a marginal probability; a marginal of 0 (every class excluded by
// a boundary probability, or a product that underflowed) gives -infinity
// instead of ending the run.
inline double LogOfMarginal(double S) {
  if (S == 0.0) return -std::numeric_limits<double>::infinity();
  return fmtio::Log(S);
}

// Function value: the changes of the conditional probabilities and of the
// mixture parameters in two running sums, added once at the end.  Reads
// THETA, THETANEW, MIXPAR and MIXNEW; writes DIFF.
inline void SumFunctionValue(Model& m, int NLC, int NITEMS) {
  double T = 0.0;
  m.DIFF = 0.0;
  for (int K = 1; K <= NLC; ++K) {
    for (int J = 1; J <= NITEMS; ++J) {
      T = std::fabs(m.THETA(K, J) - m.THETANEW(K, J)) + T;
    }
    m.DIFF = std::fabs(m.MIXPAR(K) - m.MIXNEW(K)) + m.DIFF;
  }
  m.DIFF = T + m.DIFF;
}

}  // namespace estimation

#endif  // ZUK_ESTIMATION_EM_GUARDS_H_
