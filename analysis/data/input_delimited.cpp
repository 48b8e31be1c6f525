// Delimited text: records and fields (RFC 4180 quoting), the separator and
// header detection, and the rows turned into response patterns.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "analysis/data/internal/input_internal.h"

namespace analysis::input {
namespace {

constexpr std::uint8_t kInvalid = 0xFE;  // neither a code nor kMissing

// ' ' as the separator means runs of blanks and tabs.
constexpr char kBlanks = ' ';

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Splits the input into records and records into fields.  A field whose
// first character (after blanks) is a double quote runs to the closing
// quote, over separators and line ends; a doubled quote inside it stands
// for one.  Unquoted fields are trimmed of blanks.  Blank lines are
// skipped.  The views a record's fields give stay valid until Next() is
// called again.
class RecordReader {
 public:
  RecordReader(Buffer& in, char separator, const std::string& path)
      : in_(in), sep_(separator), path_(path) {
    for (int c = 0; c < 256; ++c) {
      const char ch = static_cast<char>(c);
      ends_[c] = IsLineEnd(ch) || (sep_ == kBlanks ? IsBlank(ch) : ch == sep_);
    }
  }

  // Reads the next record that is not blank.  Returns false at the end of
  // the input.
  Result<bool> Next() {
    while (true) {
      Error error;
      std::size_t consumed = 0;
      const Scan scan = ScanRecord(&consumed, &error);
      if (scan == Scan::kError) return error;
      if (scan == Scan::kMore) {
        Result<bool> more = in_.Fill();
        if (!more.ok()) return more.error();
        continue;
      }
      if (scan == Scan::kEnd) return false;
      line_ = next_line_;
      next_line_ += breaks_;
      Unescape();
      in_.Consume(consumed);
      if (scan == Scan::kBlank) continue;
      return true;
    }
  }

  std::size_t size() const { return fields_.size(); }
  std::string_view field(std::size_t i) const {
    return std::string_view(in_.data() + base_ + fields_[i].begin, fields_[i].size);
  }
  // The line the current record starts on (1-based).
  std::int64_t line() const { return line_; }

 private:
  struct Span {
    std::size_t begin;  // from the record's first byte
    std::size_t size;
    bool quoted;
    bool escaped;  // holds doubled quotes still to be undone
  };
  enum class Scan { kRecord, kBlank, kMore, kEnd, kError };

  bool IsBlank(char c) const { return c == ' ' || (c == '\t' && sep_ != '\t'); }
  // Whether `c` ends an unquoted field: a line end or the separator.
  bool EndsUnquoted(char c) const { return ends_[static_cast<unsigned char>(c)]; }

