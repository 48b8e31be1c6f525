// Format compiler: one left-to-right pass over the text, producing the item
// list and the reversion point.  Its entry points are CompileFormat and Dump.
#include "format_compiler.h"

#include <cstdint>
#include <string>

#include "fmtio/fmtio.h"

namespace fmtio {
namespace {

constexpr std::int64_t kMaxCount = 2147483647;  // repeat counts, n of X/T/P

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

int Upper(char c) {
  return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : static_cast<unsigned char>(c);
}

class Compiler {
 public:
  Compiler(std::string_view text, CompiledFormat* out) : text_(text), out_(out) {}

  int Run(std::size_t* error_offset);

 private:
  struct Number {
    bool present = false;
    bool too_big = false;
    std::int64_t value = 0;
    std::size_t start = 0;
  };

  // The next non-blank character, upper-cased, without consuming it; -1 at
  // the end of the text.  pos_ is left on that character.
  int Peek() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    return pos_ < text_.size() ? Upper(text_[pos_]) : -1;
  }

  // An unsigned integer, blanks allowed between its digits.
  Number ReadNumber() {
    Number num;
    if (!IsDigit(Peek())) return num;
    num.present = true;
    num.start = pos_;
    while (IsDigit(Peek())) {
      num.value = num.value * 10 + (text_[pos_] - '0');
      if (num.value > kMaxCount) {
        num.too_big = true;
        num.value = kMaxCount;  // keeps the product from overflowing
      }
      ++pos_;
    }
    return num;
  }

  int Fail(std::size_t offset) {
    error_ = offset;
    return kErrFormatSyntax;
  }

  FormatItem& Add(ItemKind kind) {
    out_->items.emplace_back();
    out_->items.back().kind = kind;
    return out_->items.back();
  }

  int ParseItem(bool comma_before);
  // The families of items, each called with its first letter c consumed and
  // the count in front of it.
  int ParseControl(int c, const Number& count, std::size_t letter);
  int ParsePosition(int c, const Number& count);
  int ParseMode(int c, const Number& count, bool negative, std::size_t letter);
  int ParseData(int c, const Number& repeat);
  int ParseLiteral(char delimiter);
  int ParseHollerith(const Number& count);
  // A width, digit count or exponent digit count no smaller than `min`.
  int ReadField(std::int32_t min, std::int32_t* value);

