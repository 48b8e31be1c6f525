// The EM step over packed response patterns: E-step by table lookups,
// M-step by sums scattered into tables of the same shape.
#include "em_kernel.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "analysis/parallel.h"
#include "det_math.h"

namespace analysis {
namespace {

// Patterns handled together in the inner loops; each loop over a tile runs
// over independent patterns, so it vectorises.  Per-pattern sums go into
// kLanes running lanes, added up in a fixed order at the end of a block.
constexpr std::size_t kTile = 64;
constexpr std::size_t kLanes = 8;

std::size_t RoundUp(std::size_t n, std::size_t m) { return (n + m - 1) / m * m; }

int Pow3(int n) {
  int p = 1;
  for (int i = 0; i < n; ++i) p *= 3;
  return p;
}

// Items per group: as many as five while the tables stay small next to the
// data (a table of 3^g entries per group and class is rebuilt and decoded
// every step, so for a few dozen patterns single items are cheaper) and
// while one class's tables stay in cache for very many items.
int ChooseGroupSize(std::size_t patterns, int items) {
  int g = 1;
  for (int c = 2; c <= 5; ++c) {
    const std::size_t entries = static_cast<std::size_t>(Pow3(c));
    const std::size_t groups = static_cast<std::size_t>((items + c - 1) / c);
    if (entries * 4 <= patterns && groups * entries <= 16384) g = c;
  }
  return g;
}

// Sums kLanes lanes in a fixed order.
double SumLanes(const double* lanes) {
  double a = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  double b = (lanes[4] + lanes[5]) + (lanes[6] + lanes[7]);
  return a + b;
}

}  // namespace

EmKernel::EmKernel(const Dataset& data)
    : items_(static_cast<int>(data.num_items())),
      patterns_(data.num_patterns()),
      total_weight_(data.total_weight()) {
  group_size_ = ChooseGroupSize(patterns_, items_);
  groups_ = (items_ + group_size_ - 1) / group_size_;
  stride_ = Pow3(group_size_);
  lane_copies_ = stride_ <= 27;
  padded_ = RoundUp(patterns_, kLanes);
  blocks_ = (padded_ + kBlockPatterns - 1) / kBlockPatterns;

  digits_.resize(static_cast<std::size_t>(stride_) * group_size_);
  for (int code = 0; code < stride_; ++code) {
    int rest = code;
    for (int i = 0; i < group_size_; ++i) {
      digits_[static_cast<std::size_t>(code) * group_size_ + i] =
          static_cast<std::uint8_t>(rest % 3);
      rest /= 3;
    }
  }

  weights_.assign(padded_, 0.0);
  std::copy(data.weights.begin(), data.weights.end(), weights_.begin());

  // Padding patterns answer nothing: their factor is 1 in every class and
  // their weight 0, so they add nothing to any sum.
  codes_.assign(padded_ * groups_, 0);
  const std::size_t J = data.num_items();
  for (std::size_t b = 0; b < blocks_; ++b) {
    const std::size_t start = b * kBlockPatterns;
    const std::size_t len = std::min(kBlockPatterns, padded_ - start);
    std::uint8_t* block = codes_.data() + start * groups_;
    for (int g = 0; g < groups_; ++g) {
      const int first = g * group_size_;
      const int last = std::min(items_, first + group_size_);
      for (std::size_t i = 0; i < len; ++i) {
        const std::size_t p = start + i;
        int code = 0;
        int place = 1;
        for (int j = first; j < last; ++j, place *= 3) {
          const int cell = p < patterns_ ? data.cells[p * J + j] : kMissing;
          code += cell * place;
        }
        block[static_cast<std::size_t>(g) * len + i] =
            static_cast<std::uint8_t>(code);
      }
    }
  }
}

EmKernel::Workspace::Workspace(const EmKernel& kernel, int classes)
    : classes_(classes),
      log_factors_(static_cast<std::size_t>(classes) * kernel.groups_ *
                   kernel.stride_),
      log_shares_(classes),
      total_(kernel.accumulator_size(classes)),
      numerators_(static_cast<std::size_t>(classes) * kernel.items_),
      denominators_(static_cast<std::size_t>(classes) * kernel.items_),
      logs_(2 * static_cast<std::size_t>(classes) * kernel.items_) {}

void EmKernel::BuildLogFactors(const Parameters& in, Workspace* ws) const {
  const int K = in.classes;
  const std::size_t n = in.probs.size();
  // ln rho and ln(1 - rho) for every class and item, in one loop that
  // vectorises; 0 and subnormal values are redone one by one.
  double* __restrict log_one = ws->logs_.data();
  double* __restrict log_zero = ws->logs_.data() + n;
  const double* __restrict rho = in.probs.data();
  constexpr double kMinNormal = std::numeric_limits<double>::min();
  bool tiny = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double one = rho[i];
    const double zero = 1.0 - rho[i];
    tiny |= one < kMinNormal || zero < kMinNormal;
    log_one[i] = detmath::LogNormal(one < kMinNormal ? 1.0 : one);
    log_zero[i] = detmath::LogNormal(zero < kMinNormal ? 1.0 : zero);
  }
  if (tiny) {
    for (std::size_t i = 0; i < n; ++i) {
      if (rho[i] < kMinNormal) log_one[i] = detmath::Log(rho[i]);
      if (1.0 - rho[i] < kMinNormal) log_zero[i] = detmath::Log(1.0 - rho[i]);
    }
  }
  for (int k = 0; k < K; ++k) {
    ws->log_shares_[k] = detmath::Log(in.shares[k]);
    for (int g = 0; g < groups_; ++g) {
      double* table = ws->log_factors_.data() +
                      (static_cast<std::size_t>(k) * groups_ + g) * stride_;
      // Item i of the group multiplies the codes so far by its three
      // digits: table[d * 3^i + c] = table[c] + factor(d).  The digit 0
      // part is written last, in place.
      table[0] = 0.0;
      const int first = g * group_size_;
      const int last = std::min(items_, first + group_size_);
      int size = 1;
      for (int j = first; j < last; ++j, size *= 3) {
        const std::size_t kj = static_cast<std::size_t>(k) * items_ + j;
        const double one = log_one[kj];
        const double zero = log_zero[kj];
        for (int c = 0; c < size; ++c) {
          table[size + c] = table[c] + one;
          table[2 * size + c] = table[c];
          table[c] = table[c] + zero;
        }
      }
      // Codes that use digits of items past the last one (a short last
      // group) never occur; keep them defined.
      for (int c = size; c < stride_; ++c) table[c] = 0.0;
    }
  }
}

