// Records and fields of delimited text, scanned in the input window.
#include "analysis/data/internal/records.h"

#include <cstring>

namespace analysis::input {

// Scans one record in the window without consuming it: fields are offsets from `base_`, the
// window's start. Each call starts afresh, so after kMore the caller fills the window and scans
// the whole record again; `breaks_` counts its line ends so that `next_line_ + breaks_` names the
// line an error lies on.
RecordReader::Scan RecordReader::ScanRecord(std::size_t* consumed, Error* error) {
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
    // Blanks at the window's end may be followed by more of the record, so it waits for more
    // input.
    if (i == n && !eof) return Scan::kMore;
    // With blank separators, runs of blanks split fields and the line end closes the record.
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
        // A quote that is the window's last byte may be the first of a doubled pair, which can
        // only be told once more is read.
        if (k + 1 == n && !eof) return Scan::kMore;
        // Line breaks inside quotes still count toward the record's lines.
        breaks_ += CountLineEnds(v.substr(j, k - j));
        if (k + 1 < n && v[k + 1] == '"') {
          escaped = true;
          j = k + 2;
          continue;
        }
        close = k;
        break;
      }
      // The span leaves out both quotes; `escaped` marks doubled quotes still to be collapsed by
      // Unescape.
      fields_.push_back(Span{open + 1, close - open - 1, true, escaped});
      i = close + 1;
      const std::size_t after = i;
      while (i < n && IsBlank(v[i])) ++i;
      if (i == n && !eof) return Scan::kMore;
      // After the closing quote only blanks and then a separator or the line end may follow; with
      // blank separators at least one blank must come first, so "a"b is an error.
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
    // A carriage return at the window's end may begin a CRLF, so it waits.
    if (v[i] == '\r' && i + 1 == n && !eof) return Scan::kMore;
    i += (v[i] == '\r' && i + 1 < n && v[i + 1] == '\n') ? 2 : 1;
  }
  breaks_ += 1;
  *consumed = i;
  // A line with no fields or just one empty unquoted field is blank; a quoted "" is a record.
  const bool blank =
      fields_.empty() || (fields_.size() == 1 && fields_[0].size == 0 && !fields_[0].quoted);
  return blank ? Scan::kBlank : Scan::kRecord;
}

std::int64_t RecordReader::CountLineEnds(std::string_view s) {
  std::int64_t k = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') ++k;
    // A CR followed by LF counts once, through its LF; a lone CR counts on its own.
    if (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n')) ++k;
  }
  return k;
}

// Collapses each doubled quote in place within the window; the write position never passes the
// read position, so no byte is overwritten before it is read. Example: a""b (size 4) becomes a"b
// (size 3).
void RecordReader::Unescape() {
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

}  // namespace analysis::input
