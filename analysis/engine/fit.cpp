// Fitting a range of class counts from many starts, and what the starts
// tell about the best one.
//
// Every (class count, start) pair is an independent task: the tasks are
// spread over the threads, each writes only its own outcome, and all
// summaries are formed afterwards in start order, so nothing depends on
// which thread ran what.  When there are fewer tasks than threads, each run
// spreads its pattern blocks over the spare threads (the EM step's sums do
// not depend on that either).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "analysis/engine/fit.h"
#include "analysis/common/parallel.h"
#include "analysis/common/det_math.h"
#include "analysis/engine/em_kernel.h"
#include "analysis/common/words.h"

namespace analysis {
namespace {

constexpr double kSameMaximum = 1e-3;  // LLs this close count as one maximum

Status CheckSettings(const Dataset& data, const FitSettings& s) {
  if (s.min_classes < 1 || s.max_classes > kMaxClasses ||
      s.min_classes > s.max_classes) {
    return UsageError("the class range " + std::to_string(s.min_classes) + "-" +
                      std::to_string(s.max_classes) +
                      " is not within 1-" + std::to_string(kMaxClasses) +
                      " (lowest first)");
  }
  if (s.starts < 1) {
    return UsageError("the number of starts must be at least 1, not " +
                      std::to_string(s.starts));
  }
  if (!(s.em.tolerance >= 0.0) || !std::isfinite(s.em.tolerance)) {
    return UsageError("the tolerance must be a finite number >= 0");
  }
  if (s.em.max_iterations < 1) {
    return UsageError("the maximum number of iterations must be at least 1");
  }
  if (s.design && s.design->patterns() != data.num_patterns()) {
    return UsageError("the covariate rows are not those of the data's patterns");
  }
  if (data.num_items() == 0 || data.num_patterns() == 0) {
    return DataError(data.path + ": no responses to fit");
  }
  if (!(data.total_weight() > 0.0)) {
    return DataError(data.path + ": the rows' weights add up to 0");
  }
  // K classes with fewer than K distinct patterns cannot all differ: some
  // class would only split another's patterns, so such a model is never
  // identified, whatever its degrees of freedom say.
  if (static_cast<std::size_t>(s.max_classes) > data.num_patterns()) {
    return UsageError(
        std::to_string(s.max_classes) + " classes are more than the data can identify: " +
        data.path + " has " + std::to_string(data.num_patterns()) +
        " distinct response pattern" + (data.num_patterns() == 1 ? "" : "s") +
        ", so at most " + std::to_string(data.num_patterns()) +
        (data.num_patterns() == 1 ? " class" : " classes") + " can be fitted");
  }
  return {};
}

// Everything but the estimates' order, from the outcomes of every start.
Result<ClassCountFit> Summarise(int K, const Dataset& data,
                                std::vector<EmOutcome>& runs) {
  ClassCountFit fit;
  fit.classes = K;
  int best = -1;
  int failed = 0;
  for (std::size_t s = 0; s < runs.size(); ++s) {
    const EmOutcome& run = runs[s];
    StartOutcome o;
    o.start = static_cast<int>(s) + 1;
    o.loglik = run.loglik;
    o.iterations = run.iterations;
    o.converged = run.converged && !run.failed;
    o.failed = run.failed;
    o.failure = run.failure;
    fit.starts.push_back(o);
    if (run.failed) {
      ++failed;
      continue;
    }
    if (o.converged) ++fit.converged_starts;
    if (best < 0 || run.loglik > runs[best].loglik) best = static_cast<int>(s);
  }
  if (best < 0) {
    return DataError("every start of the " + Plural(K, "class", "class") +
                     " model failed (start 1: " + runs[0].failure + ")");
  }
  EmOutcome& top = runs[best];
  fit.estimates = std::move(top.estimates);
  SortClasses(fit.estimates);
  fit.loglik = top.loglik;
  fit.iterations = top.iterations;
  fit.converged = top.converged;
  fit.best_start = best + 1;

  std::vector<double> maxima;
  for (const StartOutcome& o : fit.starts) {
    if (o.failed) continue;
    if (o.loglik >= fit.loglik - kSameMaximum) ++fit.best_hits;
    if (o.converged) maxima.push_back(o.loglik);
  }
  fit.replicated = fit.best_hits >= 2;
  std::sort(maxima.begin(), maxima.end(), std::greater<>());
  for (std::size_t i = 0; i < maxima.size(); ++i) {
    if (i == 0 || maxima[i - 1] - maxima[i] > kSameMaximum) ++fit.distinct_maxima;
  }

  const double n = data.total_weight();
  fit.npar = fit.estimates.free_parameters();
  if (DegreesOfFreedomApply(CategoriesOf(data), n)) {
    fit.df = fit.estimates.degrees_of_freedom();
  }
  const double p = static_cast<double>(fit.npar);
  fit.aic = -2.0 * fit.loglik + 2.0 * p;
  fit.bic = -2.0 * fit.loglik + p * detmath::Log(n);
  fit.sabic = -2.0 * fit.loglik + p * detmath::Log((n + 2.0) / 24.0);
  fit.smallest_share =
      *std::min_element(fit.estimates.shares.begin(), fit.estimates.shares.end());

  const int total = static_cast<int>(runs.size());
  if (!fit.replicated) {
    fit.warnings.push_back(
        "the best log-likelihood was not replicated (reached by " +
        std::to_string(fit.best_hits) + " of " + Plural(total, "start", "starts") +
        "): it may be a local maximum; use more starts");
  }
  if (fit.converged_starts == 0) {
    fit.warnings.push_back("no start converged");
  } else if (!fit.converged) {
    fit.warnings.push_back("the best start did not converge");
  }
  if (fit.df && *fit.df < 0) {
    const long long cells = *fit.df + fit.npar + 1;
    fit.not_identified = "df = " + std::to_string(*fit.df) + " < 0: the model has " +
                         std::to_string(fit.npar) + " free parameters, more than the " +
                         std::to_string(cells - 1) + " that the table of " +
                         std::to_string(cells) + " response patterns can determine";
    fit.warnings.push_back("not identified: " + *fit.not_identified);
  }
  int at_bound = 0;
  for (double v : fit.estimates.probs) at_bound += AtBoundary(v);
  for (double v : fit.estimates.shares) at_bound += v < kBoundaryTolerance;
  if (at_bound > 0) {
    fit.warnings.push_back(Plural(at_bound, "estimate", "estimates") +
                           " at the bound 0 or 1");
  }
  if (failed > 0) {
    fit.warnings.push_back(std::to_string(failed) + " of " +
                           Plural(total, "start", "starts") +
                           " failed numerically and were skipped");
  }
  return fit;
}

}  // namespace

Result<FitReport> FitClassCounts(const Dataset& data,
                                 const FitSettings& settings,
                                 const ProgressFn& progress) {
  if (Status ok = CheckSettings(data, settings); !ok) return ok.error();
  const EmKernel kernel(data, settings.design);
  const int counts = settings.max_classes - settings.min_classes + 1;
  const std::size_t starts = static_cast<std::size_t>(settings.starts);

  // Tasks: larger class counts first (they take longest), starts in order.
  struct Task {
    int classes;
    int start;
  };
  std::vector<Task> tasks;
  for (int K = settings.max_classes; K >= settings.min_classes; --K) {
    for (int s = 1; s <= settings.starts; ++s) tasks.push_back({K, s});
  }
  const int threads = ResolveThreads(settings.threads);
  const int outer = static_cast<int>(std::min<std::size_t>(threads, tasks.size()));
  EmOptions em = settings.em;
  em.threads = std::max(1, threads / std::max(1, outer));

  std::vector<std::vector<EmOutcome>> runs(counts, std::vector<EmOutcome>(starts));
  // Progress counts work: a start of K classes is K units.
  std::atomic<long long> done{0};
  const auto caller = std::this_thread::get_id();
  long long total = 0;
  for (const Task& t : tasks) total += t.classes;
  ParallelFor(tasks.size(), outer, [&](std::size_t i) {
    if (Cancelled(em.cancel)) return;
    const Task& t = tasks[i];
    const Parameters start =
        StartingValues(t.classes, kernel.categories(), settings.seed, t.start, settings.design);
    runs[t.classes - settings.min_classes][t.start - 1] =
        RunEmOnKernel(kernel, start, em);
    const long long finished = done += t.classes;
    if (progress && std::this_thread::get_id() == caller) progress(finished, total);
  });
  if (Cancelled(em.cancel)) return CancelledError();
  if (progress) progress(total, total);

  FitReport report;
  for (int c = 0; c < counts; ++c) {
    Result<ClassCountFit> fit = Summarise(settings.min_classes + c, data, runs[c]);
    if (!fit) return fit.error();
    report.models.push_back(std::move(fit).value());
  }
  return report;
}

}  // namespace analysis
