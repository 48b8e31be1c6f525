// results.json: the document of a run, key by key as docs/results-schema.md
// describes it.
#include "analysis/output/results_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>

#include "analysis/inference/diagnostics.h"
#include "analysis/model/model_kinds.h"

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

Json ModelJson(const ClassCountFit& m) {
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
  j["warnings"] = m.warnings;
  j["identified"] = !m.not_identified;
  j["not_identified"] = m.not_identified ? Json(*m.not_identified) : Json(nullptr);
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
  return j;
}

// Merges `extra`'s keys into the model object `model`.  A model already
// known not to be identified keeps its first reason (and no second warning
// saying the same).
void Merge(Json& model, const nlohmann::json& extra) {
  const bool known = !model["not_identified"].is_null();
  for (const auto& [key, value] : extra.items()) {
    if (key == "warnings") {
      for (const auto& w : value) {
        const std::string text = w.get<std::string>();
        if (known && text.starts_with("not identified: ")) continue;
        model["warnings"].push_back(text);
      }
    } else if (key == "not_identified") {
      if (!known) model[key] = value.get<std::string>();
    } else {
      model[key] = Json(value);
    }
  }
  model["identified"] = model["not_identified"].is_null();
}

// Negative zeros written as 0, everywhere in `j`.
void NoNegativeZero(Json& j) {
  if (j.is_number_float()) {
    if (j.get<double>() == 0.0) j = 0.0;
  } else if (j.is_structured()) {
    for (Json& child : j) NoNegativeZero(child);
  }
}

}  // namespace

std::string MoreClassesWarning(int lowest, int top, int allowed) {
  const int suggest = std::min(allowed, top + 3);
  return "the lowest BIC is at " + std::to_string(top) +
         " classes, the largest fitted: fit more classes (--classes " +
         std::to_string(lowest) + "-" + std::to_string(suggest) +
         ") to see whether BIC keeps falling";
}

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
  const int J = static_cast<int>(data.num_items());
  if (J == 1) {
    warnings.push_back(
        "one item: a latent class model of a single item is identified only with 1 "
        "class, so every model with more classes is marked not identified");
  }
  const std::vector<int> categories = CategoriesOf(data);
  if (J > 0 && !DegreesOfFreedomApply(categories, data.total_weight())) {
    const bool binary = std::all_of(categories.begin(), categories.end(),
                                    [](int c) { return c == 2; });
    std::string cells;
    if (binary) {
      cells = J <= 62 ? "2^" + std::to_string(J) + " = " +
                            std::to_string(std::uint64_t(1) << J)
                      : "2^" + std::to_string(J);
    } else {
      // The product of the items' category counts, exact while a double
      // holds it exactly.
      const double n = TableCells(categories);
      char text[32];
      std::snprintf(text, sizeof text, n <= 0x1p53 ? "%.0f" : "about %.2g", n);
      cells = text;
    }
    warnings.push_back(
        "df is not applicable (shown as \u2014): the table of response patterns has " +
        cells + " cells, more than " + std::to_string(static_cast<long long>(kMaxCellsPerRow)) +
        " times the N of the data, so no data could fill it and the asymptotic "
        "p-values of G-squared and X-squared do not apply" +
        (data.has_missing() ? std::string()
                            : "; the bootstrap p-value (--bootstrap) does"));
  }
  if (std::optional<std::string> sparse = SparseTableWarning(data)) {
    warnings.push_back(std::move(*sparse));
  }
  return warnings;
}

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

nlohmann::ordered_json ResultsJson(
    const RunDescription& run, const Dataset& data, const FitReport& fit,
    const std::vector<nlohmann::json>& model_extras) {
  Json doc;
  doc["program"] = "zuk";
  doc["version"] = ZUK_VERSION;
  doc["command"] = run.command;

  doc["data"] = DataJson(data);

  const FitSettings& f = run.settings;
  Json s;
  s["classes"] = {f.min_classes, f.max_classes};
  s["starts"] = f.starts;
  s["seed"] = f.seed;
  s["tolerance"] = f.em.tolerance;
  s["max_iterations"] = f.em.max_iterations;
  s["acceleration"] = f.em.acceleration;
  s["threads"] = run.threads;
  s["bootstrap"] = run.bootstrap;
  s["bootstrap_starts"] = run.bootstrap_starts;
  // A run with covariates or distal outcomes: the columns and the method.
  if (!data.covariates.empty() || !data.distal.empty()) {
    const auto columns = [](const std::vector<ExtraColumn>& list) {
      Json names = Json::array();
      for (const ExtraColumn& c : list) names.push_back(c.factor ? c.name + ":factor" : c.name);
      return names;
    };
    const RegressionSettings& r = run.regression;
    s["covariates"] = columns(data.covariates);
    s["distal"] = columns(data.distal);
    s["regression_method"] = data.covariates.empty() ? Json(nullptr)
                             : r.three_step          ? Json("three-step")
                                                     : Json("one-step");
    s["correction"] = !data.covariates.empty() && r.three_step
                          ? Json(CorrectionName(r.correction))
                          : Json(nullptr);
    s["assignment"] = AssignmentName(r.assignment);
  }
  doc["settings"] = std::move(s);

  Json models = Json::array();
  for (std::size_t i = 0; i < fit.models.size(); ++i) {
    Json m = ModelJson(fit.models[i]);
    if (i < model_extras.size()) Merge(m, model_extras[i]);
    models.push_back(std::move(m));
  }
  // The recommendation: the lowest BIC among the identified models (the
  // diagnostics may have found more that are not).
  std::optional<int> best;
  double best_bic = 0.0;
  for (const Json& m : models) {
    if (!m["identified"].get<bool>() || !m["bic"].is_number()) continue;
    const double bic = m["bic"].get<double>();
    if (!best || bic < best_bic) {
      best = m["classes"].get<int>();
      best_bic = bic;
    }
  }
  std::vector<std::string> warnings = DataWarnings(data);
  if (!best && !fit.models.empty()) {
    warnings.push_back("no model is recommended: none of the models fitted is "
                       "identified (see each model's warnings)");
  }
  const int top = fit.models.empty() ? 0 : fit.models.back().classes;
  const int allowed = static_cast<int>(std::min<std::size_t>(
      static_cast<std::size_t>(kMaxClasses), data.num_patterns()));
  if (best && fit.models.size() > 1 && *best == top && top < allowed) {
    warnings.push_back(MoreClassesWarning(fit.models.front().classes, top, allowed));
  }
  doc["models"] = std::move(models);
  doc["best_by_bic"] = best ? Json(*best) : Json(nullptr);
  doc["warnings"] = std::move(warnings);
  NoNegativeZero(doc);
  return doc;
}

}  // namespace analysis
