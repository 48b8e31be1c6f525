// The fast EM kernel.  It computes what IterateReference computes, to the
// bit, with less work:
//
//  * The factor of an item in the E-step depends only on THETA(K, J) and the
//    response, which is 0 or 1: the reference's exp(B + A) is evaluated once
//    per class and item for each of the two responses, with the reference's
//    own expression, and selected per examinee.
//  * Examinees with the same response pattern have the same joint
//    probabilities, marginal, logarithm and posteriors: those are computed
//    once per distinct pattern and copied to every examinee of the pattern.
//    The products still run over the items in ascending order.
//  * Every sum over examinees (LL, the mixture sums, the item sums of the
//    M-step) still receives one term per examinee in ascending order; the
//    vector code only runs many such sums side by side, one per lane.
//  * In the item sums a response 0 adds 0 * (RN * POST) to S.  While
//    RN * POST is finite that product is a zero (+0 or -0), and S + 0 is S
//    because S starts at +0 and a sum of finite terms is never -0; so the
//    term is skipped by a select.  0 * inf and 0 * NaN are not-a-numbers
//    that have to reach S: an iteration with an RN * POST that is not
//    finite forms its item sums literally, by the reference's own loop.
//    In the solution loop that happens only where a marginal is 0, and then
//    POST is 0/0 in every class, MIXNEW is a not-a-number and so is every
//    THETANEW, with or without those terms (the solution ends on DIFF).
//    The literal sums matter where RN * POST is infinite, which takes a
//    negative proportion in the caller's model arrays: for an item that
//    every examinee answered 0 the reference's THETANEW is a not-a-number,
//    the select's would be 0 / inf = 0.
//
// The kernel works on the response patterns grouped by Prepare, in a
// workspace of its own; Iterate checks that it is given the prepared
// problem.
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#if defined(__AVX512F__) || defined(__AVX2__)
#include <immintrin.h>
#endif

#include "em_fast.h"
#include "em_guards.h"
#include "fmtio/fmtio.h"
#include "patterns.h"

namespace estimation {
namespace {

constexpr int kLanes = 8;                      // doubles per vector
constexpr int kBlock = 4 * kLanes;             // patterns per E-step block
constexpr int kPadN = (MAXN + kBlock - 1) / kBlock * kBlock;
constexpr int kPadItems = (MAXITM + kLanes - 1) / kLanes * kLanes;

}  // namespace

// The workspace of one FastKernel, fixed capacity.  Pattern-indexed arrays
// run over the distinct patterns (index from 0, order of first appearance),
// padded to whole E-step blocks; class and item indices are also from 0 here.
struct internal::FastWorkspace {
  // Made by Prepare.
  const Responses* Y = nullptr;
  int N = -1;
  int NITEMS = -1;
  bool prepared = false;
  bool binary = false;  // every active response is 0 or 1
  PatternGroups groups;
  // colmask[J][g], bit b: pattern 8g + b has a 1 response to item J.
  alignas(64) std::uint8_t colmask[MAXITM][kPadN / kLanes] = {};

