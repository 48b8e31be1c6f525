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
#include "analysis/pipeline/recommendation.h"
#include "analysis/structural/class_regression.h"
#include "analysis/structural/covariate_design.h"
#include "analysis/structural/three_step_bootstrap.h"

namespace analysis {
namespace {

// The options of each stage, from the settings: the one place where the
// pipeline reads them.

EmOptions EmOf(const AnalysisSettings& s, const std::atomic<bool>* cancel) {
  EmOptions em;
  em.tolerance = s.tolerance;
  em.max_iterations = s.max_iterations;
  em.acceleration = s.acceleration;
  em.cancel = cancel;
  return em;
}

FitSettings FitSettingsOf(const AnalysisSettings& s, const std::atomic<bool>* cancel) {
  FitSettings f;
  f.min_classes = s.min_classes;
  f.max_classes = s.max_classes;
  f.starts = s.starts;
  f.seed = s.seed;
  f.em = EmOf(s, cancel);
  f.threads = s.threads;
  return f;
}

BootstrapSettings BootstrapSettingsOf(const AnalysisSettings& s, const std::atomic<bool>* cancel) {
  BootstrapSettings b;
  b.replicates = s.bootstrap;
  b.starts = s.bootstrap_starts;
  b.seed = s.seed;
  b.em = EmOf(s, cancel);
  b.threads = s.threads;
  return b;
}

ThreeStepOptions ThreeStepOptionsOf(const AnalysisSettings& s) {
  ThreeStepOptions o;
  o.correction = s.correction;
  o.assignment = s.assignment;
  return o;
}

ThreeStepBootstrapSettings ThreeStepBootstrapSettingsOf(const AnalysisSettings& s,
                                                        const std::atomic<bool>* cancel) {
  ThreeStepBootstrapSettings b;
  b.replicates = s.bootstrap;
  b.seed = s.seed;
  b.em = EmOf(s, cancel);
  b.threads = s.threads;
  b.options = ThreeStepOptionsOf(s);
  return b;
}

// Per row of `data`: its posterior class probabilities ([row * classes +
// k]), those of its pattern.
std::vector<double> RowPosteriors(const Dataset& data, const ClassPosteriors& post) {
  const std::size_t K = static_cast<std::size_t>(post.classes);
  std::vector<double> rows(data.num_rows() * K);
  for (std::size_t r = 0; r < data.num_rows(); ++r) {
    const std::span<const double> p = post.row(data, r);
    std::copy(p.begin(), p.end(), rows.begin() + static_cast<std::ptrdiff_t>(r * K));
  }
  return rows;
}

// What relates the classes of a model of K >= 2 to the data set's
// covariates and distal outcomes, with its warnings in order.
struct Structural {
  std::optional<ClassRegression> regression;
  std::vector<DistalResult> distal;
  std::vector<std::string> warnings;
};

// Three steps (`three_step` the covariates' design, else null) or one
// step (`one_step` the design's names and summaries, the model's prior
// holding the coefficients, `covariance` their covariance from the
// diagnostics), and the distal outcomes by BCH; `boot` is the bootstrap of
// all three steps when it was run.
Structural StructuralOf(const Dataset& data, const ClassCountFit& m, const ClassPosteriors& post,
                        const CovariateDesign* three_step, const DesignInfo* one_step,
                        const std::vector<double>& covariance, const AnalysisSettings& settings,
                        const ThreeStepBootstrap* boot) {
  Structural s;
  std::vector<double> rows;
  if (three_step || !data.distal.empty()) rows = RowPosteriors(data, post);
  if (three_step) {
    Result<ClassRegression> r =
        ThreeStepRegression(*three_step, rows, m.classes, ThreeStepOptionsOf(settings));
    if (r) {
      if (boot) r->bootstrap = *boot;
      for (const std::string& w : r->warnings) s.warnings.push_back("class regression: " + w);
      s.regression = std::move(*r);
    } else {
      s.warnings.push_back("class regression not estimated: " + r.error().message);
    }
  }
  for (std::size_t d = 0; d < data.distal.size(); ++d) {
    DistalResult outcome =
        DistalOutcome(data.distal[d], rows, data.row_weights, m.classes, settings.assignment);
    if (boot && d < boot->distal.size() && (outcome.numeric || outcome.proportions)) {
      outcome.bootstrap = boot->distal[d];
    }
    s.warnings.insert(s.warnings.end(), outcome.warnings.begin(), outcome.warnings.end());
    s.distal.push_back(std::move(outcome));
  }
  if (one_step) {
    ClassRegression r =
        OneStepRegression(*one_step, m.estimates, covariance, m.loglik, m.iterations, m.converged);
    for (const std::string& w : r.warnings) s.warnings.push_back("class regression: " + w);
    s.regression = std::move(r);
  }
  return s;
}

}  // namespace

Result<Analysis> RunAnalysis(const Dataset& data, const AnalysisSettings& given,
                             const RunControl& control) {
  if (Status s = CheckSettings(given, data); !s) return s.error();
  Analysis analysis;
  analysis.settings = given;
  analysis.settings.threads = ResolveThreads(given.threads);
  const AnalysisSettings& settings = analysis.settings;
  const int threads = settings.threads;
  const std::atomic<bool>* cancel = control.cancel;
  auto report = [&control](const char* stage) {
    return [&control, stage](long long done, long long total) {
      if (control.progress) control.progress(stage, done, total);
    };
  };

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
    if (!settings.three_step) {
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
  FitSettings fit_settings = FitSettingsOf(settings, cancel);
  if (grouped) fit_settings.design = grouped->design;

  Result<FitReport> fit = FitClassCounts(fitted, fit_settings, report("fitting"));
  if (!fit) return fit.error();

  // What each model says beyond its estimates: its posteriors, computed
  // once here for everything that uses them, and its diagnostics.  The
  // models are done side by side, the threads shared out among them, the
  // most classes (the longest) first, so that the smaller ones fill in
  // beside it.
  const std::size_t models = fit->models.size();
  analysis.models.resize(models);
  std::vector<std::string> diagnostics_failures(models);
  DiagnosticsOptions diagnostics;
  const int outer = static_cast<int>(std::min<std::size_t>(models, static_cast<std::size_t>(threads)));
  diagnostics.threads = std::max(1, threads / std::max(1, outer));
  report("diagnostics")(0, static_cast<long long>(models));
  ParallelFor(models, outer, [&](std::size_t task) {
    if (Cancelled(cancel)) return;
    const std::size_t i = models - 1 - task;
    const Parameters& estimates = fit->models[i].estimates;
    PatternPosteriors post = ComputePosteriors(fitted, estimates, diagnostics.threads);
    Result<ModelDiagnostics> d = ComputeDiagnostics(fitted, estimates, post, diagnostics);
    if (d) {
      analysis.models[i].diagnostics = std::move(*d);
    } else {
      diagnostics_failures[i] = d.error().message;
    }
    analysis.models[i].posteriors =
        ClassPosteriorsOf(estimates.classes, std::move(post.posteriors));
  });
  if (Cancelled(cancel)) return CancelledError();

  if (settings.bootstrap > 0) {
    Result<std::vector<BootstrapOutcome>> boot = RunBootstrap(
        fitted, *fit, BootstrapSettingsOf(settings, cancel), report("bootstrap"));
    if (!boot) return boot.error();
    for (std::size_t i = 0; i < boot->size() && i < models; ++i) {
      analysis.models[i].bootstrap = std::move((*boot)[i]);
    }
  }

  // With three steps, the bootstrap of all three for every model's
  // regression and distal outcomes: the replicates of every model spread
  // over every thread.
  std::vector<ThreeStepBootstrap> three_step_boot;
  if (settings.bootstrap > 0 && design && !grouped) {
    std::vector<const Parameters*> estimates;
    for (const ClassCountFit& m : fit->models) estimates.push_back(&m.estimates);
    Result<std::vector<ThreeStepBootstrap>> boot =
        BootstrapThreeStep(fitted, estimates, *design, ThreeStepBootstrapSettingsOf(settings, cancel),
                           report("three-step bootstrap"));
    if (!boot) return boot.error();
    three_step_boot = std::move(*boot);
  }

  // The regression on covariates (in one step: from each model's
  // coefficients; in three steps: from its posteriors) and the distal
  // outcomes, from each model's posteriors; a model of one class has
  // neither.
  std::vector<std::vector<std::string>> structural_warnings(models);
  const std::vector<double> no_covariance;
  if (design || !fitted.distal.empty()) {
    ParallelFor(models, outer, [&](std::size_t i) {
      if (Cancelled(cancel)) return;
      const ClassCountFit& m = fit->models[i];
      if (m.classes < 2) return;
      ModelResult& result = analysis.models[i];
      const std::vector<double>& covariance =
          result.diagnostics ? result.diagnostics->coefficient_covariance : no_covariance;
      Structural s = StructuralOf(
          fitted, m, result.posteriors, grouped ? nullptr : (design ? &*design : nullptr),
          grouped ? &design->info : nullptr, covariance, settings,
          i < three_step_boot.size() ? &three_step_boot[i] : nullptr);
      result.regression = std::move(s.regression);
      result.distal = std::move(s.distal);
      structural_warnings[i] = std::move(s.warnings);
    });
    if (Cancelled(cancel)) return CancelledError();
  }

  for (std::size_t i = 0; i < models; ++i) {
    analysis.models[i].fit = std::move(fit->models[i]);
    SettleModel(analysis.models[i], diagnostics_failures[i], structural_warnings[i]);
  }
  analysis.recommended = RecommendedClasses(analysis.models);
  analysis.warnings = RunWarnings(fitted, analysis.models, analysis.recommended);
  if (grouped) {
    analysis.fitted_data = std::move(grouped->data);
    analysis.fitted_rows = std::move(grouped->source_rows);
  }
  return analysis;
}

}  // namespace analysis
