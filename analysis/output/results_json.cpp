// results.json: the document of a run, key by key as docs/results-schema.md
// describes it.
#include "analysis/output/results_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>

#include "analysis/inference/bootstrap.h"
#include "analysis/inference/diagnostics.h"
#include "analysis/model/model_kinds.h"
#include "analysis/output/structural_json.h"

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

// The keys computed after the fit, written in the skeleton's places: the
// diagnostics' (DiagnosticsJson, without the warnings and the
// identification, which the model holds whole), the bootstrap's, and with
// covariates or distal outcomes `regression` and `distal`, added after the
// skeleton.  An object converted through nlohmann::json has its keys in
// alphabetical order, as results.json always wrote these (regression and
// distal objects included).
nlohmann::json LaterKeys(const ModelResult& m, bool structural) {
  nlohmann::json later = nlohmann::json::object();
  if (m.diagnostics) {
    later = DiagnosticsJson(*m.diagnostics);
    later.erase("warnings");
    later.erase("not_identified");
  }
  if (m.bootstrap) later["bootstrap"] = BootstrapJson(*m.bootstrap);
  if (structural) {
    later["regression"] = m.regression ? nlohmann::json(RegressionJson(*m.regression))
                                       : nlohmann::json(nullptr);
    later["distal"] = nlohmann::json(DistalJson(m.distal));
  }
  return later;
}

Json ModelJson(const ModelResult& result, bool structural) {
  const ClassCountFit& m = result.fit;
  const Parameters& e = m.estimates;
  Json j;
  j["classes"] = m.classes;
  j["loglik"] = Number(m.loglik);
  j["npar"] = m.npar;
  j["df"] = m.df ? Json(*m.df) : Json(nullptr);
  j["aic"] = Number(m.aic);
  j["bic"] = Number(m.bic);
  j["sabic"] = Number(m.sabic);
  for (const char* key : kCriteriaKeys) j[key] = nullptr;
  j["converged"] = m.converged;
  j["iterations"] = m.iterations;
  j["starts"] = StartsJson(m);
  j["smallest_share"] = Number(m.smallest_share);
  j["warnings"] = result.warnings;
  j["identified"] = result.identified();
  j["not_identified"] = result.not_identified ? Json(*result.not_identified) : Json(nullptr);
  // The estimates: the prior's keys, then each block's.
  const ModelLayout layout = LayoutOf(e);
  WithPrior(layout, [&](const auto& prior) { prior.WriteJson(e, j); });
  ForEachBlock(layout, [&](const auto& block) { block.WriteJson(e, j); });
  // Every category's probability: [class][item][category].
  Json categories = Json::array();
  for (int k = 0; k < e.classes; ++k) {
    Json per_item = Json::array();
    for (int i = 0; i < e.items; ++i) {
      Json per_category = Json::array();
      for (int c = 0; c < e.categories(i); ++c) {
        const double v = e.category_prob(k, i, c);
        per_category.push_back(std::isfinite(v) ? Json(v) : Json(nullptr));
      }
      per_item.push_back(std::move(per_category));
    }
    categories.push_back(std::move(per_item));
  }
  j["category_probabilities"] = std::move(categories);
  for (const char* key : kLaterKeys) j[key] = nullptr;
  j["bootstrap"] = nullptr;
  const nlohmann::json later = LaterKeys(result, structural);
  for (const auto& [key, value] : later.items()) j[key] = Json(value);
  return j;
}

// Negative zeros written as 0, everywhere in `j`.
void NoNegativeZero(Json& j) {
  if (j.is_number_float()) {
    if (j.get<double>() == 0.0) j = 0.0;
  } else if (j.is_structured()) {
    for (Json& child : j) NoNegativeZero(child);
  }
}

// Every text in `j` with its settings spelled by `spelling`.
void SpellEverySetting(Json& j, const SettingSpelling& spelling) {
  if (j.is_string()) {
    const std::string& text = j.get_ref<const std::string&>();
    if (text.find('\x02') != std::string::npos) j = SpellSettings(text, spelling);
  } else if (j.is_structured()) {
    for (Json& child : j) SpellEverySetting(child, spelling);
  }
}

}  // namespace

nlohmann::ordered_json DataJson(const Dataset& data) {
  Json d;
  d["path"] = data.path;
  d["format"] = Text(data.format);
  d["rows"] = data.num_rows();
  d["rows_read"] = data.rows_read;
  d["rows_dropped"] = data.rows_dropped;
  d["items"] = data.items;
  // Each item's category labels in code order ("0" and "1" for 0/1 items).
  Json categories = Json::array();
  for (std::size_t i = 0; i < data.num_items(); ++i) {
    categories.push_back(data.categories.empty() ? Json::array({"0", "1"}) : Json(data.categories[i]));
  }
  d["missing_cells"] = data.missing_cells;
  d["distinct_patterns"] = data.num_patterns();
  d["total_weight"] = Number(data.total_weight());
  d["id_column"] = Text(data.id_column);
  d["weight_column"] = Text(data.weight_column);
  const bool delimited = data.format == "delimited";
  d["separator"] = delimited ? Json(std::string(1, data.separator)) : Json(nullptr);
  d["header"] = delimited ? Json(data.header) : Json(nullptr);
  // What labels the lines of posteriors-K.csv (its first column).
  d["row_label"] = data.row_ids.empty() ? "row_number" : "id";
  d["categories"] = std::move(categories);
  return d;
}

nlohmann::ordered_json ResultsJson(const Analysis& analysis, const Dataset& given,
                                   const std::vector<std::string>& command,
                                   const SettingSpelling& spelling) {
  const Dataset& data = analysis.fitted(given);
  Json doc;
  doc["program"] = "zuk";
  doc["version"] = ZUK_VERSION;
  doc["command"] = command;

  doc["data"] = DataJson(data);

  const AnalysisSettings& f = analysis.settings;
  Json s;
  s["classes"] = {f.min_classes, f.max_classes};
  s["starts"] = f.starts;
  s["seed"] = f.seed;
  s["tolerance"] = f.tolerance;
  s["max_iterations"] = f.max_iterations;
  s["acceleration"] = f.acceleration;
  s["threads"] = f.threads;
  s["bootstrap"] = f.bootstrap;
  s["bootstrap_starts"] = f.bootstrap_starts;
  // A run with covariates or distal outcomes: the columns and the method.
  const bool structural = !data.covariates.empty() || !data.distal.empty();
  if (structural) {
    const auto columns = [](const std::vector<ExtraColumn>& list) {
      Json names = Json::array();
      for (const ExtraColumn& c : list) names.push_back(c.factor ? c.name + ":factor" : c.name);
      return names;
    };
    s["covariates"] = columns(data.covariates);
    s["distal"] = columns(data.distal);
    s["regression_method"] = data.covariates.empty() ? Json(nullptr)
                             : f.three_step          ? Json("three-step")
                                                     : Json("one-step");
    s["correction"] = !data.covariates.empty() && f.three_step
                          ? Json(CorrectionName(f.correction))
                          : Json(nullptr);
    s["assignment"] = AssignmentName(f.assignment);
  }
  doc["settings"] = std::move(s);

  Json models = Json::array();
  for (const ModelResult& m : analysis.models) models.push_back(ModelJson(m, structural));
  doc["models"] = std::move(models);
  doc["best_by_bic"] = analysis.recommended ? Json(*analysis.recommended) : Json(nullptr);
  doc["warnings"] = analysis.warnings;
  NoNegativeZero(doc);
  SpellEverySetting(doc, spelling);
  return doc;
}

}  // namespace analysis