void EmKernel::AccumulateBlock(std::size_t b, const Workspace& ws,
                               Scratch* scratch, double* acc) const {
  const int K = ws.classes_;
  const std::size_t G = static_cast<std::size_t>(groups_);
  const std::size_t stride = static_cast<std::size_t>(stride_);
  const std::size_t table_size = static_cast<std::size_t>(K) * G * stride;
  const std::size_t start = b * kBlockPatterns;
  const std::size_t len = std::min(kBlockPatterns, padded_ - start);
  const std::uint8_t* codes = codes_.data() + start * G;
  const double* weights = weights_.data() + start;
  const double* log_factors = ws.log_factors_.data();

  std::fill(acc, acc + accumulator_size(K), 0.0);
  scratch->joint.resize(static_cast<std::size_t>(K) * kTile);
  scratch->lanes.assign(static_cast<std::size_t>(K) * kLanes, 0.0);
  const std::size_t copies = lane_copies_ ? kLanes : 1;
  double* tables = acc;
  if (lane_copies_) {
    scratch->copies.assign(kLanes * table_size, 0.0);
    tables = scratch->copies.data();
  }
  double ll_lanes[kLanes] = {};
  alignas(64) double top[kTile];
  alignas(64) double sum[kTile];
  alignas(64) double scale[kTile];

  for (std::size_t t = 0; t < len; t += kTile) {
    const std::size_t n = std::min(kTile, len - t);  // a multiple of kLanes
    const double* __restrict w = weights + t;

    // ln(share_k) + sum over groups of the group's log-factor.
    for (int k = 0; k < K; ++k) {
      double* __restrict s = scratch->joint.data() + static_cast<std::size_t>(k) * kTile;
      const double base = ws.log_shares_[k];
      const double* __restrict tables_k = log_factors + k * G * stride;
      const std::uint8_t* __restrict c = codes + t;
      for (std::size_t i = 0; i < n; ++i) {
        double v = base;
        for (std::size_t g = 0; g < G; ++g) v += tables_k[g * stride + c[g * len + i]];
        s[i] = v;
      }
    }
    const double* __restrict first = scratch->joint.data();
    for (std::size_t i = 0; i < n; ++i) top[i] = first[i];
    for (int k = 1; k < K; ++k) {
      const double* __restrict s = scratch->joint.data() + static_cast<std::size_t>(k) * kTile;
      for (std::size_t i = 0; i < n; ++i) top[i] = s[i] > top[i] ? s[i] : top[i];
    }
    // Ratios to the largest joint term, their sum, and ln L_p.
    for (std::size_t i = 0; i < n; ++i) sum[i] = 0.0;
    for (int k = 0; k < K; ++k) {
      double* __restrict s = scratch->joint.data() + static_cast<std::size_t>(k) * kTile;
      for (std::size_t i = 0; i < n; ++i) {
        s[i] = detmath::Exp(s[i] - top[i]);
        sum[i] += s[i];
      }
    }
    for (std::size_t i = 0; i < n; i += kLanes) {
      for (std::size_t l = 0; l < kLanes; ++l) {
        const double log_marginal = top[i + l] + detmath::LogNormal(sum[i + l]);
        // A pattern of weight 0 adds nothing, even if it is impossible.
        const double term = w[i + l] * log_marginal;
        ll_lanes[l] += w[i + l] > 0.0 ? term : 0.0;
        scale[i + l] = w[i + l] / sum[i + l];
      }
    }
    // Weighted posteriors into the share sums and the M-step tables.
    for (int k = 0; k < K; ++k) {
      double* __restrict s = scratch->joint.data() + static_cast<std::size_t>(k) * kTile;
      double* __restrict lanes = scratch->lanes.data() + static_cast<std::size_t>(k) * kLanes;
      for (std::size_t i = 0; i < n; i += kLanes) {
        for (std::size_t l = 0; l < kLanes; ++l) {
          s[i + l] *= scale[i + l];
          lanes[l] += s[i + l];
        }
      }
      for (std::size_t g = 0; g < G; ++g) {
        const std::size_t offset = (k * G + g) * stride;
        const std::uint8_t* __restrict c = codes + g * len + t;
        if (copies == 1) {
          double* __restrict table = tables + offset;
          for (std::size_t i = 0; i < n; ++i) table[c[i]] += s[i];
        } else {
          for (std::size_t i = 0; i < n; i += kLanes) {
            for (std::size_t l = 0; l < kLanes; ++l) {
              tables[l * table_size + offset + c[i + l]] += s[i + l];
            }
          }
        }
      }
    }
  }

  if (copies > 1) {
    for (std::size_t e = 0; e < table_size; ++e) {
      double lanes[kLanes];
      for (std::size_t l = 0; l < kLanes; ++l) lanes[l] = tables[l * table_size + e];
      acc[e] = SumLanes(lanes);
    }
  }
  double* shares = acc + table_size;
  for (int k = 0; k < K; ++k) {
    shares[k] = SumLanes(scratch->lanes.data() + static_cast<std::size_t>(k) * kLanes);
  }
  shares[K] = SumLanes(ll_lanes);
}

