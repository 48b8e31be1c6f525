// Format compiler: turns a format text in the ISO/IEC 1539 notation into a
// flat list of format items that format control walks.
#ifndef ZUK_FMTIO_FORMAT_COMPILER_H_
#define ZUK_FMTIO_FORMAT_COMPILER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fmtio {

enum class ItemKind : std::uint8_t {
  kFormatStart,    // the opening parenthesis of the whole format
  kFormatEnd,      // its matching closing parenthesis
  kGroupStart,     // r( ; r is the group's repeat count
  kGroupEnd,       // )
  kData,           // a data edit descriptor, r times
  kSkip,           // nX
  kTab,            // Tn: to column n
  kTabLeft,        // TLn
  kTabRight,       // TRn
  kSlash,          // r slashes
  kColon,          // :
  kBlankNull,      // BN
  kBlankZero,      // BZ
  kSignProcessor,  // S
  kSignPlus,       // SP
  kSignSuppress,   // SS
  kScale,          // kP
  kLiteral,        // 'text', "text" or nHtext
  kOther,          // Q, $ or \ (accepted, no effect on a transfer)
};

enum class DataKind : std::uint8_t {
  kA, kB, kD, kE, kEN, kES, kF, kG, kI, kL, kO, kZ
};

// "A", "EN", ... for a data kind.
std::string_view DataKindName(DataKind kind);

inline constexpr std::int32_t kAbsent = -1;  // w, d or e not written

// One compiled item.  Which fields matter depends on `kind`:
//   kData:       data, r, w, d (digits or minimum digits m), e
//   kGroupStart: r, match (index of the kGroupEnd)
//   kGroupEnd:   match (index of the kGroupStart)
//   kSlash:      r
//   kSkip, kTab, kTabLeft, kTabRight: n
//   kScale:      n (signed)
//   kLiteral:    text at [offset, offset + n) of CompiledFormat::literals
//   kOther:      symbol
struct FormatItem {
  ItemKind kind = ItemKind::kFormatStart;
  DataKind data = DataKind::kI;
  char symbol = 0;
  std::int32_t r = 1;
  std::int32_t w = kAbsent;
  std::int32_t d = kAbsent;
  std::int32_t e = kAbsent;
  std::int32_t n = 0;
  std::uint32_t offset = 0;
  std::uint32_t match = 0;
};

struct CompiledFormat {
  std::vector<FormatItem> items;
  std::string literals;        // the characters of every literal, unescaped
  std::size_t reversion = 1;   // where format reversion continues
  bool has_data = false;       // whether any data descriptor was met

  std::string_view LiteralText(const FormatItem& item) const {
    return std::string_view(literals).substr(item.offset,
                                             static_cast<std::size_t>(item.n));
  }
};

// Largest width, digit count or exponent digit count a descriptor may have:
// a field cannot be wider than the longest record.
inline constexpr std::int32_t kMaxFieldWidth = 1 << 20;
// Deepest nesting of parentheses, the outermost pair included.
inline constexpr int kMaxNesting = 8;

// Compiles `text` into *out.  Returns kOk, or kErrFormatSyntax with
// *error_offset set to the offset in `text` of the offending character
// (text.size() when the text ended too early).
int CompileFormat(std::string_view text, CompiledFormat* out,
                  std::size_t* error_offset);

// The items as a format text that compiles to the same items, e.g.
// "(2(I4,1X),/,'it''s')": counts and widths as compiled, literals quoted
// with apostrophes, a comma between every two items.
std::string Dump(const CompiledFormat& format);

}  // namespace fmtio

#endif  // ZUK_FMTIO_FORMAT_COMPILER_H_
