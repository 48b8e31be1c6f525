// Format control: walks a compiled format for one read or write, running
// groups, repeat counts, reversion and the control items itself and handing
// each data descriptor, record change, literal and move to a context.
#ifndef ZUK_FMTIO_FORMAT_CONTROL_H_
#define ZUK_FMTIO_FORMAT_CONTROL_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format_compiler.h"

namespace fmtio {

// Modes that control items set for the rest of one transfer.
struct Modes {
  bool blank_zero = false;  // BZ (true) / BN (false): blanks in numeric input
  bool sign_plus = false;   // SP (true) / SS, S (false): "+" on output
  std::int32_t scale = 0;   // kP
};

// A data descriptor as it applies to one item, with the modes in force.
struct DataEdit {
  DataKind kind = DataKind::kI;
  std::int32_t w = kAbsent;
  std::int32_t d = kAbsent;  // d, or the minimum digits m of I/B/O/Z
  std::int32_t e = kAbsent;
  Modes modes;
};

enum class Move : std::uint8_t {
  kSkip,      // nX: n columns right
  kTab,       // Tn: to column n
  kTabLeft,   // TLn: n columns left, not before column 1
  kTabRight,  // TRn: n columns right
};

// What a read or a write does when format control asks.  Every call returns
// kOk or a status that ends the transfer.
class FormatContext {
 public:
  virtual ~FormatContext() = default;
  // Transfers the next item under `edit`.
  virtual int Data(const DataEdit& edit) = 0;
  // Ends the current record and goes to the next (slash or reversion).
  virtual int NextRecord() = 0;
  virtual int Literal(std::string_view text) = 0;
  virtual int Position(Move move, std::int32_t n) = 0;
};

// Control items run in a row without moving an item or a record before the
// walk is taken for an endless loop (kErrFormatLoop).  No sensible format
// comes near a million; "(2147483647(2147483647(TL1)))" would otherwise run
// for ages.  (Groups that only set modes run once, so they never get here.)
inline constexpr std::uint64_t kMaxIdleSteps = std::uint64_t{1} << 20;

// Walks `format` until `item_count` items have been transferred and control
// reaches the next data descriptor, a colon or the end of the format.
// Returns kOk, kErrFormatLoop, or the first status a context call returned.
int RunFormat(const CompiledFormat& format, std::size_t item_count,
              Modes modes, FormatContext& context);

}  // namespace fmtio

#endif  // ZUK_FMTIO_FORMAT_CONTROL_H_
