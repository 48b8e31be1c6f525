// The EM step, EM runs (plain and SQUAREM), starting values and the exp and
// log of the kernel.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/fit.h"
#include "analysis/model/model.h"
#include "analysis/common/det_math.h"
#include "analysis/engine/em_kernel.h"
#include "engine_test_data.h"

namespace analysis {
namespace {

constexpr std::uint8_t M = kMissing;

Dataset Build(int items, const std::vector<std::vector<std::uint8_t>>& rows,
              const std::vector<double>& weights) {
  std::vector<std::string> names;
  for (int j = 0; j < items; ++j) names.push_back("i" + std::to_string(j));
  DatasetBuilder b(names);
  b.KeepWeights(true);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    b.AddRow(rows[r], static_cast<std::int64_t>(r + 2), {}, weights[r]);
  }
  return std::move(b).Finish("test");
}

// One EM step computed the obvious way: posteriors from model.h, then the
// M-step with a denominator per class and item over the cases that answered.
Parameters DirectStep(const Dataset& d, const Parameters& m, double* ll) {
  std::vector<double> post;
  *ll = LogLikelihood(d, m, &post);
  const int K = m.classes;
  const int J = m.items;
  Parameters out(K, J);
  std::vector<double> num(K * J, 0.0), den(K * J, 0.0);
  double n = 0.0;
  for (std::size_t p = 0; p < d.num_patterns(); ++p) {
    n += d.weights[p];
    for (int k = 0; k < K; ++k) {
      const double r = d.weights[p] * post[p * K + k];
      out.shares[k] += r;
      for (int j = 0; j < J; ++j) {
        if (d.cell(p, j) == kMissing) continue;
        den[k * J + j] += r;
        if (d.cell(p, j) == kOne) num[k * J + j] += r;
      }
    }
  }
  for (int k = 0; k < K; ++k) {
    out.shares[k] /= n;
    for (int j = 0; j < J; ++j) out.prob(k, j) = num[k * J + j] / den[k * J + j];
  }
  return out;
}

Parameters SomeModel(int K, int J) {
  Parameters m(K, J);
  for (int k = 0; k < K; ++k) {
    m.shares[k] = (k + 1.0) / (K * (K + 1) / 2.0);
    for (int j = 0; j < J; ++j) m.prob(k, j) = 0.1 + 0.8 * ((k * 7 + j * 3) % 11) / 10.0;
  }
  return m;
}

// ln L of `m` as the kernel computes it.
double KernelLogLik(const Dataset& data, const Parameters& m) {
  const EmKernel kernel(data);
  EmKernel::Workspace ws(kernel, m.classes);
  Parameters out = m;
  return kernel.Step(m, &out, &ws, 1);
}

void ExpectClose(const Parameters& a, const Parameters& b, double tol) {
  ASSERT_EQ(a.classes, b.classes);
  for (std::size_t i = 0; i < a.shares.size(); ++i) EXPECT_NEAR(a.shares[i], b.shares[i], tol);
  for (std::size_t i = 0; i < a.probs.size(); ++i) EXPECT_NEAR(a.probs[i], b.probs[i], tol) << i;
}

TEST(EmKernelTest, StepMatchesDirectComputationWithMissingCellsAndWeights) {
  struct Case {
    const char* name;
    Dataset data;
    int classes;
  };
  std::vector<Case> cases;
  cases.push_back({"tiny", Build(3, {{1, 0, M}, {0, 0, 1}, {M, 1, 1}, {1, 1, 1}, {0, M, 0}},
                                 {2.0, 1.0, 0.5, 3.0, 1.5}),
                   2});
  // 7 items: groups of 5 and 2 once there are enough patterns.
  cases.push_back({"groups", testdata::RandomData(3000, 7, 0.2, true, 3), 3});
  // More patterns than one block.
  cases.push_back({"blocks", testdata::RandomData(40000, 23, 0.1, true, 4), 4});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EmKernel kernel(c.data);
    const Parameters in = SomeModel(c.classes, static_cast<int>(c.data.num_items()));
    double want_ll = 0.0;
    const Parameters want = DirectStep(c.data, in, &want_ll);
    for (int threads : {1, 3}) {
      EmKernel::Workspace ws(kernel, c.classes);
      Parameters out = in;
      const double ll = kernel.Step(in, &out, &ws, threads);
      EXPECT_NEAR(ll, want_ll, 1e-12 * std::abs(want_ll));
      ExpectClose(out, want, 1e-12);
    }
  }
}

TEST(EmKernelTest, StepIsBitIdenticalForEveryThreadCount) {
  const Dataset data = testdata::RandomData(50000, 20, 0.05, false, 5);
  const EmKernel kernel(data);
  ASSERT_GT(data.num_patterns(), 2 * EmKernel::kBlockPatterns);
  const Parameters in = SomeModel(3, 20);
  EmKernel::Workspace ws1(kernel, 3), ws3(kernel, 3);
  // Several steps on the same workspaces: the threads kept between steps
  // must leave nothing of one step in the next.
  Parameters in1 = in, in3 = in;
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    Parameters out1 = in1, out3 = in3;
    const double ll1 = kernel.Step(in1, &out1, &ws1, 1);
    const double ll3 = kernel.Step(in3, &out3, &ws3, 3);
    EXPECT_EQ(ll1, ll3);
    EXPECT_EQ(out1.shares, out3.shares);
    EXPECT_EQ(out1.probs, out3.probs);
    in1 = out1;
    in3 = out3;
  }
}

