// Starting values: the classic fixed start and seeded random starts.
//
// Start s > 1 of K classes draws from PCG's pcg64 generator (PCG-XSL-RR
// 128/64) seeded with `seed` on the stream (K << 32) | s, so the draws of one
// start depend on (seed, K, s) alone.  A uniform draw u in (0, 1) takes the
// top 53 bits b of one 64-bit output: u = (b + 0.5) / 2^53, never 0 or 1.
// As in poLCA, every class's item probabilities are drawn class by class,
// item by item, each from two uniforms as u1 / (u1 + u2) (the normalised
// pair of a binary item), and the shares are equal.
#include <cstdint>

#include <pcg_random.hpp>

#include "analysis/fit.h"
#include "uniform.h"

namespace analysis {

Parameters StartingValues(int classes, int items, std::uint64_t seed,
                          int start) {
  Parameters m(classes, items);
  for (int k = 0; k < classes; ++k) m.shares[k] = 1.0 / classes;
  if (start <= 1) {
    for (int k = 0; k < classes; ++k) {
      const double value = static_cast<double>(k + 1) / (classes + 1);
      for (int j = 0; j < items; ++j) m.prob(k, j) = value;
    }
    return m;
  }
  const std::uint64_t stream =
      (static_cast<std::uint64_t>(classes) << 32) | static_cast<std::uint32_t>(start);
  pcg64 rng(seed, stream);
  for (int k = 0; k < classes; ++k) {
    for (int j = 0; j < items; ++j) {
      const double u1 = Uniform(rng);
      const double u2 = Uniform(rng);
      m.prob(k, j) = u1 / (u1 + u2);
    }
  }
  return m;
}

}  // namespace analysis