  // Finds the extent and fields of the record at the start of the window.
  // kMore: the window ends inside it (read more and scan again).
  Scan ScanRecord(std::size_t* consumed, Error* error) {
    const std::string_view v = in_.view();
    const std::size_t n = v.size();
    const bool eof = in_.at_eof();
    base_ = in_.begin();
    fields_.clear();
    breaks_ = 0;
    if (n == 0) return eof ? Scan::kEnd : Scan::kMore;
    std::size_t i = 0;
    while (true) {
      while (i < n && IsBlank(v[i])) ++i;
      if (i == n && !eof) return Scan::kMore;
      if (sep_ == kBlanks && (i == n || IsLineEnd(v[i]))) break;  // no more fields
      if (i < n && v[i] == '"') {
        const std::size_t open = i;
        bool escaped = false;
        std::size_t j = i + 1;
        std::size_t close = 0;
        while (true) {
          const void* q = std::memchr(v.data() + j, '"', n - j);
          if (q == nullptr) {
            if (!eof) return Scan::kMore;
            *error = DataError(path_ + ":" + std::to_string(next_line_ + breaks_) +
                               ":" + std::to_string(fields_.size() + 1) +
                               ": a quoted field is not closed before the end of the file");
            return Scan::kError;
          }
          const std::size_t k = static_cast<const char*>(q) - v.data();
          if (k + 1 == n && !eof) return Scan::kMore;
          breaks_ += CountLineEnds(v.substr(j, k - j));
          if (k + 1 < n && v[k + 1] == '"') {
            escaped = true;
            j = k + 2;
            continue;
          }
          close = k;
          break;
        }
        fields_.push_back(Span{open + 1, close - open - 1, true, escaped});
        i = close + 1;
        const std::size_t after = i;
        while (i < n && IsBlank(v[i])) ++i;
        if (i == n && !eof) return Scan::kMore;
        if (i < n && !IsLineEnd(v[i]) &&
            !(sep_ == kBlanks ? i > after : v[i] == sep_)) {
          *error = DataError(path_ + ":" + std::to_string(next_line_ + breaks_) + ":" +
                             std::to_string(fields_.size()) +
                             ": expected a separator or the end of the line after the "
                             "closing quote, found " + Quote(v.substr(i, 1)));
          return Scan::kError;
        }
        if (sep_ == kBlanks) continue;
      } else {
        std::size_t j = i;
        while (j < n && !EndsUnquoted(v[j])) ++j;
        if (j == n && !eof) return Scan::kMore;
        std::size_t end = j;
        while (end > i && IsBlank(v[end - 1])) --end;
        fields_.push_back(Span{i, end - i, false, false});
        i = j;
        if (sep_ == kBlanks) continue;
      }
      // After a field: a separator, a line end, or the end of the input.
      if (i < n && v[i] == sep_) {
        ++i;
        continue;
      }
      break;
    }
    // The record's line end.
    if (i < n) {
      if (v[i] == '\r' && i + 1 == n && !eof) return Scan::kMore;
      i += (v[i] == '\r' && i + 1 < n && v[i + 1] == '\n') ? 2 : 1;
    }
    breaks_ += 1;
    *consumed = i;
    const bool blank =
        fields_.empty() || (fields_.size() == 1 && fields_[0].size == 0 && !fields_[0].quoted);
    return blank ? Scan::kBlank : Scan::kRecord;
  }

  // Line ends inside a quoted field: LF, CR LF, or a CR alone.
  static std::int64_t CountLineEnds(std::string_view s) {
    std::int64_t k = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\n') ++k;
      if (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n')) ++k;
    }
    return k;
  }

  // Turns each doubled quote of the record's quoted fields into one, in
  // place (the text only shrinks).
  void Unescape() {
    for (Span& f : fields_) {
      if (!f.escaped) continue;
      char* p = in_.data() + base_ + f.begin;
      std::size_t out = 0;
      for (std::size_t i = 0; i < f.size; ++i, ++out) {
        p[out] = p[i];
        if (p[i] == '"') ++i;  // the second of the pair
      }
      f.size = out;
      f.escaped = false;
    }
  }

  Buffer& in_;
  char sep_;
  const std::string& path_;
  std::array<bool, 256> ends_{};
  std::vector<Span> fields_;
  std::size_t base_ = 0;      // the record's first byte in the window
  std::int64_t breaks_ = 0;   // line ends the record spans, its own included
  std::int64_t line_ = 0;
  std::int64_t next_line_ = 1;
};

// Reads the cells of item columns: 0 and 1 (or the --coding pair), the
// missing codes, or kInvalid.
class CellDecoder {
 public:
  explicit CellDecoder(const InputOptions& options)
      : missing_(options.missing_codes), coding_(options.coding.has_value()) {
    if (coding_) codes_ = *options.coding;
  }

  // "0" and "1" without a call; everything else below.
  std::uint8_t Decode(std::string_view raw) const {
    if (raw.size() == 1 && !coding_) {
      const unsigned digit = static_cast<unsigned char>(raw[0]) - unsigned{'0'};
      if (digit <= 1) return static_cast<std::uint8_t>(digit);
    }
    return DecodeOther(raw);
  }