  // Rewritten by every iteration.
  double F[2][MAXITM][MAXLC] = {};  // item factor for a response 0, 1
  alignas(64) double joint[MAXLC][kPadN] = {};
  alignas(64) double pmarg[kPadN] = {};
  alignas(64) double logm[kPadN] = {};
  alignas(64) double post[MAXLC][kPadN] = {};
  alignas(64) double x[MAXLC][kPadN] = {};  // RN * posterior
  alignas(64) double S[MAXLC][kPadItems] = {};  // item sums of the M-step
};

namespace {

using Workspace = internal::FastWorkspace;

// ---------------------------------------------------------------------------
// Steps shared by both forms.

// The factor of item J in class K for a response y, as the reference forms
// it: exp(log(t) * y + log(1 - t) * (1 - y)) with the limit at the bounds.
void ItemFactors(Workspace& ws, const Model& m, int NITEMS, int NLC) {
  for (int K = 1; K <= NLC; ++K) {
    for (int J = 1; J <= NITEMS; ++J) {
      const double t = m.THETA(K, J);
      if (InsideOpenUnitInterval(t)) {
        const double logt = fmtio::Log(t);
        const double log1mt = fmtio::Log(1.0 - t);
        ws.F[1][J - 1][K - 1] =
            fmtio::Exp(log1mt * static_cast<double>(0) + logt * static_cast<double>(1));
        ws.F[0][J - 1][K - 1] =
            fmtio::Exp(log1mt * static_cast<double>(1) + logt * static_cast<double>(0));
      } else {
        ws.F[1][J - 1][K - 1] = FactorAtBound(t, 1);
        ws.F[0][J - 1][K - 1] = FactorAtBound(t, 0);
      }
    }
  }
}

// Marginals, posteriors and RN * posteriors per pattern.
// Returns true when every RN * posterior is finite (the item sums may then
// skip the terms of 0 responses).
bool MarginalsAndPosteriors(Workspace& ws, double RN, int NLC) {
  const int U = ws.groups.count;
  for (int pat = 0; pat < U; ++pat) {
    double S = 0.0;
    for (int K = 0; K < NLC; ++K) S = S + ws.joint[K][pat];
    ws.pmarg[pat] = S;
  }
  bool finite = true;
  for (int K = 0; K < NLC; ++K) {
    for (int pat = 0; pat < U; ++pat) {
      ws.post[K][pat] = ws.joint[K][pat] / ws.pmarg[pat];
      ws.x[K][pat] = RN * ws.post[K][pat];
    }
    for (int pat = 0; pat < U; ++pat) finite &= std::isfinite(ws.x[K][pat]);
  }
  return finite;
}

// Per examinee, in ascending order: PMARG and POST from its pattern, the
// log likelihood and the mixture sums.
void ExamineeSums(Workspace& ws, Model& m, int N, int NLC, double mix[MAXLC]) {
  const std::int32_t* of = ws.groups.of;
  double LL = 0.0;
  for (int K = 0; K < NLC; ++K) mix[K] = 0.0;
  for (int I = 1; I <= N; ++I) {
    const int pat = of[I - 1];
    m.PMARG(I) = ws.pmarg[pat];
    LL = ws.logm[pat] + LL;
    for (int K = 0; K < NLC; ++K) {
      const double post = ws.post[K][pat];
      m.POST(K + 1, I) = post;
      mix[K] = mix[K] + post;
    }
  }
  m.LL = LL;
}

// The item sums exactly as the reference forms them, 0 responses included.
void LiteralItemSums(Workspace& ws, const Model& m, const Problem& p) {
  const Responses& Y = *p.Y;
  for (int K = 1; K <= p.NLC; ++K) {
    for (int J = 1; J <= p.NITEMS; ++J) {
      double S = 0.0;
      for (int I = 1; I <= p.N; ++I) {
        S = static_cast<double>(Y(I, J)) * (m.RN * m.POST(K, I)) + S;
      }
      ws.S[K - 1][J - 1] = S;
    }
  }
}

// ---------------------------------------------------------------------------
// Portable form.

void JointPortable(Workspace& ws, const Model& m, int NITEMS, int NLC) {
  const int U = ws.groups.count;
  for (int K = 0; K < NLC; ++K) {
    for (int pat = 0; pat < U; ++pat) {
      const PatternBits bits = ws.groups.bits[pat];
      double P = 1.0;
      for (int J = 0; J < NITEMS; ++J) {
        // Select by index: the response bit picks one of the two factors.
        const double f = ws.F[(bits >> J) & 1][J][K];
        P = f * P;
      }
      ws.joint[K][pat] = P * m.MIXPAR(K + 1);
    }
  }
}

void ItemSumsPortable(Workspace& ws, int N, int NITEMS, int NLC) {
  const std::int32_t* of = ws.groups.of;
  for (int K = 0; K < NLC; ++K) {
    for (int J = 0; J < NITEMS; ++J) ws.S[K][J] = 0.0;
  }
  for (int I = 0; I < N; ++I) {
    const int pat = of[I];
    const PatternBits bits = ws.groups.bits[pat];
    for (int K = 0; K < NLC; ++K) {
      const double x = ws.x[K][pat];
      double* S = ws.S[K];
      for (int J = 0; J < NITEMS; ++J) {
        const double sum = x + S[J];
        S[J] = (bits >> J) & 1 ? sum : S[J];
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Vector form (AVX-512): eight patterns or eight items per vector, one
// running product or sum per lane.

#if defined(__AVX512F__)

// Joint probabilities of NLC == KC classes for blocks of 32 patterns: four
// vectors of eight patterns per class, the factor of each lane selected by
// its response bit.
template <int KC>
void JointBlocks(Workspace& ws, const Model& m, int NITEMS) {
  const int U = ws.groups.count;
  for (int first = 0; first < U; first += kBlock) {
    const int g0 = first / kLanes;
    __m512d P[KC][4];
    for (int K = 0; K < KC; ++K) {
      for (int g = 0; g < 4; ++g) P[K][g] = _mm512_set1_pd(1.0);
    }
    for (int J = 0; J < NITEMS; ++J) {
      __mmask8 k[4];
      for (int g = 0; g < 4; ++g) k[g] = ws.colmask[J][g0 + g];
      for (int K = 0; K < KC; ++K) {
        __m512d f0 = _mm512_set1_pd(ws.F[0][J][K]);
        __m512d f1 = _mm512_set1_pd(ws.F[1][J][K]);
        // Both broadcasts stay in registers, shared by the four blends.
        __asm__("" : "+v"(f0), "+v"(f1));
        for (int g = 0; g < 4; ++g) {
          const __m512d f = _mm512_mask_blend_pd(k[g], f0, f1);
          P[K][g] = _mm512_mul_pd(f, P[K][g]);
        }
      }
    }
    for (int K = 0; K < KC; ++K) {
      const __m512d mix = _mm512_set1_pd(m.MIXPAR(K + 1));
      for (int g = 0; g < 4; ++g) {
        _mm512_store_pd(&ws.joint[K][first + g * kLanes], _mm512_mul_pd(P[K][g], mix));
      }
    }
  }
}

using JointFn = void (*)(Workspace& ws, const Model& m, int NITEMS);

// Entry NLC - 1: the joint probabilities of NLC classes.
constexpr JointFn kJoint[] = {&JointBlocks<1>, &JointBlocks<2>, &JointBlocks<3>,
                              &JointBlocks<4>, &JointBlocks<5>};
static_assert(std::size(kJoint) == MAXLC, "one entry per number of classes");

void JointVector(Workspace& ws, const Model& m, int NITEMS, int NLC) {
  kJoint[NLC - 1](ws, m, NITEMS);
}

// Marginals, posteriors and RN * posteriors of eight patterns per vector.
// Returns true when every RN * posterior is finite.
bool MarginalsAndPosteriorsVector(Workspace& ws, double RN, int NLC) {
  const int U = ws.groups.count;
  const __m512d rn = _mm512_set1_pd(RN);
  const __m512d largest = _mm512_set1_pd(std::numeric_limits<double>::max());
  __mmask8 finite = 0xFF;
  for (int first = 0; first < U; first += kLanes) {
    // Lanes beyond the last pattern are computed but never read or checked.
    const __mmask8 live = U - first >= kLanes ? 0xFF : (1u << (U - first)) - 1;
    __m512d S = _mm512_setzero_pd();
    for (int K = 0; K < NLC; ++K) S = _mm512_add_pd(S, _mm512_load_pd(&ws.joint[K][first]));
    _mm512_store_pd(&ws.pmarg[first], S);
    for (int K = 0; K < NLC; ++K) {
      const __m512d post = _mm512_div_pd(_mm512_load_pd(&ws.joint[K][first]), S);
      const __m512d x = _mm512_mul_pd(rn, post);
      _mm512_store_pd(&ws.post[K][first], post);
      _mm512_store_pd(&ws.x[K][first], x);
      // |x| <= largest double is false for infinities and not-a-numbers.
      finite &= _mm512_mask_cmp_pd_mask(live, _mm512_abs_pd(x), largest, _CMP_LE_OQ) | ~live;
    }
  }
  return finite == 0xFF;
}

// Item sums of KC classes from K0 on, NV vectors of eight items per class:
// per examinee, the lanes of the items answered 1 receive RN * POST.  The
// same pass runs the mixture sums of its classes and, in the first pass,
// the log likelihood: each of them one scalar running sum in examinee order.
// On the way it writes POST(K, I) of its classes (and, in the first pass,
// PMARG(I)) from the examinee's pattern.
template <int NV, int KC, bool kWithLL>
void ItemSumsPass(Workspace& ws, Model& m, int K0, int N, double* mix, double* LL) {
  const std::int32_t* of = ws.groups.of;
  const PatternBits* bits = ws.groups.bits;
  __m512d acc[KC][NV];
  double S[KC];
  for (int k = 0; k < KC; ++k) {
    S[k] = 0.0;
    for (int v = 0; v < NV; ++v) acc[k][v] = _mm512_setzero_pd();
  }
  double L = 0.0;
  for (int I = 0; I < N; ++I) {
    const int pat = of[I];
    const PatternBits b = bits[pat];
    if constexpr (kWithLL) {
      m.PMARG.cell[I] = ws.pmarg[pat];
      L = ws.logm[pat] + L;
    }
    for (int k = 0; k < KC; ++k) {
      const double post = ws.post[K0 + k][pat];
      m.POST.cell[K0 + k][I] = post;
      S[k] = S[k] + post;
      // A running sum lives in a register of its own (gathered into one
      // vector, the sums went through memory on every examinee).
      __asm__("" : "+v"(S[k]));
      const __m512d x = _mm512_set1_pd(ws.x[K0 + k][pat]);
      for (int v = 0; v < NV; ++v) {
        const __mmask8 ones = static_cast<__mmask8>(b >> (kLanes * v));
        acc[k][v] = _mm512_mask_add_pd(acc[k][v], ones, x, acc[k][v]);
      }
    }
  }
  for (int k = 0; k < KC; ++k) {
    mix[K0 + k] = S[k];
    for (int v = 0; v < NV; ++v) {
      _mm512_store_pd(&ws.S[K0 + k][v * kLanes], acc[k][v]);
    }
  }
  if constexpr (kWithLL) *LL = L;
}

using PassFn = void (*)(Workspace& ws, Model& m, int K0, int N, double* mix, double* LL);

// kPasses<NV, kWithLL>[KC - 1]: the pass of KC classes over NV item vectors.
template <int NV, bool kWithLL>
constexpr PassFn kPasses[] = {
    &ItemSumsPass<NV, 1, kWithLL>, &ItemSumsPass<NV, 2, kWithLL>,
    &ItemSumsPass<NV, 3, kWithLL>, &ItemSumsPass<NV, 4, kWithLL>,
    &ItemSumsPass<NV, 5, kWithLL>};
static_assert(std::size(kPasses<1, true>) == MAXLC, "one pass per number of classes");

// kPassTable<kWithLL>[NV - 1]: the passes over NV item vectors.
template <bool kWithLL>
constexpr const PassFn* kPassTable[] = {
    kPasses<1, kWithLL>, kPasses<2, kWithLL>, kPasses<3, kWithLL>,
    kPasses<4, kWithLL>, kPasses<5, kWithLL>, kPasses<6, kWithLL>,
    kPasses<7, kWithLL>};
static_assert(std::size(kPassTable<true>) == kPadItems / kLanes,
              "one row per number of item vectors up to MAXITM");
// A vector's eight response bits are taken from the pattern's word.
static_assert(kPadItems <= 64, "every item vector within PatternBits");

// Returns the log likelihood; mix receives the mixture sums.
double ItemSumsVector(Workspace& ws, Model& m, int N, int NITEMS, int NLC, double mix[MAXLC]) {
  const int NV = (NITEMS + kLanes - 1) / kLanes;
  // As many classes per pass over the examinees as the vector registers
  // hold: NV accumulators and one broadcast per class.
  int KC = 28 / (NV + 1);
  if (KC > MAXLC) KC = MAXLC;
  double LL = 0.0;
  for (int K0 = 0; K0 < NLC; K0 += KC) {
    const int classes = NLC - K0 < KC ? NLC - K0 : KC;
    if (K0 == 0) {
      kPassTable<true>[NV - 1][classes - 1](ws, m, K0, N, mix, &LL);
    } else {
      kPassTable<false>[NV - 1][classes - 1](ws, m, K0, N, mix, nullptr);
    }
  }
  return LL;
}

#elif defined(__AVX2__)

// Vector form (AVX2, no AVX-512): four patterns or four items per vector.
// AVX2 has no mask registers.  In the E-step a lane's factor is selected by
// the sign bit of a 64-bit mask lane (blendv), and a variable left shift
// moves each lane's response bit into that sign bit: lane i of
// `ShiftsToSign(first)` shifts bit first + i to bit 63.  (The bytes of
// colmask are read as a little-endian word, as x86 stores it.)
constexpr int kLanes4 = 4;

inline __m256i ShiftsToSign(int first) {
  return _mm256_setr_epi64x(63 - first, 62 - first, 61 - first, 60 - first);
}

// Joint probabilities of NLC == KC classes for blocks of 4 * G patterns,
// G vectors per class; the factor of each lane is selected by its response
// bit, the product runs over the items in ascending order.
template <int KC, int G>
void JointBlocks(Workspace& ws, const Model& m, int NITEMS) {
  static_assert(G == 2 || G == 4, "a block is one or two bytes of colmask");
  constexpr int kBlockPatterns = kLanes4 * G;
  const int U = ws.groups.count;
  __m256i shift[G];
  for (int g = 0; g < G; ++g) shift[g] = ShiftsToSign(kLanes4 * g);
  for (int first = 0; first < U; first += kBlockPatterns) {
    __m256d P[KC][G];
    for (int K = 0; K < KC; ++K) {
      for (int g = 0; g < G; ++g) P[K][g] = _mm256_set1_pd(1.0);
    }
    for (int J = 0; J < NITEMS; ++J) {
      // Bits b of the block's bytes: pattern first + b answered item J with 1.
      std::uint16_t column = 0;
      std::memcpy(&column, &ws.colmask[J][first / kLanes], G / 2);
      const __m256i bits = _mm256_set1_epi64x(column);
      __m256d select[G];
      for (int g = 0; g < G; ++g) {
        select[g] = _mm256_castsi256_pd(_mm256_sllv_epi64(bits, shift[g]));
      }
      for (int K = 0; K < KC; ++K) {
        const __m256d f0 = _mm256_set1_pd(ws.F[0][J][K]);
        const __m256d f1 = _mm256_set1_pd(ws.F[1][J][K]);
        for (int g = 0; g < G; ++g) {
          const __m256d f = _mm256_blendv_pd(f0, f1, select[g]);
          P[K][g] = _mm256_mul_pd(f, P[K][g]);
        }
      }
    }
    for (int K = 0; K < KC; ++K) {
      const __m256d mix = _mm256_set1_pd(m.MIXPAR(K + 1));
      for (int g = 0; g < G; ++g) {
        _mm256_store_pd(&ws.joint[K][first + g * kLanes4], _mm256_mul_pd(P[K][g], mix));
      }
    }
  }
}

using JointFn = void (*)(Workspace& ws, const Model& m, int NITEMS);

// Entry NLC - 1: the joint probabilities of NLC classes, with about ten
// running products in flight, within the sixteen registers.
constexpr JointFn kJoint[] = {&JointBlocks<1, 4>, &JointBlocks<2, 4>, &JointBlocks<3, 2>,
                              &JointBlocks<4, 2>, &JointBlocks<5, 2>};
static_assert(std::size(kJoint) == MAXLC, "one entry per number of classes");

void JointVector(Workspace& ws, const Model& m, int NITEMS, int NLC) {
  kJoint[NLC - 1](ws, m, NITEMS);
}

// Marginals, posteriors and RN * posteriors of four patterns per vector.
// Returns true when every RN * posterior is finite.
bool MarginalsAndPosteriorsVector(Workspace& ws, double RN, int NLC) {
  const int U = ws.groups.count;
  const __m256d rn = _mm256_set1_pd(RN);
  const __m256d largest = _mm256_set1_pd(std::numeric_limits<double>::max());
  const __m256d sign = _mm256_set1_pd(-0.0);
  bool finite = true;
  for (int first = 0; first < U; first += kLanes4) {
    // Lanes beyond the last pattern are computed but never read or checked.
    const int live = U - first >= kLanes4 ? 0xF : (1 << (U - first)) - 1;
    __m256d S = _mm256_setzero_pd();
    for (int K = 0; K < NLC; ++K) S = _mm256_add_pd(S, _mm256_load_pd(&ws.joint[K][first]));
    _mm256_store_pd(&ws.pmarg[first], S);
    for (int K = 0; K < NLC; ++K) {
      const __m256d post = _mm256_div_pd(_mm256_load_pd(&ws.joint[K][first]), S);
      const __m256d x = _mm256_mul_pd(rn, post);
      _mm256_store_pd(&ws.post[K][first], post);
      _mm256_store_pd(&ws.x[K][first], x);
      // |x| <= largest double is false for infinities and not-a-numbers.
      const __m256d bounded = _mm256_cmp_pd(_mm256_andnot_pd(sign, x), largest, _CMP_LE_OQ);
      finite &= (_mm256_movemask_pd(bounded) & live) == live;
    }
  }
  return finite;
}

// Lane i of entry n is all ones when bit i of n is set: the items of a
// four-item vector that a pattern answered 1, from four of its bits.
struct NibbleMasks {
  alignas(32) std::uint64_t lane[16][kLanes4] = {};
  constexpr NibbleMasks() {
    for (int n = 0; n < 16; ++n) {
      for (int i = 0; i < kLanes4; ++i) lane[n][i] = (n >> i) & 1 ? ~0ull : 0;
    }
  }
};
constexpr NibbleMasks kNibbleMasks;

// Item sums of class K, NV vectors of four items: per examinee, in
// ascending order, the lanes of the items answered 1 receive RN * POST.
// The other lanes receive +0 (RN * POST masked out), which leaves a sum
// unchanged: the sums start at +0, every term is finite, so no sum is -0.
template <int NV>
void ItemSumsOfClass(Workspace& ws, int K, int N) {
  const std::int32_t* of = ws.groups.of;
  const PatternBits* bits = ws.groups.bits;
  const double* x = ws.x[K];
  __m256d acc[NV];
  for (int v = 0; v < NV; ++v) acc[v] = _mm256_setzero_pd();
  for (int I = 0; I < N; ++I) {
    const int pat = of[I];
    const PatternBits b = bits[pat];
    const __m256d xv = _mm256_set1_pd(x[pat]);
    for (int v = 0; v < NV; ++v) {
      const auto* ones = reinterpret_cast<const double*>(
          kNibbleMasks.lane[(b >> (kLanes4 * v)) & 0xF]);
      acc[v] = _mm256_add_pd(_mm256_and_pd(xv, _mm256_load_pd(ones)), acc[v]);
    }
  }
  for (int v = 0; v < NV; ++v) _mm256_store_pd(&ws.S[K][v * kLanes4], acc[v]);
}

using ClassSumsFn = void (*)(Workspace& ws, int K, int N);

// Entry NV - 1: the item sums of NV vectors of four items.
constexpr ClassSumsFn kClassSums[] = {
    &ItemSumsOfClass<1>,  &ItemSumsOfClass<2>,  &ItemSumsOfClass<3>,
    &ItemSumsOfClass<4>,  &ItemSumsOfClass<5>,  &ItemSumsOfClass<6>,
    &ItemSumsOfClass<7>,  &ItemSumsOfClass<8>,  &ItemSumsOfClass<9>,
    &ItemSumsOfClass<10>, &ItemSumsOfClass<11>, &ItemSumsOfClass<12>,
    &ItemSumsOfClass<13>};
static_assert(std::size(kClassSums) == (MAXITM + kLanes4 - 1) / kLanes4,
              "one entry per number of item vectors up to MAXITM");
// A vector's four response bits are taken from the pattern's word.
static_assert(std::size(kClassSums) * kLanes4 <= 64, "every item vector within PatternBits");

// Returns the log likelihood; mix receives the mixture sums.
double ItemSumsVector(Workspace& ws, Model& m, int N, int NITEMS, int NLC, double mix[MAXLC]) {
  ExamineeSums(ws, m, N, NLC, mix);
  const int NV = (NITEMS + kLanes4 - 1) / kLanes4;
  for (int K = 0; K < NLC; ++K) kClassSums[NV - 1](ws, K, N);
  return m.LL;
}

#else  // neither AVX-512 nor AVX2: the vector form is the portable one.

void JointVector(Workspace& ws, const Model& m, int NITEMS, int NLC) {
  JointPortable(ws, m, NITEMS, NLC);
}

bool MarginalsAndPosteriorsVector(Workspace& ws, double RN, int NLC) {
  return MarginalsAndPosteriors(ws, RN, NLC);
}

double ItemSumsVector(Workspace& ws, Model& m, int N, int NITEMS, int NLC, double mix[MAXLC]) {
  ExamineeSums(ws, m, N, NLC, mix);
  ItemSumsPortable(ws, N, NITEMS, NLC);
  return m.LL;
}

#endif  // __AVX512F__, __AVX2__

// ---------------------------------------------------------------------------

// A kernel used for a problem it was not prepared for would give wrong
// doubles without a sign: the process ends instead.
[[noreturn]] void NotPrepared() {
  std::fputs("zuk: internal error: the fast EM kernel was not prepared for "
             "these responses\n", stderr);
  std::abort();
}

void Iterate(Workspace& ws, Model& m, const Problem& p, bool vector) {
  if (!ws.prepared || ws.Y != p.Y || ws.N != p.N || ws.NITEMS != p.NITEMS) NotPrepared();
  // Outside the kernel's domain the reference itself is fast enough (no
  // examinee, item or class) or the only correct form (responses other
  // than 0 and 1).
  if (!ws.binary || p.N < 1 || p.NITEMS < 1 || p.NLC < 1) {
    IterateReference(m, p);
    return;
  }
  assert(p.N <= MAXN && p.NITEMS <= MAXITM && p.NLC <= MAXLC);
  const int N = p.N;
  const int NITEMS = p.NITEMS;
  const int NLC = p.NLC;
  // E-step, joint probabilities per pattern.
  ItemFactors(ws, m, NITEMS, NLC);
  if (vector) {
    JointVector(ws, m, NITEMS, NLC);
  } else {
    JointPortable(ws, m, NITEMS, NLC);
  }

  // Marginals and posteriors per pattern, their logarithms.
  const bool finite = vector ? MarginalsAndPosteriorsVector(ws, m.RN, NLC)
                             : MarginalsAndPosteriors(ws, m.RN, NLC);
  for (int pat = 0; pat < ws.groups.count; ++pat) {
    ws.logm[pat] = LogOfMarginal(ws.pmarg[pat]);
  }

  // Per examinee: PMARG, POST, the log likelihood, the mixture sums and the
  // item sums of the M-step.
  double mix[MAXLC];
  if (vector && finite) {
    m.LL = ItemSumsVector(ws, m, N, NITEMS, NLC, mix);
  } else {
    ExamineeSums(ws, m, N, NLC, mix);
    if (finite) {
      ItemSumsPortable(ws, N, NITEMS, NLC);
    } else {
      LiteralItemSums(ws, m, p);
    }
  }

  // M-step: mixture parameters, then conditional probabilities.
  for (int K = 1; K <= NLC; ++K) m.MIXNEW(K) = m.RN * mix[K - 1];
  for (int K = 1; K <= NLC; ++K) {
    for (int J = 1; J <= NITEMS; ++J) {
      m.THETANEW(K, J) = ws.S[K - 1][J - 1] / m.MIXNEW(K);
    }
  }

  // Function value.
  SumFunctionValue(m, NLC, NITEMS);
}

}  // namespace

FastKernel::FastKernel() : FastKernel(true) {}

FastKernel::FastKernel(bool vector)
    : ws_(std::make_unique<internal::FastWorkspace>()), vector_(vector) {}

FastKernel::~FastKernel() = default;

void FastKernel::Prepare(const Responses& Y, std::int32_t N, std::int32_t NITEMS) {
  assert(N <= MAXN && NITEMS <= MAXITM);
  Workspace& ws = *ws_;
  ws.Y = &Y;
  ws.N = N;
  ws.NITEMS = NITEMS;
  ws.binary = true;
  for (int I = 1; I <= N; ++I) {
    for (int J = 1; J <= NITEMS; ++J) {
      if (Y(I, J) != 0 && Y(I, J) != 1) ws.binary = false;
    }
  }
  GroupPatterns(Y, N, NITEMS, ws.groups);
  std::memset(ws.colmask, 0, sizeof ws.colmask);
  for (int pat = 0; pat < ws.groups.count; ++pat) {
    const PatternBits bits = ws.groups.bits[pat];
    for (int J = 0; J < NITEMS; ++J) {
      ws.colmask[J][pat / kLanes] |=
          static_cast<std::uint8_t>(((bits >> J) & 1) << (pat % kLanes));
    }
  }
  ws.prepared = true;
}

void FastKernel::Iterate(Model& m, const Problem& p) {
  estimation::Iterate(*ws_, m, p, vector_);
}

namespace internal {

const char* FastKernelForm() {
#if defined(__AVX512F__)
  return "AVX-512";
#elif defined(__AVX2__)
  return "AVX2";
#else
  return "portable";
#endif
}

}  // namespace internal
}  // namespace estimation