  std::string_view text_;
  CompiledFormat* out_;
  std::size_t pos_ = 0;
  std::size_t error_ = 0;
  // Indices of the open group starts; open_[0] is the format start.
  std::uint32_t open_[kMaxNesting] = {};
  int depth_ = 0;
  ItemKind prev_ = ItemKind::kFormatStart;  // kind of the item just compiled
};

int Compiler::Run(std::size_t* error_offset) {
  out_->items.clear();
  out_->literals.clear();
  out_->reversion = 1;
  out_->has_data = false;
  // Most items take two or three characters; one reservation covers them.
  out_->items.reserve(text_.size() / 2 + 2);

  int status = kOk;
  if (Peek() != '(') {
    status = Fail(pos_);
  } else {
    ++pos_;
    Add(ItemKind::kFormatStart);
    depth_ = 1;
    open_[0] = 0;
    bool expect_item = true;  // just after "(" or ","
    bool comma_before = true;
    while (status == kOk && depth_ > 0) {
      const int c = Peek();
      if (c == -1) {
        status = Fail(text_.size());
      } else if (c == ',') {
        if (expect_item) {
          status = Fail(pos_);
        } else {
          ++pos_;
          expect_item = true;
          comma_before = true;
        }
      } else if (c == ')') {
        // "()" is a valid empty format, but a group needs at least one item;
        // neither may end right after a comma.
        const bool empty = prev_ == ItemKind::kFormatStart ||
                           prev_ == ItemKind::kGroupStart;
        if ((expect_item && !empty) || (empty && depth_ > 1)) {
          status = Fail(pos_);
        } else {
          ++pos_;
          --depth_;
          const std::uint32_t start = open_[depth_];
          const auto end = static_cast<std::uint32_t>(out_->items.size());
          FormatItem& item =
              Add(depth_ == 0 ? ItemKind::kFormatEnd : ItemKind::kGroupEnd);
          item.match = start;
          out_->items[start].match = end;
          prev_ = item.kind;
          expect_item = false;
          comma_before = false;
        }
      } else {
        status = ParseItem(comma_before);
        // After a group's "(" comes its first item, as after a comma.
        expect_item = comma_before = prev_ == ItemKind::kGroupStart;
      }
    }
  }
  if (status != kOk) *error_offset = error_;
  return status;
}

// An item: an optional sign and count in front, the comma rule, then the
// item itself by family.
int Compiler::ParseItem(bool comma_before) {
  const std::size_t start = pos_;
  const ItemKind before = prev_;

  bool has_sign = false;
  bool negative = false;
  if (Peek() == '+' || Peek() == '-') {
    has_sign = true;
    negative = text_[pos_] == '-';
    ++pos_;
  }
  const Number count = ReadNumber();
  const int c = Peek();
  // Only a scale factor takes a sign.
  if (has_sign && (!count.present || c != 'P')) return Fail(start);
  if (count.too_big) return Fail(count.start);

  // Items need a comma between them, except next to a slash or a colon and
  // between kP and the F, E, EN, ES, D or G it scales.
  if (!comma_before) {
    const bool slash_or_colon = c == '/' || c == ':' ||
                                before == ItemKind::kSlash ||
                                before == ItemKind::kColon;
    const bool after_scale = before == ItemKind::kScale &&
                             (c == 'F' || c == 'E' || c == 'D' || c == 'G');
    if (!slash_or_colon && !after_scale) return Fail(start);
  }

  if (c == -1) return Fail(text_.size());
  const std::size_t letter = pos_;
  ++pos_;
  switch (c) {
    case '(':
    case '/':
    case ':':
      return ParseControl(c, count, letter);
    case 'X':
    case 'T':
      return ParsePosition(c, count);
    case 'P':
    case 'S':
      return ParseMode(c, count, negative, letter);
    case 'B':
      // BN and BZ are modes; B alone is a data descriptor.
      if (Peek() == 'N' || Peek() == 'Z') return ParseMode(c, count, negative, letter);
      return ParseData(c, count);
    case 'A': case 'D': case 'E': case 'F': case 'G': case 'I': case 'L':
    case 'O': case 'Z':
      return ParseData(c, count);
    case '\'':
    case '"':
      if (count.present) return Fail(count.start);
      return ParseLiteral(static_cast<char>(c));
    case 'H':
      return ParseHollerith(count);
    case 'Q':
    case '$':
    case '\\': {
      if (count.present) return Fail(count.start);
      FormatItem& item = Add(ItemKind::kOther);
      item.symbol = static_cast<char>(c);
      prev_ = ItemKind::kOther;
      return kOk;
    }
    default:
      return Fail(count.present ? count.start : letter);
  }
}

// A group's "(", a slash or a colon.
int Compiler::ParseControl(int c, const Number& count, std::size_t letter) {
  if (c == ':') {
    if (count.present) return Fail(count.start);
    Add(ItemKind::kColon);
    prev_ = ItemKind::kColon;
    return kOk;
  }
  // A count of zero is never valid where a count is allowed.
  if (count.present && count.value == 0) return Fail(count.start);
  const auto r = count.present ? static_cast<std::int32_t>(count.value) : 1;
  if (c == '/') {
    Add(ItemKind::kSlash).r = r;
    prev_ = ItemKind::kSlash;
    return kOk;
  }
  if (depth_ >= kMaxNesting) return Fail(letter);
  const auto index = static_cast<std::uint32_t>(out_->items.size());
  Add(ItemKind::kGroupStart).r = r;
  // Reversion restarts at the last group opened at the top level, repeat
  // count included.
  if (depth_ == 1) out_->reversion = index;
  open_[depth_++] = index;
  prev_ = ItemKind::kGroupStart;
  return kOk;
}

// nX, or Tn, TLn, TRn (no count in front).
int Compiler::ParsePosition(int c, const Number& count) {
  if (c == 'X') {
    if (count.present && count.value == 0) return Fail(count.start);
    Add(ItemKind::kSkip).n = count.present ? static_cast<std::int32_t>(count.value) : 1;
    prev_ = ItemKind::kSkip;
    return kOk;
  }
  if (count.present) return Fail(count.start);
  ItemKind kind = ItemKind::kTab;
  if (Peek() == 'L') {
    kind = ItemKind::kTabLeft;
    ++pos_;
  } else if (Peek() == 'R') {
    kind = ItemKind::kTabRight;
    ++pos_;
  }
  const Number n = ReadNumber();
  if (!n.present) return Fail(pos_);
  if (n.too_big || n.value == 0) return Fail(n.start);
  Add(kind).n = static_cast<std::int32_t>(n.value);
  prev_ = kind;
  return kOk;
}

// kP (the count is the signed scale factor), or BN, BZ, S, SP, SS (no count).
int Compiler::ParseMode(int c, const Number& count, bool negative, std::size_t letter) {
  if (c == 'P') {
    if (!count.present) return Fail(letter);
    Add(ItemKind::kScale).n =
        static_cast<std::int32_t>(negative ? -count.value : count.value);
    prev_ = ItemKind::kScale;
    return kOk;
  }
  if (count.present) return Fail(count.start);
  ItemKind kind;
  if (c == 'B') {
    kind = Peek() == 'N' ? ItemKind::kBlankNull : ItemKind::kBlankZero;
    ++pos_;
  } else if (Peek() == 'P') {
    kind = ItemKind::kSignPlus;
    ++pos_;
  } else if (Peek() == 'S') {
    kind = ItemKind::kSignSuppress;
    ++pos_;
  } else {
    kind = ItemKind::kSignProcessor;
  }
  Add(kind);
  prev_ = kind;
  return kOk;
}

int Compiler::ReadField(std::int32_t min, std::int32_t* value) {
  const Number num = ReadNumber();
  if (!num.present) return Fail(pos_);
  if (num.too_big || num.value < min || num.value > kMaxFieldWidth) {
    return Fail(num.start);
  }
  *value = static_cast<std::int32_t>(num.value);
  return kOk;
}

// A data descriptor, its letter(s) c (E also EN, ES) and the repeat count.
int Compiler::ParseData(int c, const Number& repeat) {
  if (repeat.present && repeat.value == 0) return Fail(repeat.start);
  DataKind kind = DataKind::kE;
  switch (c) {
    case 'A': kind = DataKind::kA; break;
    case 'B': kind = DataKind::kB; break;
    case 'D': kind = DataKind::kD; break;
    case 'F': kind = DataKind::kF; break;
    case 'G': kind = DataKind::kG; break;
    case 'I': kind = DataKind::kI; break;
    case 'L': kind = DataKind::kL; break;
    case 'O': kind = DataKind::kO; break;
    case 'Z': kind = DataKind::kZ; break;
    default:
      if (Peek() == 'N') {
        kind = DataKind::kEN;
        ++pos_;
      } else if (Peek() == 'S') {
        kind = DataKind::kES;
        ++pos_;
      }
      break;
  }
  FormatItem item;
  item.kind = ItemKind::kData;
  item.data = kind;
  item.r = repeat.present ? static_cast<std::int32_t>(repeat.value) : 1;

  // Which of w, .d and Ee the kind takes, and whether d must follow w.
  bool takes_d = false;
  bool needs_d = false;
  bool takes_e = false;
  switch (kind) {
    case DataKind::kA:
    case DataKind::kL:
      break;
    case DataKind::kB:
    case DataKind::kI:
    case DataKind::kO:
    case DataKind::kZ:
      takes_d = true;
      break;
    case DataKind::kD:
    case DataKind::kF:
      takes_d = needs_d = true;
      break;
    case DataKind::kE:
    case DataKind::kEN:
    case DataKind::kES:
    case DataKind::kG:
      takes_d = needs_d = takes_e = true;
      break;
  }

  if (IsDigit(Peek())) {
    if (int s = ReadField(1, &item.w); s != kOk) return s;
    if (takes_d && Peek() == '.') {
      ++pos_;
      if (int s = ReadField(0, &item.d); s != kOk) return s;
      if (takes_e && Peek() == 'E') {
        ++pos_;
        if (int s = ReadField(1, &item.e); s != kOk) return s;
      }
    } else if (needs_d) {
      return Fail(pos_);
    }
  }
  out_->items.push_back(item);
  out_->has_data = true;
  prev_ = ItemKind::kData;
  return kOk;
}

int Compiler::ParseLiteral(char delimiter) {
  const auto offset = out_->literals.size();
  // Inside a literal every character counts; a doubled delimiter stands for
  // one delimiter character.
  while (true) {
    if (pos_ >= text_.size()) return Fail(text_.size());
    const char ch = text_[pos_++];
    if (ch == delimiter) {
      if (pos_ < text_.size() && text_[pos_] == delimiter) {
        ++pos_;
      } else {
        break;
      }
    }
    out_->literals.push_back(ch);
  }
  FormatItem& item = Add(ItemKind::kLiteral);
  item.offset = static_cast<std::uint32_t>(offset);
  item.n = static_cast<std::int32_t>(out_->literals.size() - offset);
  prev_ = ItemKind::kLiteral;
  return kOk;
}

int Compiler::ParseHollerith(const Number& count) {
  if (!count.present) return Fail(pos_ - 1);
  if (count.value == 0) return Fail(count.start);
  // The n characters right after H are taken as they are, blanks included.
  if (text_.size() - pos_ < static_cast<std::size_t>(count.value)) {
    return Fail(text_.size());
  }
  const auto offset = out_->literals.size();
  out_->literals.append(text_.substr(pos_, static_cast<std::size_t>(count.value)));
  pos_ += static_cast<std::size_t>(count.value);
  FormatItem& item = Add(ItemKind::kLiteral);
  item.offset = static_cast<std::uint32_t>(offset);
  item.n = static_cast<std::int32_t>(count.value);
  prev_ = ItemKind::kLiteral;
  return kOk;
}

}  // namespace

