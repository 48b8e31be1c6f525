// Missing codes, control characters, and the codes that may mean missing.
#include "analysis/data/internal/missing_codes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/data/internal/input_internal.h"
#include "analysis/data/names.h"

namespace analysis::input {
namespace {

// A value counts as whole only when it has no fraction and is below 1e15 in magnitude, so "%.0f"
// prints it exactly; NaN fails too, since NaN never equals its floor.
bool IsWhole(double v) { return v == std::floor(v) && std::fabs(v) < 1e15; }

// 9, 99, 999, ...: the codes surveys and statistics packages give to a
// missing value beyond the answers.
bool IsNines(double v) {
  // Walks 9, 99, 999, ... upward and stops once past `v`: for 99 it meets 9, then 99 and matches;
  // for 50 it stops at 99 and fails; a negative `v` never enters the loop.
  for (double n = 9; n <= v && n < 1e15; n = n * 10 + 9) {
    if (n == v) return true;
  }
  return false;
}

// A number that may be a missing code: a negative whole number or 9, 99, ....
bool MayBeMissing(double v) { return IsWhole(v) && (v < 0 || IsNines(v)); }

// Whole numbers get one label whatever their spelling ("2.0", "+2" and "2e0" all become "2", and
// -0 prints as "0"); other numbers keep the text they were first written as.
std::string NumberLabel(std::string_view text, double value) {
  if (IsWhole(value)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", value == 0.0 ? 0.0 : value);
    return buf;
  }
  return std::string(text);
}

// Counts are sums of weights and may be fractional: 12 prints as "12", 12.5 as "12.5" through
// "%.6g".
std::string Count(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, x == std::floor(x) && x < 1e15 ? "%.0f" : "%.6g", x);
  return buf;
}

// Numbers appear bare in messages, texts quoted.
std::string Shown(const CodeScan::Code& c) { return c.number ? c.label : Quote(c.label); }

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& words) {
  // The separator depends on the position: nothing before the first word, " and " before the last,
  // ", " between the others; an empty list gives "".
  std::string s;
  for (std::size_t i = 0; i < words.size(); ++i) {
    s += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
  }
  return s;
}

// The other codes of a column in a few words: "1 to 5", "0 and 1",
// "\"no\" and \"yes\"", "whole numbers from 18 to 80", "7 text labels".
std::string Describe(const std::vector<const CodeScan::Code*>& codes) {
  // The codes are distinct (keyed by value or text), so whole numbers whose span equals their
  // count minus one form an unbroken run: 1, 2, 3, 4, 5 gives 5 - 1 == 4 and reads "1 to 5"; a run
  // needs at least three codes, so 0 and 1 are listed instead.
  std::vector<double> numbers;
  std::size_t texts = 0;
  for (const CodeScan::Code* c : codes) {
    if (c->number) {
      numbers.push_back(c->value);
    } else {
      ++texts;
    }
  }
  std::sort(numbers.begin(), numbers.end());
  const bool whole = std::all_of(numbers.begin(), numbers.end(), IsWhole);
  if (texts == 0 && whole && numbers.size() >= 3 &&
      numbers.back() - numbers.front() == static_cast<double>(numbers.size() - 1)) {
    return NumberLabel("", numbers.front()) + " to " + NumberLabel("", numbers.back());
  }
  // Up to four codes are listed one by one in the order given.
  if (codes.size() <= 4) {
    std::vector<std::string> words;
    for (const CodeScan::Code* c : codes) words.push_back(Shown(*c));
    return Listed(words);
  }
  // More than four numbers without a run: the lowest and highest, by the label each was first
  // written with.
  if (texts == 0) {
    const auto shown = [&](double v) {
      for (const CodeScan::Code* c : codes) {
        if (c->number && c->value == v) return c->label;
      }
      return std::string();
    };
    return std::string(whole ? "whole numbers" : "numbers") + " from " +
           shown(numbers.front()) + " to " + shown(numbers.back());
  }
  // Only words gives their count; a mix of words and numbers gives just the number of codes.
  if (numbers.empty()) return std::to_string(texts) + " text labels";
  return std::to_string(codes.size()) + " codes";
}

}  // namespace

// Each code that reads as a finite number, without a decimal comma, is also kept as that number so
// that MatchesNumber catches other spellings of it.
MissingCodes::MissingCodes(std::vector<std::string> codes) : codes_(std::move(codes)) {
  for (const std::string& code : codes_) {
    double x = 0.0;
    if (ParseNumber(code, false, &x) && std::isfinite(x)) numbers_.push_back(x);
  }
}

