// The cells of item columns decoded into response codes, and the message
// for a cell that is not one.
#ifndef ZUK_ANALYSIS_DATA_DECODING_H_
#define ZUK_ANALYSIS_DATA_DECODING_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/data/internal/input_internal.h"
#include "analysis/data/internal/missing_codes.h"

namespace analysis::input {

inline constexpr std::uint8_t kInvalid = 0xFE;  // neither a code nor kMissing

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
    if (missing_.Matches(s)) return kMissing;
    if (coding_) {
      if (s == codes_[0]) return kZero;
      if (s == codes_[1]) return kOne;
      return MissingNumber(s) ? kMissing : kInvalid;
    }
    // "0" and "1", also written as 0.0 and 1.0 (as spreadsheets and data
    // frames with missing values write them).
    if (s.empty() || (s[0] != '0' && s[0] != '1') ||
        (s.size() > 1 && (s[1] != '.' || s.find_first_not_of('0', 2) != std::string_view::npos))) {
      return MissingNumber(s) ? kMissing : kInvalid;
    }
    return s[0] == '0' ? kZero : kOne;
  }

  // Whether `s` is a number that a missing code is ("-9.0" for -9).
  bool MissingNumber(std::string_view s) const {
    double x = 0.0;
    return missing_.has_numbers() && ParseNumber(s, false, &x) && missing_.MatchesNumber(x);
  }

  // Whether a cell reads as a response or a missing code (header detection).
  bool IsResponseOrMissing(std::string_view raw) const { return Decode(raw) != kInvalid; }

  // "\"1\" or \"2\" (--coding) or a missing code (\"\", \"NA\", \".\")" for
  // messages (without --coding, any code but an empty cell is an answer).
  std::string Expected() const {
    std::string s = coding_ ? Quote(codes_[0]) + " or " + Quote(codes_[1]) + " (--coding)"
                            : std::string("an answer");
    const std::vector<std::string>& missing = missing_.codes();
    if (missing.empty()) return s;
    s += " or a missing code (";
    for (std::size_t i = 0; i < missing.size(); ++i) {
      s += (i ? ", " : "") + Quote(missing[i]);
    }
    return s + ")";
  }

  bool coding() const { return coding_; }
  // The texts of the two answers: "0" and "1", or the --coding pair.
  std::array<std::string, 2> answers() const {
    return coding_ ? codes_ : std::array<std::string, 2>{"0", "1"};
  }
  const std::vector<std::string>& missing() const { return missing_.codes(); }
  const MissingCodes& missing_codes() const { return missing_; }

 private:
  MissingCodes missing_;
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

// The options' own checks: the separator, the --coding pair and the
// missing codes.
Status CheckOptions(const InputOptions& options);

// A --items value that chooses the columns `keep` (0-based, in file order):
// runs of neighbouring columns as ranges, by name when every name can be
// written in a list, else by number.
std::string ItemsList(const std::vector<std::size_t>& keep, const std::vector<std::string>& names);

// What an item column holds, for telling items from covariates in a
// suggested --items list.
struct ColumnLook {
  std::size_t distinct = 0;  // distinct codes (0: not known)
  bool fractions = false;    // a code that is a number with a fraction
};

// The --items list that chooses the columns `keep` (0-based, in file
// order; `looks` per column of `keep`, or empty).  When `filter` (no --items
// was given, so every column was taken for an item) the list leaves out the
// columns that look like covariates rather than items: those holding
// fractions, those with many more codes than the others (10 or more, over
// twice the median), and, when most columns' names (three or more) end in
// a number (A1, q12), those whose names do not (gender, age); `*note` then
// names them,
// for the end of the message ("; gender and education are left out ...").
std::string SuggestedItems(const std::vector<std::size_t>& keep,
                           const std::vector<std::string>& names,
                           const std::vector<ColumnLook>& looks, bool filter, std::string* note);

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
                        const std::vector<std::string>& names, bool filter);

}  // namespace analysis::input

#endif  // ZUK_ANALYSIS_DATA_DECODING_H_
