// Field editing: integer, fixed-point and text fields, both ways.
#include "field_edit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "fmtio/fmtio.h"

namespace fmtio {
namespace {

// Default widths when a descriptor has none.  Each leaves at least one blank
// in front of the widest 32-bit value.
constexpr std::int32_t kIntegerWidth = 12;  // I, G: sign and 10 digits
constexpr std::int32_t kBinaryWidth = 33;
constexpr std::int32_t kOctalWidth = 12;
constexpr std::int32_t kHexWidth = 9;
constexpr std::int32_t kRealWidth = 25;  // F for a double: F25.16
constexpr std::int32_t kRealDigits = 16;

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 99;
}

void AppendStars(std::int32_t w, std::string* out) {
  out->append(static_cast<std::size_t>(w), '*');
}

// Right-justifies the parts in w columns, or fills them with asterisks when
// they need more.
void AppendParts(std::int32_t w, std::initializer_list<std::string_view> parts,
                 std::string* out) {
  std::size_t length = 0;
  for (std::string_view p : parts) length += p.size();
  if (length > static_cast<std::size_t>(w)) {
    AppendStars(w, out);
    return;
  }
  out->append(static_cast<std::size_t>(w) - length, ' ');
  for (std::string_view p : parts) out->append(p);
}

// A not-a-number or an infinity in an F field: "NaN"; "Infinity" with its
// sign when there is room, else "Inf" with its sign; asterisks when even
// that does not fit.
void AppendNonFinite(double value, std::int32_t w, bool plus,
                     std::string* out) {
  if (std::isnan(value)) {
    AppendParts(w, {"NaN"}, out);
    return;
  }
  const std::string_view sign = value < 0 ? "-" : (plus ? "+" : "");
  if (sign.size() + 8 <= static_cast<std::size_t>(w)) {
    AppendParts(w, {sign, "Infinity"}, out);
  } else {
    AppendParts(w, {sign, "Inf"}, out);
  }
}

// Rounds the exact decimal expansion `exact` ("I.F") of a magnitude, scaled
// by 10^scale, to d decimals; ties go to the even digit.  Leaves the integer
// digits (without leading zeros) and the d fraction digits in *digits and
// returns the number of integer digits.
std::size_t RoundScaled(std::string_view exact, std::int32_t scale,
                        std::int32_t d, std::string* digits) {
  const std::size_t dot = exact.find('.');
  std::string s(exact.substr(0, dot));
  if (dot != std::string_view::npos) s.append(exact.substr(dot + 1));
  // Position of the decimal point in s after scaling, kept at least 1 by
  // leading zeros so that the cut below lies inside or after s.
  std::int64_t point = static_cast<std::int64_t>(
                           dot == std::string_view::npos ? exact.size() : dot) +
                       scale;
  if (point < 1) {
    s.insert(0, static_cast<std::size_t>(1 - point), '0');
    point = 1;
  }
  const auto cut = static_cast<std::size_t>(point + d);
  if (s.size() < cut + 1) s.append(cut + 1 - s.size(), '0');
  const char next = s[cut];
  const bool rest = s.find_first_not_of('0', cut + 1) != std::string::npos;
  s.resize(cut);
  const bool odd = cut > 0 && (s[cut - 1] - '0') % 2 == 1;
  if (next > '5' || (next == '5' && (rest || odd))) {
    std::size_t k = cut;
    while (k > 0 && s[k - 1] == '9') s[--k] = '0';
    if (k == 0) {
      s.insert(s.begin(), '1');
      ++point;
    } else {
      ++s[k - 1];
    }
  }
  std::size_t integer = static_cast<std::size_t>(point);
  const std::size_t zeros = std::min(s.find_first_not_of('0'), integer);
  digits->assign(s, zeros, std::string::npos);
  return integer - zeros;
}

}  // namespace

// ---------------------------------------------------------------------------
// Input.

Field TakeField(std::string_view record, std::size_t pos, std::size_t width,
                bool comma_ends, std::size_t* advance) {
  const std::size_t available = pos < record.size() ? record.size() - pos : 0;
  Field field;
  field.chars = record.substr(std::min(pos, record.size()),
                              std::min(width, available));
  if (comma_ends) {
    const std::size_t comma = field.chars.find(',');
    if (comma != std::string_view::npos) {
      field.chars = field.chars.substr(0, comma);
      *advance = comma + 1;
      return field;
    }
  }
  // A record that ends inside the field is read as if padded with blanks.
  field.pad = width - field.chars.size();
  *advance = width;
  return field;
}

std::int32_t IntegerWidth(const DataEdit& edit) {
  if (edit.w != kAbsent) return edit.w;
  switch (edit.kind) {
    case DataKind::kB: return kBinaryWidth;
    case DataKind::kO: return kOctalWidth;
    case DataKind::kZ: return kHexWidth;
    default: return kIntegerWidth;
  }
}

