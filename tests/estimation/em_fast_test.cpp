// The fast kernel against the reference: every double bit for bit; its
// preparation and the form each build runs.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "em_fast.h"
#include "estimation/estimation.h"
#include "gtest/gtest.h"

namespace estimation {
namespace {

std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Compares the outputs of one iteration; returns false at the first
// difference (after reporting it).
bool SameBits(const Model& ref, const Model& fast, const Problem& p,
              const char* kernel) {
  auto differ = [&](const char* what, int a, int b, double r, double f) {
    ADD_FAILURE() << kernel << ": " << what << "(" << a << "," << b
                  << ") reference " << r << " [" << std::hex << Bits(r)
                  << "] fast " << f << " [" << Bits(f) << std::dec << "]";
    return false;
  };
  if (Bits(ref.LL) != Bits(fast.LL)) return differ("LL", 0, 0, ref.LL, fast.LL);
  if (Bits(ref.DIFF) != Bits(fast.DIFF)) {
    return differ("DIFF", 0, 0, ref.DIFF, fast.DIFF);
  }
  for (int I = 1; I <= p.N; ++I) {
    if (Bits(ref.PMARG(I)) != Bits(fast.PMARG(I))) {
      return differ("PMARG", I, 0, ref.PMARG(I), fast.PMARG(I));
    }
  }
  for (int K = 1; K <= p.NLC; ++K) {
    if (Bits(ref.MIXNEW(K)) != Bits(fast.MIXNEW(K))) {
      return differ("MIXNEW", K, 0, ref.MIXNEW(K), fast.MIXNEW(K));
    }
    for (int J = 1; J <= p.NITEMS; ++J) {
      if (Bits(ref.THETANEW(K, J)) != Bits(fast.THETANEW(K, J))) {
        return differ("THETANEW", K, J, ref.THETANEW(K, J), fast.THETANEW(K, J));
      }
    }
    for (int I = 1; I <= p.N; ++I) {
      if (Bits(ref.POST(K, I)) != Bits(fast.POST(K, I))) {
        return differ("POST", K, I, ref.POST(K, I), fast.POST(K, I));
      }
    }
  }
  return true;
}

// A random problem: sizes up to capacity, responses from a few patterns or
// independent per item (some items all 0 or all 1), starting values from
// STARTV or drawn, with boundary probabilities and empty classes mixed in.
struct RandomProblem {
  std::unique_ptr<Responses> Y = std::make_unique<Responses>();
  std::unique_ptr<Model> start = std::make_unique<Model>();
  Problem p;

