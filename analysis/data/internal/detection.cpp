// The separator and header of a delimited file, told from its first lines.
#include "analysis/data/internal/detection.h"

#include <algorithm>

#include "analysis/data/internal/records.h"

namespace analysis::input {
namespace {

// How often `sep` occurs outside quotes in `record`.
std::size_t CountOutsideQuotes(std::string_view record, char sep) {
  // Every '"' toggles quoting, so a doubled quote inside a quoted field leaves it quoted. For
  // `a,"b,c",d` with ',' the count is 2.
  std::size_t k = 0;
  bool quoted = false;
  for (const char c : record) {
    if (c == '"') quoted = !quoted;
    if (!quoted && c == sep) ++k;
  }
  return k;
}

// The number of blank-separated fields of `record` (outside quotes).
std::size_t CountBlankFields(std::string_view record) {
  // A field starts at each non-blank after a blank or at the start, so runs of blanks and leading
  // blanks add nothing. "  1  0 1" has 3 fields.
  std::size_t k = 0;
  bool quoted = false;
  bool in_field = false;
  for (const char c : record) {
    if (c == '"') quoted = !quoted;
    const bool blank = !quoted && (c == ' ' || c == '\t');
    if (!blank && !in_field) ++k;
    in_field = !blank;
  }
  return k;
}

// Whether a cell looks like data rather than a column name: a response, a
// missing code, or a number.
bool LooksLikeData(std::string_view cell, const CellDecoder& decoder, char sep) {
  double x = 0;
  // A separator other than a comma passes true, so with semicolons "0,5" can read as a number.
  return decoder.IsResponseOrMissing(cell) || ParseNumber(Trim(cell), sep != ',', &x);
}

}  // namespace

// Scans at most 100 non-blank records; a line end inside quotes does not end a record. The empty
// piece between "\r" and "\n" trims to nothing and is dropped.
std::vector<std::string_view> SampleRecords(std::string_view text, bool complete) {
  constexpr std::size_t kRecords = 100;
  std::vector<std::string_view> records;
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size() && records.size() < kRecords; ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    if (quoted || !IsLineEnd(c)) continue;
    if (Trim(text.substr(start, i - start)).size() > 0) {
      records.push_back(text.substr(start, i - start));
    }
    start = i + 1;
  }
  // The text after the last line end counts only when the sample is the whole input.
  if (complete && records.size() < kRecords && start < text.size() &&
      !Trim(text.substr(start)).empty()) {
    records.push_back(text.substr(start));
  }
  return records;
}

char DetectSeparator(const std::vector<std::string_view>& records) {
  if (records.empty()) return ',';
  constexpr std::array<char, 3> kCandidates{',', ';', '\t'};
  char best = 0;
  std::size_t best_count = 0;
  // Strict `>` keeps the earlier candidate on a tie, so a comma beats a semicolon with equal
  // counts. For "a;b;c" and "1;0,5;1", ';' occurs twice in both records while ',' is absent from
  // the first, so ';' wins.
  for (const char c : kCandidates) {
    const std::size_t first = CountOutsideQuotes(records[0], c);
    if (first == 0) continue;
    const bool same = std::all_of(records.begin(), records.end(), [&](std::string_view r) {
      return CountOutsideQuotes(r, c) == first;
    });
    if (same && first > best_count) {
      best = c;
      best_count = first;
    }
  }
  if (best != 0) return best;
  const std::size_t fields = CountBlankFields(records[0]);
  if (fields > 1 && std::all_of(records.begin(), records.end(), [&](std::string_view r) {
        return CountBlankFields(r) == fields;
      })) {
    return kBlanks;
  }
  // No candidate was consistent here, so `best_count` is still 0 and any occurrence in the first
  // record qualifies.
  for (const char c : kCandidates) {
    const std::size_t first = CountOutsideQuotes(records[0], c);
    if (first > best_count) {
      best = c;
      best_count = first;
    }
  }
  if (best != 0) return best;
  return CountBlankFields(records[0]) > 1 ? kBlanks : ',';
}

