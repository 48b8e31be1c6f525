// The columns read beside the items (covariates and distal outcomes): each
// kept row's number, or its label numbered as a factor level.  They follow
// the items' rules about missing values (missing_codes.h): the same missing
// codes, control characters refused, and warnings about codes that may
// mean missing but are read as data.
#ifndef ZUK_ANALYSIS_DATA_EXTRA_COLUMNS_H_
#define ZUK_ANALYSIS_DATA_EXTRA_COLUMNS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/common/result.h"
#include "analysis/data/dataset.h"
#include "analysis/data/input.h"
#include "analysis/data/internal/missing_codes.h"

namespace analysis::input {

class ExtraColumnReader {
 public:
  // `option` names the option for messages ("--covariates"); `column` is
  // 0-based; `decimal_comma` reads "1,5" as 1.5 (files not separated by
  // commas); `missing` are the codes of a missing value (it must outlive
  // the reader).
  ExtraColumnReader(const ColumnRequest& request, std::string name, std::size_t column,
                    std::string option, bool decimal_comma, const MissingCodes& missing);

  // Adds the kept row's cell, read on `line`; a numeric column's cell that
  // is not a number nor a missing code, and a cell with a control
  // character, are data errors naming the file, line and column.
  Status Add(std::string_view cell, const std::string& path, std::int64_t line);

  // The 1-based column.
  std::size_t column() const { return out_.column; }

  // The column, its factor levels ordered and renumbered; the warnings
  // about its codes go to `warnings`.
  ExtraColumn Finish(std::vector<std::string>* warnings) &&;

 private:
  struct Level {
    std::string label;  // the whole number it is, else as first written
    bool number = false;
    double value = 0.0;
    double count = 0.0;
    std::int64_t line = 0;  // where first met
  };

  ExtraColumn out_;
  std::string option_;
  bool decimal_comma_;
  const MissingCodes& missing_;
  CodeScan scan_;  // a numeric column's values
  // A factor's levels in order of first appearance; the texts seen so far
  // with their level (-1: a missing code), and the levels that are numbers
  // by value ("2" and "2.0" are one level).
  std::vector<Level> levels_;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, int, Hash, std::equal_to<>> texts_;
  std::map<double, int> numbers_;
};

}  // namespace analysis::input

#endif  // ZUK_ANALYSIS_DATA_EXTRA_COLUMNS_H_
