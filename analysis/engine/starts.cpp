// Starting values: the classic fixed start and seeded random starts.
//
// Start s > 1 of K classes draws from PCG's pcg64 generator (PCG-XSL-RR
// 128/64) seeded with `seed` on the stream (K << 32) | s, so the draws of one
// start depend on (seed, K, s) alone.  A uniform draw u in (0, 1) takes the
// top 53 bits b of one 64-bit output: u = (b + 0.5) / 2^53, never 0 or 1.
// The class prior gives the start's shares (equal shares), each
// measurement block its part (binary_items.h: as in poLCA, class by class,
// item by item, each probability from two uniforms as u1 / (u1 + u2);
// nominal_items.h: a uniform per category, normalised per class and item).
#include <cstdint>
#include <utility>

#include <pcg_random.hpp>

#include "analysis/engine/starts.h"
#include "analysis/common/uniform.h"
#include "analysis/model/model_kinds.h"

namespace analysis {

Parameters StartingValues(int classes, const std::vector<int>& categories,
                          std::uint64_t seed, int start,
                          std::shared_ptr<const PatternDesign> design) {
  Parameters m(classes, categories);
  m.design = std::move(design);
  const ModelLayout layout = LayoutOf(m);
  WithPrior(layout, [&](const auto& prior) { prior.Start(&m); });
  if (start <= 1) {
    ForEachBlock(layout, [&](const auto& block) { block.FixedStart(&m); });
    return m;
  }
  pcg64 rng(seed, StreamOf(classes, start));
  ForEachBlock(layout, [&](const auto& block) { block.RandomStart(rng, &m); });
  return m;
}

Parameters StartingValues(int classes, int items, std::uint64_t seed,
                          int start) {
  return StartingValues(classes, std::vector<int>(items, 2), seed, start);
}

}  // namespace analysis