Result<bool> DetectHeader(std::string_view sample, bool complete, char sep,
                          const CellDecoder& decoder, const std::string& path) {
  // The sample, cut after its last complete line, read as records.
  std::string_view text = sample;
  // An incomplete sample is cut after its last line end, so a half-read final record cannot skew
  // the test.
  if (!complete) {
    const std::size_t last = text.find_last_of("\n\r");
    text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
  }
  MemorySource source(text);
  Buffer buffer(source, text.size() + 1);
  RecordReader reader(buffer, sep, path);
  std::vector<std::vector<std::string>> rows;
  // At most 100 records are read; a read error just ends the sample, as the full read reports it.
  while (rows.size() < 100) {
    Result<bool> got = reader.Next();
    if (!got.ok()) break;  // the real read reports it
    if (!*got) break;
    std::vector<std::string>& row = rows.emplace_back();
    for (std::size_t i = 0; i < reader.size(); ++i) row.emplace_back(reader.field(i));
  }
  if (rows.empty()) return false;
  const std::vector<std::string>& first = rows[0];
  // With row 1 alone there is nothing below to compare with, so any non-data cell makes it a
  // header.
  if (rows.size() == 1) {
    return std::any_of(first.begin(), first.end(), [&](const std::string& c) {
      return !LooksLikeData(c, decoder, sep);
    });
  }
  // Names in every cell of row 1, none of them found below in its column:
  // the header of items answered in words.
  const bool all_names = rows.size() >= 3 && std::none_of(first.begin(), first.end(), [&](const std::string& cell) {
    return LooksLikeData(cell, decoder, sep);
  });
  bool names_only_above = all_names;
  for (std::size_t c = 0; c < first.size() && names_only_above; ++c) {
    for (auto row = rows.begin() + 1; row != rows.end(); ++row) {
      if (c < row->size() && Trim((*row)[c]) == Trim(first[c])) names_only_above = false;
    }
  }
  if (names_only_above) return true;
  // The first column whose row-1 cell is not data and passes any test below decides; a text column
  // with many distinct values passes none.
  for (std::size_t c = 0; c < first.size(); ++c) {
    if (LooksLikeData(first[c], decoder, sep)) continue;
    bool data_below = true;
    std::vector<std::string_view> codes;
    for (auto row = rows.begin() + 1; row != rows.end(); ++row) {
      if (c >= row->size()) continue;
      const std::string_view cell = Trim((*row)[c]);
      if (!LooksLikeData(cell, decoder, sep)) data_below = false;
      if (std::find(codes.begin(), codes.end(), cell) == codes.end()) codes.push_back(cell);
    }
    if (data_below) return true;
    const bool new_below =
        std::find(codes.begin(), codes.end(), Trim(first[c])) == codes.end();
    // Three or more rows below and at most two codes, none equal to row 1's cell, such as "yes"
    // and "no" under "smoker".
    if (rows.size() >= 4 && codes.size() <= 2 && new_below) return true;
    // Text answers in a few categories, each given more than once, under
    // the item's name.
    if (rows.size() >= 4 && new_below && codes.size() <= 20 &&
        2 * codes.size() <= rows.size() - 1) {
      return true;
    }
  }
  return false;
}

bool LooksLikeTable(std::string_view start, bool complete) {
  if (start.substr(0, 3) == "\xEF\xBB\xBF") start.remove_prefix(3);
  if (LooksClassic(start)) return false;
  for (const char ch : start) {
    const auto c = static_cast<unsigned char>(ch);
    // Any byte below 0x20 other than tab, line feed or carriage return, or DEL, rules the text
    // out.
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return false;
  }
  const std::vector<std::string_view> records = SampleRecords(start, complete);
  if (records.size() < 2) return false;
  const char sep = DetectSeparator(records);
  // With a character separator, a record has one more field than separators; blank-separated
  // records count runs.
  const auto fields = [sep](std::string_view r) {
    return sep == kBlanks ? CountBlankFields(r) : CountOutsideQuotes(r, sep) + 1;
  };
  const std::size_t n = fields(records[0]);
  return n >= 2 && std::all_of(records.begin(), records.end(),
                               [&](std::string_view r) { return fields(r) == n; });
}

bool NamesAColumn(std::string_view wanted) {
  // A list given by names (not only column numbers, ranges and commas)
  // refers to a header.
  return std::any_of(wanted.begin(), wanted.end(), [](char c) {
    // Any character besides digits, '-', ':', ',' and ' ' makes it a name: "1-5,8" does not name a
    // column, "q1-q5" does.
    return !(c >= '0' && c <= '9') && c != '-' && c != ':' && c != ',' && c != ' ';
  });
}

std::string SeparatorName(char sep) {
  switch (sep) {
    case ',': return "commas";
    case ';': return "semicolons";
    case '\t': return "tabs";
    // Covers `kBlanks` and any other value.
    default: return "blanks";
  }
}

}  // namespace analysis::input
