#include "analysis/pipeline/pipeline.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/common/parallel.h"
#include "analysis/inference/bootstrap.h"
#include "analysis/inference/diagnostics.h"
#include "analysis/model/model.h"
#include "analysis/model/pattern_design.h"
#include "analysis/output/structural_json.h"
#include "analysis/structural/class_regression.h"
#include "analysis/structural/covariate_design.h"
#include "analysis/structural/three_step_bootstrap.h"

namespace analysis {
namespace {

// Per kept row of `data`: its posterior class probabilities under `m`
// ([row * classes + k]), from those of its pattern.
std::vector<double> RowPosteriors(const Dataset& data, const Parameters& m, int threads) {
  const PatternPosteriors post = ComputePosteriors(data, m, threads);
  const std::size_t K = static_cast<std::size_t>(m.classes);
  std::vector<double> rows(data.num_rows() * K);
  for (std::size_t r = 0; r < data.num_rows(); ++r) {
    const std::size_t p = data.row_pattern[r];
    std::copy(post.posteriors.begin() + static_cast<std::ptrdiff_t>(p * K),
              post.posteriors.begin() + static_cast<std::ptrdiff_t>((p + 1) * K),
              rows.begin() + static_cast<std::ptrdiff_t>(r * K));
  }
  return rows;
}

// The `regression` and `distal` keys of a model fitted without covariates:
// steps 2 and 3 of a three-step regression, and the distal outcomes by
// BCH, from its posteriors, with the bootstrap of the three steps when it
// was run (`boot`, else null).  A model of one class has no regression.
nlohmann::json StructuralExtras(const Dataset& data, const ClassCountFit& m,
                                const CovariateDesign* design, const RegressionSettings& settings,
                                const ThreeStepBootstrap* boot, int threads) {
  // Both keys in every model of such a run.
  nlohmann::json extra;
  extra["regression"] = nullptr;
  std::vector<DistalResult> distal;
  if (m.classes < 2) {
    extra["distal"] = DistalJson(distal);
    return extra;
  }
  const std::vector<double> rows = RowPosteriors(data, m.estimates, threads);
  if (design) {
    ThreeStepOptions options;
    options.correction = settings.correction;
    options.assignment = settings.assignment;
    Result<ClassRegression> r = ThreeStepRegression(*design, rows, m.classes, options);
    if (r) {
      if (boot) r->bootstrap = *boot;
      extra["regression"] = RegressionJson(*r);
      for (const std::string& w : r->warnings) {
        extra["warnings"].push_back("class regression: " + w);
      }
    } else {
      extra["warnings"].push_back("class regression not estimated: " + r.error().message);
    }
  }
  for (std::size_t d = 0; d < data.distal.size(); ++d) {
    distal.push_back(DistalOutcome(data.distal[d], rows, data.row_weights, m.classes,
                                   settings.assignment));
    if (boot && d < boot->distal.size() && (distal.back().numeric || distal.back().proportions)) {
      distal.back().bootstrap = boot->distal[d];
    }
    for (const std::string& w : distal.back().warnings) extra["warnings"].push_back(w);
  }
  extra["distal"] = DistalJson(distal);
  return extra;
}

}  // namespace

Result<Analysis> RunAnalysis(const Dataset& data, const RunDescription& run,
                             const StageProgressFn& progress) {
  auto report = [&progress](const char* stage) {
    return [&progress, stage](long long done, long long total) {
      if (progress) progress(stage, done, total);
    };
  };
  const std::atomic<bool>* cancel = run.settings.em.cancel;

  // The covariates' design, built first so that a covariate that cannot be
  // used fails before the fits.  One step (the regression inside EM): the
  // models are fitted to the rows with every covariate, grouped by answers
  // and covariate row, with a class prior that is a multinomial logit of
  // the covariates; rows left out of the design are left out of the fit.
  std::optional<CovariateDesign> design;
  std::optional<CovariatePatterns> grouped;
  if (!data.covariates.empty()) {
    Result<CovariateDesign> d = DesignOf(data);
    if (!d) return d.error();
    design = std::move(*d);
    if (!run.regression.three_step) {
      if (run.bootstrap > 0) {
        return UsageError(
            "--bootstrap is not available for a one-step class regression (--covariates "
            "without --three-step): its replicates would need each row's own class prior; "
            "leave out --bootstrap, or add --three-step");
      }
      const std::size_t P = design->info.predictors.size();
      std::vector<double> rows(data.num_rows() * P, std::numeric_limits<double>::quiet_NaN());
      for (std::size_t i = 0; i < design->rows.size(); ++i) {
        std::copy_n(design->problem.design.begin() + static_cast<std::ptrdiff_t>(i * P), P,
                    rows.begin() + static_cast<std::ptrdiff_t>(design->rows[i] * P));
      }
      Result<CovariatePatterns> g = GroupByCovariates(data, rows, design->info.predictors);
      if (!g) return g.error();
      grouped = std::move(*g);
    }
  }
  const Dataset& fitted = grouped ? grouped->data : data;
  FitSettings settings = run.settings;
  if (grouped) settings.design = grouped->design;

  Result<FitReport> fit = FitClassCounts(fitted, settings, report("fitting"));
  if (!fit) return fit.error();

  // What each model says beyond its estimates.  The models are done side
  // by side, the threads shared out among them, the most classes (the
  // longest) first, so that the smaller ones fill in beside it.
  const std::size_t models = fit->models.size();
  std::vector<nlohmann::json> extras(models);
  // One step: each model's covariance of its coefficients.
  std::vector<std::vector<double>> coefficient_covariances(models);
  DiagnosticsOptions diagnostics;
  const int outer = static_cast<int>(
      std::min<std::size_t>(models, static_cast<std::size_t>(run.threads)));
  diagnostics.threads = std::max(1, run.threads / std::max(1, outer));
  report("diagnostics")(0, static_cast<long long>(models));
  ParallelFor(models, outer, [&](std::size_t task) {
    if (Cancelled(cancel)) return;
    const std::size_t i = models - 1 - task;
    Result<ModelDiagnostics> d =
        ComputeDiagnostics(fitted, fit->models[i].estimates, diagnostics);
    if (d) {
      extras[i] = DiagnosticsJson(*d);
      coefficient_covariances[i] = std::move(d->coefficient_covariance);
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
        RunBootstrap(fitted, *fit, b, report("bootstrap"));
    if (!boot) return boot.error();
    for (std::size_t i = 0; i < boot->size() && i < extras.size(); ++i) {
      extras[i]["bootstrap"] = BootstrapJson((*boot)[i]);
    }
  }

  // With three steps, the bootstrap of all three for every model's
  // regression and distal outcomes: the replicates of every model spread
  // over every thread.
  std::vector<ThreeStepBootstrap> three_step_boot;
  if (run.bootstrap > 0 && design && !grouped) {
    ThreeStepBootstrapSettings b;
    b.replicates = run.bootstrap;
    b.seed = run.settings.seed;
    b.em = run.settings.em;
    b.threads = run.threads;
    b.options.correction = run.regression.correction;
    b.options.assignment = run.regression.assignment;
    std::vector<const Parameters*> estimates;
    for (const ClassCountFit& m : fit->models) estimates.push_back(&m.estimates);
    Result<std::vector<ThreeStepBootstrap>> boot =
        BootstrapThreeStep(fitted, estimates, *design, b, report("three-step bootstrap"));
    if (!boot) return boot.error();
    three_step_boot = std::move(*boot);
  }

  // The regression on covariates (in one step: from each model's
  // coefficients; in three steps: from its posteriors) and the distal
  // outcomes, from each model's posteriors.
  if (design || !fitted.distal.empty()) {
    ParallelFor(models, outer, [&](std::size_t i) {
      if (Cancelled(cancel)) return;
      const ClassCountFit& m = fit->models[i];
      nlohmann::json extra =
          StructuralExtras(fitted, m, grouped ? nullptr : (design ? &*design : nullptr),
                           run.regression,
                           i < three_step_boot.size() && m.classes >= 2 ? &three_step_boot[i]
                                                                        : nullptr,
                           diagnostics.threads);
      if (grouped) {
        extra["regression"] = nullptr;
        if (m.classes >= 2) {
          const ClassRegression r =
              OneStepRegression(design->info, m.estimates, coefficient_covariances[i],
                                m.loglik, m.iterations, m.converged);
          extra["regression"] = RegressionJson(r);
          for (const std::string& w : r.warnings) {
            extra["warnings"].push_back("class regression: " + w);
          }
        }
      }
      for (auto& [key, value] : extra.items()) {
        if (key == "warnings") {
          for (const auto& w : value) extras[i]["warnings"].push_back(w);
        } else {
          extras[i][key] = std::move(value);
        }
      }
    });
    if (Cancelled(cancel)) return CancelledError();
  }

  Analysis analysis;
  analysis.results = ResultsJson(run, fitted, *fit, extras);
  analysis.fit = std::move(*fit);
  if (grouped) analysis.fitted_data = std::move(grouped->data);
  return analysis;
}

}  // namespace analysis
