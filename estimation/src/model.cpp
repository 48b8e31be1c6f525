// Starting values of a solution.
#include "estimation/estimation.h"

namespace estimation {

// Writes MIXPAR, THETA, POST and RN; reads only the sizes.  The starting
// values depend on NLC (and RN on N) alone, never on the responses.
void STARTV(Model& m, std::int32_t N, std::int32_t NITEMS, std::int32_t NLC) {
  // Clear the whole capacity, whatever the sizes of this solution: nothing
  // of an earlier solution survives in MIXPAR, THETA or POST.
  for (int K = 1; K <= MAXLC; ++K) {
    m.MIXPAR(K) = 0.0;
    for (int J = 1; J <= MAXITM; ++J) m.THETA(K, J) = 0.0;
    for (int I = 1; I <= MAXN; ++I) m.POST(K, I) = 0.0;
  }

  // Equal proportions; class K starts at (1/(NLC+1)) * K on every item.  The
  // reciprocal is rounded before the product, so e.g. NLC 4, K 3 gives
  // 0.6000000000000001 rather than 0.6.
  const double R = 1.0 / NLC;
  for (int K = 1; K <= NLC; ++K) {
    m.MIXPAR(K) = m.MIXPAR(K) + R;
    const double V = (1.0 / (NLC + 1)) * K;
    for (int J = 1; J <= NITEMS; ++J) m.THETA(K, J) = V;
  }

  // N of 0 gives +infinity, a negative N a negative RN; the iteration then
  // ends on a DIFF that is not a number.
  m.RN = 1.0 / N;
}

}  // namespace estimation
