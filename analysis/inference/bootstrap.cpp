// The parametric bootstrap: G-squared p-values and the bootstrap
// likelihood-ratio test, replicate by replicate in parallel.
#include "analysis/inference/bootstrap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include <pcg_random.hpp>

#include "analysis/model/model.h"
#include "analysis/common/parallel.h"
#include "analysis/common/uniform.h"
#include "analysis/inference/internal/diagnostics_internal.h"
#include "analysis/engine/em_kernel.h"
#include "analysis/model/model_kinds.h"

namespace analysis {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Mixed into the seed, so that the bootstrap's streams are not those of
// the random starts of the fit (which use the seed as it is).
constexpr std::uint64_t kBootstrapSalt = 0x626f6f7473747270ull;  // "bootstrp"

// How far the two halves of a split class start apart, on the logit scale.
constexpr double kSplitLogit = 0.2;

// A data set like `data` drawn from the model `m`: row r of the data is
// drawn copies[r] times, each draw with a class from the prior and answers
// from each block given that class, to the items the row answered (its
// missing items stay missing).
Dataset Simulate(const Dataset& data, const Parameters& m,
                 const std::vector<std::uint32_t>& copies, pcg64& rng) {
  const ModelLayout layout = LayoutOf(m);
  DatasetBuilder builder(data.items);
  std::vector<std::uint8_t> row(m.items);
  std::int64_t line = 0;
  WithPrior(layout, [&](const auto& prior) {
    using Prior = std::decay_t<decltype(prior)>;
    // (A prior of covariates has no sampler: RunBootstrap refuses it.)
    if constexpr (Prior::kSameForEveryRow) {
      const typename Prior::Sampler classes(m);
      for (std::size_t r = 0; r < data.num_rows(); ++r) {
        const std::uint8_t* answered = data.pattern(data.row_pattern[r]).data();
        for (std::uint32_t c = 0; c < copies[r]; ++c) {
          const int k = classes.Draw(rng);
          ForEachBlock(layout, [&](const auto& block) {
            block.Simulate(m, k, answered, rng, row.data());
          });
          builder.AddRow(row, ++line);
        }
      }
    }
  });
  Dataset replicate = std::move(builder).Finish("bootstrap replicate");
  replicate.categories = data.categories;
  return replicate;
}

struct Refit {
  bool ok = false;
  Parameters estimates;
  double loglik = -std::numeric_limits<double>::infinity();
};

// Random starts are screened the way Mplus and glca screen theirs: every
// start runs a short EM (to a gain below kScreenTolerance, at most
// kScreenIterations iterations), and the kFinalists best of them continue
// to full convergence.  A bootstrap refit needs the maximum, not every
// local one, and most starts of a flat likelihood spend their iterations
// crawling to a maximum that is not the best.
constexpr double kScreenTolerance = 1e-6;
constexpr long long kScreenIterations = 200;
constexpr int kFinalists = 2;

// The best of EM runs from `starts` on `kernel`, a replicate's encoded
// data (a failed run is left out; equal log-likelihoods keep the earlier
// start).
Refit BestOf(const EmKernel& kernel, const std::vector<Parameters>& starts,
             const EmOptions& em) {
  EmOptions screen = em;
  screen.tolerance = std::max(em.tolerance, kScreenTolerance);
  screen.max_iterations = std::min(em.max_iterations, kScreenIterations);
  std::vector<EmOutcome> screened;
  screened.reserve(starts.size());
  for (const Parameters& start : starts) {
    screened.push_back(RunEmOnKernel(kernel, start, screen));
  }
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < screened.size(); ++i) {
    if (!screened[i].failed && std::isfinite(screened[i].loglik)) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return screened[a].loglik > screened[b].loglik;
  });
  if (order.size() > static_cast<std::size_t>(kFinalists)) order.resize(kFinalists);
  Refit best;
  for (std::size_t i : order) {
    const EmOutcome o = RunEmOnKernel(kernel, screened[i].estimates, em);
    if (o.failed || !std::isfinite(o.loglik)) continue;
    if (!best.ok || o.loglik > best.loglik) {
      best.ok = true;
      best.estimates = o.estimates;
      best.loglik = o.loglik;
    }
  }
  return best;
}

