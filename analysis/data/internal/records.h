// Delimited text split into records and records into fields (RFC 4180
// quoting), straight from the input window.
#ifndef ZUK_ANALYSIS_DATA_RECORDS_H_
#define ZUK_ANALYSIS_DATA_RECORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/data/internal/input_internal.h"

namespace analysis::input {

// ' ' as the separator means runs of blanks and tabs.
inline constexpr char kBlanks = ' ';

inline bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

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
  Scan ScanRecord(std::size_t* consumed, Error* error);

  // Line ends inside a quoted field: LF, CR LF, or a CR alone.
  static std::int64_t CountLineEnds(std::string_view s);

  // Turns each doubled quote of the record's quoted fields into one, in
  // place (the text only shrinks).
  void Unescape();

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

}  // namespace analysis::input

#endif  // ZUK_ANALYSIS_DATA_RECORDS_H_
