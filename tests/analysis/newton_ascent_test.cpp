// The Newton ascent on one-dimensional objectives whose maximum is known.
#include "analysis/model/newton_ascent.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace analysis {
namespace {

// f(b) = -ln(1 + b^2): maximum 0 at b = 0, concave only for |b| < 1.
AscentPoint Hill(const Eigen::VectorXd& b, bool derivatives, bool with_fallback) {
  const double x = b(0), s = 1.0 + x * x;
  AscentPoint p;
  p.value = -std::log(s);
  if (derivatives) {
    p.gradient = Eigen::VectorXd::Constant(1, -2.0 * x / s);
    p.information = Eigen::MatrixXd::Constant(1, 1, 2.0 * (1.0 - x * x) / (s * s));
    if (with_fallback) p.fallback = Eigen::MatrixXd::Constant(1, 1, 1.0);
  }
  return p;
}

TEST(NewtonAscent, ReachesTheMaximumThroughHalvingAndTheFallback) {
  AscentOptions o;
  // From 0.9 the full Newton step, -b (1 + b^2) / (1 - b^2) = -8.57, lands
  // far below f(0.9) and is halved; from 3 and -10 the information is
  // negative and only the fallback climbs until |b| < 1.
  struct Case {
    double start;
    bool fallback;
  } cases[] = {{0.9, false}, {-0.95, false}, {3.0, true}, {-10.0, true}};
  for (const Case& c : cases) {
    const Ascent a = NewtonAscent(
        [&](const Eigen::VectorXd& b, bool d) { return Hill(b, d, c.fallback); },
        Eigen::VectorXd::Constant(1, c.start), o);
    ASSERT_EQ(a.failure, AscentFailure::kNone) << c.start;
    EXPECT_TRUE(a.converged) << c.start;
    EXPECT_NEAR(a.estimates(0), 0.0, 1e-8) << c.start;
    EXPECT_NEAR(a.at.value, 0.0, 1e-15) << c.start;
    EXPECT_GT(a.iterations, 1) << c.start;
  }
}

TEST(NewtonAscent, FailuresAtTheStartAreReportedNotStepped) {
  AscentOptions o;
  // Where the information is negative and nothing else is offered.
  const Ascent flat = NewtonAscent(
      [](const Eigen::VectorXd& b, bool d) { return Hill(b, d, false); },
      Eigen::VectorXd::Constant(1, 3.0), o);
  EXPECT_EQ(flat.failure, AscentFailure::kNotPositiveDefinite);
  EXPECT_EQ(flat.iterations, 0);
  // An objective of minus infinity at the start.
  const Ascent nan = NewtonAscent(
      [](const Eigen::VectorXd& b, bool d) {
        AscentPoint p = Hill(b, d, false);
        p.value = -std::numeric_limits<double>::infinity();
        return p;
      },
      Eigen::VectorXd::Constant(1, 0.5), o);
  EXPECT_EQ(nan.failure, AscentFailure::kNotFinite);
}

TEST(NewtonAscent, AnObjectiveWithNoMaximumStopsAtAFiniteEstimate) {
  // f(b) = -exp(-b) rises towards 0 as b runs off: each Newton step is +1,
  // and the decrement exp(-b) / 2 falls below the tolerance 1e-10 first at
  // b = 23 (from 0), after which the last step is taken: b = 24.
  AscentOptions o;
  const Ascent a = NewtonAscent(
      [](const Eigen::VectorXd& b, bool d) {
        AscentPoint p;
        p.value = -std::exp(-b(0));
        if (d) {
          p.gradient = Eigen::VectorXd::Constant(1, std::exp(-b(0)));
          p.information = Eigen::MatrixXd::Constant(1, 1, std::exp(-b(0)));
        }
        return p;
      },
      Eigen::VectorXd::Zero(1), o);
  ASSERT_EQ(a.failure, AscentFailure::kNone);
  EXPECT_NEAR(a.estimates(0), 24.0, 1e-9);
  EXPECT_EQ(a.iterations, 24);
}

}  // namespace
}  // namespace analysis