// When the codes begin with the defaults, --missing only needs the extra codes because it adds to
// the defaults; otherwise --missing-only must restate every code. Example: codes "", "NA", ".",
// "8" with `more` {"9"} gives the list 8,9 after --missing; a code already present is not
// repeated.
std::string MissingCodes::OptionAdding(const std::vector<std::string>& more) const {
  static const std::vector<std::string> kDefault = {"", "NA", "."};
  const bool defaults = codes_.size() >= kDefault.size() &&
                        std::equal(kDefault.begin(), kDefault.end(), codes_.begin());
  std::vector<std::string> list(codes_.begin() + (defaults ? kDefault.size() : 0), codes_.end());
  for (const std::string& code : more) {
    if (std::find(list.begin(), list.end(), code) == list.end()) list.push_back(code);
  }
  std::string joined;
  for (std::size_t i = 0; i < list.size(); ++i) joined += (i ? "," : "") + list[i];
  return std::string(defaults ? "--missing " : "--missing-only ") + ShellWord(joined);
}

// Only the first offending byte is reported; tabs pass because blanks include tabs, and bytes from
// 0x80 up pass so that UTF-8 text is kept.
Status CheckCellText(std::string_view cell, const std::string& path, std::int64_t line,
                     std::size_t column, std::string_view name) {
  for (const char ch : cell) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      // The byte is spelled out by hand as \xNN so the message names it exactly, whatever Quote
      // makes of the cell.
      const std::string code = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
      return DataError(path + ":" + std::to_string(line) + ":" + std::to_string(column) +
                       ": column " + Quote(name) + " holds a control character (" + code +
                       (c == 0 ? ", a NUL byte" : c == '\n' || c == '\r' ? ", a line break" : "") +
                       ") in the cell " + Quote(cell) +
                       ", which no answer or value holds: the file may be damaged or not "
                       "text; correct the cell");
    }
  }
  return {};
}

// try_emplace finds or adds the entry keyed by value, so "2" and "2.0" share one code; only a new
// entry is labelled, from the text it was first met as.
CodeScan::Code& CodeScan::Entry(std::map<double, Code>& codes, std::string_view text,
                                double value) {
  const auto [at, added] = codes.try_emplace(value);
  if (added) {
    at->second.label = NumberLabel(text, value);
    at->second.number = true;
    at->second.value = value;
  }
  return at->second;
}

// `total_` counts every cell; the full tables are kept only while the column is still complete.
void CodeScan::AddNumber(std::string_view text, double value, std::int64_t line, double weight) {
  total_ += weight;
  if (complete_) {
    Code& c = Entry(numbers_, text, value);
    // A fresh entry has no count and no line, so the line is set only by its first cell.
    if (c.count == 0.0 && c.line == 0) c.line = line;
    c.count += weight;
    // The 257th distinct code drops both tables for good; from then on Warn has only the special
    // codes and the range of the rest.
    if (numbers_.size() + texts_.size() > kDistinct) {
      complete_ = false;
      numbers_.clear();
      texts_.clear();
    }
  }
  // Candidate codes never enter the rest's range: with answers 1 to 5 and -9, the range stays 1 to
  // 5. Codes already kept are still counted after sixteen are held, but a new one past that sets
  // `special_over_`, which silences the codes-apart check.
  if (MayBeMissing(value)) {
    if (special_.size() < kSpecial || special_.contains(value)) {
      Code& c = Entry(special_, text, value);
      if (c.count == 0.0 && c.line == 0) c.line = line;
      c.count += weight;
    } else {
      special_over_ = true;
    }
    return;
  }
  // The first value of the rest sets both ends, since `rest_count_` is still zero.
  if (rest_count_ == 0.0 || value < rest_min_) rest_min_ = value;
  if (rest_count_ == 0.0 || value > rest_max_) rest_max_ = value;
  rest_count_ += weight;
}

// Words are counted even after the tables are dropped; they are keyed by exact text, so "Yes" and
// "yes" are two codes.
void CodeScan::AddText(std::string_view text, std::int64_t line, double weight) {
  total_ += weight;
  text_count_ += weight;
  if (!complete_) return;
  auto at = texts_.find(text);
  if (at == texts_.end()) {
    at = texts_.emplace(std::string(text), Code{std::string(text), false, 0.0, 0.0, line}).first;
  }
  at->second.count += weight;
  if (numbers_.size() + texts_.size() > kDistinct) {
    complete_ = false;
    numbers_.clear();
    texts_.clear();
  }
}

