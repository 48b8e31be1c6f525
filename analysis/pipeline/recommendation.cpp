/*
 * Settles each model's warnings and identification, picks the recommended class count and gathers
 * the run-wide warnings. The pipeline calls SettleModel for every model once its diagnostics and
 * structural results are in. RecommendedClasses then reads each model's identified(), which
 * SettleModel set. RunWarnings takes that recommendation, so the three must run in this order.
 */
#include "analysis/pipeline/recommendation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "analysis/common/setting_names.h"
#include "analysis/inference/diagnostics.h"
#include "analysis/model/model.h"
#include "analysis/model/model_kinds.h"

namespace analysis {

void SettleModel(ModelResult& m, const std::string& diagnostics_failure,
                 const std::vector<std::string>& later) {
  // The fit's warnings and reason come first, so a fit that found the model not identified keeps
  // its own reason.
  m.warnings = m.fit.warnings;
  m.not_identified = m.fit.not_identified;
  if (m.diagnostics) {
    // The diagnostics' reason is adopted, and warned of, only when the fit gave none, so one
    // reason is never reported twice.
    if (m.diagnostics->not_identified && !m.not_identified) {
      m.not_identified = m.diagnostics->not_identified;
      m.warnings.push_back("not identified: " + *m.not_identified);
    }
  } else {
    m.warnings.push_back("standard errors, classification and fit figures not computed: " +
                         diagnostics_failure);
  }
  m.warnings.insert(m.warnings.end(), later.begin(), later.end());
}

std::optional<int> RecommendedClasses(const std::vector<ModelResult>& models) {
  std::optional<int> best;
  double best_bic = 0.0;
  for (const ModelResult& m : models) {
    // Models not identified, or with a NaN or infinite BIC, are skipped; best_bic is read only
    // after best is set.
    if (!m.identified() || !std::isfinite(m.fit.bic)) continue;
    // The strict < keeps the first of equal BICs: with BICs 1000, 990, 990 at 2, 3 and 4 classes,
    // 3 is chosen.
    if (!best || m.fit.bic < best_bic) {
      best = m.classes();
      best_bic = m.fit.bic;
    }
  }
  return best;
}

std::vector<std::string> RunWarnings(const Dataset& fitted, const std::vector<ModelResult>& models,
                                     std::optional<int> recommended) {
  std::vector<std::string> warnings = DataWarnings(fitted);
  if (!recommended && !models.empty()) {
    warnings.push_back("no model is recommended: none of the models fitted is "
                       "identified (see each model's warnings)");
  }
  // The last model has the most classes; allowed caps further counts at the data's distinct
  // patterns and kMaxClasses.
  const int top = models.empty() ? 0 : models.back().classes();
  const int allowed = static_cast<int>(std::min<std::size_t>(
      static_cast<std::size_t>(kMaxClasses), fitted.num_patterns()));
  // For example, models of 1 to 4 classes, 4 recommended and allowed 8 give the warning; a single
  // model never does.
  if (recommended && models.size() > 1 && *recommended == top && top < allowed) {
    warnings.push_back(MoreClassesWarning(models.front().classes(), top, allowed));
  }
  return warnings;
}

std::string MoreClassesWarning(int lowest, int top, int allowed) {
  // With lowest 1, top 6 and allowed 20, suggest is min(20, 9) = 9, so the range shown is 1-9.
  const int suggest = std::min(allowed, top + 3);
  return "the lowest BIC is at " + std::to_string(top) +
         " classes, the largest fitted: fit more classes (" +
         SettingText("classes", std::to_string(lowest) + "-" + std::to_string(suggest)) +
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
    // With only binary items the cell count is 2^J, written out exactly while J <= 62, e.g. J = 10
    // gives "2^10 = 1024".
    if (binary) {
      cells = J <= 62 ? "2^" + std::to_string(J) + " = " +
                            std::to_string(std::uint64_t(1) << J)
                      : "2^" + std::to_string(J);
    } else {
      // The product of the items' category counts, exact while a double
      // holds it exactly.
      const double n = TableCells(categories);
      char text[32];
      // 0x1p53 is 2^53: up to it the count is printed as a whole number, above it rounded to two
      // significant digits.
      std::snprintf(text, sizeof text, n <= 0x1p53 ? "%.0f" : "about %.2g", n);
      cells = text;
    }
    warnings.push_back(
        "df is not applicable (shown as \u2014): the table of response patterns has " +
        cells + " cells, more than " + std::to_string(static_cast<long long>(kMaxCellsPerRow)) +
        " times the N of the data, so no data could fill it and the asymptotic "
        "p-values of G-squared and X-squared do not apply" +
        (data.has_missing() ? std::string()
                            : "; the bootstrap p-value (" + SettingText("bootstrap") + ") does"));
  }
  if (std::optional<std::string> sparse = SparseTableWarning(data)) {
    warnings.push_back(std::move(*sparse));
  }
  return warnings;
}

}  // namespace analysis
