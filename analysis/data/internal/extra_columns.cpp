#include "analysis/data/internal/extra_columns.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "analysis/data/internal/input_internal.h"

namespace analysis::input {

ExtraColumnReader::ExtraColumnReader(const ColumnRequest& request, std::string name,
                                     std::size_t column, std::string option,
                                     bool decimal_comma,
                                     const std::vector<std::string>& missing)
    : option_(std::move(option)), decimal_comma_(decimal_comma), missing_(missing) {
  out_.name = std::move(name);
  out_.column = column + 1;
  out_.factor = request.factor;
}

Status ExtraColumnReader::Add(std::string_view cell, const std::string& path,
                              std::int64_t line) {
  const std::string_view text = Trim(cell);
  const bool missing = std::find(missing_.begin(), missing_.end(), text) != missing_.end();
  if (out_.factor) {
    int code = -1;
    if (!missing) {
      const auto [at, added] =
          levels_.emplace(std::string(text), static_cast<int>(levels_.size()));
      code = at->second;
    }
    out_.codes.push_back(code);
    out_.missing += missing ? 1 : 0;
    return {};
  }
  double value = std::numeric_limits<double>::quiet_NaN();
  if (!missing && !ParseNumber(text, decimal_comma_, &value)) {
    return DataError(path + ":" + std::to_string(line) + ":" + std::to_string(out_.column) +
                     ": " + option_ + " column " + Quote(out_.name) +
                     " holds " + (text.empty() ? std::string("an empty cell") : Quote(text)) +
                     ", not a number nor a missing code; to read it as categories, give it as " +
                     option_ + " " + out_.name + ":factor");
  }
  out_.missing += missing ? 1 : 0;
  out_.values.push_back(value);
  return {};
}

ExtraColumn ExtraColumnReader::Finish() && {
  if (!out_.factor) return std::move(out_);
  // The levels in order: numbers increasing, then text in byte order.
  struct Level {
    std::string label;
    bool number;
    double value;
    int first;
  };
  std::vector<Level> levels;
  for (const auto& [label, first] : levels_) {
    double v = 0.0;
    const bool number = ParseNumber(label, decimal_comma_, &v);
    levels.push_back({label, number, v, first});
  }
  std::sort(levels.begin(), levels.end(), [](const Level& a, const Level& b) {
    if (a.number != b.number) return a.number;
    if (a.number && a.value != b.value) return a.value < b.value;
    return a.label < b.label;
  });
  std::vector<int> renumber(levels.size());
  for (std::size_t l = 0; l < levels.size(); ++l) {
    renumber[static_cast<std::size_t>(levels[l].first)] = static_cast<int>(l);
    out_.levels.push_back(levels[l].label);
  }
  for (int& c : out_.codes) {
    if (c >= 0) c = renumber[static_cast<std::size_t>(c)];
  }
  return std::move(out_);
}

}  // namespace analysis::input