// Up to two warnings: codes that lie apart from the rest, then rare codes of a different kind than
// the common ones.
void CodeScan::Warn(const ColumnSubject& subject, const MissingCodes& missing,
                    std::vector<std::string>* warnings) const {
  // A column with no weight at all (no rows, or a NaN total) gets no warning.
  if (!(total_ > 0)) return;
  // Codes apart from the rest.
  std::vector<const Code*> apart;
  bool among_text = false;
  if (!special_over_) {
    std::vector<const Code*> negative, nines;
    // `special_` is ordered by value, so negatives come first and `nines.front()` is the smallest
    // of 9, 99, ....
    for (const auto& [v, c] : special_) (v < 0 ? negative : nines).push_back(&c);
    if (rest_count_ > 0 && text_count_ == 0) {
      // -9 beside values of 0 or more (at least two of them), 2 or more
      // below the smallest.
      const double low = nines.empty() ? rest_min_ : std::min(rest_min_, nines.front()->value);
      // At most three negative codes, no other negative value, and at least two other values.
      // Example: answers 1 to 5 with -9 and 99 give low = 1, and 1 - (-9) = 10 is at least 2, so
      // -9 is apart; -1 beside answers 0 to 4 is only 1 below and is not.
      if (!negative.empty() && negative.size() <= 3 && rest_min_ >= 0 &&
          (rest_min_ < rest_max_ || !nines.empty())) {
        for (const Code* c : negative) {
          if (low - c->value >= 2) apart.push_back(c);
        }
      }
      // 9, 99, ... 2 or more beyond every other value.
      for (const Code* c : nines) {
        // 9 beside answers 1 to 5 is apart (9 >= 7); 9 beside answers 1 to 8 is not (9 < 10).
        if (c->value >= rest_max_ + 2) apart.push_back(c);
      }
    } else if (rest_count_ == 0 && text_count_ > 0) {
      // -9 or 99 among answers in words.
      for (const Code* c : negative) apart.push_back(c);
      for (const Code* c : nines) apart.push_back(c);
      among_text = !apart.empty();
    }
  }
  // A rare whole number two or more beyond a run of categories (7 beside
  // answers 1 to 5), rarer than each of them and under 5% of the answers.
  if (subject.categories && complete_ && texts_.empty() && numbers_.size() >= 3 &&
      std::all_of(numbers_.begin(), numbers_.end(), [](const auto& e) { return IsWhole(e.first); })) {
    std::vector<const Code*> ordered;
    for (const auto& [v, c] : numbers_) ordered.push_back(&c);
    const std::size_t C = ordered.size();
    // The top end is tried first; `far` is the extreme code and [first, last] the others. Example:
    // answers 1 to 5 and a rare 7: the others run 1 to 5 (5 - 1 == 4), the gap is 7 - 5 = 2, so 7
    // is apart if it is in at most 5% of rows, rarer than every answer, and not already apart. At
    // most one code comes from this rule.
    for (const bool top : {true, false}) {
      const std::size_t far = top ? C - 1 : 0;
      const std::size_t first = top ? 0 : 1;
      const std::size_t last = top ? C - 2 : C - 1;
      const bool run = ordered[last]->value - ordered[first]->value ==
                       static_cast<double>(last - first);
      const double gap = top ? ordered[far]->value - ordered[last]->value
                             : ordered[first]->value - ordered[far]->value;
      double rarest = ordered[first]->count;
      for (std::size_t c = first; c <= last; ++c) rarest = std::min(rarest, ordered[c]->count);
      if (run && gap >= 2 && ordered[far]->count <= 0.05 * total_ &&
          ordered[far]->count < rarest &&
          std::find_if(apart.begin(), apart.end(), [&](const Code* c) {
            return c->value == ordered[far]->value;
          }) == apart.end()) {
        apart.push_back(ordered[far]);
        break;
      }
    }
  }
  // Sorted by value so that messages list codes upward and `apart.front()` is the smallest.
  std::sort(apart.begin(), apart.end(), [](const Code* a, const Code* b) { return a->value < b->value; });
  const auto is_apart = [&](const Code& c) {
    return c.number && std::find_if(apart.begin(), apart.end(), [&](const Code* a) {
                         return a->value == c.value;
                       }) != apart.end();
  };
  const bool one = apart.size() == 1;
  // Builds the message's tail from the read-as words, the option that would read the codes as
  // missing, and "reads it so" or "reads them so".
  const auto reading = [&](bool single, const std::vector<std::string>& labels,
                           const std::string& note) {
    return std::string(" and ") + (single ? "is read as " + subject.read_as
                                          : "are read as " + subject.read_as_many) +
           note + "; if " + (single ? "it marks a missing " + subject.noun
                             : "they mark missing " + subject.noun + "s") +
           ", " + missing.OptionAdding(labels) + " reads " + (single ? "it" : "them") + " so";
  };
  if (!apart.empty()) {
    std::vector<std::string> counts, labels;
    for (const Code* c : apart) {
      counts.push_back(c->label + " (" + Count(c->count) + " of " + Count(total_) + " " +
                       subject.counted + ")");
      labels.push_back(c->label);
    }
    std::string msg = subject.where + ": the code" + (one ? " " : "s ") + Listed(counts);
    if (among_text) {
      msg += std::string(one ? " is a number" : " are numbers") + " among answers in words";
    } else {
      // The range of the other numbers.
      double lo = 0, hi = 0;
      bool any = false;
      std::string lo_label, hi_label;
      const auto take = [&](const Code& c) {
        if (!c.number || is_apart(c)) return;
        if (!any || c.value < lo) lo = c.value, lo_label = c.label;
        if (!any || c.value > hi) hi = c.value, hi_label = c.label;
        any = true;
      };
      if (complete_) {
        for (const auto& [v, c] : numbers_) take(c);
      } else {
        for (const auto& [v, c] : special_) take(c);
        Code rest;
        rest.number = true;
        rest.value = rest_min_;
        // The rest's ends have no original text, so a value with a fraction is labelled in Count's
        // "%.6g" form.
        rest.label = NumberLabel(Count(rest_min_), rest_min_);
        take(rest);
        rest.value = rest_max_;
        rest.label = NumberLabel(Count(rest_max_), rest_max_);
        take(rest);
      }
      msg += std::string(one ? " lies" : " lie") + " apart from the other " +
             (subject.categories ? "codes" : "values") + " (" +
             (lo == hi ? lo_label : lo_label + " to " + hi_label) + ")";
    }
    std::string note;
    // `numbers_` begins at the column's smallest number; when that is the smallest code apart, the
    // note says what the first code means (a factor's reference level).
    if (!subject.first.empty() && !among_text && complete_ &&
        numbers_.begin()->second.value == apart.front()->value) {
      note = ", " + (one ? std::string() : apart.front()->label + " ") + "the first: " +
             subject.first;
    }
    warnings->push_back(msg + reading(one, labels, note));
  }

  // Codes in very few rows unlike the others: a word among numbers, a
  // number among words, a fraction among whole numbers, another number
  // among 0/1 answers.  The others (those in more rows) must hold nearly
  // every row.
  if (!complete_) return;
  // Codes in at most 1% of rows, and at least 1 row, are rare: with 300 rows, 3 or fewer.
  const double few = std::max(1.0, total_ / 100);
  std::vector<const Code*> base, rare;
  double base_count = 0;
  // Codes already reported apart are skipped so that no code is warned about twice.
  const auto sort = [&](const Code& c) {
    if (is_apart(c)) return;
    (c.count <= few ? rare : base).push_back(&c);
    if (c.count > few) base_count += c.count;
  };
  for (const auto& [v, c] : numbers_) sort(c);
  for (const auto& [t, c] : texts_) sort(c);
  // The common codes must hold at least 90% of the weight. Example: 0 and 1 in 195 of 200 rows and
  // 0.5 once: few = 2, 195 >= 180, so 0.5 is checked.
  if (base.empty() || rare.empty() || base_count < 0.9 * total_) return;
  const bool base_text = std::none_of(base.begin(), base.end(), [](const Code* c) { return c->number; });
  const bool base_numbers = std::all_of(base.begin(), base.end(), [](const Code* c) { return c->number; });
  const bool base_whole = base_numbers && std::all_of(base.begin(), base.end(), [](const Code* c) {
                            return IsWhole(c->value);
                          });
  // `numbers_` is visited before `texts_` and in order of value, so a base of two numbers is 0
  // then 1 when it is binary.
  const bool base_binary = base.size() == 2 && base_numbers && base[0]->value == 0 &&
                           base[1]->value == 1;
  std::vector<const Code*> odd;
  for (const Code* c : rare) {
    const bool stray = (!c->number && base_numbers) || (c->number && base_text) ||
                       (c->number && !IsWhole(c->value) && base_whole) ||
                       (c->number && base_binary && c->value != 0 && c->value != 1);
    if (stray) odd.push_back(c);
  }
  if (odd.empty()) return;
  // At most five codes are named, numbers by value and then words by text; the rest are counted as
  // "N more", and the option names only the five shown.
  constexpr std::size_t kShown = 5;
  std::vector<std::string> counts, labels;
  for (std::size_t i = 0; i < odd.size() && i < kShown; ++i) {
    const Code& c = *odd[i];
    counts.push_back(Shown(c) + " (" + Count(c.count) + " of " + Count(total_) + " " +
                     subject.counted + ", " + (c.count == 1 ? "line " : "first on line ") +
                     std::to_string(c.line) + ")");
    labels.push_back(c.label);
  }
  if (odd.size() > kShown) counts.push_back(std::to_string(odd.size() - kShown) + " more");
  const bool single = odd.size() == 1;
  warnings->push_back(subject.where + ": the code" + (single ? " " : "s ") + Listed(counts) +
                      (single ? " is" : " are") + " unlike the other " +
                      (subject.categories ? "codes" : "values") + " (" + Describe(base) + ")" +
                      reading(single, labels, ""));
}

}  // namespace analysis::input
