// List-directed (free-format) transfers: ReadList takes values separated by
// commas, blanks or record ends; ListRecord lays out one console record.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "field_edit.h"
#include "fmtio/fmtio.h"

namespace fmtio {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSeparator(char c) { return IsBlank(c) || c == ',' || c == '/'; }
bool IsExponentLetter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}

// A real value: [sign] digits [. digits] [letter [sign] digits], at least
// one digit before the exponent.  The D and Q exponent letters of
// ISO/IEC 1539 are read as E.
int ParseReal(std::string_view token, double* value) {
  std::string text;
  text.reserve(token.size() + 1);
  std::size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    if (token[i] == '-') text += '-';
    ++i;
  }
  bool digits = false;
  bool point = false;
  for (; i < token.size(); ++i) {
    const char c = token[i];
    if (IsDigit(c)) {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    text += c;
  }
  if (!digits) return kErrListSyntax;
  if (i < token.size()) {
    if (!IsExponentLetter(token[i])) return kErrListSyntax;
    text += 'e';
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
      text += token[i++];
    }
    const std::size_t first = i;
    for (; i < token.size() && IsDigit(token[i]); ++i) text += token[i];
    if (i == first || i < token.size()) return kErrListSyntax;
  }
  // strtod reads this reduced syntax the same in the C locale the program
  // runs in; it also tells an overflow from an underflow, which is kept.
  errno = 0;
  char* end = nullptr;
  const double result = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return kErrListSyntax;
  if (std::isinf(result)) return kErrConversion;
  *value = result;
  return kOk;
}

// An integer value: [sign] digits.  A real number given for an integer item
// is truncated toward zero.
int ParseInteger(std::string_view token, std::int32_t* value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  const std::size_t first = i;
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  bool too_big = false;
  for (; i < token.size() && IsDigit(token[i]); ++i) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(token[i] - '0');
    if (magnitude > limit) {
      too_big = true;
      magnitude = limit + 1;  // keeps the loop from overflowing
    }
  }
  if (i == token.size() && i > first) {
    if (too_big) return kErrConversion;
    *value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                                : static_cast<std::int64_t>(magnitude));
    return kOk;
  }
  double real = 0;
  if (int s = ParseReal(token, &real); s != kOk) return s;
  const double whole = std::trunc(real);
  if (whole < -2147483648.0 || whole > 2147483647.0) return kErrConversion;
  *value = static_cast<std::int32_t>(whole);
  return kOk;
}

int Assign(const In& item, std::string_view token) {
  switch (item.kind) {
    case In::Kind::kInt: {
      std::int32_t v = 0;
      if (int s = ParseInteger(token, &v); s != kOk) return s;
      *item.i = v;
      return kOk;
    }
    case In::Kind::kReal: {
      double v = 0;
      if (int s = ParseReal(token, &v); s != kOk) return s;
      *item.d = v;
      return kOk;
    }
    case In::Kind::kText:
      // Character values (quoted strings) are not read by this program.
      return kErrListSyntax;
  }
  return kErrListSyntax;
}

}  // namespace

int ReadList(RecordSource& source, std::span<const In> items) {
  std::string record;
  if (int s = source.Next(&record); s != kOk) return s;
  std::size_t pos = 0;
  // The start of the read counts as a comma: a comma before the first value
  // gives a null value.
  bool after_comma = true;
  std::size_t k = 0;
  while (k < items.size()) {
    // Blanks, tabs and record ends between values.
    while (true) {
      while (pos < record.size() && IsBlank(record[pos])) ++pos;
      if (pos < record.size()) break;
      if (int s = source.Next(&record); s != kOk) return s;
      pos = 0;
    }
    const char c = record[pos];
    if (c == ',') {
      ++pos;
      if (after_comma) ++k;  // nothing since the last comma: a null value
      after_comma = true;
      continue;
    }
    if (c == '/') return kOk;  // unassigned items keep their values

    std::size_t end = pos;
    while (end < record.size() && !IsSeparator(record[end])) ++end;
    const std::string_view token(record.data() + pos, end - pos);
    pos = end;
    after_comma = false;

    // r*value stands for r copies of the value, r* for r null values.
    std::size_t repeat = 1;
    std::string_view value = token;
    const std::size_t star = token.find('*');
    if (star != std::string_view::npos) {
      if (star == 0) return kErrListSyntax;
      repeat = 0;
      for (std::size_t i = 0; i < star; ++i) {
        if (!IsDigit(token[i])) return kErrListSyntax;
        repeat = std::min<std::size_t>(repeat * 10 + static_cast<std::size_t>(token[i] - '0'),
                                       items.size() + 1);
      }
      if (repeat == 0) return kErrListSyntax;
      value = token.substr(star + 1);
      if (value.empty()) {
        k += std::min(repeat, items.size() - k);
        continue;
      }
    }
    for (std::size_t r = 0; r < repeat && k < items.size(); ++r, ++k) {
      if (int s = Assign(items[k], value); s != kOk) return s;
    }
  }
  // The rest of the last record read is ignored.
  return kOk;
}

std::string ListRecord(const Out& item) {
  switch (item.kind) {
    case Out::Kind::kText: {
      std::string record(1, ' ');
      record.append(item.s);
      return record;
    }
    case Out::Kind::kInt: {
      // Right-justified in 12 columns; a wider value takes what it needs.
      std::string digits = std::to_string(item.i);
      if (digits.size() < 12) digits.insert(0, 12 - digits.size(), ' ');
      return digits;
    }
    case Out::Kind::kReal: {
      // Not written by the program: one blank and the shortest text that
      // reads back as the same double.
      char buf[32];
      const auto end = std::to_chars(buf, buf + sizeof buf, item.d).ptr;
      std::string record(1, ' ');
      record.append(buf, end);
      return record;
    }
  }
  return {};
}

}  // namespace fmtio
