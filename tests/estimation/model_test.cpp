// STARTV: the starting values and what it clears.
#include <cmath>
#include <memory>

#include "estimation/estimation.h"
#include "gtest/gtest.h"

namespace estimation {
namespace {

// The starting probabilities of every class, written out to all digits.  The
// reciprocal 1/(NLC+1) is rounded before it is multiplied by K, which is why
// NLC 4, K 3 is 0.6000000000000001 and NLC 5, K 5 is 0.8333333333333333
// (the correctly rounded 5/6 is 0.8333333333333334).
struct StartCase {
  int NLC;
  double mixpar;
  double theta[MAXLC];
};
constexpr StartCase kStartCases[] = {
    {1, 1.0, {0.5}},
    {2, 0.5, {0.3333333333333333, 0.6666666666666666}},
    {3, 0.3333333333333333, {0.25, 0.5, 0.75}},
    {4, 0.25, {0.2, 0.4, 0.6000000000000001, 0.8}},
    {5, 0.2,
     {0.16666666666666666, 0.3333333333333333, 0.5, 0.6666666666666666,
      0.8333333333333333}},
};

TEST(StartvTest, StartingValuesForEveryNumberOfClasses) {
  auto m = std::make_unique<Model>();
  for (const StartCase& c : kStartCases) {
    STARTV(*m, 10, 7, c.NLC);
    for (int K = 1; K <= c.NLC; ++K) {
      EXPECT_EQ(m->MIXPAR(K), c.mixpar) << "NLC " << c.NLC << " K " << K;
      for (int J = 1; J <= 7; ++J) {
        EXPECT_EQ(m->THETA(K, J), c.theta[K - 1])
            << "NLC " << c.NLC << " K " << K << " J " << J;
      }
    }
  }
  EXPECT_NE(0.6000000000000001, 0.6);
  EXPECT_NE(0.8333333333333333, 5.0 / 6.0);
}

TEST(StartvTest, ClearsTheWholeCapacityLeftByAnEarlierSolution) {
  auto m = std::make_unique<Model>();
  for (int K = 1; K <= MAXLC; ++K) {
    m->MIXPAR(K) = 9.0;
    for (int J = 1; J <= MAXITM; ++J) m->THETA(K, J) = 9.0;
    for (int I = 1; I <= MAXN; ++I) m->POST(K, I) = 9.0;
  }
  STARTV(*m, 3, 2, 2);
  for (int K = 1; K <= MAXLC; ++K) {
    if (K > 2) {
      EXPECT_EQ(m->MIXPAR(K), 0.0) << "K " << K;
    }
    for (int J = 1; J <= MAXITM; ++J) {
      if (K > 2 || J > 2) {
        EXPECT_EQ(m->THETA(K, J), 0.0) << K << "," << J;
      }
    }
    for (int I = 1; I <= MAXN; ++I) {
      ASSERT_EQ(m->POST(K, I), 0.0) << "POST(" << K << "," << I << ")";
    }
  }
}

TEST(StartvTest, ReciprocalOfTheNumberOfExaminees) {
  auto m = std::make_unique<Model>();
  STARTV(*m, 3, 1, 1);
  EXPECT_EQ(m->RN, 1.0 / 3.0);
  STARTV(*m, 0, 1, 1);
  EXPECT_TRUE(std::isinf(m->RN) && m->RN > 0) << m->RN;
  STARTV(*m, -4, 1, 1);
  EXPECT_EQ(m->RN, -0.25);
}

}  // namespace
}  // namespace estimation