void EmKernel::Decode(const Parameters& in, Parameters* out,
                      Workspace* ws) const {
  const int K = in.classes;
  const int J = items_;
  const double* tables = ws->total_.data();
  std::fill(ws->numerators_.begin(), ws->numerators_.end(), 0.0);
  std::fill(ws->denominators_.begin(), ws->denominators_.end(), 0.0);
  for (int k = 0; k < K; ++k) {
    for (int g = 0; g < groups_; ++g) {
      const double* table =
          tables + (static_cast<std::size_t>(k) * groups_ + g) * stride_;
      const int first = g * group_size_;
      const int count = std::min(items_, first + group_size_) - first;
      double* num = ws->numerators_.data() + static_cast<std::size_t>(k) * J + first;
      double* den = ws->denominators_.data() + static_cast<std::size_t>(k) * J + first;
      for (int code = 0; code < stride_; ++code) {
        const double v = table[code];
        const std::uint8_t* d =
            digits_.data() + static_cast<std::size_t>(code) * group_size_;
        for (int i = 0; i < count; ++i) {
          num[i] += d[i] == kOne ? v : 0.0;
          den[i] += d[i] != kMissing ? v : 0.0;
        }
      }
    }
  }
  const double* share_sums =
      tables + static_cast<std::size_t>(K) * groups_ * stride_;
  double total = 0.0;
  for (int k = 0; k < K; ++k) total += share_sums[k];
  out->classes = K;
  out->items = J;
  out->shares.resize(K);
  out->probs.resize(static_cast<std::size_t>(K) * J);
  for (int k = 0; k < K; ++k) {
    out->shares[k] = share_sums[k] / total;
    for (int j = 0; j < J; ++j) {
      const std::size_t kj = static_cast<std::size_t>(k) * J + j;
      // A class with no posterior weight among the cases that answered
      // item j learns nothing about it: the value stays.
      const double den = ws->denominators_[kj];
      out->probs[kj] = den > 0.0 ? ws->numerators_[kj] / den : in.probs[kj];
    }
  }
}

double EmKernel::Step(const Parameters& in, Parameters* out, Workspace* ws,
                      int threads) const {
  const int K = in.classes;
  const std::size_t size = accumulator_size(K);
  BuildLogFactors(in, ws);
  if (threads <= 1 || blocks_ <= 1) {
    ws->block_.resize(size);
    for (std::size_t b = 0; b < blocks_; ++b) {
      double* target = b == 0 ? ws->total_.data() : ws->block_.data();
      AccumulateBlock(b, *ws, &ws->scratch_, target);
      if (b > 0) {
        for (std::size_t i = 0; i < size; ++i) ws->total_[i] += ws->block_[i];
      }
    }
  } else {
    ws->partials_.resize(blocks_ * size);
    ParallelFor(blocks_, threads, [&](std::size_t b) {
      Scratch scratch;
      AccumulateBlock(b, *ws, &scratch, ws->partials_.data() + b * size);
    });
    std::copy(ws->partials_.begin(), ws->partials_.begin() + size,
              ws->total_.begin());
    for (std::size_t b = 1; b < blocks_; ++b) {
      const double* block = ws->partials_.data() + b * size;
      for (std::size_t i = 0; i < size; ++i) ws->total_[i] += block[i];
    }
  }
  const double loglik = ws->total_[size - 1];
  Decode(in, out, ws);
  return loglik;
}

}  // namespace analysis
