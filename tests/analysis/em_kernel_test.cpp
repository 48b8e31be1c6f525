// The EM step over the patterns: against a direct computation (0/1 items
// and items of more categories), for every thread count, on the per-row
// prior path, and with a thousand items.
#include <algorithm>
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
  cases.push_back({"tiny", testdata::FromRows(3, {{1, 0, M}, {0, 0, 1}, {M, 1, 1}, {1, 1, 1}, {0, M, 0}},
                                 {2.0, 1.0, 0.5, 3.0, 1.5}),
                   2});
  // 7 items: groups of 5 and 2 once there are enough patterns.
  cases.push_back({"groups", testdata::RandomData(3000, 7, 0.2, true, 3), 3});
  // More patterns than one block.
  cases.push_back({"blocks", testdata::RandomData(40000, 23, 0.1, true, 4), 4});
  // More than 8 classes: rows of several chunks of class lanes.
  cases.push_back({"chunks", testdata::RandomData(3000, 7, 0.2, true, 3), 10});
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

// Items of 4, 3, 5 and 4 categories with missing answers and weights:
// one step against the counts of each answered category, with 3, 6 and 10
// classes (rows of 4 and 8 class lanes, and of several chunks of 8).
TEST(EmKernelTest, StepOfItemsWithMoreCategoriesMatchesDirectComputation) {
  const std::vector<int> cats = {4, 3, 5, 4};
  const int J = static_cast<int>(cats.size());
  testdata::TrueModel truth;
  truth.shares = {0.5, 0.3, 0.2};
  for (int k = 0; k < 3; ++k) {
    truth.probs.emplace_back();
    for (int j = 0; j < J; ++j) {
      std::vector<double> p(cats[j]);
      double sum = 0.0;
      for (int c = 0; c < cats[j]; ++c) sum += p[c] = 1.0 + ((k + 2) * (c + 1) + j) % 4;
      for (double& v : p) v /= sum;
      truth.probs.back().push_back(p);
    }
  }
  testdata::SimulationOptions o;
  o.rows = 2000;
  o.missing = 0.15;
  o.weighted = true;
  o.seed = 11;
  const Dataset data = testdata::Simulate(truth, o).data;
  const EmKernel kernel(data);
  for (int K : {3, 6, 10}) {
    SCOPED_TRACE(K);
    Parameters in(K, cats);
    for (int k = 0; k < K; ++k) {
      in.shares[k] = (k + 1.0) / (K * (K + 1) / 2.0);
      for (int j = 0; j < J; ++j) {
        double sum = 0.0;
        for (int c = 0; c < cats[j]; ++c) {
          sum += in.probs[in.index(k, j) + c] = 1.0 + (k * 5 + j * 3 + c * 7) % 9;
        }
        for (int c = 0; c < cats[j]; ++c) in.probs[in.index(k, j) + c] /= sum;
      }
    }
    std::vector<double> post;
    const double want_ll = LogLikelihood(data, in, &post);
    Parameters want = in;
    std::fill(want.shares.begin(), want.shares.end(), 0.0);
    std::vector<double> num(in.probs.size(), 0.0), den(in.probs.size(), 0.0);
    double n = 0.0;
    for (std::size_t p = 0; p < data.num_patterns(); ++p) {
      n += data.weights[p];
      for (int k = 0; k < K; ++k) {
        const double r = data.weights[p] * post[p * K + k];
        want.shares[k] += r;
        for (int j = 0; j < J; ++j) {
          if (IsMissing(data.cell(p, j))) continue;
          for (int c = 0; c < cats[j]; ++c) den[in.index(k, j) + c] += r;
          num[in.index(k, j) + data.cell(p, j)] += r;
        }
      }
    }
    for (int k = 0; k < K; ++k) want.shares[k] /= n;
    for (std::size_t i = 0; i < num.size(); ++i) want.probs[i] = num[i] / den[i];
    for (int threads : {1, 2}) {
      EmKernel::Workspace ws(kernel, K);
      Parameters out = in;
      EXPECT_NEAR(kernel.Step(in, &out, &ws, threads), want_ll, 1e-12 * std::abs(want_ll));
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

}  // namespace
}  // namespace analysis
