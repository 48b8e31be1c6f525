// The reference EM kernel, the function value and the solution loop with its
// convergence test.
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include "em_guards.h"
#include "estimation/estimation.h"
#include "gtest/gtest.h"

namespace estimation {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A problem over small hand-written response rows, with its model arrays.
struct Fixture {
  std::unique_ptr<Responses> Y = std::make_unique<Responses>();
  std::unique_ptr<Model> m = std::make_unique<Model>();
  Problem p;

  Fixture(std::initializer_list<std::vector<int>> rows, int NLC) {
    int I = 0;
    for (const std::vector<int>& row : rows) {
      ++I;
      for (int J = 1; J <= static_cast<int>(row.size()); ++J) {
        (*Y)(I, J) = row[J - 1];
      }
      p.NITEMS = static_cast<int>(row.size());
    }
    p.Y = Y.get();
    p.N = I;
    p.NLC = NLC;
    STARTV(*m, p.N, p.NITEMS, p.NLC);
  }
};

// Records what the solution loop reports.
struct Trace : IterationObserver {
  std::vector<int> started;
  std::vector<int> finished;
  std::vector<double> diffs;
  void Started(std::int32_t ITER) override { started.push_back(ITER); }
  void Finished(std::int32_t ITER, double DIFF) override {
    finished.push_back(ITER);
    diffs.push_back(DIFF);
  }
};

// Two items, three examinees, two classes, one iteration from the starting
// values (1/3 and 2/3 on both items, equal proportions), worked out by hand:
//   joint/2:   (1,0): 2/9, 2/9     (1,1): 1/9, 4/9     (0,0): 4/9, 1/9
//   PMARG:     2/9, 5/18, 5/18     POST: (1/2,1/2) (1/5,4/5) (4/5,1/5)
//   MIXNEW:    1/2, 1/2            THETANEW: 7/15, 2/15 / 13/15, 8/15
//   DIFF:      2/15 + 3/15 + 3/15 + 2/15 = 2/3
// The logarithm and exponential of the platform need not be correctly
// rounded, so the values are checked to a few units in the last place.
TEST(IterateReferenceTest, HandComputedTwoItemsThreeExaminees) {
  Fixture f({{1, 0}, {1, 1}, {0, 0}}, 2);
  IterateReference(*f.m, f.p);
  const Model& m = *f.m;
  constexpr double kTol = 1e-15;
  EXPECT_NEAR(m.PMARG(1), 2.0 / 9, kTol);
  EXPECT_NEAR(m.PMARG(2), 5.0 / 18, kTol);
  EXPECT_NEAR(m.PMARG(3), 5.0 / 18, kTol);
  EXPECT_NEAR(m.LL, std::log(2.0 / 9) + 2 * std::log(5.0 / 18), 1e-14);
  const double post[2][3] = {{0.5, 0.2, 0.8}, {0.5, 0.8, 0.2}};
  for (int K = 1; K <= 2; ++K) {
    for (int I = 1; I <= 3; ++I) {
      EXPECT_NEAR(m.POST(K, I), post[K - 1][I - 1], kTol) << K << "," << I;
    }
    EXPECT_NEAR(m.MIXNEW(K), 0.5, kTol) << K;
  }
  EXPECT_NEAR(m.THETANEW(1, 1), 7.0 / 15, kTol);
  EXPECT_NEAR(m.THETANEW(1, 2), 2.0 / 15, kTol);
  EXPECT_NEAR(m.THETANEW(2, 1), 13.0 / 15, kTol);
  EXPECT_NEAR(m.THETANEW(2, 2), 8.0 / 15, kTol);
  EXPECT_NEAR(m.DIFF, 2.0 / 3, 1e-14);
  // The kernel leaves the parameters in force alone.
  EXPECT_EQ(m.THETA(1, 1), 0.3333333333333333);
  EXPECT_EQ(m.MIXPAR(2), 0.5);
}

// DIFF decides the iteration that converges, so the order of its sum is part
// of the result: the changes of THETA in ascending class, then item order in
// one running sum, those of MIXPAR in ascending class order in another, and
// the two sums added at the end.  Changes of 1 and 2^-53 make every other
// order visible: 1 + 2^-53 rounds to 1 (a tie, to even), while
// 2^-53 + 2^-53 = 2^-52 survives being added to 1.
TEST(FunctionValueTest, ExactSumsPinTheOrder) {
  constexpr double h = 0x1p-53;
  struct Case {
    const char* what;
    std::vector<std::vector<double>> theta;  // change per class and item
    std::vector<double> mix;                 // change per class
    double DIFF;
  };
  const Case cases[] = {
      {"theta and mixture changes in sums of their own", {{1}, {h}}, {h, h}, 1 + 2 * h},
      {"theta changes by class, then item", {{h, h}, {1, 0}}, {0, 0}, 1 + 2 * h},
      {"theta changes in ascending order", {{h}, {h}, {1}}, {0, 0, 0}, 1 + 2 * h},
      {"mixture changes in ascending order", {{0}, {0}, {0}}, {h, h, 1}, 1 + 2 * h},
      {"small changes after a large one are lost", {{1, h, h}}, {0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = std::make_unique<Model>();
    const int NLC = static_cast<int>(c.mix.size());
    const int NITEMS = static_cast<int>(c.theta.at(0).size());
    for (int K = 1; K <= NLC; ++K) {
      // The changes come out of |old - new| exactly, with both signs.
      m->MIXPAR(K) = 0.5;
      m->MIXNEW(K) = K % 2 ? 0.5 + c.mix[K - 1] : 0.5 - c.mix[K - 1];
      for (int J = 1; J <= NITEMS; ++J) {
        m->THETA(K, J) = J % 2 ? c.theta[K - 1][J - 1] : 0.0;
        m->THETANEW(K, J) = J % 2 ? 0.0 : -c.theta[K - 1][J - 1];
      }
    }
    SumFunctionValue(*m, NLC, NITEMS);
    EXPECT_EQ(m->DIFF, c.DIFF) << std::hexfloat << "DIFF " << m->DIFF << ", expected " << c.DIFF;
  }
}

// With one class every posterior is P/P = 1 exactly, so every M-step gives
// the same estimates and the second DIFF is exactly 0.
TEST(EstimateTest, OneClassConvergesInTheSecondIterationWithDiffZero) {
  Fixture f({{1, 0, 1}, {1, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 1}}, 1);
  Trace trace;
  Estimate(*f.m, f.p, 1e-300, 1000, trace);
  EXPECT_TRUE(f.m->CONV);
  EXPECT_FALSE(f.m->NOCONV);
  EXPECT_EQ(f.m->ITER, 2);
  ASSERT_EQ(trace.diffs.size(), 2u);
  EXPECT_GT(trace.diffs[0], 0.0);
  EXPECT_EQ(trace.diffs[1], 0.0);
  for (int I = 1; I <= 5; ++I) EXPECT_EQ(f.m->POST(1, I), 1.0) << I;
  EXPECT_EQ(f.m->MIXNEW(1), 0.2 * 5.0);  // RN times the sum of five ones
  EXPECT_EQ(f.m->THETANEW(1, 1), 0.6000000000000001);  // ((0.2+0.2)+0.2)/1
}

// The loop reports every iteration before and after its arithmetic, and
// stops on the first of: DIFF < CRIT, DIFF not a number, ITER >= MAXIT.
TEST(EstimateTest, IterationLimitAndCriterion) {
  Fixture probe({{1, 0}, {1, 1}, {0, 0}, {0, 1}}, 2);
  Trace probe_trace;
  Estimate(*probe.m, probe.p, 0.0, 1, probe_trace);
  const double d1 = probe_trace.diffs.at(0);
  ASSERT_GT(d1, 0.0);

  struct Case {
    const char* what;
    double CRIT;
    int MAXIT;
    bool conv;
    int iterations;
  };
  const Case cases[] = {
      {"MAXIT 0 runs one iteration", 0.0, 0, false, 1},
      {"negative MAXIT runs one iteration", 0.0, -7, false, 1},
      {"MAXIT 1 runs one iteration", 0.0, 1, false, 1},
      {"MAXIT 3 without convergence", 0.0, 3, false, 3},
      {"DIFF equal to CRIT is not convergence", d1, 1, false, 1},
      {"DIFF just below CRIT converges", std::nextafter(d1, kInf), 5, true, 1},
      {"convergence is tested before MAXIT", std::nextafter(d1, kInf), 1, true,
       1},
  };
  for (const Case& c : cases) {
    Fixture f({{1, 0}, {1, 1}, {0, 0}, {0, 1}}, 2);
    Trace trace;
    Estimate(*f.m, f.p, c.CRIT, c.MAXIT, trace);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f.m->CONV, c.conv);
    EXPECT_EQ(f.m->NOCONV, !c.conv);
    EXPECT_EQ(f.m->ITER, c.iterations);
    std::vector<int> numbers;
    for (int i = 1; i <= c.iterations; ++i) numbers.push_back(i);
    EXPECT_EQ(trace.started, numbers);
    EXPECT_EQ(trace.finished, numbers);
    EXPECT_EQ(trace.diffs.at(0), d1);
    if (c.iterations == 1) {
      // The estimates of the last M-step are not put in force.
      EXPECT_EQ(f.m->THETA(1, 1), 0.3333333333333333);
      EXPECT_NE(f.m->THETANEW(1, 1), f.m->THETA(1, 1));
    } else {
      // They were put in force before every later iteration.
      Fixture g({{1, 0}, {1, 1}, {0, 0}, {0, 1}}, 2);
      for (int i = 1; i < c.iterations; ++i) {
        IterateReference(*g.m, g.p);
        for (int K = 1; K <= 2; ++K) {
          g.m->MIXPAR(K) = g.m->MIXNEW(K);
          for (int J = 1; J <= 2; ++J) g.m->THETA(K, J) = g.m->THETANEW(K, J);
        }
      }
      EXPECT_EQ(f.m->THETA(2, 2), g.m->THETA(2, 2));
      EXPECT_EQ(f.m->MIXPAR(1), g.m->MIXPAR(1));
    }
  }
}

// No examinee: RN is infinite, every sum is empty, MIXNEW = inf * 0 and DIFF
// are not numbers; the solution ends at once, not converged.
TEST(EstimateTest, NoExamineesEndsAfterOneIterationNotConverged) {
  for (int N : {0, -3}) {
    Fixture f({{0, 1}}, 2);
    f.p.N = N;
    STARTV(*f.m, N, 2, 2);
    Trace trace;
    Estimate(*f.m, f.p, 1e-10, 100, trace);
    EXPECT_FALSE(f.m->CONV) << N;
    EXPECT_TRUE(f.m->NOCONV) << N;
    EXPECT_EQ(f.m->ITER, 1) << N;
    EXPECT_EQ(f.m->LL, 0.0) << N;
    EXPECT_TRUE(std::isnan(f.m->THETANEW(1, 1))) << N;
    ASSERT_EQ(trace.diffs.size(), 1u);
    EXPECT_TRUE(std::isnan(trace.diffs[0])) << N;
  }
}

// An item nobody answered with 1 gets THETANEW exactly 0 in the first
// M-step; from the second iteration on it enters with its limit factor
// 1 - 0 = 1, and the run goes on (a logarithm of 0 would end the process).
TEST(EstimateTest, ItemWithoutOnesTakesTheLimitAndTheRunGoesOn) {
  Fixture f({{1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {0, 0, 0}}, 2);
  Trace trace;
  Estimate(*f.m, f.p, 0.0, 4, trace);
  EXPECT_EQ(f.m->ITER, 4);
  EXPECT_TRUE(f.m->NOCONV);
  for (double d : trace.diffs) EXPECT_TRUE(std::isfinite(d)) << d;
  EXPECT_EQ(f.m->THETA(1, 2), 0.0);
  EXPECT_EQ(f.m->THETA(2, 2), 0.0);
  EXPECT_EQ(f.m->THETANEW(1, 2), 0.0);
  EXPECT_TRUE(std::isfinite(f.m->LL));
}

// A probability at or beyond a bound enters as its limit factor: t for a
// response 1, 1 - t for a response 0, t clamped to [0, 1].  Where the factor
// is exactly 1 the E-step is bit for bit that of the problem without the
// item.
TEST(IterateReferenceTest, BoundaryProbabilitiesTakeTheirLimitFactor) {
  // Item 2 is answered 0 by all, item 3 answered 1 by all.
  Fixture with({{1, 0, 1}, {0, 0, 1}, {1, 0, 1}}, 2);
  Fixture without({{1}, {0}, {1}}, 2);
  for (double at0 : {0.0, -0.0, -0.25}) {
    for (double at1 : {1.0, 1.5}) {
      for (int K = 1; K <= 2; ++K) {
        with.m->THETA(K, 2) = at0;
        with.m->THETA(K, 3) = at1;
      }
      IterateReference(*with.m, with.p);
      IterateReference(*without.m, without.p);
      SCOPED_TRACE(testing::Message() << at0 << " " << at1);
      EXPECT_EQ(with.m->LL, without.m->LL);
      for (int I = 1; I <= 3; ++I) {
        EXPECT_EQ(with.m->PMARG(I), without.m->PMARG(I));
        EXPECT_EQ(with.m->POST(2, I), without.m->POST(2, I));
      }
      EXPECT_EQ(with.m->THETANEW(1, 1), without.m->THETANEW(1, 1));
      EXPECT_EQ(with.m->THETANEW(1, 2), 0.0);
      // RN * sum versus the sum of RN * POST: 1 up to rounding.
      EXPECT_NEAR(with.m->THETANEW(1, 3), 1.0, 1e-15);
    }
  }
}

// A response 1 to an item whose probability is 0 in every class gives a
// marginal of 0: log gives -infinity without ending the run, the posteriors
// are 0/0, and the solution ends at once, not converged.
TEST(EstimateTest, ZeroMarginalEndsTheSolutionNotConverged) {
  Fixture f({{1, 0}, {0, 1}, {1, 1}}, 2);
  f.m->THETA(1, 2) = 0.0;
  f.m->THETA(2, 2) = 0.0;
  Trace trace;
  Estimate(*f.m, f.p, 1e-10, 100, trace);
  EXPECT_TRUE(f.m->NOCONV);
  EXPECT_EQ(f.m->ITER, 1);
  EXPECT_EQ(f.m->PMARG(2), 0.0);
  EXPECT_EQ(f.m->LL, -kInf);
  EXPECT_TRUE(std::isnan(f.m->POST(1, 2)));
  EXPECT_TRUE(std::isnan(f.m->MIXNEW(1)));
  EXPECT_TRUE(std::isnan(trace.diffs.at(0)));
}

// A class whose joint probabilities all vanish while the others carry every
// marginal gets MIXNEW 0 and THETANEW 0/0: DIFF is not a number.
TEST(EstimateTest, ClassThatEmptiesOutEndsTheSolutionNotConverged) {
  Fixture f({{1, 1}, {1, 0}, {1, 1}}, 2);
  f.m->THETA(1, 1) = 0.0;  // class 1 excludes every examinee
  Trace trace;
  Estimate(*f.m, f.p, 1e-10, 100, trace);
  EXPECT_TRUE(f.m->NOCONV);
  EXPECT_EQ(f.m->ITER, 1);
  EXPECT_EQ(f.m->MIXNEW(1), 0.0);
  EXPECT_TRUE(std::isnan(f.m->THETANEW(1, 2)));
  EXPECT_EQ(f.m->MIXNEW(2), 1.0);
  EXPECT_TRUE(std::isfinite(f.m->LL));
}

}  // namespace
}  // namespace estimation