// A (K+1)-class start from a K-class model: its largest class split in two
// halves of its share, one with every item's logit raised, the other
// lowered.  EM from here climbs to at least about the K-class likelihood,
// so the larger model's refit does not fall below the smaller one's.
Parameters SplitLargest(const Parameters& m) {
  const int K = m.classes;
  const int c = static_cast<int>(
      std::max_element(m.shares.begin(), m.shares.end()) - m.shares.begin());
  Parameters s = Parameters::Shaped(K + 1, m);
  const ModelLayout layout = LayoutOf(m);
  WithPrior(layout, [&](const auto& prior) { prior.Split(m, c, &s); });
  ForEachBlock(layout, [&](const auto& block) { block.Split(m, c, kSplitLogit, &s); });
  return s;
}

// The starts of one refit: the model-based start, then `random` random
// starts (the fit's start numbers 2.., drawn from `seed`).
std::vector<Parameters> Starts(Parameters first, int random, std::uint64_t seed) {
  std::vector<Parameters> starts;
  starts.reserve(static_cast<std::size_t>(random) + 1);
  const int K = first.classes;
  const std::vector<int> categories = first.category_counts();
  starts.push_back(std::move(first));
  for (int s = 2; s <= random + 1; ++s) {
    starts.push_back(StartingValues(K, categories, seed, s));
  }
  return starts;
}

std::string FailedNote(const std::vector<double>& values, const char* what) {
  const auto failed = std::count_if(values.begin(), values.end(),
                                    [](double v) { return std::isnan(v); });
  if (failed == 0) return {};
  return std::to_string(failed) + " of " + std::to_string(values.size()) +
         " replicates of the " + what + " failed to refit and were left out";
}

}  // namespace

std::optional<double> BootstrapPValue(std::span<const double> replicates,
                                      double observed) {
  const double tie = 1e-7 * std::max(1.0, std::abs(observed));
  long long used = 0;
  long long at_least = 0;
  for (double t : replicates) {
    if (std::isnan(t)) continue;
    ++used;
    if (t >= observed - tie) ++at_least;
  }
  if (used == 0) return std::nullopt;
  return static_cast<double>(1 + at_least) / static_cast<double>(1 + used);
}

