// The EM iteration of one solution: the literal reference kernel and the
// loop with its convergence test.
#include <cmath>
#include <limits>

#include "estimation/estimation.h"
#include "em_guards.h"
#include "fmtio/fmtio.h"

namespace estimation {

// Reads THETA, MIXPAR, RN and Y(1..N, 1..NITEMS); writes POST, PMARG, LL,
// MIXNEW, THETANEW and DIFF over the active part.  Every sum runs over
// ascending indices in the loop order written here, each operation rounded on
// its own; faster kernels are checked against these bits.
void IterateReference(Model& m, const Problem& p) {
  const Responses& Y = *p.Y;
  const int N = p.N;
  const int NITEMS = p.NITEMS;
  const int NLC = p.NLC;

  // E-step, joint probabilities: POST(K, I) = P(responses of I, class K).
  // Both logarithms are taken for every item, and the item enters the
  // product only through the exponential of their weighted sum.
  for (int K = 1; K <= NLC; ++K) {
    for (int I = 1; I <= N; ++I) {
      double P = 1.0;
      for (int J = 1; J <= NITEMS; ++J) {
        const double t = m.THETA(K, J);
        const std::int32_t y = Y(I, J);
        if (InsideOpenUnitInterval(t)) {
          const double A = fmtio::Log(t) * static_cast<double>(y);
          const double B = fmtio::Log(1.0 - t) * static_cast<double>(1 - y);
          P = fmtio::Exp(B + A) * P;
        } else {
          P = FactorAtBound(t, y) * P;
        }
      }
      m.POST(K, I) = P * m.MIXPAR(K);
    }
  }

  // Marginals and log likelihood.
  m.LL = 0.0;
  for (int I = 1; I <= N; ++I) {
    double S = 0.0;
    for (int K = 1; K <= NLC; ++K) S = S + m.POST(K, I);
    m.PMARG(I) = S;
    m.LL = LogOfMarginal(S) + m.LL;
  }

  // Posteriors.  A marginal of 0 gives 0/0, a not-a-number, on purpose: it
  // carries through the M-step into DIFF, which ends the solution.
  for (int K = 1; K <= NLC; ++K) {
    for (int I = 1; I <= N; ++I) m.POST(K, I) = m.POST(K, I) / m.PMARG(I);
  }

  // M-step, mixture parameters.
  for (int K = 1; K <= NLC; ++K) {
    double S = 0.0;
    for (int I = 1; I <= N; ++I) S = S + m.POST(K, I);
    m.MIXNEW(K) = m.RN * S;
  }

  // M-step, conditional probabilities.  RN * POST is rounded before it is
  // weighted by the response.
  for (int K = 1; K <= NLC; ++K) {
    for (int J = 1; J <= NITEMS; ++J) {
      double S = 0.0;
      for (int I = 1; I <= N; ++I) {
        S = static_cast<double>(Y(I, J)) * (m.RN * m.POST(K, I)) + S;
      }
      m.THETANEW(K, J) = S / m.MIXNEW(K);
    }
  }

  // Function value.
  SumFunctionValue(m, NLC, NITEMS);
}

void Estimate(Model& m, const Problem& p, double CRIT, std::int32_t MAXIT,
              IterationObserver& observer, IterationKernel& kernel) {
  m.ITER = 1;
  m.CONV = false;
  m.NOCONV = false;
  while (!m.CONV && !m.NOCONV) {
    observer.Started(m.ITER);
    kernel.Iterate(m, p);
    observer.Finished(m.ITER, m.DIFF);

    // Convergence test.  A DIFF that is not a number (no examinees, a class
    // or a marginal that emptied out) is not convergence: the estimates are
    // meaningless, so the solution ends at once as not converged.
    if (m.DIFF < CRIT) {
      m.CONV = true;
    } else if (std::isnan(m.DIFF)) {
      m.NOCONV = true;
    } else if (m.ITER >= MAXIT) {
      m.NOCONV = true;
    } else {
      // Next iteration: the M-step's estimates come into force.
      m.ITER = m.ITER + 1;
      for (int K = 1; K <= p.NLC; ++K) {
        m.MIXPAR(K) = m.MIXNEW(K);
        for (int J = 1; J <= p.NITEMS; ++J) m.THETA(K, J) = m.THETANEW(K, J);
      }
    }
  }
}

void Estimate(Model& m, const Problem& p, double CRIT, std::int32_t MAXIT,
              IterationObserver& observer) {
  ReferenceKernel reference;
  Estimate(m, p, CRIT, MAXIT, observer, reference);
}

}  // namespace estimation
