// Fit statistics of a converged solution.
#include <cassert>
#include <cmath>
#include <memory>

#include "estimation/estimation.h"
#include "fmtio/fmtio.h"
#include "patterns.h"

namespace estimation {
namespace {

// The likelihood-ratio statistic of the model (MIXNEW, THETANEW) against the
// observed response patterns, patterns taken in order of first appearance.
// Its logarithm has no error path: an expected count of 0 gives +infinity.
// The grouping (about 150 KiB) is made afresh by every call, at most once
// per solution.
double LikelihoodRatio(const Model& m, const Problem& p) {
  const auto workspace = std::make_unique<PatternGroups>();
  PatternGroups& groups = *workspace;
  GroupPatterns(*p.Y, p.N, p.NITEMS, groups);

  double G = 0.0;
  for (int pat = 0; pat < groups.count; ++pat) {
    const PatternBits bits = groups.bits[pat];

    // Expected count of the pattern under the fitted model.
    double S = 0.0;
    for (int K = 1; K <= p.NLC; ++K) {
      double P = 1.0;
      for (int J = 1; J <= p.NITEMS; ++J) {
        const bool one = (bits >> (J - 1)) & 1;
        P = P * (one ? m.THETANEW(K, J) : 1.0 - m.THETANEW(K, J));
      }
      S = S + m.MIXNEW(K) * P;
    }
    const double E = static_cast<double>(p.N) * S;

    const double n = static_cast<double>(groups.size[pat]);
    G = G + n * std::log(n / E);
  }
  return 2.0 * G;
}

}  // namespace

// Reads LL, THETANEW, MIXNEW and Y; writes NPAT, NPAR, DF and entry NLC of
// AIC, BIC and GSQR.
void ComputeFitStatistics(const Model& m, const Problem& p, FitStatistics& s) {
  const int NLC = p.NLC;
  const int NITEMS = p.NITEMS;
  assert(NITEMS <= 62);

  // Number of response patterns, 2^NITEMS exactly; a negative exponent
  // gives 0, as an integer power of 2 does.
  s.NPAT = NITEMS < 0 ? 0 : std::int64_t{1} << NITEMS;

  // One probability per class and item, NLC - 1 free proportions.
  s.NPAR = NLC * NITEMS + NLC - 1;

  const double M2LL = -(m.LL * 2.0);
  s.DF = s.NPAT - s.NPAR - 1;

  // 2 * NPAR is formed as an integer, then converted.
  s.AIC(NLC) = static_cast<double>(2 * s.NPAR) + M2LL;
  s.GSQR(NLC) = LikelihoodRatio(m, p);
  s.BIC(NLC) = fmtio::Log(static_cast<double>(p.N)) * s.NPAR + M2LL;
}

}  // namespace estimation
