// The columns read beside the items (covariates and distal outcomes): each
// kept row's number, or its label numbered as a factor level.
#ifndef ZUK_ANALYSIS_DATA_EXTRA_COLUMNS_H_
#define ZUK_ANALYSIS_DATA_EXTRA_COLUMNS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/common/result.h"
#include "analysis/data/dataset.h"
#include "analysis/data/input.h"

namespace analysis::input {

class ExtraColumnReader {
 public:
  // `option` names the option for messages ("--covariates"); `column` is
  // 0-based; `decimal_comma` reads "1,5" as 1.5 (files not separated by
  // commas); `missing` are the codes of a missing value.
  ExtraColumnReader(const ColumnRequest& request, std::string name, std::size_t column,
                    std::string option, bool decimal_comma,
                    const std::vector<std::string>& missing);

  // Adds the kept row's cell; a numeric column's cell that is not a number
  // nor a missing code is a data error naming the file, line and column.
  Status Add(std::string_view cell, const std::string& path, std::int64_t line);

  // The 1-based column.
  std::size_t column() const { return out_.column; }

  // The column, its factor levels ordered and renumbered.
  ExtraColumn Finish() &&;

 private:
  ExtraColumn out_;
  std::string option_;
  bool decimal_comma_;
  const std::vector<std::string>& missing_;
  std::unordered_map<std::string, int> levels_;  // label -> first-seen index
};

}  // namespace analysis::input

#endif  // ZUK_ANALYSIS_DATA_EXTRA_COLUMNS_H_
