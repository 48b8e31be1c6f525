// The nonparametric bootstrap of steps 1-3: rows drawn with replacement,
// step 1 refitted from the model, classes matched, steps 2-3 redone.
#include "analysis/structural/three_step_bootstrap.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

#include <pcg_random.hpp>

#include "analysis/common/parallel.h"
#include "analysis/common/uniform.h"
#include "analysis/engine/em_kernel.h"
#include "analysis/structural/distal.h"

namespace analysis {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Mixed into the seed: the streams of this bootstrap are neither the
// random starts' nor the parametric bootstrap's.
constexpr std::uint64_t kThreeStepSalt = 0x3373746570626f6full;  // "3stepboo"

// A draw in [0, n) from one 64-bit output (the high half of its product
// with n): the same on every machine, biased by at most n / 2^64.
std::uint64_t Below(pcg64& rng, std::uint64_t n) {
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(rng()) * n) >> 64);
}

// The quantile of sorted values at q, by linear interpolation between the
// order statistics (R's type 7).
double Quantile(const std::vector<double>& sorted, double q) {
  const double h = (static_cast<double>(sorted.size()) - 1.0) * q;
  const std::size_t lo = static_cast<std::size_t>(std::floor(h));
  if (lo + 1 >= sorted.size()) return sorted.back();
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

enum class Outcome : unsigned char { kNotRun, kFailed, kSeparated, kUsed };

// What one replicate of one model gives.
struct Replicate {
  Outcome regression = Outcome::kNotRun;
  bool step1 = false;     // step 1 refitted
  bool relabelled = false;
  std::string failure;    // why it failed, when it did
  std::vector<double> coefficients;
  // Per distal outcome: its figures (numeric: K means then K sds;
  // categorical: K * R proportions), empty when they failed.
  std::vector<std::vector<double>> distal;
};

// The rows drawn: per row of the data, how often (N draws, a row of
// frequency weight w drawn with probability w / N).
std::vector<double> DrawRows(const std::vector<std::uint64_t>& cumulative, pcg64& rng) {
  const std::size_t R = cumulative.size();
  const std::uint64_t N = R == 0 ? 0 : cumulative.back();
  std::vector<double> counts(R, 0.0);
  for (std::uint64_t d = 0; d < N; ++d) {
    const std::uint64_t u = Below(rng, N);
    const std::size_t r = static_cast<std::size_t>(
        std::upper_bound(cumulative.begin(), cumulative.end(), u) - cumulative.begin());
    counts[r] += 1.0;
  }
  return counts;
}

// Per row of the data, its frequency weight as a whole number, summed:
// cumulative[r] = w_0 + .. + w_r.  None when a weight is not a whole
// number (such weights have no bootstrap).
std::optional<std::vector<std::uint64_t>> CumulativeWeights(const Dataset& data) {
  std::vector<std::uint64_t> cumulative(data.num_rows());
  std::uint64_t total = 0;
  for (std::size_t r = 0; r < data.num_rows(); ++r) {
    double w = 1.0;
    if (!data.row_weights.empty()) {
      w = data.row_weights[r];
      if (!(w >= 0.0) || w != std::floor(w) || w > 1e9) return std::nullopt;
    }
    total += static_cast<std::uint64_t>(w);
    cumulative[r] = total;
  }
  return cumulative;
}

// One replicate of the model `m`: steps 1-3 and the distal outcomes on the
// rows drawn `counts` times.
Replicate RunReplicate(const Dataset& data, const Parameters& m, const CovariateDesign& design,
                       const std::vector<double>& counts, const ThreeStepBootstrapSettings& s,
                       const EmOptions& em) {
  Replicate out;
  out.distal.resize(data.distal.size());
  const int K = m.classes;

  // The replicate's patterns: those drawn, weighed by their draws.
  std::vector<double> drawn(data.num_patterns(), 0.0);
  for (std::size_t r = 0; r < data.num_rows(); ++r) drawn[data.row_pattern[r]] += counts[r];
  Dataset rep;
  rep.items = data.items;
  rep.categories = data.categories;
  rep.missing_cells = data.missing_cells;
  std::vector<std::uint32_t> compact(data.num_patterns(), 0);
  for (std::size_t p = 0; p < data.num_patterns(); ++p) {
    if (drawn[p] == 0.0) continue;
    compact[p] = static_cast<std::uint32_t>(rep.weights.size());
    rep.weights.push_back(drawn[p]);
    const std::span<const std::uint8_t> cells = data.pattern(p);
    rep.cells.insert(rep.cells.end(), cells.begin(), cells.end());
  }

  // Step 1 from the model's estimates, then the classes matched to its own.
  const EmKernel kernel(rep);
  const EmOutcome fit = RunEmOnKernel(kernel, m, em);
  if (fit.failed || !std::isfinite(fit.loglik)) {
    out.regression = Outcome::kFailed;
    out.failure = "step 1: " + (fit.failure.empty() ? std::string("EM broke down") : fit.failure);
    return out;
  }
  out.step1 = true;
  const std::vector<int> order = MatchClasses(m, fit.estimates);
  for (int k = 0; k < K; ++k) out.relabelled = out.relabelled || order[k] != k;
  const PatternPosteriors post = ComputePosteriors(rep, fit.estimates, 1);
  auto posteriors_of = [&](std::size_t row, std::vector<double>* p) {
    const double* q = &post.posteriors[std::size_t(compact[data.row_pattern[row]]) * K];
    for (int k = 0; k < K; ++k) p->push_back(q[order[k]]);
  };

  // Steps 2 and 3 on the rows drawn with every covariate.
  Posteriors po;
  po.classes = K;
  LogitProblem pr;
  pr.predictors = design.problem.predictors;
  pr.names = design.problem.names;
  const std::size_t P = static_cast<std::size_t>(pr.predictors);
  for (std::size_t i = 0; i < design.rows.size(); ++i) {
    const std::size_t r = design.rows[i];
    if (counts[r] == 0.0) continue;
    posteriors_of(r, &po.p);
    po.weights.push_back(counts[r]);
    pr.design.insert(pr.design.end(), design.problem.design.begin() + std::ptrdiff_t(i * P),
                     design.problem.design.begin() + std::ptrdiff_t((i + 1) * P));
  }
  po.rows = pr.rows = static_cast<int>(po.weights.size());
  Result<ThreeStepFit> three = FitThreeStep(po, pr, s.options);
  if (!three) {
    out.regression = Outcome::kFailed;
    out.failure = "steps 2-3: " + three.error().message;
  } else if (three->logit.separation || !three->logit.empty_classes.empty()) {
    // Coefficients running off to infinity are no draw of an estimate.
    out.regression = Outcome::kSeparated;
  } else if (!three->logit.converged) {
    out.regression = Outcome::kFailed;
    out.failure = "step 3 did not converge";
  } else {
    out.regression = Outcome::kUsed;
    out.coefficients = std::move(three->logit.coefficients);
  }

  // The distal outcomes by BCH, on every row drawn.
  if (data.distal.empty()) return out;
  Posteriors all;
  all.classes = K;
  std::vector<std::size_t> rows;
  for (std::size_t r = 0; r < data.num_rows(); ++r) {
    if (counts[r] == 0.0) continue;
    rows.push_back(r);
    posteriors_of(r, &all.p);
    all.weights.push_back(counts[r]);
  }
  all.rows = static_cast<int>(rows.size());
  const Result<std::vector<double>> bch = BchWeights(all, s.options.assignment);
  if (!bch) return out;
  for (std::size_t d = 0; d < data.distal.size(); ++d) {
    const ExtraColumn& column = data.distal[d];
    std::vector<double>& figures = out.distal[d];
    if (column.factor) {
      std::vector<int> codes;
      for (std::size_t r : rows) codes.push_back(column.codes[r]);
      const Result<CategoricalDistal> c = BchCategoricalDistal(
          codes, static_cast<int>(column.levels.size()), *bch, all.weights, K);
      if (c) figures = c->proportions;
    } else {
      std::vector<double> values;
      for (std::size_t r : rows) values.push_back(column.values[r]);
      const Result<NumericDistal> n = BchNumericDistal(values, *bch, all.weights, K);
      if (n) {
        figures = n->means;
        figures.insert(figures.end(), n->sds.begin(), n->sds.end());
      }
    }
  }
  return out;
}

// The spreads of figure f = 0..count-1 over the replicates whose figures
// `of(b)` are not empty.
template <class Of>
std::vector<BootstrapSpread> Spreads(const std::vector<Replicate>& reps, std::size_t count,
                                     Of of) {
  std::vector<BootstrapSpread> spreads(count);
  std::vector<double> values;
  for (std::size_t f = 0; f < count; ++f) {
    values.clear();
    for (const Replicate& r : reps) {
      const std::vector<double>* figures = of(r);
      if (figures != nullptr && figures->size() == count) values.push_back((*figures)[f]);
    }
    spreads[f] = SpreadOf(values);
  }
  return spreads;
}

std::string Share(int n, int of) { return std::to_string(n) + " of " + std::to_string(of); }

}  // namespace

