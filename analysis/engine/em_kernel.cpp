// The EM step over packed response patterns: E-step by table lookups,
// M-step by sums scattered into tables of the same shape.
#include "analysis/engine/em_kernel.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "analysis/common/parallel.h"
#include "analysis/common/det_math.h"
#include "analysis/common/lanes.h"
#include "analysis/model/prior_statistics.h"

namespace analysis {
namespace {

// Patterns handled together: their per-pattern logs run in one loop over
// the tile, which vectorises; per-pattern sums go into kLanes running
// lanes, added up in a fixed order at the end of a block.
constexpr std::size_t kTile = 64;
constexpr std::size_t kLanes = 8;
// Copies of small M-step tables (see lane_copies_); a power of 2.
constexpr std::size_t kCopies = 4;

std::size_t RoundUp(std::size_t n, std::size_t m) { return (n + m - 1) / m * m; }

int Power(int base, int n) {
  int p = 1;
  for (int i = 0; i < n; ++i) p *= base;
  return p;
}

// Items per group: as many as the base allows (5 in base 3, 8 in base 2)
// while the tables stay small next to the data (they are rebuilt and
// decoded every step, so for a few dozen patterns single items are cheaper)
// and while the tables stay in cache for very many items.
int ChooseGroupSize(std::size_t patterns, int items, int base) {
  // The most items whose codes fit a byte: 8 in base 2, 5 in base 3.
  int most = 1;
  while (Power(base, most + 1) <= 256) ++most;
  int g = 1;
  for (int c = 2; c <= most; ++c) {
    const std::size_t entries = static_cast<std::size_t>(Power(base, c));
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

EmKernel::EmKernel(const Dataset& data, std::shared_ptr<const PatternDesign> design)
    : layout_(LayoutOf(data)),
      design_(std::move(design)),
      items_(static_cast<int>(data.num_items())),
      patterns_(data.num_patterns()),
      missing_(data.has_missing()),
      total_weight_(data.total_weight()) {
  if (design_) layout_.prior = CovariatePrior(design_);
  categories_ = CategoriesOf(data);
  width_ = Parameters(1, categories_).width;
  // Each block's groups; groups never span two blocks.  Items of one radix
  // come as many to a group as ChooseGroupSize allows; items of several
  // radices join a group while its table stays small next to the data.
  struct Rule {
    std::size_t patterns;
    int Size(int base, int count) const {
      return ChooseGroupSize(patterns, count, base);
    }
    bool Fits(int rows) const {
      return static_cast<std::size_t>(rows) * 4 <= patterns;
    }
  };
  const Rule rule{patterns_};
  ForEachBlock(layout_, [&](const auto& block) {
    const std::vector<ItemGroup> groups = block.Groups(missing_, rule);
    block_groups_.emplace_back(static_cast<int>(groups_info_.size()),
                               static_cast<int>(groups.size()));
    groups_info_.insert(groups_info_.end(), groups.begin(), groups.end());
  });
  groups_ = static_cast<int>(groups_info_.size());
  rows_ = 0;
  int most_rows = 0;
  for (ItemGroup& g : groups_info_) {
    g.table = rows_;
    table_row_.push_back(rows_);
    rows_ += g.rows;
    most_rows = std::max(most_rows, g.rows);
  }
  lane_copies_ = most_rows <= 27;
  padded_ = RoundUp(patterns_, kLanes);
  blocks_ = (padded_ + kBlockPatterns - 1) / kBlockPatterns;

  weights_.assign(padded_, 0.0);
  std::copy(data.weights.begin(), data.weights.end(), weights_.begin());

  // Each pattern's codes, block by block, in the blocks' digits.  Padding
  // patterns have weight 0 and so add nothing; with missing answers they
  // answer nothing (every digit the missing one, the item's last), else
  // every answer is digit 0.
  codes_.assign(padded_ * groups_, 0);
  const std::size_t J = data.num_items();
  std::size_t b = 0;
  ForEachBlock(layout_, [&](const auto& block) {
    const auto [first_group, groups] = block_groups_[b++];
    for (int g = first_group; g < first_group + groups; ++g) {
      const ItemGroup& group = groups_info_[g];
      for (std::size_t p = 0; p < patterns_; ++p) {
        int code = 0;
        int place = 1;
        for (int j = group.first; j < group.first + group.count; ++j) {
          const int i = j - block.first();
          code += block.DigitOf(i, data.cells[p * J + j]) * place;
          place *= block.Radix(i, missing_);
        }
        codes_[p * groups_ + g] = static_cast<std::uint8_t>(code);
      }
      if (missing_) {
        int code = 0;
        int place = 1;
        for (int j = group.first; j < group.first + group.count; ++j) {
          const int radix = block.Radix(j - block.first(), missing_);
          code += (radix - 1) * place;
          place *= radix;
        }
        for (std::size_t p = patterns_; p < padded_; ++p) {
          codes_[p * groups_ + g] = static_cast<std::uint8_t>(code);
        }
      }
    }
  });
}

EmKernel::Workspace::Workspace(const EmKernel& kernel, int classes)
    : classes_(classes),
      padded_(Padded(classes)),
      log_factors_(kernel.table_size(classes)),
      log_shares_(Padded(classes)),
      total_(kernel.accumulator_size(classes)),
      numerators_(static_cast<std::size_t>(classes) * kernel.width_),
      denominators_(static_cast<std::size_t>(classes) * kernel.width_),
      logs_(2 * static_cast<std::size_t>(classes) * kernel.width_),
      item_one_(Padded(classes), 0.0),
      item_zero_(Padded(classes), 0.0) {
  patterns_ = kernel.patterns_;
  padded_patterns_ = kernel.padded_;
  const bool same = WithPrior(kernel.layout_, [](const auto& prior) {
    return std::decay_t<decltype(prior)>::kSameForEveryRow;
  });
  if (!same) UsePerRowPrior();
}

void EmKernel::Workspace::UsePerRowPrior() {
  per_row_prior_ = true;
  pattern_posteriors_.assign(padded_patterns_ * static_cast<std::size_t>(padded_), 0.0);
}

// (Flattened: the blocks' and the prior's members, and the logarithms they
// call, are compiled into this loop over the groups, once per pass.)
[[gnu::flatten]] void EmKernel::BuildLogFactors(const Parameters& in,
                                                Workspace* ws) const {
  const std::size_t KP = static_cast<std::size_t>(ws->padded_);
  // The prior's log row; padding classes have share 0 (log -infinity).
  WithPrior(layout_, [&](const auto& prior) {
    prior.LogShares(in, KP, ws->log_shares_.data());
  });
  // Each block's tables, group by group.  Padding classes keep factors 1
  // (log 0).
  std::size_t b = 0;
  ForEachBlock(layout_, [&](const auto& block) {
    block.LogFactors(in, ws->logs_.data());
    const auto [first_group, groups] = block_groups_[b++];
    for (int g = first_group; g < first_group + groups; ++g) {
      const ItemGroup& group = groups_info_[g];
      double* table = ws->log_factors_.data() + static_cast<std::size_t>(group.table) * KP;
      block.GroupTable(in, ws->logs_.data(), group, missing_, KP,
                       ws->item_one_.data(), ws->item_zero_.data(), table);
    }
  });
}

template <int kChunk, bool kPerRow, bool kOneChunk>
void EmKernel::AccumulateBlock(std::size_t b, const Parameters& in,
                               const Workspace& ws, Scratch* scratch,
                               double* acc, double* pattern_posteriors) const {
  // With one chunk the row length is a constant of the loops below, which
  // then keep a pattern's row in registers.
  const std::size_t KP = kOneChunk ? kChunk : static_cast<std::size_t>(ws.padded_);
  const std::size_t chunks = kOneChunk ? 1 : KP / kChunk;
  const std::size_t G = static_cast<std::size_t>(groups_);
  const std::size_t row = KP;  // a table row: every class of one code
  const std::size_t tables = table_size(ws.classes_);
  const std::size_t start = b * kBlockPatterns;
  const std::size_t len = std::min(kBlockPatterns, padded_ - start);
  const std::uint8_t* codes = codes_.data() + start * G;
  const double* weights = weights_.data() + start;
  const double* __restrict log_factors = ws.log_factors_.data();
  const double* __restrict log_shares = ws.log_shares_.data();

  std::fill(acc, acc + accumulator_size(ws.classes_), 0.0);
  scratch->joint.resize(kTile * KP);
  if constexpr (kPerRow) scratch->rows.resize(kTile * KP);
  const std::size_t copies = lane_copies_ ? kCopies : 1;
  const std::size_t copy_mask = copies - 1;  // pattern i's copy: i % copies
  const int* __restrict table_row = table_row_.data();
  double* m_tables = acc;
  if (lane_copies_) {
    scratch->copies.assign(kCopies * tables, 0.0);
    m_tables = scratch->copies.data();
  }
  double* __restrict share_sums = acc + tables;  // [KP]
  double ll_lanes[kLanes] = {};
  Lanes<kChunk> share_regs{};  // the share sums with one chunk
  alignas(64) double top[kTile];
  alignas(64) double sum[kTile];
  alignas(64) double scale[kTile];

  for (std::size_t t = 0; t < len; t += kTile) {
    const std::size_t n = std::min(kTile, len - t);  // a multiple of kLanes
    if constexpr (kPerRow) {
      // The prior's rows of the tile's patterns; padding patterns (weight
      // 0) start from 0.
      const std::size_t first = start + t;
      const std::size_t real = first < patterns_ ? std::min(n, patterns_ - first) : 0;
      WithPrior(layout_, [&](const auto& prior) {
        prior.LogRows(in, first, real, KP, scratch->rows.data());
      });
      std::fill(scratch->rows.data() + real * KP, scratch->rows.data() + n * KP, 0.0);
    }
    // Per pattern: the joint log terms of every class, as the prior's row
    // plus one table row per group; then their ratios to the largest one.
    for (std::size_t i = 0; kOneChunk && i < n; ++i) {
      const std::uint8_t* c = codes + (t + i) * G;
      const double* prior_row = log_shares;
      if constexpr (kPerRow) prior_row = scratch->rows.data() + i * kChunk;
      Lanes<kChunk> v, r;
      LoadLanes<kChunk>(prior_row, v);
      for (std::size_t g = 0; g < G; ++g) {
        LoadLanes<kChunk>(
            log_factors + (static_cast<std::size_t>(table_row[g]) + c[g]) * kChunk, r);
        v += r;
      }
      double m = v[0];
      for (int k = 1; k < kChunk; ++k) m = v[k] > m ? v[k] : m;
      StoreLanes<kChunk>(v - m, scratch->joint.data() + i * kChunk);
      top[i] = m;
    }
    for (std::size_t i = 0; !kOneChunk && i < n; ++i) {
      const std::uint8_t* c = codes + (t + i) * G;
      double* __restrict s = scratch->joint.data() + i * KP;
      const double* __restrict prior_row = log_shares;
      if constexpr (kPerRow) prior_row = scratch->rows.data() + i * KP;
      for (std::size_t h = 0; h < chunks; ++h) {
        double v[kChunk];
        for (std::size_t l = 0; l < kChunk; ++l) v[l] = prior_row[h * kChunk + l];
        for (std::size_t g = 0; g < G; ++g) {
          const double* __restrict r =
              log_factors + (static_cast<std::size_t>(table_row[g]) + c[g]) * row + h * kChunk;
          for (std::size_t l = 0; l < kChunk; ++l) v[l] += r[l];
        }
        for (std::size_t l = 0; l < kChunk; ++l) s[h * kChunk + l] = v[l];
      }
      double m = s[0];
      for (std::size_t k = 1; k < KP; ++k) m = s[k] > m ? s[k] : m;
      for (std::size_t h = 0; h < chunks; ++h) {
        for (std::size_t l = 0; l < kChunk; ++l) s[h * kChunk + l] -= m;
      }
      top[i] = m;
    }
    // The ratios to the largest term, over the whole tile in one loop.
    {
      double* __restrict x = scratch->joint.data();
      const std::size_t count = n * KP;
      for (std::size_t e = 0; e < count; ++e) x[e] = detmath::Exp(x[e]);
    }
    for (std::size_t i = 0; i < n; ++i) {
      const double* __restrict s = scratch->joint.data() + i * KP;
      double total = 0.0;
      for (std::size_t h = 0; h < chunks; ++h) {
        const double* e = s + h * kChunk;
        if constexpr (kChunk == 8) {
          total += SumLanes(e);
        } else {
          total += (e[0] + e[1]) + (e[2] + e[3]);
        }
      }
      sum[i] = total;
    }
    // ln L_p and the weight of each posterior, over the tile at once.
    const double* __restrict w = weights + t;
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
    if constexpr (kOneChunk) {
      // The same sums as below, the pattern's weighted posteriors and the
      // share sums held in registers.
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* c = codes + (t + i) * G;
        double* m_copy = m_tables + ((t + i) & copy_mask) * tables;
        // (A pattern of weight 0 adds nothing, even a NaN from an
        // impossible pattern.)
        Lanes<kChunk> q{};
        if (weights[t + i] > 0.0) {
          LoadLanes<kChunk>(scratch->joint.data() + i * kChunk, q);
          q *= scale[i];
        }
        share_regs += q;
        if constexpr (kPerRow) {
          StoreLanes<kChunk>(q, pattern_posteriors + (start + t + i) * kChunk);
        }
        for (std::size_t g = 0; g < G; ++g) {
          double* r = m_copy + (static_cast<std::size_t>(table_row[g]) + c[g]) * kChunk;
          Lanes<kChunk> sum;
          LoadLanes<kChunk>(r, sum);
          StoreLanes<kChunk>(sum + q, r);
        }
      }
      continue;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* c = codes + (t + i) * G;
      double* __restrict s = scratch->joint.data() + i * KP;
      double* __restrict m_copy = m_tables + ((t + i) & copy_mask) * tables;
      // (A pattern of weight 0 adds nothing, even a NaN from an
      // impossible pattern.)
      const bool counts = weights[t + i] > 0.0;
      const double f = scale[i];
      for (std::size_t h = 0; h < chunks; ++h) {
        double* __restrict q = s + h * kChunk;
        double* __restrict sums = share_sums + h * kChunk;
        for (std::size_t l = 0; l < kChunk; ++l) {
          q[l] = counts ? q[l] * f : 0.0;
          sums[l] += q[l];
        }
      }
      if constexpr (kPerRow) {
        std::copy(s, s + KP, pattern_posteriors + (start + t + i) * KP);
      }
      for (std::size_t g = 0; g < G; ++g) {
        double* __restrict r =
            m_copy + (static_cast<std::size_t>(table_row[g]) + c[g]) * row;
        for (std::size_t h = 0; h < chunks; ++h) {
          for (std::size_t l = 0; l < kChunk; ++l) r[h * kChunk + l] += s[h * kChunk + l];
        }
      }
    }
  }

  if constexpr (kOneChunk) StoreLanes<kChunk>(share_regs, share_sums);
  if (copies > 1) {
    for (std::size_t e = 0; e < tables; ++e) {
      const double* x = m_tables + e;
      acc[e] = (x[0] + x[tables]) + (x[2 * tables] + x[3 * tables]);
    }
  }
  acc[tables + KP] = SumLanes(ll_lanes);
}

[[gnu::flatten]] void EmKernel::Decode(const Parameters& in, Parameters* out,
                                       Workspace* ws) const {
  const int K = in.classes;
  const std::size_t KP = static_cast<std::size_t>(ws->padded_);
  const double* tables = ws->total_.data();
  out->classes = K;
  out->items = items_;
  // The shape of `in` (unchanged from step to step of a run: copied only
  // when it differs).
  if (out->ncat != in.ncat) out->ncat = in.ncat;
  if (out->offsets != in.offsets) out->offsets = in.offsets;
  out->width = in.width;
  out->probs.resize(in.probs.size());
  std::size_t b = 0;
  ForEachBlock(layout_, [&](const auto& block) {
    const auto [first_group, groups] = block_groups_[b++];
    block.MStep(tables, groups_info_.data() + first_group, groups, missing_, KP,
                in, out, ws->numerators_.data(), ws->denominators_.data());
  });
  PriorStatistics stats;
  stats.class_sums = tables + table_size(K);
  if (ws->per_row_prior_) {
    stats.pattern_posteriors = ws->pattern_posteriors_.data();
    stats.patterns = patterns_;
    stats.stride = KP;
  }
  if (out->design != in.design) out->design = in.design;
  WithPrior(layout_, [&](const auto& prior) { prior.MStep(stats, in, out); });
}

void EmKernel::Accumulate(std::size_t b, const Parameters& in, Workspace* ws,
                          Scratch* scratch, double* acc) const {
  double* post = ws->pattern_posteriors_.data();
  // Up to 4 classes: one chunk of 4; up to 8: one of 8; more: several of 8.
  const bool four = Chunk(ws->classes_) == 4;
  const bool one = ws->padded_ == Chunk(ws->classes_);
  if (!ws->per_row_prior_) {
    if (four) {
      AccumulateBlock<4, false, true>(b, in, *ws, scratch, acc, post);
    } else if (one) {
      AccumulateBlock<8, false, true>(b, in, *ws, scratch, acc, post);
    } else {
      AccumulateBlock<8, false, false>(b, in, *ws, scratch, acc, post);
    }
  } else if (four) {
    AccumulateBlock<4, true, true>(b, in, *ws, scratch, acc, post);
  } else if (one) {
    AccumulateBlock<8, true, true>(b, in, *ws, scratch, acc, post);
  } else {
    AccumulateBlock<8, true, false>(b, in, *ws, scratch, acc, post);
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
      Accumulate(b, in, ws, &ws->scratch_, target);
      if (b > 0) {
        for (std::size_t i = 0; i < size; ++i) ws->total_[i] += ws->block_[i];
      }
    }
  } else {
    // The run's threads are kept between steps; each block has its own
    // buffers and slot, so the step's bits do not depend on which thread
    // took which block.
    if (!ws->pool_ || ws->pool_->threads() != threads) {
      ws->pool_ = std::make_unique<WorkerPool>(threads);
    }
    ws->partials_.resize(blocks_ * size);
    ws->block_scratch_.resize(blocks_);
    ws->pool_->Run(blocks_, [&](std::size_t b) {
      Accumulate(b, in, ws, &ws->block_scratch_[b], ws->partials_.data() + b * size);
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