int ReadIntegerField(const Field& field, int radix, bool blank_zero,
                     std::int32_t* value) {
  const std::string_view s = field.chars;
  if (s.find('\t') != std::string_view::npos) return kErrConversion;
  std::size_t i = s.find_first_not_of(' ');
  if (i == std::string_view::npos) {
    *value = 0;  // an all-blank field is 0 in either blank mode
    return kOk;
  }
  bool negative = false;
  if (radix == 10 && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // Magnitude limit: the signed 32-bit range for I, 32 bits for B, O, Z.
  const std::uint64_t limit = radix != 10 ? 0xFFFFFFFFu
                              : negative  ? 2147483648u
                                          : 2147483647u;
  std::uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    int digit = 0;
    if (s[i] == ' ') {
      if (!blank_zero) continue;  // BN: blanks among the digits are skipped
    } else {
      digit = DigitValue(s[i]);
      if (digit >= radix) return kErrConversion;
    }
    magnitude = magnitude * static_cast<std::uint64_t>(radix) +
                static_cast<std::uint64_t>(digit);
    if (magnitude > limit) return kErrConversion;
  }
  // Under BZ the padding blanks are trailing zeros too.  A zero stays zero,
  // and anything else overflows within a few of them.
  if (blank_zero && magnitude != 0) {
    for (std::size_t k = 0; k < field.pad; ++k) {
      magnitude *= static_cast<std::uint64_t>(radix);
      if (magnitude > limit) return kErrConversion;
    }
  }
  if (radix == 10) {
    *value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                                : static_cast<std::int64_t>(magnitude));
  } else {
    *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
  }
  return kOk;
}

int EditIntegerInput(const DataEdit& edit, const Field& field,
                     std::int32_t* value) {
  const bool bz = edit.modes.blank_zero;
  switch (edit.kind) {
    case DataKind::kI:
    case DataKind::kG: return ReadIntegerField(field, 10, bz, value);
    case DataKind::kB: return ReadIntegerField(field, 2, bz, value);
    case DataKind::kO: return ReadIntegerField(field, 8, bz, value);
    case DataKind::kZ: return ReadIntegerField(field, 16, bz, value);
    default: return kErrTypeMismatch;
  }
}

int EditTextInput(const DataEdit& edit, const Field& field, char* text,
                  std::size_t n) {
  if (edit.kind != DataKind::kA) return kErrTypeMismatch;
  const std::size_t w = field.chars.size() + field.pad;
  // Character k of the field, padding included.
  auto at = [&field](std::size_t k) {
    return k < field.chars.size() ? field.chars[k] : ' ';
  };
  if (w >= n) {
    for (std::size_t k = 0; k < n; ++k) text[k] = at(w - n + k);
  } else {
    for (std::size_t k = 0; k < w; ++k) text[k] = at(k);
    std::memset(text + w, ' ', n - w);
  }
  return kOk;
}

// ---------------------------------------------------------------------------
// Output.

void AppendInteger(std::int64_t value, std::int32_t w, std::int32_t m,
                   bool plus, std::string* out) {
  // Iw.0 shows a zero as an all-blank field.
  if (m == 0 && value == 0) {
    out->append(static_cast<std::size_t>(w), ' ');
    return;
  }
  // The magnitude in unsigned arithmetic, so that the most negative value
  // has one too.
  const std::uint64_t magnitude =
      value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                : static_cast<std::uint64_t>(value);
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, magnitude).ptr;
  const std::string_view digits(buf, static_cast<std::size_t>(end - buf));
  const std::string_view sign = value < 0 ? "-" : (plus ? "+" : "");
  const std::size_t zeros =
      static_cast<std::size_t>(m) > digits.size() ? m - digits.size() : 0;
  if (sign.size() + zeros + digits.size() > static_cast<std::size_t>(w)) {
    AppendStars(w, out);
    return;
  }
  out->append(w - sign.size() - zeros - digits.size(), ' ');
  out->append(sign);
  out->append(zeros, '0');
  out->append(digits);
}

void AppendRadix(std::int64_t value, int radix, std::int32_t w,
                 std::int32_t m, std::string* out) {
  if (m == 0 && value == 0) {
    out->append(static_cast<std::size_t>(w), ' ');
    return;
  }
  const std::uint64_t bits =
      (value >= INT32_MIN && value <= INT32_MAX)
          ? std::uint64_t{static_cast<std::uint32_t>(static_cast<std::int32_t>(value))}
          : static_cast<std::uint64_t>(value);
  char buf[64];
  auto end = std::to_chars(buf, buf + sizeof buf, bits, radix).ptr;
  for (char* p = buf; p != end; ++p) {
    if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
  }
  const std::string_view digits(buf, static_cast<std::size_t>(end - buf));
  const std::size_t zeros =
      static_cast<std::size_t>(m) > digits.size() ? m - digits.size() : 0;
  if (zeros + digits.size() > static_cast<std::size_t>(w)) {
    AppendStars(w, out);
    return;
  }
  out->append(w - zeros - digits.size(), ' ');
  out->append(zeros, '0');
  out->append(digits);
}

