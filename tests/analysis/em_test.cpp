// EM runs, plain and accelerated by SQUAREM.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/em_kernel.h"
#include "analysis/engine/fit.h"
#include "analysis/model/model.h"
#include "engine_test_data.h"

namespace analysis {
namespace {

constexpr std::uint8_t M = kMissing;

// ln L of `m` as the kernel computes it.
double KernelLogLik(const Dataset& data, const Parameters& m) {
  // Builds a fresh kernel and a one-thread workspace and returns what one Step from `m` reports,
  // which is ln L at `m` itself; the stepped parameters in `out` are thrown away.
  const EmKernel kernel(data);
  EmKernel::Workspace ws(kernel, m.classes);
  Parameters out = m;
  return kernel.Step(m, &out, &ws, 1);
}

TEST(EmRunTest, PlainEmNeverLowersTheLogLikelihood) {
  const Dataset data = testdata::RandomData(500, 6, 0.15, true, 7);
  const Parameters start = StartingValues(3, 6, 9, 4);
  EmOptions options;
  options.acceleration = false;
  options.tolerance = -1.0;  // never converged: run exactly max_iterations
  double previous = -std::numeric_limits<double>::infinity();
  // Each limit is a separate run from the same start, so run n repeats run n-1's steps and adds
  // one; its log-likelihood may fall below the previous one by at most 1e-9.
  for (long long n = 1; n <= 60; ++n) {
    options.max_iterations = n;
    const EmOutcome out = RunEm(data, start, options);
    ASSERT_FALSE(out.failed);
    EXPECT_EQ(out.iterations, n);
    EXPECT_GE(out.loglik, previous - 1e-9) << "iteration " << n;
    // Exact equality: the reported log-likelihood must be bit for bit what a one-thread kernel
    // gives at the returned estimates.
    EXPECT_EQ(out.loglik, KernelLogLik(data, out.estimates));
    previous = out.loglik;
  }
}

TEST(EmRunTest, StopsAtTheToleranceOrTheIterationLimit) {
  const Dataset data = testdata::ReadExample("lsat7");
  for (bool accelerated : {false, true}) {
    SCOPED_TRACE(accelerated ? "SQUAREM" : "plain");
    EmOptions options;
    options.acceleration = accelerated;
    const Parameters start = StartingValues(2, 5, 1, 3);
    const EmOutcome done = RunEm(data, start, options);
    EXPECT_TRUE(done.converged);
    EXPECT_FALSE(done.failed);
    EXPECT_LT(done.iterations, 2000);
    EXPECT_NEAR(done.loglik, -2660.2968268911, 1e-6);
    EXPECT_EQ(done.loglik, KernelLogLik(data, done.estimates));
    // One more plain EM step gains less than the tolerance.
    EmOptions one;
    one.acceleration = false;
    one.max_iterations = 2;
    one.tolerance = -1.0;
    EXPECT_LT(RunEm(data, done.estimates, one).loglik - done.loglik, 1e-10);

    // The same options capped at 5 iterations: this run is cut short, does not converge, and ends
    // at least 1e-6 below the full run.
    options.max_iterations = 5;
    const EmOutcome cut = RunEm(data, start, options);
    EXPECT_FALSE(cut.converged);
    EXPECT_LE(cut.iterations, 5);
    EXPECT_LT(cut.loglik, done.loglik - 1e-6);
    EXPECT_EQ(cut.loglik, KernelLogLik(data, cut.estimates));
  }
}

// SQUAREM against plain EM from the same starts: never a lower maximum.
// (Where the likelihood is nearly flat, both stop where a step gains less
// than 1e-10, and those points may differ by 1e-8 in log-likelihood.)
TEST(EmRunTest, SquaremNeverEndsBelowPlainEm) {
  struct Case {
    std::string name;
    Dataset data;
  };
  std::vector<Case> cases;
  for (const char* name : {"carcinoma", "cheating", "lsat6", "values", "wirs"}) {
    cases.push_back({name, testdata::ReadExample(name)});
  }
  cases.push_back({"random", testdata::RandomData(2000, 10, 0.1, false, 8)});
  int faster = 0;
  int runs = 0;
  for (const Case& c : cases) {
    const int J = static_cast<int>(c.data.num_items());
    for (int K = 2; K <= 4; ++K) {
      // Skips counts whose free parameters, K*J + K - 1, reach the 2^J - 1 that the pattern table
      // can fix; for example J = 4, K = 4 gives 19 >= 15.
      if (K * J + K - 1 >= (1 << J) - 1) continue;  // not identified: a flat ridge
      for (int s = 1; s <= 5; ++s) {
        SCOPED_TRACE(c.name + " K=" + std::to_string(K) + " start " + std::to_string(s));
        const Parameters start = StartingValues(K, J, 1, s);
        EmOptions options;
        options.max_iterations = 20000;
        options.acceleration = false;
        const EmOutcome plain = RunEm(c.data, start, options);
        options.acceleration = true;
        const EmOutcome fast = RunEm(c.data, start, options);
        ASSERT_FALSE(plain.failed || fast.failed);
        // SQUAREM must converge wherever plain EM did, and its maximum may lie at most 1e-6 below
        // plain EM's.
        if (plain.converged) {
          EXPECT_TRUE(fast.converged);
        }
        EXPECT_GE(fast.loglik, plain.loglik - 1e-6);
        // Counts only runs where SQUAREM needs strictly fewer iterations; more than three quarters
        // of all runs must do so.
        faster += fast.iterations < plain.iterations;
        ++runs;
      }
    }
  }
  // And it is an acceleration.
  EXPECT_GT(faster, runs * 3 / 4);
}

TEST(EmRunTest, UnusableStartIsAFailureNotACrash) {
  const Dataset data = testdata::FromRows(2, {{1, 0}, {0, 1}}, {1.0, 1.0});
  // One start has 3 items for 2-item data, the other a NaN probability; each must end as a failure
  // with a message and no convergence.
  Parameters wrong_items = StartingValues(2, 3, 1, 1);
  Parameters bad_prob = StartingValues(2, 2, 1, 1);
  bad_prob.prob(1, 1) = std::numeric_limits<double>::quiet_NaN();
  for (const Parameters& start : {wrong_items, bad_prob}) {
    const EmOutcome out = RunEm(data, start, EmOptions{});
    EXPECT_TRUE(out.failed);
    EXPECT_FALSE(out.failure.empty());
    EXPECT_FALSE(out.converged);
  }
}

}  // namespace
}  // namespace analysis
