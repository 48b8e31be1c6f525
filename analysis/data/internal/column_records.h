// Columns held in memory given as the records of a table (table.h): first
// a record of the column names, then one record per row, each cell as a
// file would hold it.
#ifndef ZUK_ANALYSIS_DATA_COLUMN_RECORDS_H_
#define ZUK_ANALYSIS_DATA_COLUMN_RECORDS_H_

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/common/result.h"
#include "analysis/data/columns.h"
#include "analysis/data/internal/input_internal.h"

namespace analysis::input {

class ColumnRecords {
 public:
  // `columns` (not owned) all of `rows` rows, in the table's order.
  ColumnRecords(std::vector<const DataColumn*> columns, std::size_t rows)
      : columns_(std::move(columns)), rows_(rows), text_(columns_.size()), size_(columns_.size()) {}

  // The names first, then row after row; false after the last.  A number
  // is written in its shortest form that reads back as the same double
  // (the reader's numbers read it so); a missing value is an empty cell.
  Result<bool> Next() {
    ++record_;
    if (record_ == 0) return true;
    const std::size_t r = static_cast<std::size_t>(record_ - 1);
    if (r >= rows_) return false;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const DataColumn& col = *columns_[c];
      if (col.text()) continue;
      const double x = col.numbers[r];
      if (std::isnan(x)) {
        size_[c] = 0;
        continue;
      }
      const auto [end, ec] = std::to_chars(text_[c].data(), text_[c].data() + text_[c].size(), x);
      size_[c] = ec == std::errc() ? static_cast<std::size_t>(end - text_[c].data()) : 0;
    }
    return true;
  }

  std::size_t size() const { return columns_.size(); }
  std::string_view field(std::size_t c) const {
    const DataColumn& col = *columns_[c];
    if (record_ == 0) return Trim(col.name);
    const std::size_t r = static_cast<std::size_t>(record_ - 1);
    if (!col.text()) return std::string_view(text_[c].data(), size_[c]);
    if (!col.missing.empty() && col.missing[r]) return {};
    return col.labels[r];
  }
  // The names' record is 0, row r's r + 1 (rows count from 1).
  std::int64_t line() const { return record_; }

 private:
  std::vector<const DataColumn*> columns_;
  std::size_t rows_;
  std::int64_t record_ = -1;
  // Per column of numbers: the current row's number as text.
  std::vector<std::array<char, 32>> text_;
  std::vector<std::size_t> size_;
};

}  // namespace analysis::input

#endif  // ZUK_ANALYSIS_DATA_COLUMN_RECORDS_H_
