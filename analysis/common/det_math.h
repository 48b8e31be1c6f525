// analysis: exp and log of our own, for the estimation's inner loops.
//
// The library's exp and log may pick a different code path on a different
// processor (and cannot be vectorised without giving up their exact
// results), so the EM kernel uses these instead: plain IEEE additions,
// multiplications and one division, in a fixed order, with no branches, so
// a loop over them vectorises and gives the same bits on every machine.
// Both are accurate to about one unit in the last place.
#ifndef ZUK_ANALYSIS_DET_MATH_H_
#define ZUK_ANALYSIS_DET_MATH_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace analysis::detmath {

inline constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;  // ln 2, upper bits
inline constexpr double kLn2Lo = 0x1.ef35793c7673p-45;  // ln 2 - kLn2Hi
inline constexpr double kLog2e = 0x1.71547652b82fep0;

// e^x.  Below -708 the result is 0 (the kernel only needs it for the ratio
// of a class's joint probability to the largest one); above 709 it is
// +infinity; -infinity gives 0.  NaN stays NaN.
inline double Exp(double x) {
  const double xc = x < -708.0 ? -708.0 : (x > 709.0 ? 709.0 : x);
  // n = round(x / ln 2) through the 1.5 * 2^52 shifter; r = x - n ln 2.
  constexpr double kShifter = 0x1.8p52;
  const double t = xc * kLog2e + kShifter;
  const double n = t - kShifter;
  double r = xc - n * kLn2Hi;
  r = r - n * kLn2Lo;
  // exp(r) for |r| <= ln(2)/2 by its Taylor series to r^13 (Horner).
  double p = 1.0 / 6227020800.0;
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  // 2^n from n's bits: n sits in the low bits of t.
  const std::int64_t ni =
      std::bit_cast<std::int64_t>(t) - std::bit_cast<std::int64_t>(kShifter);
  const double scale = std::bit_cast<double>(
      static_cast<std::uint64_t>(ni + 1023) << 52);
  double result = p * scale;
  result = x < -708.0 ? 0.0 : result;
  result = x > 709.0 ? std::numeric_limits<double>::infinity() : result;
  return x != x ? x : result;
}

// ln x for a normal positive x (the kernel takes it of sums in [1, K]).
// Zero, subnormal, negative or non-finite x: use Log below.
inline double LogNormal(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  // x = m * 2^e with m in [sqrt(1/2), sqrt(2)).
  constexpr std::uint64_t kMantissa = (std::uint64_t{1} << 52) - 1;
  constexpr std::uint64_t kOneBits = std::uint64_t{1023} << 52;
  double m = std::bit_cast<double>((bits & kMantissa) | kOneBits);
  double e = static_cast<double>(static_cast<std::int64_t>(bits >> 52) - 1023);
  const bool high = m > 1.4142135623730951;
  m = high ? m * 0.5 : m;
  e = high ? e + 1.0 : e;
  // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.1716.
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  double q = 1.0 / 21.0;
  q = q * s2 + 1.0 / 19.0;
  q = q * s2 + 1.0 / 17.0;
  q = q * s2 + 1.0 / 15.0;
  q = q * s2 + 1.0 / 13.0;
  q = q * s2 + 1.0 / 11.0;
  q = q * s2 + 1.0 / 9.0;
  q = q * s2 + 1.0 / 7.0;
  q = q * s2 + 1.0 / 5.0;
  q = q * s2 + 1.0 / 3.0;
  const double log_m = 2.0 * s + 2.0 * s * s2 * q;
  return e * kLn2Hi + (log_m + e * kLn2Lo);
}

// ln x for any x: -infinity at 0, NaN below 0, +infinity at +infinity.
inline double Log(double x) {
  constexpr double kMinNormal = std::numeric_limits<double>::min();
  if (!(x > 0.0)) {
    return x == 0.0 ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::quiet_NaN();
  }
  if (x == std::numeric_limits<double>::infinity()) return x;
  if (x < kMinNormal) return LogNormal(x * 0x1p64) - 64.0 * kLn2Hi - 64.0 * kLn2Lo;
  return LogNormal(x);
}

// ln x[i] for n values, each the same bits as Log gives: the logs of the
// normal positive values in one loop, which vectorises; the others then
// redone by Log.
inline void Logs(const double* __restrict x, std::size_t n, double* __restrict logs) {
  constexpr double kMinNormal = std::numeric_limits<double>::min();
  constexpr double kMaxFinite = std::numeric_limits<double>::max();
  bool other = false;
  for (std::size_t i = 0; i < n; ++i) {
    const bool normal = x[i] >= kMinNormal && x[i] <= kMaxFinite;
    other |= !normal;
    logs[i] = normal ? x[i] : 1.0;
  }
  for (std::size_t i = 0; i < n; ++i) logs[i] = LogNormal(logs[i]);
  if (other) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!(x[i] >= kMinNormal && x[i] <= kMaxFinite)) logs[i] = Log(x[i]);
    }
  }
}

// ln p[i] and ln(1 - p[i]) for n probabilities, each the same bits as Log
// gives.  The arguments are put aside first and their logs taken in one
// loop over both halves of `logs` ([2 * n]: the n ln p, then the n
// ln(1 - p)), which vectorises (a select in that loop would keep it
// scalar); 0, subnormal and NaN arguments are then redone by Log.
inline void LogsOfProbabilities(const double* __restrict p, std::size_t n,
                                double* __restrict logs) {
  constexpr double kMinNormal = std::numeric_limits<double>::min();
  double* __restrict log_p = logs;
  double* __restrict log_q = logs + n;
  bool tiny = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double one = p[i];
    const double zero = 1.0 - p[i];
    tiny |= !(one >= kMinNormal) || !(zero >= kMinNormal);
    log_p[i] = one >= kMinNormal ? one : 1.0;
    log_q[i] = zero >= kMinNormal ? zero : 1.0;
  }
  for (std::size_t i = 0; i < 2 * n; ++i) logs[i] = LogNormal(logs[i]);
  if (tiny) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!(p[i] >= kMinNormal)) log_p[i] = Log(p[i]);
      if (!(1.0 - p[i] >= kMinNormal)) log_q[i] = Log(1.0 - p[i]);
    }
  }
}

}  // namespace analysis::detmath

#endif  // ZUK_ANALYSIS_DET_MATH_H_