  [[gnu::noinline]] std::uint8_t DecodeOther(std::string_view raw) const {
    const std::string_view s = Trim(raw);
    for (const std::string& m : missing_) {
      if (s == m) return kMissing;
    }
    if (coding_) {
      if (s == codes_[0]) return kZero;
      if (s == codes_[1]) return kOne;
      return kInvalid;
    }
    // "0" and "1", also written as 0.0 and 1.0 (as spreadsheets and data
    // frames with missing values write them).
    if (s.empty() || (s[0] != '0' && s[0] != '1')) return kInvalid;
    if (s.size() > 1 && (s[1] != '.' || s.find_first_not_of('0', 2) != std::string_view::npos)) {
      return kInvalid;
    }
    return s[0] == '0' ? kZero : kOne;
  }

  // Whether a cell reads as a response or a missing code (header detection).
  bool IsResponseOrMissing(std::string_view raw) const { return Decode(raw) != kInvalid; }

  // "0, 1 or a missing code (\"\", \"NA\", \".\")" for messages.
  std::string Expected() const {
    std::string s = coding_ ? Quote(codes_[0]) + " or " + Quote(codes_[1]) + " (--coding)"
                            : std::string("0 or 1");
    if (missing_.empty()) return s;
    s += " or a missing code (";
    for (std::size_t i = 0; i < missing_.size(); ++i) {
      s += (i ? ", " : "") + Quote(missing_[i]);
    }
    return s + ")";
  }

  bool coding() const { return coding_; }
  // The texts of the two answers: "0" and "1", or the --coding pair.
  std::array<std::string, 2> answers() const {
    return coding_ ? codes_ : std::array<std::string, 2>{"0", "1"};
  }
  const std::vector<std::string>& missing() const { return missing_; }

 private:
  std::vector<std::string> missing_;
  bool coding_;
  std::array<std::string, 2> codes_;
};

// What the cells of one item column held, for the message about a column
// that is not coded as answers.
struct ColumnCodes {
  std::uint8_t seen = 0;             // bit c: a cell decoded as c
  std::vector<std::string> others;   // distinct non-empty invalid codes, at most 3
  bool more = false;                 // and more than those
  bool empty = false;                // an empty cell that is not a missing code
  bool text = false;                 // an invalid code that is not a number
  // The smallest and largest number among the invalid codes, as written.
  std::string low, high;
  double low_value = 0.0, high_value = 0.0;

