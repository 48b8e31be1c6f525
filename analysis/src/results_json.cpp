// results.json: the document of a run, key by key as docs/results-schema.md
// describes it.
#include "analysis/results_json.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "analysis/diagnostics.h"
#include "model_kinds.h"

#ifndef ZUK_VERSION
#error "ZUK_VERSION must be defined by the build (the project's version)"
#endif

namespace analysis {
namespace {

using Json = nlohmann::ordered_json;

// A finite double as a number; anything else has no value.
Json Number(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

// A text, or null when it is empty.
Json Text(const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); }

// The keys computed after the fit, present (as null) before they are
// given: the diagnostics' (in the order of results.json), then the
// bootstrap's.
constexpr auto& kLaterKeys = kDiagnosticsKeys;

// "total" counts every start, including failed ones. Only the non-failed starts' log-likelihoods
// are listed, best first, and a non-finite value is written as null.
Json StartsJson(const ClassCountFit& m) {
  std::vector<double> logliks;
  int failed = 0;
  for (const StartOutcome& s : m.starts) {
    if (s.failed) {
      ++failed;
    } else {
      logliks.push_back(s.loglik);
    }
  }
  std::sort(logliks.begin(), logliks.end(), std::greater<>());
  Json lls = Json::array();
  for (double ll : logliks) lls.push_back(Number(ll));
  Json s;
  s["total"] = m.starts.size();
  s["converged"] = m.converged_starts;
  s["failed"] = failed;
  s["best_hits"] = m.best_hits;
  s["replicated"] = m.replicated;
  s["distinct_maxima"] = m.distinct_maxima;
  s["logliks"] = std::move(lls);
  return s;
}

// ordered_json keeps keys in the order they are first set. Setting the criteria keys and the later
// keys to null here fixes their positions, so values assigned to them afterwards stay in place.
Json ModelJson(const ClassCountFit& m) {
  const Parameters& e = m.estimates;
  Json j;
  j["classes"] = m.classes;
  j["loglik"] = Number(m.loglik);
  j["npar"] = m.npar;
  // df is optional and is written as null when it has no value.
  j["df"] = m.df ? Json(*m.df) : Json(nullptr);
  j["aic"] = Number(m.aic);
  j["bic"] = Number(m.bic);
  j["sabic"] = Number(m.sabic);
  for (const char* key : kCriteriaKeys) j[key] = nullptr;
  j["converged"] = m.converged;
  j["iterations"] = m.iterations;
  j["starts"] = StartsJson(m);
  j["smallest_share"] = Number(m.smallest_share);
  j["warnings"] = m.warnings;
  // The estimates: the prior's keys, then each block's.
  const ModelLayout layout = LayoutOf(e.items);
  WithPrior(layout, [&](const auto& prior) { prior.WriteJson(e, j); });
  ForEachBlock(layout, [&](const auto& block) { block.WriteJson(e, j); });
  for (const char* key : kLaterKeys) j[key] = nullptr;
  j["bootstrap"] = nullptr;
  return j;
}

// Merges `extra`'s keys into the model object `model`.
void Merge(Json& model, const nlohmann::json& extra) {
  // Warnings are appended to the model's list, while every other key replaces its value in place.
  // Keys the model lacks go at the end. Each warning must be a JSON string, or get<std::string>()
  // throws.
  for (const auto& [key, value] : extra.items()) {
    if (key == "warnings") {
      for (const auto& w : value) model["warnings"].push_back(w.get<std::string>());
    } else {
      model[key] = Json(value);
    }
  }
}

}  // namespace

std::vector<std::string> DataWarnings(const Dataset& data) {
  std::vector<std::string> warnings;
  if (data.rows_dropped > 0) {
    const bool one = data.rows_dropped == 1;
    warnings.push_back(
        std::to_string(data.rows_dropped) + (one ? " row has" : " rows have") +
        " every item missing and " + (one ? "was" : "were") +
        " left out (" + (one ? "line " : "the first at line ") +
        std::to_string(data.first_dropped_line) + ")");
  }
  warnings.insert(warnings.end(), data.warnings.begin(), data.warnings.end());
  if (std::optional<std::string> sparse = SparseTableWarning(data)) {
    warnings.push_back(std::move(*sparse));
  }
  return warnings;
}

nlohmann::ordered_json ResultsJson(
    const RunDescription& run, const Dataset& data, const FitReport& fit,
    const std::vector<nlohmann::json>& model_extras) {
  Json doc;
  doc["program"] = "zuk";
  doc["version"] = ZUK_VERSION;
  doc["command"] = run.command;

  Json d;
  d["path"] = data.path;
  d["format"] = Text(data.format);
  d["rows"] = data.num_rows();
  d["rows_read"] = data.rows_read;
  d["rows_dropped"] = data.rows_dropped;
  d["items"] = data.items;
  d["missing_cells"] = data.missing_cells;
  d["distinct_patterns"] = data.num_patterns();
  d["total_weight"] = Number(data.total_weight());
  d["id_column"] = Text(data.id_column);
  d["weight_column"] = Text(data.weight_column);
  // Separator and header are given only for delimited data; for any other format both are null.
  const bool delimited = data.format == "delimited";
  d["separator"] = delimited ? Json(std::string(1, data.separator)) : Json(nullptr);
  d["header"] = delimited ? Json(data.header) : Json(nullptr);
  doc["data"] = std::move(d);

  const FitSettings& f = run.settings;
  Json s;
  // Written as a two-element array: [min_classes, max_classes].
  s["classes"] = {f.min_classes, f.max_classes};
  s["starts"] = f.starts;
  s["seed"] = f.seed;
  s["tolerance"] = f.em.tolerance;
  s["max_iterations"] = f.em.max_iterations;
  s["acceleration"] = f.em.acceleration;
  s["threads"] = run.threads;
  s["bootstrap"] = run.bootstrap;
  s["bootstrap_starts"] = run.bootstrap_starts;
  doc["settings"] = std::move(s);

  Json models = Json::array();
  // Extras are matched to models by index; models with no matching extra are written without one.
  for (std::size_t i = 0; i < fit.models.size(); ++i) {
    Json m = ModelJson(fit.models[i]);
    if (i < model_extras.size()) Merge(m, model_extras[i]);
    models.push_back(std::move(m));
  }
  doc["models"] = std::move(models);
  doc["best_by_bic"] = fit.best_by_bic;
  doc["warnings"] = DataWarnings(data);
  return doc;
}

}  // namespace analysis