Result<std::vector<BootstrapOutcome>> RunBootstrap(
    const Dataset& data, const FitReport& fit, const BootstrapSettings& settings,
    const BootstrapProgressFn& progress) {
  if (settings.replicates < 1) {
    return UsageError("the bootstrap needs at least 1 replicate");
  }
  if (settings.starts < 0) {
    return UsageError("the bootstrap's random starts cannot be negative");
  }
  const std::vector<ClassCountFit>& models = fit.models;
  for (const ClassCountFit& m : models) {
    if (m.estimates.design) {
      return UsageError("the bootstrap is not available for a model with covariates");
    }
  }
  const std::size_t n = models.size();
  const int B = settings.replicates;
  const int J = static_cast<int>(data.num_items());
  std::vector<BootstrapOutcome> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i].classes = models[i].classes;
    out[i].replicates = B;
  }

  // Each row is drawn as often as it counts: a frequency weight w makes w
  // independent rows.  Other weights have no bootstrap.
  std::vector<std::uint32_t> copies(data.num_rows(), 1);
  for (std::size_t r = 0; r < data.row_weights.size(); ++r) {
    const double w = data.row_weights[r];
    if (!(w >= 0.0) || w != std::floor(w) || w > 1e9) {
      for (BootstrapOutcome& o : out) {
        o.notes.push_back("no bootstrap: it needs whole-number frequency weights");
      }
      return out;
    }
    copies[r] = static_cast<std::uint32_t>(w);
  }

  auto usable = [&](std::size_t i) {
    const Parameters& e = models[i].estimates;
    return e.classes == models[i].classes && e.items == J && e.classes > 0;
  };
  const bool missing = data.has_missing();
  std::vector<char> g2_test(n, 0), lr_test(n, 0);  // lr_test[i]: BLRT of model i
  std::vector<double> g2_observed(n, kNaN);
  for (std::size_t i = 0; i < n; ++i) {
    if (!usable(i)) continue;
    if (missing) {
      out[i].notes.push_back("no G-squared bootstrap: with missing responses "
                             "G-squared is not a valid test");
    } else {
      g2_test[i] = 1;
      g2_observed[i] = detail::GSquared(data, models[i].estimates);
      out[i].g2_replicates.assign(B, kNaN);
    }
    if (i > 0 && usable(i - 1) && models[i - 1].classes + 1 == models[i].classes) {
      lr_test[i] = 1;
      out[i].blrt_lr = 2.0 * (models[i].loglik - models[i - 1].loglik);
      out[i].lr_replicates.assign(B, kNaN);
    }
  }

  // One task per replicate of each generating model that some test needs.
  struct Task {
    std::size_t model;
    int replicate;
  };
  std::vector<Task> tasks;
  for (std::size_t i = 0; i < n; ++i) {
    if (!g2_test[i] && !(i + 1 < n && lr_test[i + 1])) continue;
    for (int b = 0; b < B; ++b) tasks.push_back({i, b});
  }
  EmOptions em = settings.em;
  em.threads = 1;
  const std::uint64_t seed = MixSeed(settings.seed ^ kBootstrapSalt);
  auto run = [&](const Task& t) {
    if (Cancelled(em.cancel)) return;
    const ClassCountFit& gen = models[t.model];
    const int K = gen.classes;
    pcg64 rng(seed, StreamOf(K, t.replicate));
    const Dataset replicate = Simulate(data, gen.estimates, copies, rng);
    const std::uint64_t seed_k = rng();
    const std::uint64_t seed_k1 = rng();
    const EmKernel kernel(replicate);
    const Refit h0 = BestOf(kernel, Starts(gen.estimates, settings.starts, seed_k), em);
    if (!h0.ok) return;
    if (g2_test[t.model]) {
      out[t.model].g2_replicates[t.replicate] = detail::GSquared(replicate, h0.estimates);
    }
    if (t.model + 1 < n && lr_test[t.model + 1]) {
      const Refit h1 = BestOf(
          kernel, Starts(SplitLargest(h0.estimates), settings.starts, seed_k1), em);
      if (!h1.ok) return;
      // A (K+1)-class model with an empty class reproduces the K-class fit,
      // so the larger model's maximum is never below the smaller one's.
      out[t.model + 1].lr_replicates[t.replicate] =
          2.0 * (std::max(h1.loglik, h0.loglik) - h0.loglik);
    }
  };

  // Batches, so that progress is reported from this thread; a task's work
  // is the class counts it refits.
  std::vector<long long> work_before(tasks.size() + 1, 0);
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const std::size_t m = tasks[i].model;
    const long long K = models[m].classes;
    const bool lr = m + 1 < n && lr_test[m + 1];
    work_before[i + 1] = work_before[i] + K + (lr ? K + 1 : 0);
  }
  if (!ParallelForInBatches(tasks.size(), settings.threads, work_before, em.cancel, progress,
                            [&](std::size_t i) { run(tasks[i]); })) {
    return CancelledError();
  }

  for (std::size_t i = 0; i < n; ++i) {
    BootstrapOutcome& o = out[i];
    if (g2_test[i]) {
      o.g2_p = BootstrapPValue(o.g2_replicates, g2_observed[i]);
      if (std::string note = FailedNote(o.g2_replicates, "G-squared bootstrap"); !note.empty()) {
        o.notes.push_back(note);
      }
    }
    if (lr_test[i]) {
      o.blrt_p = BootstrapPValue(o.lr_replicates, *o.blrt_lr);
      if (std::string note = FailedNote(o.lr_replicates, "likelihood-ratio test"); !note.empty()) {
        o.notes.push_back(note);
      }
    }
  }
  return out;
}

nlohmann::json BootstrapJson(const BootstrapOutcome& b) {
  auto or_null = [](const std::optional<double>& v) {
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
  };
  return {{"replicates", b.replicates},
          {"g2_p", or_null(b.g2_p)},
          {"blrt_lr", or_null(b.blrt_lr)},
          {"blrt_p", or_null(b.blrt_p)},
          {"notes", b.notes}};
}

}  // namespace analysis