BootstrapSpread SpreadOf(std::span<const double> values) {
  BootstrapSpread s{kNaN, kNaN, kNaN};
  const std::size_t n = values.size();
  if (n < 2) return s;
  double mean = 0.0;
  for (double v : values) mean += v;
  mean /= static_cast<double>(n);
  double ss = 0.0;
  for (double v : values) ss += (v - mean) * (v - mean);
  s.se = std::sqrt(ss / static_cast<double>(n - 1));
  std::vector<double> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  s.lower = Quantile(sorted, 0.025);
  s.upper = Quantile(sorted, 0.975);
  return s;
}

std::vector<int> MatchClasses(const Parameters& original, const Parameters& replicate) {
  const int K = original.classes;
  const std::size_t W = static_cast<std::size_t>(original.width);
  // cost[k * K + l]: replicate class l taken for original class k.
  std::vector<double> cost(std::size_t(K) * K, 0.0);
  for (int k = 0; k < K; ++k) {
    for (int l = 0; l < K; ++l) {
      double c = 0.0;
      for (std::size_t v = 0; v < W; ++v) {
        const double d = original.probs[k * W + v] - replicate.probs[l * W + v];
        c += d * d;
      }
      cost[std::size_t(k) * K + l] = c;
    }
  }
  std::vector<int> order(K);
  std::iota(order.begin(), order.end(), 0);
  if (K <= kExhaustiveMatch) {
    // Every permutation in lexicographic order from the identity; a tie
    // keeps the earlier one, so equal costs keep the replicate's labels.
    std::vector<int> perm = order;
    double best = std::numeric_limits<double>::infinity();
    do {
      double c = 0.0;
      for (int k = 0; k < K; ++k) c += cost[std::size_t(k) * K + perm[k]];
      if (c < best) {
        best = c;
        order = perm;
      }
    } while (std::next_permutation(perm.begin(), perm.end()));
    return order;
  }
  // Greedily: the closest pair of classes not yet matched, in turn (ties
  // to the lower original class, then the lower replicate class).
  std::vector<char> taken_k(K, 0), taken_l(K, 0);
  for (int step = 0; step < K; ++step) {
    int bk = -1, bl = -1;
    for (int k = 0; k < K; ++k) {
      if (taken_k[k]) continue;
      for (int l = 0; l < K; ++l) {
        if (taken_l[l]) continue;
        if (bk < 0 || cost[std::size_t(k) * K + l] < cost[std::size_t(bk) * K + bl]) {
          bk = k;
          bl = l;
        }
      }
    }
    taken_k[bk] = taken_l[bl] = 1;
    order[bk] = bl;
  }
  return order;
}