  void Add(std::string_view code) {
    if (code.empty()) {
      empty = true;
      return;
    }
    if (std::find(others.begin(), others.end(), code) == others.end()) {
      if (others.size() < 3) {
        others.emplace_back(code);
      } else {
        more = true;
      }
    }
    double x = 0.0;
    if (!ParseNumber(code, false, &x)) {
      text = true;
      return;
    }
    if (low.empty() || x < low_value) low = code, low_value = x;
    if (high.empty() || x > high_value) high = code, high_value = x;
  }
  bool clean() const { return others.empty() && !empty; }
};

// The first lines of the input, split into records by a quote-aware scan
// (a double quote toggles quoting), without blank lines.  A record cut by
// the end of the sample is left out.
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
  if (complete && records.size() < kRecords && start < text.size() &&
      !Trim(text.substr(start)).empty()) {
    records.push_back(text.substr(start));
  }
  return records;
}

// How often `sep` occurs outside quotes in `record`.
std::size_t CountOutsideQuotes(std::string_view record, char sep) {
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

// The separator of the sample: a comma, semicolon or tab that occurs the
// same number of times in every sampled record (the most frequent when
// several do); else blanks when every record splits into the same number
// (above 1) of blank-separated fields; else the candidate most frequent in
// the first record (ragged rows are then reported as such); a single
// column reads as comma separated.
char DetectSeparator(const std::vector<std::string_view>& records) {
  if (records.empty()) return ',';
  constexpr std::array<char, 3> kCandidates{',', ';', '\t'};
  char best = 0;
  std::size_t best_count = 0;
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

// Whether a cell looks like data rather than a column name: a response, a
// missing code, or a number.
bool LooksLikeData(std::string_view cell, const CellDecoder& decoder, char sep) {
  double x = 0;
  return decoder.IsResponseOrMissing(cell) || ParseNumber(Trim(cell), sep != ',', &x);
}

// Row 1 is a header when some column holds a non-data cell there and,
// in the later sampled rows, data cells only, or (with three rows or more
// below) at most two codes, none the same as row 1's: a column of yes/no
// answers under its name.  An identifier column of text holds non-data in
// every row and many values, so it does not count.  With row 1 alone: when
// any of its cells is not data.
Result<bool> DetectHeader(std::string_view sample, bool complete, char sep,
                          const CellDecoder& decoder, const std::string& path) {
  // The sample, cut after its last complete line, read as records.
  std::string_view text = sample;
  if (!complete) {
    const std::size_t last = text.find_last_of("\n\r");
    text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
  }
  MemorySource source(text);
  Buffer buffer(source, text.size() + 1);
  RecordReader reader(buffer, sep, path);
  std::vector<std::vector<std::string>> rows;
  while (rows.size() < 100) {
    Result<bool> got = reader.Next();
    if (!got.ok()) break;  // the real read reports it
    if (!*got) break;
    std::vector<std::string>& row = rows.emplace_back();
    for (std::size_t i = 0; i < reader.size(); ++i) row.emplace_back(reader.field(i));
  }
  if (rows.empty()) return false;
  const std::vector<std::string>& first = rows[0];
  if (rows.size() == 1) {
    return std::any_of(first.begin(), first.end(), [&](const std::string& c) {
      return !LooksLikeData(c, decoder, sep);
    });
  }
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
    if (rows.size() >= 4 && codes.size() <= 2 &&
        std::find(codes.begin(), codes.end(), Trim(first[c])) == codes.end()) {
      return true;
    }
  }
  return false;
}

bool NamesAColumn(std::string_view wanted) {
  // A list given by names (not only column numbers, ranges and commas)
  // refers to a header.
  return std::any_of(wanted.begin(), wanted.end(), [](char c) {
    return !(c >= '0' && c <= '9') && c != '-' && c != ',' && c != ' ';
  });
}

std::string SeparatorName(char sep) {
  switch (sep) {
    case ',': return "commas";
    case ';': return "semicolons";
    case '\t': return "tabs";
    default: return "blanks";
  }
}

Status CheckOptions(const InputOptions& options) {
  if (options.separator) {
    const char s = *options.separator;
    if (s != ',' && s != ';' && s != '\t' && s != ' ') {
      return UsageError("--sep " + Quote(std::string(1, s)) +
                        ": the separator is a comma, a semicolon, a tab or a blank");
    }
  }
  const auto is_missing = [&](std::string_view code) {
    return std::find(options.missing_codes.begin(), options.missing_codes.end(), code) !=
           options.missing_codes.end();
  };
  if (options.coding) {
    const auto& [a, b] = *options.coding;
    for (const std::string& code : {a, b}) {
      if (Trim(code) != code || code.empty()) {
        return UsageError("--coding " + a + "," + b +
                          ": each code is a non-empty text without surrounding blanks");
      }
      if (is_missing(code)) {
        return UsageError("--coding " + a + "," + b + ": " + Quote(code) +
                          " is also a missing code");
      }
    }
    if (a == b) {
      return UsageError("--coding " + a + "," + b + ": the two codes must differ");
    }
  } else {
    for (const char* code : {"0", "1"}) {
      if (is_missing(code)) {
        return UsageError(std::string("--missing: ") + code +
                          " is a response and cannot be a missing code");
      }
    }
  }
  return {};
}

// The codes a column holds: the answers seen, then its other codes.
std::vector<std::string> CodesOf(const ColumnCodes& codes, const CellDecoder& decoder) {
  std::vector<std::string> found;
  const std::array<std::string, 2> answers = decoder.answers();
  for (const std::uint8_t a : {kZero, kOne}) {
    if (codes.seen & (1u << a)) found.push_back(answers[a]);
  }
  found.insert(found.end(), codes.others.begin(), codes.others.end());
  return found;
}

// A --items value that chooses the columns `keep` (0-based, in file order):
// runs of neighbouring columns as ranges, by name when every name can be
// written in a list, else by number.
std::string ItemsList(const std::vector<std::size_t>& keep, const std::vector<std::string>& names) {
  const bool by_name = std::all_of(keep.begin(), keep.end(), [&](std::size_t c) {
    const std::string& n = names[c];
    return !n.empty() && n.find_first_of(",- \t\"") == std::string::npos &&
           n.find_first_not_of("0123456789") != std::string::npos &&
           std::count(names.begin(), names.end(), n) == 1;
  });
  const auto name = [&](std::size_t c) { return by_name ? names[c] : std::to_string(c + 1); };
  std::string list;
  for (std::size_t i = 0; i < keep.size();) {
    std::size_t j = i;
    while (j + 1 < keep.size() && keep[j + 1] == keep[j] + 1) ++j;
    if (!list.empty()) list += ',';
    list += name(keep[i]);
    if (j > i) {
      list += '-';
      list += name(keep[j]);
    }
    i = j + 1;
  }
  return list;
}

// The message for the first cell that is not a response or a missing code,
// with a hint that fits what the column holds: an empty cell that is not a
// missing code; the two codes of data coded otherwise than 0/1 (--coding,
// only when every item column holds those two codes); a few odd codes
// beside both answers (--missing); or a column that is no item (text, many
// numbers, or codes unlike the other columns') to leave out with --items.
// `keep` are the item columns (0-based) whose cells all read.
std::string CellMessage(const std::string& where, const std::string& name, std::string_view cell,
                        std::size_t bad_item, const std::vector<ColumnCodes>& columns,
                        const CellDecoder& decoder, const std::vector<std::size_t>& keep,
                        const std::vector<std::string>& names) {
  const ColumnCodes& codes = columns[bad_item];
  std::string msg = where + ": column " + Quote(name) + ": expected " + decoder.Expected() +
                    ", found " + (Trim(cell).empty() ? "an empty cell" : Quote(Trim(cell)));
  const std::string leave_out = "leave it out with --items" +
                                (keep.empty() ? std::string() : " " + ItemsList(keep, names));
  const std::array<std::string, 2> answers = decoder.answers();
  const std::string answer_kind =
      decoder.coding() ? answers[0] + "/" + answers[1] + " answers" : "0/1 answers";
  std::vector<std::string> found = CodesOf(codes, decoder);
  const bool both_answers = (codes.seen & 3u) == 3u;

  if (Trim(cell).empty()) {
    std::string list = ",";
    for (const std::string& m : decoder.missing()) list += (list.size() > 1 ? "," : "") + m;
    msg += "; an empty cell is not among the missing codes given with --missing-only: "
           "--missing-only " + list + " adds it";
  } else if (!decoder.coding() && found.size() == 2 &&
             std::all_of(columns.begin(), columns.end(), [&](const ColumnCodes& c) {
               return !c.empty && std::ranges::all_of(CodesOf(c, decoder), [&](const std::string& x) {
                 return x == found[0] || x == found[1];
               });
             })) {
    // Numbers in ascending order, texts in alphabetical order (no before
    // yes, false before true).
    double x = 0;
    double y = 0;
    const bool numbers = ParseNumber(found[0], false, &x) && ParseNumber(found[1], false, &y);
    if (numbers ? y < x : found[1] < found[0]) std::swap(found[0], found[1]);
    msg += "; the item columns hold the codes " + found[0] + " and " + found[1] +
           ": --coding " + found[0] + "," + found[1] + " reads " + found[0] + " as 0 and " +
           found[1] + " as 1";
  } else if (codes.text) {
    std::string shown;
    for (std::size_t i = 0; i < codes.others.size(); ++i) {
      shown += (i ? ", " : "") + Quote(codes.others[i]);
    }
    if (codes.more) shown += ", ...";
    msg += "; the column holds text (" + shown + "), not " + answer_kind + ": " + leave_out +
           (found.size() <= 2 ? " or recode it in the file" : "");
  } else if (both_answers && codes.others.size() <= 2) {
    const std::vector<std::string>& odd = codes.others;
    const bool one = odd.size() == 1;
    msg += "; the column holds " + answers[0] + ", " + answers[1] +
           (one ? " and " + odd[0] : ", " + odd[0] + " and " + odd[1]) + ": if " +
           (one ? odd[0] + " marks a missing answer" : odd[0] + " and " + odd[1] +
                                                           " mark missing answers") +
           ", --missing " + (one ? odd[0] : odd[0] + "," + odd[1]) + " adds " +
           (one ? "it" : "them") + " to the missing codes";
  } else if (found.size() >= 3) {
    std::string low = codes.low, high = codes.high;
    if (!decoder.coding()) {
      if ((codes.seen & (1u << kZero)) && codes.low_value > 0) low = "0";
      if ((codes.seen & (1u << kOne)) && codes.high_value < 1) high = "1";
    }
    msg += "; the column holds numbers from " + low + " to " + high +
           ": it looks like a column that is not an item; choose the items with --items" +
           (keep.empty() ? std::string() : ", e.g. --items " + ItemsList(keep, names));
  } else if (!decoder.coding()) {
    std::string shown;
    for (std::size_t i = 0; i < found.size(); ++i) shown += (i ? " and " : "") + found[i];
    msg += "; the column holds " + shown + ", unlike the other item columns (--coding "
           "applies to every item): recode it in the file or " + leave_out;
  }
  std::size_t more = 0;
  for (std::size_t j = 0; j < columns.size(); ++j) more += (j != bad_item && !columns[j].clean());
  if (more > 0) {
    msg += " (" + std::to_string(more) + " more column" + (more > 1 ? "s hold" : " holds") +
           " such cells)";
  }
  return msg;
}

}  // namespace

Result<Dataset> ReadDelimited(Buffer& in, const std::string& path,
                              const InputOptions& options) {
  if (Status s = CheckOptions(options); !s.ok()) return s.error();
  const CellDecoder decoder(options);

  // Detection looks at the start of the window (the first block).
  const std::string_view sample = in.view().substr(0, std::size_t{1} << 16);
  const bool complete = in.at_eof() && sample.size() == in.view().size();
  const char sep = options.separator ? *options.separator
                                     : DetectSeparator(SampleRecords(sample, complete));
  bool header = false;
  if (options.header) {
    header = *options.header;
  } else if (NamesAColumn(options.id_column) || NamesAColumn(options.items) ||
             NamesAColumn(options.weight_column)) {
    header = true;
  } else {
    Result<bool> detected = DetectHeader(sample, complete, sep, decoder, path);
    if (!detected.ok()) return detected.error();
    header = *detected;
  }

  RecordReader reader(in, sep, path);
  Result<bool> got = reader.Next();
  if (!got.ok()) return got.error();
  if (!*got) return DataError(path + ": the file is empty (no rows)");

  // Column names: the header's, or none.
  const std::size_t columns = reader.size();
  const std::int64_t first_line = reader.line();
  std::vector<std::string> names(columns);
  // R's write.csv and pandas' to_csv write the row labels as a first column
  // under an empty header cell.
  const bool unnamed_first = header && columns > 1 && reader.field(0).empty();
  if (header) {
    for (std::size_t c = 0; c < columns; ++c) {
      names[c] = std::string(reader.field(c));
      if (names[c].empty()) names[c] = "column" + std::to_string(c + 1);
    }
  }

  // The columns the options choose.
  std::optional<std::size_t> id_col;
  std::optional<std::size_t> weight_col;
  if (!options.id_column.empty()) {
    Result<std::vector<std::size_t>> c = SelectColumns(options.id_column, names, "--id", true);
    if (!c.ok()) return c.error();
    id_col = c->front();
  }
  if (!options.weight_column.empty()) {
    Result<std::vector<std::size_t>> c =
        SelectColumns(options.weight_column, names, "--weight", true);
    if (!c.ok()) return c.error();
    weight_col = c->front();
    if (weight_col == id_col) {
      return UsageError("--weight " + options.weight_column +
                        ": the column is the --id column too");
    }
  }
  // Row labels are the id unless the options give the column a role.
  const bool labels_wanted = unnamed_first && !id_col && weight_col != std::size_t{0};
  std::vector<std::size_t> items;
  if (options.items.empty()) {
    for (std::size_t c = 0; c < columns; ++c) {
      if (c != id_col && c != weight_col && !(labels_wanted && c == 0)) items.push_back(c);
    }
    if (items.empty()) {
      return DataError(path + ": no item columns (the file has " + std::to_string(columns) +
                       " column" + (columns > 1 ? "s" : "") + ", all taken by --id/--weight)");
    }
  } else {
    Result<std::vector<std::size_t>> c = SelectColumns(options.items, names, "--items", false);
    if (!c.ok()) return c.error();
    items = std::move(*c);
    for (const std::size_t col : items) {
      if (col == id_col || col == weight_col) {
        return UsageError("--items " + options.items + ": column " + std::to_string(col + 1) +
                          (header ? " (" + names[col] + ")" : std::string()) +
                          " is the " + (col == id_col ? "--id" : "--weight") + " column");
      }
    }
  }
  const bool row_labels =
      labels_wanted && std::find(items.begin(), items.end(), std::size_t{0}) == items.end();
  if (row_labels) id_col = 0;
  const std::size_t J = items.size();
  std::vector<std::string> item_names(J);
  for (std::size_t j = 0; j < J; ++j) {
    item_names[j] = header ? names[items[j]] : "item" + std::to_string(j + 1);
    for (std::size_t k = 0; k < j; ++k) {
      if (item_names[k] == item_names[j]) {
        return DataError(path + ":" + std::to_string(first_line) + ": columns " +
                         std::to_string(items[k] + 1) + " and " + std::to_string(items[j] + 1) +
                         " are both named " + Quote(item_names[j]) +
                         "; item names must differ");
      }
    }
  }
  // Column names for messages: the header's, else the item names.
  std::vector<std::string> shown(columns);
  for (std::size_t c = 0; c < columns; ++c) shown[c] = header ? names[c] : "";
  for (std::size_t j = 0; j < J; ++j) shown[items[j]] = item_names[j];
  if (id_col && !header) shown[*id_col] = "id";
  if (weight_col && !header) shown[*weight_col] = "weight";

  DatasetBuilder builder(item_names);
  builder.KeepIds(id_col.has_value());
  builder.KeepWeights(weight_col.has_value());
  std::vector<std::uint8_t> row(J);
  std::vector<ColumnCodes> codes(J);
  // The first cell that is neither a response nor a missing code.  Reading
  // goes on without keeping rows, to learn each column's codes.
  std::optional<std::pair<std::string, std::string>> bad;  // where, cell
  std::size_t bad_item = 0;
  std::int64_t rows = 0;
  const std::string expected_from =
      header ? "the header" : "line " + std::to_string(first_line);
  // The row labels seen so far, with their lines, while they are distinct.
  std::unordered_map<std::string, std::int64_t> labels;
  bool labels_distinct = row_labels;

  if (header) got = reader.Next();
  for (; got.ok() && *got; got = reader.Next()) {
    const std::int64_t line = reader.line();
    std::optional<Error> row_error;
    if (reader.size() != columns) {
      row_error = DataError(path + ":" + std::to_string(line) + ": expected " +
                            std::to_string(columns) + " fields separated by " +
                            SeparatorName(sep) + " (as in " + expected_from + "), found " +
                            std::to_string(reader.size()));
    }
    for (std::size_t j = 0; j < J && !row_error; ++j) {
      const std::string_view cell = reader.field(items[j]);
      const std::uint8_t code = decoder.Decode(cell);
      ColumnCodes& cc = codes[j];
      if (code != kInvalid) {
        if (!IsMissing(code)) cc.seen |= static_cast<std::uint8_t>(1u << code);
        row[j] = code;
        continue;
      }
      cc.Add(Trim(cell));
      if (!bad) {
        bad.emplace(path + ":" + std::to_string(line) + ":" + std::to_string(items[j] + 1),
                    std::string(cell));
        bad_item = j;
      }
    }
    double weight = 1.0;
    if (!row_error && weight_col && !bad) {
      const std::string_view cell = Trim(reader.field(*weight_col));
      if (!ParseNumber(cell, sep != ',', &weight) || !(weight >= 0) || !std::isfinite(weight)) {
        row_error = DataError(path + ":" + std::to_string(line) + ":" +
                              std::to_string(*weight_col + 1) + ": column " +
                              Quote(shown[*weight_col]) +
                              ": expected a frequency weight (a number, 0 or more), found " +
                              (cell.empty() ? "an empty cell" : Quote(cell)));
      }
    }
    if (row_error) {
      if (bad) break;  // the bad cell came first
      return *row_error;
    }
    if (labels_distinct) {
      const std::string_view label = Trim(reader.field(0));
      const auto [seen, added] = labels.emplace(std::string(label), line);
      if (label.empty() || !added) {
        const std::int64_t first_line = added ? 0 : seen->second;  // before the map goes
        labels_distinct = false;
        labels.clear();
        if (options.items.empty()) {
          const std::string last = std::to_string(columns);
          return DataError(
              path + ":" + std::to_string(line) + ":1: column 1 has no name and " +
              (label.empty() ? std::string("an empty cell here")
                             : "the value " + Quote(label) + " again (as on line " +
                                   std::to_string(first_line) + ")") +
              ", so it is not read as the row id: choose the items with --items (--items 2-" +
              last + " leaves it out, --items 1-" + last +
              " reads it as an item) or the id column with --id");
        }
      }
    }
    if (bad) continue;  // only the codes are gathered now
    if (++rows > std::numeric_limits<std::uint32_t>::max() - 1) {
      return DataError(path + ":" + std::to_string(line) +
                       ": more rows than this reader can index (4294967294)");
    }
    builder.AddRow(row, line, id_col ? std::string(reader.field(*id_col)) : std::string(),
                   weight);
  }
  if (!got.ok()) return got.error();
  if (bad) {
    std::vector<std::size_t> keep;
    for (std::size_t j = 0; j < J; ++j) {
      if (codes[j].clean()) keep.push_back(items[j]);
    }
    std::sort(keep.begin(), keep.end());
    return DataError(CellMessage(bad->first, item_names[bad_item], bad->second, bad_item, codes,
                                 decoder, keep, names));
  }

  Dataset data = std::move(builder).Finish(path);
  if (data.rows_read == 0) {
    return DataError(path + ":" + std::to_string(first_line) +
                     ": the header is followed by no data rows");
  }
  data.format = "delimited";
  data.separator = sep;
  data.header = header;
  if (row_labels && !labels_distinct) {
    // Not labels, and not chosen by --items: the column is left out.
    data.row_ids.clear();
    id_col.reset();
  } else if (row_labels) {
    data.notes.push_back(
        "the first column has no name and distinct values: read as the row id (use --id "
        "to choose another)");
  }
  if (id_col) data.id_column = shown[*id_col];
  if (weight_col) data.weight_column = shown[*weight_col];
  std::vector<std::size_t> item_columns(J);
  for (std::size_t j = 0; j < J; ++j) item_columns[j] = items[j] + 1;
  if (Status s = CheckItemsAnswered(data, item_columns); !s.ok()) return s.error();
  return data;
}

}  // namespace analysis::input
