#include "analysis/pipeline/pipeline.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "analysis/common/parallel.h"
#include "analysis/inference/bootstrap.h"
#include "analysis/inference/diagnostics.h"

namespace analysis {

Result<Analysis> RunAnalysis(const Dataset& data, const RunDescription& run,
                             const StageProgressFn& progress) {
  auto report = [&progress](const char* stage) {
    return [&progress, stage](long long done, long long total) {
      if (progress) progress(stage, done, total);
    };
  };
  const std::atomic<bool>* cancel = run.settings.em.cancel;

  Result<FitReport> fit = FitClassCounts(data, run.settings, report("fitting"));
  if (!fit) return fit.error();

  // What each model says beyond its estimates.  The models are done side
  // by side, the threads shared out among them, the most classes (the
  // longest) first, so that the smaller ones fill in beside it.
  const std::size_t models = fit->models.size();
  std::vector<nlohmann::json> extras(models);
  DiagnosticsOptions diagnostics;
  const int outer = static_cast<int>(
      std::min<std::size_t>(models, static_cast<std::size_t>(run.threads)));
  diagnostics.threads = std::max(1, run.threads / std::max(1, outer));
  report("diagnostics")(0, static_cast<long long>(models));
  ParallelFor(models, outer, [&](std::size_t task) {
    if (Cancelled(cancel)) return;
    const std::size_t i = models - 1 - task;
    Result<ModelDiagnostics> d =
        ComputeDiagnostics(data, fit->models[i].estimates, diagnostics);
    if (d) {
      extras[i] = DiagnosticsJson(*d);
    } else {
      extras[i]["warnings"] = {"standard errors, classification and fit "
                               "figures not computed: " + d.error().message};
    }
  });
  if (Cancelled(cancel)) return CancelledError();

  if (run.bootstrap > 0) {
    BootstrapSettings b;
    b.replicates = run.bootstrap;
    b.starts = run.bootstrap_starts;
    b.seed = run.settings.seed;
    b.em = run.settings.em;
    b.threads = run.threads;
    Result<std::vector<BootstrapOutcome>> boot =
        RunBootstrap(data, *fit, b, report("bootstrap"));
    if (!boot) return boot.error();
    for (std::size_t i = 0; i < boot->size() && i < extras.size(); ++i) {
      extras[i]["bootstrap"] = BootstrapJson((*boot)[i]);
    }
  }

  Analysis analysis;
  analysis.results = ResultsJson(run, data, *fit, extras);
  analysis.fit = std::move(*fit);
  return analysis;
}

}  // namespace analysis