Result<std::vector<ThreeStepBootstrap>> BootstrapThreeStep(
    const Dataset& data, const std::vector<const Parameters*>& models,
    const CovariateDesign& design, const ThreeStepBootstrapSettings& settings,
    const ThreeStepBootstrapProgressFn& progress) {
  if (settings.replicates < 1) {
    return UsageError("the bootstrap needs at least 1 replicate");
  }
  const int B = settings.replicates;
  const std::size_t n = models.size();
  std::vector<ThreeStepBootstrap> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i].classes = models[i]->classes;
    out[i].replicates = B;
  }
  const std::optional<std::vector<std::uint64_t>> cumulative = CumulativeWeights(data);
  if (!cumulative) {
    // Every figure there, and none known.
    const BootstrapSpread none{kNaN, kNaN, kNaN};
    for (ThreeStepBootstrap& o : out) {
      if (o.classes < 2) continue;
      const std::size_t K = static_cast<std::size_t>(o.classes);
      o.coefficients.assign((K - 1) * static_cast<std::size_t>(design.problem.predictors), none);
      for (const ExtraColumn& column : data.distal) {
        DistalBootstrap db;
        db.replicates = B;
        if (column.factor) {
          db.proportions.assign(K * column.levels.size(), none);
        } else {
          db.means.assign(K, none);
          db.sds.assign(K, none);
        }
        o.distal.push_back(std::move(db));
      }
      o.notes.push_back("no bootstrap of the three steps: it needs whole-number frequency weights");
    }
    return out;
  }

  struct Task {
    std::size_t model;
    int replicate;
  };
  std::vector<Task> tasks;
  std::vector<std::vector<Replicate>> reps(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (models[i]->classes < 2 || models[i]->design) continue;
    reps[i].resize(B);
    for (int b = 0; b < B; ++b) tasks.push_back({i, b});
  }
  EmOptions em = settings.em;
  em.threads = 1;
  const std::uint64_t seed = MixSeed(settings.seed ^ kThreeStepSalt);
  auto run = [&](const Task& t) {
    if (Cancelled(em.cancel)) return;
    const Parameters& m = *models[t.model];
    pcg64 rng(seed, StreamOf(m.classes, t.replicate));
    const std::vector<double> counts = DrawRows(*cumulative, rng);
    reps[t.model][t.replicate] = RunReplicate(data, m, design, counts, settings, em);
  };

  // Batches, so that progress is reported from this thread; a replicate's
  // work is its class count (a pass of EM costs about that much).
  std::vector<long long> work_before(tasks.size() + 1, 0);
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    work_before[i + 1] = work_before[i] + models[tasks[i].model]->classes;
  }
  if (!ParallelForInBatches(tasks.size(), settings.threads, work_before, em.cancel, progress,
                            [&](std::size_t i) { run(tasks[i]); })) {
    return CancelledError();
  }

  // The spreads, and what was left out.
  for (std::size_t i = 0; i < n; ++i) {
    if (reps[i].empty()) continue;
    ThreeStepBootstrap& o = out[i];
    const int K = o.classes;
    const std::string* first_failure = nullptr;
    for (const Replicate& r : reps[i]) {
      o.used += r.regression == Outcome::kUsed;
      o.separated += r.regression == Outcome::kSeparated;
      o.relabelled += r.relabelled;
      if (r.regression == Outcome::kFailed) {
        ++o.failed;
        if (first_failure == nullptr) first_failure = &r.failure;
      }
    }
    const std::size_t coefficients =
        static_cast<std::size_t>(K - 1) * static_cast<std::size_t>(design.problem.predictors);
    o.coefficients = Spreads(reps[i], coefficients, [](const Replicate& r) {
      return r.regression == Outcome::kUsed ? &r.coefficients : nullptr;
    });
    if (o.failed > 0) {
      o.notes.push_back(Share(o.failed, B) + " replicates failed and were left out (the first: " +
                        *first_failure + ")");
    }
    if (o.separated > 0) {
      o.notes.push_back(Share(o.separated, B) +
                        " replicates separated the classes or emptied one in step 3 and were left out");
    }
    if (o.used < 2) {
      o.notes.push_back("fewer than 2 replicates left: no bootstrap standard errors");
    }
    for (std::size_t d = 0; d < data.distal.size(); ++d) {
      const ExtraColumn& column = data.distal[d];
      DistalBootstrap db;
      db.replicates = B;
      const std::size_t count = column.factor ? std::size_t(K) * column.levels.size()
                                              : 2 * std::size_t(K);
      for (const Replicate& r : reps[i]) {
        if (!r.step1) continue;
        const bool ok = r.distal[d].size() == count;
        db.used += ok;
        db.failed += !ok;
      }
      const std::vector<BootstrapSpread> spreads =
          Spreads(reps[i], count, [d](const Replicate& r) {
            return r.step1 ? &r.distal[d] : nullptr;
          });
      if (column.factor) {
        db.proportions = spreads;
      } else {
        db.means.assign(spreads.begin(), spreads.begin() + K);
        db.sds.assign(spreads.begin() + K, spreads.end());
      }
      o.distal.push_back(std::move(db));
    }
  }
  return out;
}

}  // namespace analysis
