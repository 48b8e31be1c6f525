// Grouping of the examinees' response rows into distinct patterns, in order
// of first appearance.  Fixed capacity: nothing is allocated.
#ifndef ZUK_ESTIMATION_PATTERNS_H_
#define ZUK_ESTIMATION_PATTERNS_H_

#include <cstdint>

#include "estimation/estimation.h"

namespace estimation {

// One bit per item: bit J - 1 is set when the response to item J is 1.
// MAXITM fits in one word.
using PatternBits = std::uint64_t;
static_assert(MAXITM <= 64, "a response row must fit in one word");

struct PatternGroups {
  // Open-addressing table from pattern bits to pattern number + 1 (0: empty).
  // Twice the largest number of patterns, rounded up to a power of two.
  static constexpr int kSlots = 16384;
  static_assert(kSlots >= 2 * MAXN && (kSlots & (kSlots - 1)) == 0);

  std::int32_t count = 0;            // number of distinct patterns
  PatternBits bits[MAXN] = {};       // pattern p (from 0): its responses
  std::int32_t size[MAXN] = {};      // pattern p: number of examinees
  std::int32_t of[MAXN] = {};        // examinee I - 1: its pattern number
  std::int32_t slot[kSlots] = {};
};

// The response row of examinee I as pattern bits (responses are 0 or 1).
PatternBits RowBits(const Responses& Y, int I, int NITEMS);

// Groups rows 1..N of Y (items 1..NITEMS) into g.  N below 1 gives no
// pattern.
void GroupPatterns(const Responses& Y, int N, int NITEMS, PatternGroups& g);

}  // namespace estimation

#endif  // ZUK_ESTIMATION_PATTERNS_H_