std::string_view DataKindName(DataKind kind) {
  switch (kind) {
    case DataKind::kA: return "A";
    case DataKind::kB: return "B";
    case DataKind::kD: return "D";
    case DataKind::kE: return "E";
    case DataKind::kEN: return "EN";
    case DataKind::kES: return "ES";
    case DataKind::kF: return "F";
    case DataKind::kG: return "G";
    case DataKind::kI: return "I";
    case DataKind::kL: return "L";
    case DataKind::kO: return "O";
    case DataKind::kZ: return "Z";
  }
  return "?";
}

int CompileFormat(std::string_view text, CompiledFormat* out,
                  std::size_t* error_offset) {
  Compiler compiler(text, out);
  return compiler.Run(error_offset);
}

std::string Dump(const CompiledFormat& format) {
  std::string s;
  auto count = [&s](std::int32_t r) {
    if (r != 1) s += std::to_string(r);
  };
  for (std::size_t i = 0; i < format.items.size(); ++i) {
    const FormatItem& item = format.items[i];
    // A comma between two items, none after an opening or before a closing
    // parenthesis.
    const bool closing =
        item.kind == ItemKind::kFormatEnd || item.kind == ItemKind::kGroupEnd;
    if (i > 0 && !closing) {
      const ItemKind prev = format.items[i - 1].kind;
      if (prev != ItemKind::kFormatStart && prev != ItemKind::kGroupStart) s += ',';
    }
    switch (item.kind) {
      case ItemKind::kFormatStart: s += '('; break;
      case ItemKind::kFormatEnd: s += ')'; break;
      case ItemKind::kGroupStart: count(item.r); s += '('; break;
      case ItemKind::kGroupEnd: s += ')'; break;
      case ItemKind::kData:
        count(item.r);
        s += DataKindName(item.data);
        if (item.w != kAbsent) s += std::to_string(item.w);
        if (item.d != kAbsent) s += '.' + std::to_string(item.d);
        if (item.e != kAbsent) s += 'E' + std::to_string(item.e);
        break;
      case ItemKind::kSkip: s += std::to_string(item.n) + 'X'; break;
      case ItemKind::kTab: s += 'T' + std::to_string(item.n); break;
      case ItemKind::kTabLeft: s += "TL" + std::to_string(item.n); break;
      case ItemKind::kTabRight: s += "TR" + std::to_string(item.n); break;
      case ItemKind::kSlash: count(item.r); s += '/'; break;
      case ItemKind::kColon: s += ':'; break;
      case ItemKind::kBlankNull: s += "BN"; break;
      case ItemKind::kBlankZero: s += "BZ"; break;
      case ItemKind::kSignProcessor: s += 'S'; break;
      case ItemKind::kSignPlus: s += "SP"; break;
      case ItemKind::kSignSuppress: s += "SS"; break;
      case ItemKind::kScale: s += std::to_string(item.n) + 'P'; break;
      case ItemKind::kLiteral:
        s += '\'';
        for (char ch : format.LiteralText(item)) {
          if (ch == '\'') s += '\'';
          s += ch;
        }
        s += '\'';
        break;
      case ItemKind::kOther: s += item.symbol; break;
    }
  }
  return s;
}

}  // namespace fmtio
