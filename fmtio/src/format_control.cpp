// Format control: the walker over a compiled format shared by formatted
// input and output.
#include "format_control.h"

#include "fmtio/fmtio.h"

namespace fmtio {
namespace {

// True when running the items in [first, last) a second time right after the
// first changes nothing: they set modes, test for the end of the list, or do
// nothing at all, but transfer no item, record, literal or position.  Such a
// group runs once whatever its repeat count.
bool RepeatChangesNothing(const std::vector<FormatItem>& items, std::size_t first,
                          std::size_t last) {
  for (std::size_t i = first; i < last; ++i) {
    switch (items[i].kind) {
      case ItemKind::kGroupStart:
      case ItemKind::kGroupEnd:
      case ItemKind::kColon:
      case ItemKind::kBlankNull:
      case ItemKind::kBlankZero:
      case ItemKind::kSignProcessor:
      case ItemKind::kSignSuppress:
      case ItemKind::kSignPlus:
      case ItemKind::kScale:
      case ItemKind::kOther:
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

int RunFormat(const CompiledFormat& format, std::size_t item_count,
              Modes modes, FormatContext& context) {
  // Repeats still to run of each open group; the compiler allows at most
  // kMaxNesting - 1 groups inside the format's own parentheses.
  std::int32_t remaining[kMaxNesting] = {};
  int depth = 0;
  std::size_t done = 0;
  std::size_t done_at_pass_start = 0;
  std::uint64_t idle = 0;
  std::size_t pc = 0;
  const auto& items = format.items;

  while (pc < items.size()) {
    if (++idle > kMaxIdleSteps) return kErrFormatLoop;
    const FormatItem& item = items[pc];
    switch (item.kind) {
      case ItemKind::kFormatStart:
        break;
      case ItemKind::kGroupStart:
        remaining[depth++] =
            RepeatChangesNothing(items, pc + 1, item.match) ? 0 : item.r - 1;
        break;
      case ItemKind::kGroupEnd:
        if (remaining[depth - 1] > 0) {
          --remaining[depth - 1];
          pc = item.match + 1;
          continue;
        }
        --depth;
        break;
      case ItemKind::kData: {
        DataEdit edit{item.data, item.w, item.d, item.e, modes};
        for (std::int32_t k = 0; k < item.r; ++k) {
          if (done == item_count) return kOk;
          if (int s = context.Data(edit); s != kOk) return s;
          ++done;
          idle = 0;
        }
        break;
      }
      case ItemKind::kFormatEnd:
        if (done == item_count) return kOk;
        // A pass that transferred nothing, for want of a data descriptor in
        // the format or after the reversion point, would do the same again
        // and again.
        if (!format.has_data || done == done_at_pass_start) return kErrFormatLoop;
        done_at_pass_start = done;
        if (int s = context.NextRecord(); s != kOk) return s;
        // Reversion: continue at the last group opened at the top level,
        // with its repeat count, or after the format's own "(" if it has
        // none.  The modes stay as they are.
        pc = format.reversion;
        continue;
      case ItemKind::kSlash:
        for (std::int32_t k = 0; k < item.r; ++k) {
          if (int s = context.NextRecord(); s != kOk) return s;
        }
        idle = 0;
        break;
      case ItemKind::kColon:
        if (done == item_count) return kOk;
        break;
      case ItemKind::kSkip:
        if (int s = context.Position(Move::kSkip, item.n); s != kOk) return s;
        break;
      case ItemKind::kTab:
        if (int s = context.Position(Move::kTab, item.n); s != kOk) return s;
        break;
      case ItemKind::kTabLeft:
        if (int s = context.Position(Move::kTabLeft, item.n); s != kOk) {
          return s;
        }
        break;
      case ItemKind::kTabRight:
        if (int s = context.Position(Move::kTabRight, item.n); s != kOk) {
          return s;
        }
        break;
      case ItemKind::kLiteral:
        if (int s = context.Literal(format.LiteralText(item)); s != kOk) {
          return s;
        }
        break;
      case ItemKind::kBlankNull: modes.blank_zero = false; break;
      case ItemKind::kBlankZero: modes.blank_zero = true; break;
      case ItemKind::kSignProcessor:
      case ItemKind::kSignSuppress: modes.sign_plus = false; break;
      case ItemKind::kSignPlus: modes.sign_plus = true; break;
      case ItemKind::kScale: modes.scale = item.n; break;
      case ItemKind::kOther:
        // Q, $ and \ are accepted in a format but change nothing here.
        break;
    }
    ++pc;
  }
  return kOk;
}

}  // namespace fmtio
