// The rules every column read from a delimited file follows about missing
// values, whatever the column is for (an item, a covariate, a distal
// outcome, a numeric indicator):
//
//  * MissingCodes: which cells are missing: the codes of --missing and
//    --missing-only, as texts, and for a code that is a number also as that
//    number ("-9" is missing in a column that writes it "-9.0").
//  * CheckCellText: a cell holding a control character (a NUL byte, a line
//    break inside quotes) is refused with its line and column.
//  * CodeScan: the codes a column holds and how often, gathered as it is
//    read, and the warnings about codes that may mean missing but are read
//    as data: codes that lie apart from the rest (-9 beside values of 0 or
//    more, 9, 99 or 999 beyond the largest value, a rare code beyond a run
//    of categories) and codes seen in very few rows unlike the others (a
//    single "yes" or 0.5 among 0/1 answers).  Each warning names the column
//    and the option that reads the code as missing.
//
// A reader of a numeric column calls, per cell: Trim, MissingCodes::
// Matches, CheckCellText (before refusing a cell that is not a number),
// ParseNumber, MissingCodes::MatchesNumber, CodeScan::AddNumber; and at the
// end CodeScan::Warn.  ExtraColumnReader (extra_columns.h) is one.
#ifndef ZUK_ANALYSIS_DATA_MISSING_CODES_H_
#define ZUK_ANALYSIS_DATA_MISSING_CODES_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/common/result.h"

namespace analysis::input {

// The missing codes of a run: the default ones (an empty cell, NA and a
// full stop) with those --missing adds, or those of --missing-only.
class MissingCodes {
 public:
  explicit MissingCodes(std::vector<std::string> codes);

  // Whether the trimmed text of a cell is a missing code, as text.
  bool Matches(std::string_view text) const {
    for (const std::string& code : codes_) {
      if (text == code) return true;
    }
    return false;
  }
  // Whether a cell read as the number `value` is a missing code that is
  // that number.
  bool MatchesNumber(double value) const {
    for (const double x : numbers_) {
      if (value == x) return true;
    }
    return false;
  }
  bool has_numbers() const { return !numbers_.empty(); }
  const std::vector<std::string>& codes() const { return codes_; }

  // The option, as it would be typed, that reads `more` as missing besides
  // today's codes: "--missing 9" (or "--missing 8,9" when --missing gave 8),
  // or "--missing-only ,-9" when --missing-only gave the codes.
  std::string OptionAdding(const std::vector<std::string>& more) const;

 private:
  std::vector<std::string> codes_;
  std::vector<double> numbers_;  // the codes that are numbers
};

// A cell's text with a control character (any byte below 0x20 but the tab,
// or 0x7F) is refused: "FILE:LINE:COLUMN: column "q1" holds a control
// character (\x00) ...".  `name` is the column's name for the message.
Status CheckCellText(std::string_view cell, const std::string& path, std::int64_t line,
                     std::size_t column, std::string_view name);

// What a column is, for the words of its warnings.
struct ColumnSubject {
  // Where: 'column "q1" (column 1)', '--covariates column "age" (column 4)'.
  std::string where;
  // What one answer is ("answer", "value") and what the counts count
  // ("answers", "rows").
  std::string noun = "answer";
  std::string counted = "answers";
  // What a code is read as: "a category of its own" (and for several:
  // "categories of their own"), "a number", "a level of its own".
  std::string read_as = "a category of its own";
  std::string read_as_many = "categories of their own";
  // Codes are categories (items, factor columns): a rare code two or more
  // beyond a run of categories counts as apart too.
  bool categories = true;
  // When not empty: what the first of the codes in order means (a factor
  // covariate's reference level), said when a code apart is the first.
  std::string first;
};

// The codes of one column and their counts, as its cells are read.
class CodeScan {
 public:
  // A cell whose trimmed text `text` reads as the number `value` (or
  // `weight` rows of it), first met on `line`.
  void AddNumber(std::string_view text, double value, std::int64_t line, double weight = 1.0);
  // A cell that is not a number.
  void AddText(std::string_view text, std::int64_t line, double weight = 1.0);

  // Adds to `warnings` what the codes suggest (nothing for a clean
  // column); `missing` gives the option that would read a code as missing.
  void Warn(const ColumnSubject& subject, const MissingCodes& missing,
            std::vector<std::string>* warnings) const;

  // Every column keeps its distinct codes up to this many; beyond, only
  // the negative whole numbers and 9, 99, 999, ... are kept one by one.
  static constexpr std::size_t kDistinct = 256;

  struct Code {
    std::string label;  // the whole number it is, else as first written
    bool number = false;
    double value = 0.0;
    double count = 0.0;
    std::int64_t line = 0;  // where first met
  };

 private:
  Code& Entry(std::map<double, Code>& codes, std::string_view text, double value);

  double total_ = 0.0;
  // Every distinct code, while there are at most kDistinct.
  std::map<double, Code> numbers_;
  std::map<std::string, Code, std::less<>> texts_;
  bool complete_ = true;
  // The numbers that may be missing codes (negative whole numbers, 9, 99,
  // ...), up to kSpecial of them, and the range of the other numbers.
  static constexpr std::size_t kSpecial = 16;
  std::map<double, Code> special_;
  bool special_over_ = false;
  double rest_min_ = 0.0, rest_max_ = 0.0, rest_count_ = 0.0;
  double text_count_ = 0.0;
};

}  // namespace analysis::input

#endif  // ZUK_ANALYSIS_DATA_MISSING_CODES_H_
