/*
 * Reads one extra column for an option, cell by cell: `Add` is called once per data row in file
 * order, then `Finish` once on an rvalue, which hands over the column. Without a factor request,
 * each cell becomes a number, or NaN when missing, and the numbers are fed to a `CodeScan` for
 * warnings. With a factor request, each distinct text gets a level code in first-seen order, and
 * texts equal as numbers share one level. `Finish` then sorts the levels, rewrites every stored
 * code to its sorted position and scans the levels with their counts.
 */
#include "analysis/data/internal/extra_columns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "analysis/data/internal/input_internal.h"

namespace analysis::input {

ExtraColumnReader::ExtraColumnReader(const ColumnRequest& request, std::string name,
                                     std::size_t column, std::string option,
                                     bool decimal_comma, const MissingCodes& missing)
    : option_(std::move(option)), decimal_comma_(decimal_comma), missing_(missing) {
  out_.name = std::move(name);
  // Stored 1-based because it is only shown in messages, as in "path:line:column".
  out_.column = column + 1;
  out_.factor = request.factor;
}

Status ExtraColumnReader::Add(std::string_view cell, const std::string& path,
                              std::int64_t line) {
  const std::string_view text = Trim(cell);
  bool missing = missing_.Matches(text);
  if (out_.factor) {
    int code = -1;
    if (!missing) {
      // `texts_` caches each trimmed text's code, so a repeated cell skips the text check and
      // number parse; texts whose number matches a missing code are cached as -1.
      auto at = texts_.find(text);
      if (at == texts_.end()) {
        if (Status s = CheckCellText(text, path, line, out_.column, out_.name); !s.ok()) return s;
        Level level;
        level.number = ParseNumber(text, decimal_comma_, &level.value) && std::isfinite(level.value);
        if (level.number && missing_.MatchesNumber(level.value)) {
          code = -1;
        } else if (level.number && numbers_.contains(level.value)) {
          code = numbers_[level.value];
        } else {
          code = static_cast<int>(levels_.size());
          if (level.number) {
            numbers_.emplace(level.value, code);
            char buf[32];
            // A whole number below 1e15 in size gets a label without a fraction, so "1.0" is
            // labelled "1". Zero is passed as 0.0, so "-0" also gives "0". Other numbers keep
            // their own text.
            const bool whole = level.value == std::floor(level.value) && std::fabs(level.value) < 1e15;
            std::snprintf(buf, sizeof buf, "%.0f", level.value == 0.0 ? 0.0 : level.value);
            level.label = whole ? std::string(buf) : std::string(text);
          } else {
            level.label = std::string(text);
          }
          level.line = line;
          levels_.push_back(std::move(level));
        }
        at = texts_.emplace(std::string(text), code).first;
      }
      code = at->second;
      // A text that is not a missing code itself can still be missing here, e.g. "-9.0" when -9 is
      // a missing code, because its cached code is -1.
      missing = code < 0;
    }
    if (code >= 0) levels_[static_cast<std::size_t>(code)].count += 1;
    out_.codes.push_back(code);
    out_.missing += missing ? 1 : 0;
    return {};
  }
  // NaN marks a missing value in `values`; `out_.missing` counts them.
  double value = std::numeric_limits<double>::quiet_NaN();
  if (!missing) {
    if (!ParseNumber(text, decimal_comma_, &value)) {
      if (Status s = CheckCellText(text, path, line, out_.column, out_.name); !s.ok()) return s;
      // The text check runs first, so its error wins; any other unparsable cell, including an
      // empty one that is not a missing code, ends the read with this error.
      return DataError(path + ":" + std::to_string(line) + ":" + std::to_string(out_.column) +
                       ": " + option_ + " column " + Quote(out_.name) + " holds " +
                       (text.empty() ? std::string("an empty cell") : Quote(text)) +
                       ", not a number nor a missing code; to read it as categories, give it "
                       "as " + option_ + " " + out_.name + ":factor");
    }
    if (missing_.MatchesNumber(value)) {
      missing = true;
      value = std::numeric_limits<double>::quiet_NaN();
    } else {
      scan_.AddNumber(text, value, line);
    }
  }
  out_.missing += missing ? 1 : 0;
  out_.values.push_back(value);
  return {};
}

ExtraColumn ExtraColumnReader::Finish(std::vector<std::string>* warnings) && {
  ColumnSubject subject;
  subject.where = option_ + " column " + Quote(out_.name) + " (column " +
                  std::to_string(out_.column) + ")";
  subject.noun = "value";
  subject.counted = "rows";
  if (!out_.factor) {
    subject.read_as = "a number";
    subject.read_as_many = "numbers";
    subject.categories = false;
    scan_.Warn(subject, missing_, warnings);
    return std::move(out_);
  }
  // The levels in order: numbers increasing, then text in byte order.
  std::vector<int> order(levels_.size());
  std::iota(order.begin(), order.end(), 0);
  // Numbers come before text; numbers sort by value and texts by byte order of their labels.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const Level& x = levels_[static_cast<std::size_t>(a)];
    const Level& y = levels_[static_cast<std::size_t>(b)];
    if (x.number != y.number) return x.number;
    return x.number ? x.value < y.value : x.label < y.label;
  });
  // Maps first-seen codes to sorted positions. Levels seen as "b", "2", "a" have codes 0, 1, 2;
  // sorted they are "2", "a", "b", so codes 1, 2, 0 become 0, 1, 2.
  std::vector<int> renumber(levels_.size());
  CodeScan scan;
  for (std::size_t l = 0; l < order.size(); ++l) {
    const Level& level = levels_[static_cast<std::size_t>(order[l])];
    renumber[static_cast<std::size_t>(order[l])] = static_cast<int>(l);
    out_.levels.push_back(level.label);
    if (level.number) {
      scan.AddNumber(level.label, level.value, level.line, level.count);
    } else {
      scan.AddText(level.label, level.line, level.count);
    }
  }
  for (int& c : out_.codes) {
    if (c >= 0) c = renumber[static_cast<std::size_t>(c)];
  }
  subject.read_as = "a level of its own";
  subject.read_as_many = "levels of their own";
  // Only for --covariates is the first sorted level named as the reference in warnings.
  if (option_ == "--covariates") {
    subject.first = "the reference level every other level is compared with";
  }
  scan.Warn(subject, missing_, warnings);
  return std::move(out_);
}

}  // namespace analysis::input