// The path of a prior that differs by row (rows asked per tile, every
// pattern's posteriors kept for the prior's M-step), taken with constant
// shares: the step must keep its bits, and the kept posteriors must be each
// pattern's own, in every block and with 4 and 8 class lanes.
TEST(EmKernelTest, PerRowPriorPathKeepsTheStepAndEachPatternsPosteriors) {
  const Dataset data = testdata::RandomData(50000, 20, 0.1, true, 8);
  const EmKernel kernel(data);
  ASSERT_GT(data.num_patterns(), 2 * EmKernel::kBlockPatterns);
  ASSERT_NE(data.num_patterns() % 64, 0u);  // a part tile and padding
  for (int K : {3, 6}) {
    SCOPED_TRACE(K);
    const Parameters in = SomeModel(K, 20);
    const PatternPosteriors want = ComputePosteriors(data, in);
    EmKernel::Workspace plain(kernel, K);
    Parameters out_plain = in;
    const double ll_plain = kernel.Step(in, &out_plain, &plain, 1);
    EXPECT_TRUE(plain.pattern_posteriors().empty());
    for (int threads : {1, 3}) {
      SCOPED_TRACE(threads);
      EmKernel::Workspace rows(kernel, K);
      rows.UsePerRowPrior();
      Parameters out = in;
      EXPECT_EQ(kernel.Step(in, &out, &rows, threads), ll_plain);
      EXPECT_EQ(out.shares, out_plain.shares);
      EXPECT_EQ(out.probs, out_plain.probs);
      const std::vector<double>& post = rows.pattern_posteriors();
      ASSERT_GE(post.size(), data.num_patterns() * rows.stride());
      for (std::size_t p = 0; p < data.num_patterns(); ++p) {
        for (int k = 0; k < K; ++k) {
          const double expected = data.weights[p] * want.posteriors[p * K + k];
          ASSERT_NEAR(post[p * rows.stride() + k], expected, 1e-12 * data.weights[p])
              << "pattern " << p << " class " << k;
        }
        for (std::size_t k = K; k < rows.stride(); ++k) {
          ASSERT_EQ(post[p * rows.stride() + k], 0.0) << "pattern " << p;
        }
      }
    }
  }
}

TEST(EmKernelTest, ThousandItemsDoNotUnderflow) {
  // Every class-conditional product is about 0.5^1000 = 1e-301 or far
  // smaller; in linear space the posteriors would be 0/0.
  const Dataset data = testdata::RandomData(300, 1000, 0.1, false, 6);
  Parameters start = StartingValues(3, 1000, 1, 2);
  EmOptions options;
  options.max_iterations = 50;
  const EmOutcome out = RunEm(data, start, options);
  ASSERT_FALSE(out.failed) << out.failure;
  EXPECT_TRUE(std::isfinite(out.loglik));
  EXPECT_LT(out.loglik, -300 * 1000 * 0.9 * 0.3);
  for (double s : out.estimates.shares) EXPECT_TRUE(std::isfinite(s));
  // The three hidden groups are found: every share near 1/3.
  for (double s : out.estimates.shares) EXPECT_NEAR(s, 1.0 / 3.0, 0.1);
  EXPECT_NEAR(out.loglik, LogLikelihood(data, out.estimates), 1e-9 * std::abs(out.loglik));
}

TEST(EmRunTest, PlainEmNeverLowersTheLogLikelihood) {
  const Dataset data = testdata::RandomData(500, 6, 0.15, true, 7);
  const Parameters start = StartingValues(3, 6, 9, 4);
  EmOptions options;
  options.acceleration = false;
  options.tolerance = -1.0;  // never converged: run exactly max_iterations
  double previous = -std::numeric_limits<double>::infinity();
  for (long long n = 1; n <= 60; ++n) {
    options.max_iterations = n;
    const EmOutcome out = RunEm(data, start, options);
    ASSERT_FALSE(out.failed);
    EXPECT_EQ(out.iterations, n);
    EXPECT_GE(out.loglik, previous - 1e-9) << "iteration " << n;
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
        if (plain.converged) {
          EXPECT_TRUE(fast.converged);
        }
        EXPECT_GE(fast.loglik, plain.loglik - 1e-6);
        faster += fast.iterations < plain.iterations;
        ++runs;
      }
    }
  }
  // And it is an acceleration.
  EXPECT_GT(faster, runs * 3 / 4);
}

TEST(EmRunTest, UnusableStartIsAFailureNotACrash) {
  const Dataset data = Build(2, {{1, 0}, {0, 1}}, {1.0, 1.0});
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

TEST(DetMathTest, ExpAndLogAgreeWithTheLibraryToAboutAnUlp) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 200000; ++i) {
    const double u = static_cast<double>(rng() >> 11) * 0x1p-53;
    const double x = -740.0 + 1449.0 * u;
    const double want = std::exp(x);
    EXPECT_NEAR(detmath::Exp(x), want, 3e-16 * want + 1e-300) << x;
    const double y = std::ldexp(0.5 + u, static_cast<int>(rng() % 2000) - 1000);
    EXPECT_NEAR(detmath::Log(y), std::log(y), 3e-16 * std::abs(std::log(y)) + 1e-300) << y;
  }
  EXPECT_EQ(detmath::Exp(-std::numeric_limits<double>::infinity()), 0.0);
  EXPECT_EQ(detmath::Exp(-1000.0), 0.0);
  EXPECT_EQ(detmath::Exp(0.0), 1.0);
  EXPECT_EQ(detmath::Log(1.0), 0.0);
  EXPECT_EQ(detmath::Log(0.0), -std::numeric_limits<double>::infinity());
  EXPECT_NEAR(detmath::Log(4.9e-324), std::log(4.9e-324), 1e-12);
  EXPECT_TRUE(std::isnan(detmath::Exp(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace analysis