  explicit RandomProblem(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto uniform = [&](double a, double b) {
      return std::uniform_real_distribution<double>(a, b)(rng);
    };
    auto integer = [&](int a, int b) {
      return std::uniform_int_distribution<int>(a, b)(rng);
    };
    const int sizes = integer(0, 3);
    p.N = sizes == 0 ? MAXN : integer(1, sizes == 1 ? 40 : MAXN);
    p.NITEMS = sizes == 0 ? MAXITM : integer(1, MAXITM);
    p.NLC = sizes == 0 ? MAXLC : integer(1, MAXLC);
    p.Y = Y.get();

    std::vector<double> share(p.NITEMS);
    for (double& s : share) {
      const int kind = integer(0, 9);
      s = kind == 0 ? 0.0 : kind == 1 ? 1.0 : uniform(0.05, 0.95);
    }
    const int pool = integer(0, 2) == 0 ? integer(1, 12) : 0;
    std::vector<std::vector<int>> patterns(pool, std::vector<int>(p.NITEMS));
    for (auto& row : patterns) {
      for (int J = 0; J < p.NITEMS; ++J) row[J] = uniform(0, 1) < share[J];
    }
    for (int I = 1; I <= p.N; ++I) {
      const std::vector<int>* row = pool ? &patterns[integer(0, pool - 1)] : nullptr;
      for (int J = 1; J <= p.NITEMS; ++J) {
        (*Y)(I, J) = row ? (*row)[J - 1] : uniform(0, 1) < share[J - 1];
      }
    }

    STARTV(*start, p.N, p.NITEMS, p.NLC);
    if (integer(0, 1) == 0) {
      const double bounds[] = {0.0, -0.0, 1.0, -0.5, 1.5, 1e-300,
                               1.0 - 0x1p-53, 0x1p-1074};
      for (int K = 1; K <= p.NLC; ++K) {
        start->MIXPAR(K) = integer(0, 7) == 0 ? 0.0 : uniform(0.01, 1.0);
        for (int J = 1; J <= p.NITEMS; ++J) {
          start->THETA(K, J) =
              integer(0, 15) == 0 ? bounds[integer(0, 7)] : uniform(0.0, 1.0);
        }
      }
    }
  }
};

// Runs `iterations` iterations of the reference and of `kernel` from the same
// start, putting each iteration's estimates in force as the solution loop
// does, and stops where the loop would on a DIFF that is not a number.
void Compare(std::uint64_t seed, FastKernel& kernel, const char* name, int iterations) {
  RandomProblem rp(seed);
  auto ref = std::make_unique<Model>(*rp.start);
  auto fast = std::make_unique<Model>(*rp.start);
  kernel.Prepare(*rp.Y, rp.p.N, rp.p.NITEMS);
  for (int it = 1; it <= iterations; ++it) {
    IterateReference(*ref, rp.p);
    kernel.Iterate(*fast, rp.p);
    SCOPED_TRACE(testing::Message()
                 << "seed " << seed << " iteration " << it << " N " << rp.p.N
                 << " NITEMS " << rp.p.NITEMS << " NLC " << rp.p.NLC);
    if (!SameBits(*ref, *fast, rp.p, name) || std::isnan(ref->DIFF)) return;
    for (Model* m : {ref.get(), fast.get()}) {
      for (int K = 1; K <= rp.p.NLC; ++K) {
        m->MIXPAR(K) = m->MIXNEW(K);
        for (int J = 1; J <= rp.p.NITEMS; ++J) m->THETA(K, J) = m->THETANEW(K, J);
      }
    }
  }
}

TEST(FastKernelTest, SameBitsAsTheReferenceOnRandomProblems) {
  FastKernel vector;
  internal::PortableFastKernel portable;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    Compare(seed, vector, "vector", 4);
    Compare(seed, portable, "portable", 2);
  }
}

// The build system says which form the instruction set of each build of
// this test should give; otherwise a build that lost its vector code would
// compare the portable loops with themselves and pass.
TEST(FastKernelTest, RunsTheFormExpectedOfItsBuild) {
  EXPECT_STREQ(internal::FastKernelForm(), ZUK_EXPECTED_KERNEL_FORM);
}

// Degenerate iterations the random problems meet only by chance.  Item 4 is
// answered 0 by everyone.
TEST(FastKernelTest, SameBitsWhereMarginalsAndClassesVanish) {
  RandomProblem rp(99);
  rp.p.NLC = 3;
  rp.p.NITEMS = 4;
  rp.p.N = 30;
  STARTV(*rp.start, rp.p.N, rp.p.NITEMS, rp.p.NLC);
  for (int I = 1; I <= rp.p.N; ++I) {
    for (int J = 1; J <= 4; ++J) (*rp.Y)(I, J) = J < 4 && (I * 7 + J * 3) % 5 < 2;
  }
  struct Case {
    const char* what;
    void (*set)(Model&);
  };
  const Case cases[] = {
      {"zero marginals: item 1 impossible for a 1 response",
       [](Model& m) { for (int K = 1; K <= 3; ++K) m.THETA(K, 1) = 0.0; }},
      {"an empty class", [](Model& m) { m.MIXPAR(2) = 0.0; }},
      {"signed zero probability", [](Model& m) { m.THETA(1, 2) = -0.0; }},
      {"probabilities beyond the bounds",
       [](Model& m) { m.THETA(1, 3) = -2.0; m.THETA(3, 4) = 3.0; }},
      // Classes 1 and 2 alike but for the sign of their proportion, class 3
      // empty: every marginal is 0 and RN * POST is +inf in class 1.  For
      // item 4 the reference adds 0 * inf, a not-a-number, to class 1's sum,
      // so THETANEW(1, 4) is one; skipping the terms of 0 responses would
      // give 0 / inf = 0.  (The solution loop never makes a proportion
      // negative.)
      {"a negative proportion: infinite posteriors",
       [](Model& m) {
         m.MIXPAR(1) = 0.5;
         m.MIXPAR(2) = -0.5;
         m.MIXPAR(3) = 0.0;
         for (int J = 1; J <= 4; ++J) m.THETA(2, J) = m.THETA(1, J);
       }},
  };
  FastKernel vector;
  internal::PortableFastKernel portable;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (FastKernel* kernel : {static_cast<FastKernel*>(&vector),
                               static_cast<FastKernel*>(&portable)}) {
      auto ref = std::make_unique<Model>(*rp.start);
      c.set(*ref);
      auto fast = std::make_unique<Model>(*ref);
      kernel->Prepare(*rp.Y, rp.p.N, rp.p.NITEMS);
      IterateReference(*ref, rp.p);
      kernel->Iterate(*fast, rp.p);
      EXPECT_TRUE(SameBits(*ref, *fast, rp.p, kernel == &vector ? "vector" : "portable"));
    }
  }
}

