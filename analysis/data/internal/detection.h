// What the first lines of a delimited file tell about it: the separator
// and whether row 1 holds column names.
#ifndef ZUK_ANALYSIS_DATA_DETECTION_H_
#define ZUK_ANALYSIS_DATA_DETECTION_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/data/internal/input_internal.h"
#include "analysis/data/internal/decoding.h"

namespace analysis::input {

// The first lines of the input, split into records by a quote-aware scan
// (a double quote toggles quoting), without blank lines.  A record cut by
// the end of the sample is left out.
std::vector<std::string_view> SampleRecords(std::string_view text, bool complete);

// The separator of the sample: a comma, semicolon or tab that occurs the
// same number of times in every sampled record (the most frequent when
// several do); else blanks when every record splits into the same number
// (above 1) of blank-separated fields; else the candidate most frequent in
// the first record (ragged rows are then reported as such); a single
// column reads as comma separated.
char DetectSeparator(const std::vector<std::string_view>& records);

// Row 1 is a header when some column holds a non-data cell there and,
// in the later sampled rows, data cells only, or (with three rows or more
// below) codes none the same as row 1's: at most two (a column of yes/no
// answers under its name), or at most 20 that each come twice on average
// (text answers in a few categories); or, with two rows or more below,
// when every cell of row 1 is a name found nowhere below in its column
// (items answered in words).  An identifier column of text holds
// non-data in every row and many values, so it does not count.  With row 1
// alone: when any of its cells is not data.
Result<bool> DetectHeader(std::string_view sample, bool complete, char sep,
                          const CellDecoder& decoder, const std::string& path);

// Whether the start of a file (`complete`: all of it) reads as a table of
// delimited text: not a classic data file, text without control
// characters, two records or more that split into the same number (two or
// more) of fields.
bool LooksLikeTable(std::string_view start, bool complete);

// Whether an --id, --items or --weight value names a column by its name
// (not only by numbers, ranges and commas), so refers to a header.
bool NamesAColumn(std::string_view wanted);

// "commas", "semicolons", "tabs" or "blanks", for messages.
std::string SeparatorName(char sep);

}  // namespace analysis::input

#endif  // ZUK_ANALYSIS_DATA_DETECTION_H_
