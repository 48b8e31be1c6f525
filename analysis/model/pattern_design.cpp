// Grouping a data set's rows by answers and covariate row.
#include "analysis/model/pattern_design.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

namespace analysis {

// Walks the rows in order and skips any row with a NaN design value. Each kept row is placed in a
// group keyed by its pattern and design row. The first row of a group appends that group's
// answers, its design row and a zero weight, and every row of the group then adds its weight.
Result<CovariatePatterns> GroupByCovariates(const Dataset& data, const std::vector<double>& design,
                                            std::vector<std::string> names) {
  const std::size_t P = names.size();
  const std::size_t rows = data.num_rows();
  const std::size_t J = data.num_items();
  // `design` must hold `P` values per row, so 100 rows with 3 predictors need 300 values. `P` of 0
  // is refused because `x[0]` is read below.
  if (P == 0 || design.size() != rows * P) {
    return DataError("the covariate rows do not match the data set's rows");
  }
  auto out_design = std::make_shared<PatternDesign>();
  out_design->predictors = static_cast<int>(P);
  out_design->names = std::move(names);

  CovariatePatterns out;
  Dataset& d = out.data;
  d.path = data.path;
  d.format = data.format;
  d.separator = data.separator;
  d.header = data.header;
  d.id_column = data.id_column;
  d.weight_column = data.weight_column;
  d.items = data.items;
  d.categories = data.categories;
  d.rows_read = data.rows_read;
  d.rows_dropped = data.rows_dropped;
  d.first_dropped_line = data.first_dropped_line;
  d.warnings = data.warnings;
  d.notes = data.notes;

  // A group's key: the pattern's number in `data`, then the design row's
  // bytes (the values compared exactly; -0.0 is taken as 0.0).
  std::unordered_map<std::string, std::uint32_t> groups;
  // One buffer is reused for every key: 4 bytes of pattern number, then `P` doubles. Each row
  // overwrites all of it.
  std::string key(sizeof(std::uint32_t) + P * sizeof(double), '\0');
  std::vector<double> x(P);
  for (std::size_t r = 0; r < rows; ++r) {
    const double* in = design.data() + r * P;
    bool missing = false;
    for (std::size_t p = 0; p < P; ++p) {
      // A NaN only marks the row, and the loop goes on, so an infinite value later in the same row
      // is still reported.
      if (std::isnan(in[p])) missing = true;
      if (std::isinf(in[p])) {
        return DataError("row " + std::to_string(data.row_numbers.empty() ? r + 1
                                                                          : data.row_numbers[r]) +
                         ": the value of \"" + out_design->names[p] + "\" is infinite");
      }
      // `-0.0 == 0.0` holds, so a negative zero is stored as `+0.0`. Without this, the two zeros
      // would differ in their bytes and form separate groups.
      x[p] = in[p] == 0.0 ? 0.0 : in[p];
    }
    const double w = data.row_weights.empty() ? 1.0 : data.row_weights[r];
    // Rows left out are counted before the intercept check, so their intercept column is never
    // checked.
    if (missing) {
      ++out.rows_left_out;
      out.weight_left_out += w;
      continue;
    }
    if (x[0] != 1.0) return DataError("the first design column (the intercept) must be 1 in every row");
    const std::uint32_t pattern = data.row_pattern[r];
    std::memcpy(key.data(), &pattern, sizeof pattern);
    std::memcpy(key.data() + sizeof pattern, x.data(), P * sizeof(double));
    // A new group's number is the count of groups so far: the third distinct key gets 2.
    const auto [it, added] = groups.try_emplace(key, static_cast<std::uint32_t>(d.weights.size()));
    if (added) {
      const auto answers = data.pattern(pattern);
      d.cells.insert(d.cells.end(), answers.begin(), answers.end());
      d.weights.push_back(0.0);
      out_design->rows.insert(out_design->rows.end(), x.begin(), x.end());
    }
    // An unweighted row adds 1, so a group's weight is then its row count.
    d.weights[it->second] += w;
    d.row_pattern.push_back(it->second);
    if (!data.row_lines.empty()) d.row_lines.push_back(data.row_lines[r]);
    if (!data.row_numbers.empty()) d.row_numbers.push_back(data.row_numbers[r]);
    if (!data.row_ids.empty()) d.row_ids.push_back(data.row_ids[r]);
    if (!data.row_weights.empty()) d.row_weights.push_back(w);
    // Counts the missing answers of every kept row, not once per group.
    for (std::size_t j = 0; j < J; ++j) d.missing_cells += IsMissing(data.cell(pattern, j));
    out.source_rows.push_back(static_cast<std::uint32_t>(r));
  }
  // The covariate and distal outcome columns of the rows used.
  auto subset = [&](const std::vector<ExtraColumn>& columns) {
    std::vector<ExtraColumn> kept;
    for (const ExtraColumn& c : columns) {
      ExtraColumn k = c;
      k.values.clear();
      k.codes.clear();
      k.missing = 0;
      for (const std::uint32_t r : out.source_rows) {
        if (!c.values.empty()) k.values.push_back(c.values[r]);
        if (!c.codes.empty()) k.codes.push_back(c.codes[r]);
        // The missing count is taken over the kept rows only.
        k.missing += c.is_missing(r);
      }
      kept.push_back(std::move(k));
    }
    return kept;
  };
  d.covariates = subset(data.covariates);
  d.distal = subset(data.distal);
  // Reached when every row had a missing covariate, or the data set had no rows.
  if (d.weights.empty()) {
    return DataError("no row has every covariate: the covariate model has no data");
  }
  // Indexed like the groups, so design pattern `p` and data pattern `p` are the same group.
  out_design->weights = d.weights;
  out.design = std::move(out_design);
  return out;
}

}  // namespace analysis
