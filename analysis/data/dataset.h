// analysis: the responses of one analysis, grouped into distinct patterns.
//
// A data set keeps every row that answered at least one item, in input
// order, and maps each row to its response pattern.  Patterns are stored
// once, in order of first appearance, with the number of rows (or the sum
// of the rows' frequency weights) that gave them.  The estimation works on
// patterns only, so its cost grows with the number of distinct patterns,
// not with the number of rows.
#ifndef ZUK_ANALYSIS_DATASET_H_
#define ZUK_ANALYSIS_DATASET_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace analysis {

// The value of one response cell: an answer's category code (0 and 1 for
// items answered 0 or 1, codes from 0 up for more categories), or kMissing,
// a mark outside every code: no answer can be read as missing, nor a
// missing answer as a category.
inline constexpr std::uint8_t kZero = 0;
inline constexpr std::uint8_t kOne = 1;
inline constexpr std::uint8_t kMissing = 0xFF;
inline constexpr bool IsMissing(std::uint8_t cell) { return cell == kMissing; }

// A column read beside the items: a covariate or a distal outcome.  Its
// values are kept per kept row (rows whose every item is missing are not
// kept, so neither are their values).
struct ExtraColumn {
  std::string name;        // the header's name
  std::size_t column = 0;  // 1-based column in the file
  // A factor: its cells are labels (text or codes), numbered by `levels`.
  // Else a number per row.
  bool factor = false;
  // Numeric: per kept row, its value, NaN when missing.
  std::vector<double> values;
  // Factor: per kept row, its level's index in `levels`, -1 when missing.
  std::vector<int> codes;
  // Factor: the labels of the levels, numbers in increasing order, then
  // text in byte order (as the items' categories are ordered).
  std::vector<std::string> levels;
  // Kept rows where it is missing.
  std::size_t missing = 0;

  bool is_missing(std::size_t row) const {
    return factor ? codes[row] < 0 : values[row] != values[row];
  }
};

struct Dataset {
  // Where the data came from (for messages and results.json).
  std::string path;
  // The file's layout: "delimited" (text table) or "classic" (a classic zuk
  // data file); empty for a data set built in memory.
  std::string format;
  // Delimited text: the separator (',', ';', '\t', or ' ' for runs of
  // blanks) and whether row 1 held column names, as given or detected.
  char separator = 0;
  bool header = false;
  // The names of the identifier and frequency weight columns, or empty.
  std::string id_column;
  std::string weight_column;
  // Item names, one per item (the header's, or "item1".. without a header).
  std::vector<std::string> items;
  // Per item: the labels of its answer categories in the order of their
  // codes (a cell's code c means the answer categories[j][c]).  Empty when
  // every item is answered 0 or 1 (labels "0" and "1").
  std::vector<std::vector<std::string>> categories;

  // Distinct response patterns in order of first appearance:
  // cells[p * items.size() + j] is kZero, kOne or kMissing.
  std::vector<std::uint8_t> cells;
  // Per pattern: the number of rows with it (the sum of their weights).
  std::vector<double> weights;

  // The kept rows, in input order.  row_pattern[r] is row r's pattern.
  std::vector<std::uint32_t> row_pattern;
  // Per kept row: its line number in the input file (1-based).
  std::vector<std::int64_t> row_lines;
  // Per kept row: its number among the data rows read, counting from 1 and
  // counting the rows left out too (the first data row is 1 whether or not
  // a header line precedes it).
  std::vector<std::int64_t> row_numbers;
  // Per kept row: its identifier (the --id column), or empty when none.
  std::vector<std::string> row_ids;
  // Per kept row: its frequency weight, or empty when every row counts once.
  std::vector<double> row_weights;

  // The covariate columns (--covariates) and the distal outcomes
  // (--distal), in the order given; never items.
  std::vector<ExtraColumn> covariates;
  std::vector<ExtraColumn> distal;

  // Data rows read from the file, and those dropped because every item was
  // missing (with the line of the first dropped one, 0 when none).
  std::size_t rows_read = 0;
  std::size_t rows_dropped = 0;
  std::int64_t first_dropped_line = 0;
  // Missing cells among the kept rows (each row counted once, unweighted).
  std::uint64_t missing_cells = 0;
  // What the reader noticed but read anyway, one sentence each, for the
  // command to show (e.g. blank fields of a classic file read as 0).
  std::vector<std::string> warnings;
  // What the reader decided for the user without being told, one sentence
  // each, for the command to say on standard error (e.g. a first column of
  // row labels under an empty header cell read as the row id).
  std::vector<std::string> notes;

  std::size_t num_items() const { return items.size(); }
  std::size_t num_patterns() const { return weights.size(); }
  std::size_t num_rows() const { return row_pattern.size(); }
  // N: the number of kept rows, or the sum of their weights.
  double total_weight() const;
  bool has_missing() const { return missing_cells > 0; }
  // The number of answer categories of item j (2 for a 0/1 item).
  int num_categories(std::size_t j) const {
    return categories.empty() ? 2 : static_cast<int>(categories[j].size());
  }

  std::uint8_t cell(std::size_t pattern, std::size_t item) const {
    return cells[pattern * items.size() + item];
  }
  std::span<const std::uint8_t> pattern(std::size_t p) const {
    return {cells.data() + p * items.size(), items.size()};
  }
};

// Builds a Dataset row by row, grouping identical patterns as they come.
class DatasetBuilder {
 public:
  // `items` are the item names; their count fixes the pattern length.
  explicit DatasetBuilder(std::vector<std::string> items);

  // Adds one data row read at `line` (1-based); rows are added in the order
  // of the file, every data row once, so the count of rows added so far is
  // the row's number.  A row whose every cell is kMissing is counted as
  // dropped and not kept.  `id` may be empty;
  // `weight` is the row's frequency weight (1 when the data have none; give
  // has_weights = true to keep per-row weights).  Returns whether the row
  // was kept.
  bool AddRow(std::span<const std::uint8_t> cells, std::int64_t line,
              std::string id = {}, double weight = 1.0);

  // Whether per-row identifiers / weights are kept (set before AddRow).
  void KeepIds(bool keep) { keep_ids_ = keep; }
  void KeepWeights(bool keep) { keep_weights_ = keep; }

  // The data set; the builder is spent.
  Dataset Finish(std::string path) &&;

 private:
  // Patterns are found through an open-addressing table: each slot holds a
  // pattern's index + 1 (0: empty) in its low 32 bits and the top 32 bits
  // of its hash in the high ones, so a probe rarely touches the cells of a
  // pattern that differs.  hashes_[p] keeps pattern p's full hash for
  // growing the table.
  static std::uint64_t Hash(std::span<const std::uint8_t> cells);
  void Grow();

  Dataset data_;
  bool keep_ids_ = false;
  bool keep_weights_ = false;
  std::vector<std::uint64_t> table_;
  std::vector<std::uint64_t> hashes_;
};

}  // namespace analysis

#endif  // ZUK_ANALYSIS_DATASET_H_