// Responses other than 0 and 1 are the reference's business.
TEST(FastKernelTest, OtherResponsesGoToTheReference) {
  RandomProblem rp(7);
  (*rp.Y)(1, 1) = 2;
  auto ref = std::make_unique<Model>(*rp.start);
  auto fast = std::make_unique<Model>(*rp.start);
  FastKernel kernel;
  kernel.Prepare(*rp.Y, rp.p.N, rp.p.NITEMS);
  IterateReference(*ref, rp.p);
  kernel.Iterate(*fast, rp.p);
  EXPECT_TRUE(SameBits(*ref, *fast, rp.p, "vector"));
}

// Responses changed in place are the kernel's once it is prepared again; and
// two kernels prepared for different responses, used in turn, keep to their
// own.
TEST(FastKernelTest, PreparedResponsesBelongToTheKernel) {
  RandomProblem a(21);
  RandomProblem b(22);
  FastKernel first;
  FastKernel second;
  first.Prepare(*a.Y, a.p.N, a.p.NITEMS);
  second.Prepare(*b.Y, b.p.N, b.p.NITEMS);
  auto check = [](FastKernel& kernel, RandomProblem& rp, const char* what) {
    auto ref = std::make_unique<Model>(*rp.start);
    auto fast = std::make_unique<Model>(*rp.start);
    IterateReference(*ref, rp.p);
    kernel.Iterate(*fast, rp.p);
    EXPECT_TRUE(SameBits(*ref, *fast, rp.p, what));
  };
  check(first, a, "first kernel");
  check(second, b, "second kernel");
  check(first, a, "first kernel after the second");

  // Every response of a's first examinee reversed, in the same matrix.
  for (int J = 1; J <= a.p.NITEMS; ++J) (*a.Y)(1, J) = 1 - (*a.Y)(1, J);
  first.Prepare(*a.Y, a.p.N, a.p.NITEMS);
  check(first, a, "first kernel prepared again");
}

// A kernel asked for a problem it was not prepared for stops the process
// rather than give another problem's doubles.
TEST(FastKernelDeathTest, EndsTheProcessOnAProblemItWasNotPreparedFor) {
  RandomProblem rp(31);
  RandomProblem other(32);
  const Problem p = rp.p;
  struct Case {
    const char* what;
    bool prepare;
    Problem problem;
  };
  const Case cases[] = {
      {"never prepared", false, p},
      {"another response matrix", true, Problem{other.p.Y, p.N, p.NITEMS, p.NLC}},
      {"fewer examinees", true, Problem{p.Y, p.N - 1, p.NITEMS, p.NLC}},
      {"fewer items", true, Problem{p.Y, p.N, p.NITEMS - 1, p.NLC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FastKernel kernel;
    if (c.prepare) kernel.Prepare(*p.Y, p.N, p.NITEMS);
    auto m = std::make_unique<Model>(*rp.start);
    EXPECT_DEATH(kernel.Iterate(*m, c.problem), "not prepared for these responses");
  }
}

}  // namespace
}  // namespace estimation
