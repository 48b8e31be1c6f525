// The starting values of EM.
#include <cstdint>

#include <gtest/gtest.h>

#include "analysis/engine/starts.h"
#include "analysis/model/model.h"

namespace analysis {
namespace {

TEST(StartingValuesTest, FirstStartIsTheClassicFixedStart) {
  const Parameters m = StartingValues(4, 3, 99, 1);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(m.shares[k], 0.25);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(m.prob(k, j), (k + 1) / 5.0);
  }
}

// Values of pcg64 on stream (K << 32) | s, drawn as u1 / (u1 + u2) with
// u = (top 53 bits + 0.5) / 2^53, computed once outside this code base.
TEST(StartingValuesTest, RandomStartsFollowTheDocumentedDraw) {
  struct Case {
    std::uint64_t seed;
    int classes, items, start;
    double first[3];
  };
  const Case cases[] = {
      {1, 3, 4, 2, {0x1.1edfd5a3c5a3bp-3, 0x1.e8c19854d5052p-1, 0x1.10e28f98ad033p-1}},
      {1, 3, 4, 7, {0x1.ec597dfd51438p-2, 0x1.3b76873a84b7cp-1, 0x1.abb87737d4c0dp-1}},
      {12345, 20, 2, 100, {0x1.698d1e3eefff9p-1, 0x1.eb1a4ce5fb583p-3, 0x1.e0582264b740fp-1}},
  };
  for (const Case& c : cases) {
    const Parameters m = StartingValues(c.classes, c.items, c.seed, c.start);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.probs[i], c.first[i]) << c.start << " " << i;
    for (double s : m.shares) EXPECT_EQ(s, 1.0 / c.classes);
  }
  // The stream is the start's own: another start, class count or seed
  // draws other values.
  const Parameters base = StartingValues(3, 4, 1, 2);
  EXPECT_NE(StartingValues(3, 4, 1, 3).probs, base.probs);
  EXPECT_NE(StartingValues(4, 4, 1, 2).probs[0], base.probs[0]);
  EXPECT_NE(StartingValues(3, 4, 2, 2).probs, base.probs);
}

}  // namespace
}  // namespace analysis
