// The exponential and logarithm that give the same bits on every machine.
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "analysis/common/det_math.h"

namespace analysis {
namespace {

TEST(DetMathTest, ExpAndLogAgreeWithTheLibraryToAboutAnUlp) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 200000; ++i) {
    // The top 53 bits of the draw give u in [0, 1).
    const double u = static_cast<double>(rng() >> 11) * 0x1p-53;
    // x spans [-740, 709), down into results small enough that the 1e-300 absolute slack below is
    // what covers them.
    const double x = -740.0 + 1449.0 * u;
    const double want = std::exp(x);
    EXPECT_NEAR(detmath::Exp(x), want, 3e-16 * want + 1e-300) << x;
    // Mantissa in [0.5, 1.5) times 2^e, with e from -1000 to 999.
    const double y = std::ldexp(0.5 + u, static_cast<int>(rng() % 2000) - 1000);
    EXPECT_NEAR(detmath::Log(y), std::log(y), 3e-16 * std::abs(std::log(y)) + 1e-300) << y;
  }
  EXPECT_EQ(detmath::Exp(-std::numeric_limits<double>::infinity()), 0.0);
  // Far enough below that the true value rounds to zero.
  EXPECT_EQ(detmath::Exp(-1000.0), 0.0);
  EXPECT_EQ(detmath::Exp(0.0), 1.0);
  EXPECT_EQ(detmath::Log(1.0), 0.0);
  EXPECT_EQ(detmath::Log(0.0), -std::numeric_limits<double>::infinity());
  // The smallest subnormal double.
  EXPECT_NEAR(detmath::Log(4.9e-324), std::log(4.9e-324), 1e-12);
  EXPECT_TRUE(std::isnan(detmath::Exp(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace analysis