void AppendFixed(double value, std::int32_t w, std::int32_t d,
                 std::int32_t scale, bool plus, std::string* out) {
  if (!std::isfinite(value)) {
    AppendNonFinite(value, w, plus, out);
    return;
  }
  // A negative value keeps its "-" even when it rounds to zero; a zero with
  // its sign bit set is exactly zero and has no sign.  Zero gets no "+"
  // under SP either.
  const std::string_view sign = value < 0 ? "-" : (plus && value > 0 ? "+" : "");
  const double magnitude = std::fabs(value);

  // Integer digits and d fraction digits, rounded from the binary value.
  // The largest double has 309 integer digits.
  char small[512];
  std::string large;
  char* buffer = small;
  std::size_t capacity = sizeof small;
  if (static_cast<std::size_t>(d) + 320 > capacity) {
    large.resize(static_cast<std::size_t>(d) + 320);
    buffer = large.data();
    capacity = large.size();
  }
  std::string_view integer;
  std::string_view fraction;
  std::string scaled;
  if (scale == 0) {
    // to_chars with a precision rounds the exact value, ties to even.
    const auto end = std::to_chars(buffer, buffer + capacity, magnitude,
                                   std::chars_format::fixed, d)
                         .ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t dot = std::min(text.find('.'), text.size());
    integer = text.substr(0, dot);
    if (integer == "0") integer = {};
    fraction = text.substr(std::min(dot + 1, text.size()));
  } else {
    // kP: value * 10^k, a shift of the exact decimal expansion (no double
    // has more than 1074 fraction digits) rounded once.
    std::string exact(1400, '\0');
    const auto end = std::to_chars(exact.data(), exact.data() + exact.size(),
                                   magnitude, std::chars_format::fixed, 1074)
                         .ptr;
    exact.resize(static_cast<std::size_t>(end - exact.data()));
    const std::size_t digits = RoundScaled(exact, scale, d, &scaled);
    integer = std::string_view(scaled).substr(0, digits);
    fraction = std::string_view(scaled).substr(digits);
  }

  // A value below 1 gets a zero before the point when the field has a column
  // for it; in a field of d + 2 columns a negative value puts its sign
  // there instead, and in d + 1 columns only a non-negative one fits.
  const std::size_t body = integer.size() + 1 + fraction.size();
  const bool lead_zero =
      integer.empty() && sign.size() + 1 + body <= static_cast<std::size_t>(w);
  AppendParts(w, {sign, lead_zero ? "0" : "", integer, ".", fraction}, out);
}

void AppendText(std::string_view text, std::int32_t w, std::string* out) {
  const auto width = static_cast<std::size_t>(w);
  if (width >= text.size()) {
    out->append(width - text.size(), ' ');
    out->append(text);
  } else {
    out->append(text.substr(0, width));
  }
}

int EditIntegerOutput(const DataEdit& edit, std::int64_t value,
                      std::string* out) {
  const std::int32_t w = IntegerWidth(edit);
  const std::int32_t m = edit.d == kAbsent ? 1 : edit.d;
  switch (edit.kind) {
    case DataKind::kI:
      AppendInteger(value, w, m, edit.modes.sign_plus, out);
      return kOk;
    case DataKind::kG:
      // G edits an integer as Iw; its d has no meaning here.
      AppendInteger(value, w, 1, edit.modes.sign_plus, out);
      return kOk;
    case DataKind::kB: AppendRadix(value, 2, w, m, out); return kOk;
    case DataKind::kO: AppendRadix(value, 8, w, m, out); return kOk;
    case DataKind::kZ: AppendRadix(value, 16, w, m, out); return kOk;
    default: return kErrTypeMismatch;
  }
}

int EditRealOutput(const DataEdit& edit, double value, std::string* out) {
  if (edit.kind != DataKind::kF) return kErrTypeMismatch;
  const std::int32_t w = edit.w == kAbsent ? kRealWidth : edit.w;
  const std::int32_t d = edit.d == kAbsent ? kRealDigits : edit.d;
  AppendFixed(value, w, d, edit.modes.scale, edit.modes.sign_plus, out);
  return kOk;
}

int EditTextOutput(const DataEdit& edit, std::string_view text,
                   std::string* out) {
  if (edit.kind != DataKind::kA) return kErrTypeMismatch;
  const std::int32_t w =
      edit.w == kAbsent ? static_cast<std::int32_t>(text.size()) : edit.w;
  AppendText(text, w, out);
  return kOk;
}

}  // namespace fmtio
