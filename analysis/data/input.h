// analysis: reading the data of `zuk fit` into a Dataset.
//
// Two layouts are read, told apart by the file's first lines:
//
//  * Delimited text: a separator-delimited table (comma, semicolon, tab, or
//    runs of blanks), an optional header row of column names, quoting as in
//    RFC 4180, UTF-8 with or without a byte-order mark, LF or CR LF line
//    ends.  Each data row is one respondent.
//
//  * A classic zuk data file: line 1 holds the value 1 alone, the nine run
//    parameters follow in free format, then the record format (in
//    parentheses) and the response records.  NITEMS, N and the format are
//    taken from the file; its class range, CRIT, MAXIT and MEMSOL are not
//    used here.
//
// The file is read once, in large blocks; rows are grouped into response
// patterns as they arrive, so memory grows with the patterns and rows kept,
// not with the size of the text.
//
// Every failure comes back as an Error whose message names the file, the
// line and the column: kUsage for options that do not fit the file (an
// unknown column, a malformed --items list or --coding pair), kData for
// content that cannot be used, kIo for a file that cannot be opened or read.
#ifndef ZUK_ANALYSIS_INPUT_H_
#define ZUK_ANALYSIS_INPUT_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/data/dataset.h"
#include "analysis/common/result.h"

namespace analysis {

// A column read beside the items (--covariates, --distal): its name (or
// 1-based number) and whether it is read as a factor ("NAME:factor").
struct ColumnRequest {
  std::string name;
  bool factor = false;
};

struct InputOptions {
  // ',', ';', '\t', or ' ' (fields separated by runs of blanks and tabs);
  // nullopt: detected from the first rows.
  std::optional<char> separator;
  // Whether row 1 holds column names; nullopt: detected.
  std::optional<bool> header;
  // The identifier column (--id); empty: none.
  std::string id_column;
  // The item columns (--items): names, 1-based column numbers, or ranges of
  // either in column order ("q1-q8", "q1,q3,q5-q8", "2-9"), separated by
  // commas.  Empty: every column but the id and weight columns.
  std::string items;
  // The frequency weight column (--weight); empty: every row counts once.
  std::string weight_column;
  // Cell texts (after trimming blanks) that mean "not answered".
  std::vector<std::string> missing_codes{"", "NA", "."};
  // --coding A,B: the two codes read as 0 (A) and 1 (B) instead of 0 and 1,
  // and no other code.  Without it, an item's categories are the distinct
  // codes in its column (delimited text; the classic layout is 0/1).
  std::optional<std::array<std::string, 2>> coding;
  // --max-categories: the most categories an item may have (2 to 254).
  int max_categories = 20;
  // --order ITEM=A,B,...: an item's categories in the order given, one
  // entry per item so ordered.
  std::vector<std::string> orders;
  // --covariates and --distal: columns read beside the items, never items
  // themselves (delimited text only).
  std::vector<ColumnRequest> covariates;
  std::vector<ColumnRequest> distal;
};

// Reads the delimited text file or classic zuk data file at `path`.
Result<Dataset> ReadDataset(const std::string& path,
                            const InputOptions& options);

// The same over text in memory; `path` names it in messages.
Result<Dataset> ParseDataset(std::string_view text, const std::string& path,
                             const InputOptions& options);

// Whether the file at `path` reads as a table of delimited text (its first
// 64 KiB: two rows or more of the same number of fields, two or more, and
// not a classic zuk data file); false when it cannot be read.
bool ReadsAsDelimitedTable(const std::string& path);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_INPUT_H_
