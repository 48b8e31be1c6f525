// Grouping of response rows into distinct patterns.
#include "patterns.h"

#include <cstring>

namespace estimation {
namespace {

// A 64-bit mixer (the finaliser of splitmix64): every input bit reaches
// every bit of the slot number.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

}  // namespace

PatternBits RowBits(const Responses& Y, int I, int NITEMS) {
  PatternBits bits = 0;
  for (int J = 1; J <= NITEMS; ++J) {
    bits |= PatternBits{Y(I, J) == 1} << (J - 1);  // no branch on the data
  }
  return bits;
}

void GroupPatterns(const Responses& Y, int N, int NITEMS, PatternGroups& g) {
  std::memset(g.slot, 0, sizeof g.slot);
  g.count = 0;
  constexpr std::uint64_t kMask = PatternGroups::kSlots - 1;
  for (int I = 1; I <= N; ++I) {
    const PatternBits bits = RowBits(Y, I, NITEMS);
    // Linear probing; the table is never more than half full.
    std::uint64_t s = Mix(bits) & kMask;
    while (g.slot[s] != 0 && g.bits[g.slot[s] - 1] != bits) s = (s + 1) & kMask;
    if (g.slot[s] == 0) {
      g.bits[g.count] = bits;
      g.size[g.count] = 0;
      g.slot[s] = ++g.count;
    }
    const std::int32_t pattern = g.slot[s] - 1;
    g.size[pattern] += 1;
    g.of[I - 1] = pattern;
  }
}

}  // namespace estimation
