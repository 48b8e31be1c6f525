// Fit statistics: counts, information criteria and the likelihood-ratio
// statistic.
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "estimation/estimation.h"
#include "gtest/gtest.h"

namespace estimation {
namespace {

std::string Fixed6(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", x);
  return text;
}

struct Fixture {
  std::unique_ptr<Responses> Y = std::make_unique<Responses>();
  std::unique_ptr<Model> m = std::make_unique<Model>();
  FitStatistics s;
  Problem p;
  Fixture(int N, int NITEMS, int NLC) {
    p.Y = Y.get();
    p.N = N;
    p.NITEMS = NITEMS;
    p.NLC = NLC;
    STARTV(*m, N, NITEMS, NLC);
  }
};

TEST(FitStatisticsTest, WorkedExample) {
  Fixture f(500, 10, 2);
  f.m->LL = -1000.0;
  ComputeFitStatistics(*f.m, f.p, f.s);
  EXPECT_EQ(f.s.NPAT, 1024);
  EXPECT_EQ(f.s.NPAR, 21);
  EXPECT_EQ(f.s.DF, 1002);
  EXPECT_EQ(f.s.AIC(2), 2042.0);
  EXPECT_EQ(Fixed6(f.s.BIC(2)), "2130.506770");

  // Another number of classes writes its own entries only.
  f.p.NLC = 3;
  f.m->LL = -900.0;
  ComputeFitStatistics(*f.m, f.p, f.s);
  EXPECT_EQ(f.s.NPAR, 32);
  EXPECT_EQ(f.s.AIC(3), 1864.0);
  EXPECT_EQ(f.s.AIC(2), 2042.0);
  EXPECT_EQ(Fixed6(f.s.BIC(2)), "2130.506770");
}

TEST(FitStatisticsTest, PatternsParametersAndDegreesOfFreedom) {
  struct Case {
    int NITEMS, NLC;
    std::int64_t NPAT;
    int NPAR;
    std::int64_t DF;
  };
  constexpr std::int64_t k2To50 = std::int64_t{1} << 50;
  const Case cases[] = {
      {2, 2, 4, 5, -2},                   // negative: not printed
      {3, 2, 8, 7, 0},                    // zero: printed
      {10, 1, 1024, 10, 1013},            // one class: NPAR = NITEMS
      {50, 5, k2To50, 254, k2To50 - 255}, // 16 digits, no wrap-around
      {-1, 1, 0, -1, 0},                  // 2^-1 as an integer is 0
  };
  for (const Case& c : cases) {
    Fixture f(7, c.NITEMS, c.NLC);
    f.m->LL = -10.0;
    ComputeFitStatistics(*f.m, f.p, f.s);
    SCOPED_TRACE(testing::Message() << "NITEMS " << c.NITEMS << " NLC " << c.NLC);
    EXPECT_EQ(f.s.NPAT, c.NPAT);
    EXPECT_EQ(f.s.NPAR, c.NPAR);
    EXPECT_EQ(f.s.DF, c.DF);
    EXPECT_EQ(f.s.AIC(c.NLC), 2.0 * c.NPAR + 20.0);
    // log(7) * NPAR + 20, libm's logarithm need not be correctly rounded.
    EXPECT_NEAR(f.s.BIC(c.NLC), std::log(7.0) * c.NPAR + 20.0, 1e-12);
  }
}

// Four examinees (1,0) (1,0) (0,1) (1,1); class 1 has (0.5, 0.5), class 2
// (1, 0), equal proportions.  Expected counts 4 * (0.125 + 0.5) = 2.5,
// 4 * 0.125 = 0.5 and 0.5, so G SQR = 2 * (2 log(2/2.5) + 2 log(1/0.5))
// = 4 log 1.6.  Every step before the logarithms is exact.
TEST(FitStatisticsTest, LikelihoodRatioAgainstTheObservedPatterns) {
  Fixture f(4, 2, 2);
  const int rows[4][2] = {{1, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int I = 1; I <= 4; ++I) {
    for (int J = 1; J <= 2; ++J) (*f.Y)(I, J) = rows[I - 1][J - 1];
  }
  f.m->MIXNEW(1) = 0.5;
  f.m->MIXNEW(2) = 0.5;
  f.m->THETANEW(1, 1) = 0.5;
  f.m->THETANEW(1, 2) = 0.5;
  f.m->THETANEW(2, 1) = 1.0;
  f.m->THETANEW(2, 2) = 0.0;
  ComputeFitStatistics(*f.m, f.p, f.s);
  EXPECT_NEAR(f.s.GSQR(2), 4.0 * std::log(1.6), 1e-14);

  const double gsqr2 = f.s.GSQR(2);

  // Independent items fitted exactly: every n / E is 1/1, G SQR is exactly 0.
  const int independent[4][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
  for (int I = 1; I <= 4; ++I) {
    for (int J = 1; J <= 2; ++J) (*f.Y)(I, J) = independent[I - 1][J - 1];
  }
  f.p.NLC = 1;
  f.m->MIXNEW(1) = 1.0;
  f.m->THETANEW(1, 1) = 0.5;
  f.m->THETANEW(1, 2) = 0.5;
  ComputeFitStatistics(*f.m, f.p, f.s);
  EXPECT_EQ(f.s.GSQR(1), 0.0);
  EXPECT_EQ(f.s.GSQR(2), gsqr2);  // the other solution's entry stays

  // Observed patterns the model gives probability 0 ((1,0) and (0,0) when
  // the second item is 1 for sure): an infinite G SQR, and no stop.
  f.m->THETANEW(1, 2) = 1.0;
  ComputeFitStatistics(*f.m, f.p, f.s);
  EXPECT_EQ(f.s.GSQR(1), std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace estimation
