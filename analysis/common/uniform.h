// analysis: uniform draws from a PCG stream, for the random starts and the
// bootstraps' data, and the mixing of a seed with a salt.
//
// The standard library's distributions may turn the same generator output
// into different numbers on different standard libraries; this draw is
// defined here, so a seed gives the same numbers everywhere.
#ifndef ZUK_ANALYSIS_UNIFORM_H_
#define ZUK_ANALYSIS_UNIFORM_H_

#include <cstdint>

#include <pcg_random.hpp>

namespace analysis {

// A uniform draw u in (0, 1), never 0 or 1: the top 53 bits b of one
// 64-bit output, u = (b + 0.5) / 2^53.
inline double Uniform(pcg64& rng) {
  const std::uint64_t bits = rng() >> 11;
  return (static_cast<double>(bits) + 0.5) * 0x1p-53;
}

// SplitMix64's finaliser: a seed whose bits are all mixed.  A bootstrap
// mixes the seed with a salt of its own, so that its streams are not those
// of the random starts (which use the seed as it is) nor another
// bootstrap's.
inline std::uint64_t MixSeed(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// The PCG stream of draw `index` (a start, a replicate) of the K-class
// model: (K << 32) | index, so that its draws depend on (seed, K, index)
// alone, whichever thread makes them.
inline std::uint64_t StreamOf(int classes, int index) {
  return (static_cast<std::uint64_t>(classes) << 32) | static_cast<std::uint32_t>(index);
}

}  // namespace analysis

#endif  // ZUK_ANALYSIS_UNIFORM_H_
