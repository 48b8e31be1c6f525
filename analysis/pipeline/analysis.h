// analysis: what a whole analysis gives (RunAnalysis, pipeline.h), as
// values: per class count the estimates and what the starts tell about
// them, the diagnostics, the bootstrap, the regression on covariates, the
// distal outcomes and the rows' posteriors; and the one recommended class
// count with the warnings about the run.  results.json, the summary, the
// posteriors files and a binding for another language are writers of it.
#ifndef ZUK_ANALYSIS_PIPELINE_ANALYSIS_H_
#define ZUK_ANALYSIS_PIPELINE_ANALYSIS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/data/dataset.h"
#include "analysis/engine/fit.h"
#include "analysis/inference/bootstrap.h"
#include "analysis/inference/diagnostics.h"
#include "analysis/pipeline/settings.h"
#include "analysis/structural/class_regression.h"

namespace analysis {

// A model's posterior class probabilities, computed once per model and
// used by its diagnostics, its regression and distal outcomes, and the
// posteriors files.  They are held per distinct pattern of the data the
// model was fitted to (every row of a pattern has its pattern's); `row`
// and `modal_of_row` give a row's.
struct ClassPosteriors {
  int classes = 0;
  // [pattern * classes + k]: P(class k | pattern), 0 for every class of a
  // pattern the model gives probability 0.
  std::vector<double> probabilities;
  // [pattern]: the modal class (0-based; ties to the lower class).
  std::vector<std::uint8_t> modal;

  std::span<const double> pattern(std::size_t p) const {
    return {probabilities.data() + p * static_cast<std::size_t>(classes),
            static_cast<std::size_t>(classes)};
  }
  // Row r of `fitted`, the data set the model was fitted to
  // (Analysis::fitted).
  std::span<const double> row(const Dataset& fitted, std::size_t r) const {
    return pattern(fitted.row_pattern[r]);
  }
  int modal_of_row(const Dataset& fitted, std::size_t r) const {
    return modal[fitted.row_pattern[r]];
  }
};

// The posteriors `probabilities` ([pattern * classes + k]) with each
// pattern's modal class.
ClassPosteriors ClassPosteriorsOf(int classes, std::vector<double> probabilities);

// The results of one class count.
struct ModelResult {
  // The estimates (classes in canonical order) and what the starts tell
  // about them: log-likelihood, criteria, starts, the fit's warnings.
  ClassCountFit fit;
  // Standard errors, classification, fit tests, bivariate residuals; none
  // when they could not be computed (`warnings` says why).
  std::optional<ModelDiagnostics> diagnostics;
  // The parametric bootstrap, when it was run.
  std::optional<BootstrapOutcome> bootstrap;
  // The regression of the classes on the data set's covariates, for K >= 2
  // (one or three steps, with the bootstrap of all three steps when it was
  // run); none without covariates, or when it could not be estimated
  // (`warnings` says why).
  std::optional<ClassRegression> regression;
  // Per distal outcome of the data set, in order, for K >= 2.
  std::vector<DistalResult> distal;
  ClassPosteriors posteriors;
  // Why the model is not identified: the fit's reason (df < 0), else the
  // diagnostics' (an information matrix of too low a rank); none when it
  // is identified.
  std::optional<std::string> not_identified;
  // Every warning about the model, in order: the fit's, the diagnostics'
  // (or why there are none), the regression's and the distal outcomes'.
  // A setting they name is marked (setting_names.h).
  std::vector<std::string> warnings;

  int classes() const { return fit.classes; }
  bool identified() const { return !not_identified; }
};

struct Analysis {
  // The settings as run (threads resolved: never 0).
  AnalysisSettings settings;
  // One per class count, ascending.
  std::vector<ModelResult> models;
  // The recommended class count: the lowest BIC among the identified
  // models; none when no model is identified.
  std::optional<int> recommended;
  // The warnings about the run as a whole: what the reader noticed in the
  // data, the data's limits, and the recommendation's (no model
  // identified, the lowest BIC at the largest class count).  Settings
  // they name are marked (setting_names.h).
  std::vector<std::string> warnings;
  // A one-step class regression (covariates without three_step): the data
  // the models were fitted to, the rows with every covariate grouped by
  // answers and covariate row, and per row of it its row in the data set
  // given (0-based).  Empty otherwise: the models were fitted to the data
  // set given.
  std::optional<Dataset> fitted_data;
  std::vector<std::uint32_t> fitted_rows;

  // The data the models were fitted to: fitted_data, or `given`, the data
  // set RunAnalysis was given.
  const Dataset& fitted(const Dataset& given) const {
    return fitted_data ? *fitted_data : given;
  }
  // The model of `classes` classes, or null.
  const ModelResult* model(int classes) const {
    for (const ModelResult& m : models) {
      if (m.classes() == classes) return &m;
    }
    return nullptr;
  }
  const ModelResult* recommended_model() const {
    return recommended ? model(*recommended) : nullptr;
  }
};

}  // namespace analysis

#endif  // ZUK_ANALYSIS_PIPELINE_ANALYSIS_H_
