// Cells decoded into response codes, and the messages about cells that
// are not responses.
#include "analysis/data/internal/decoding.h"

#include <algorithm>

namespace analysis::input {
namespace {

// The codes a column holds: the answers seen, then its other codes.
std::vector<std::string> CodesOf(const ColumnCodes& codes, const CellDecoder& decoder) {
  // Answers come first, in answer order, then the odd codes in first-seen order. A column that
  // held both answers and "9" gives {"0", "1", "9"}.
  std::vector<std::string> found;
  const std::array<std::string, 2> answers = decoder.answers();
  for (const std::uint8_t a : {kZero, kOne}) {
    if (codes.seen & (1u << a)) found.push_back(answers[a]);
  }
  found.insert(found.end(), codes.others.begin(), codes.others.end());
  return found;
}

}  // namespace

// Returns at the first failing check, so a bad --max-categories is reported before the separator
// or the coding pair; an empty Status means every check passed.
Status CheckOptions(const InputOptions& options) {
  if (options.max_categories < 2 || options.max_categories > 254) {
    return UsageError("--max-categories " + std::to_string(options.max_categories) +
                      ": an item has 2 to 254 categories");
  }
  if (options.separator) {
    const char s = *options.separator;
    if (s != ',' && s != ';' && s != '\t' && s != ' ') {
      return UsageError("--sep " + Quote(std::string(1, s)) +
                        ": the separator is a comma, a semicolon, a tab or a blank");
    }
  }
  // An exact match against the given missing codes; blanks around a code are excluded separately
  // by the trim check below.
  const auto is_missing = [&](std::string_view code) {
    return std::find(options.missing_codes.begin(), options.missing_codes.end(), code) !=
           options.missing_codes.end();
  };
  if (options.coding) {
    const auto& [a, b] = *options.coding;
    // Each code of the pair must equal its trimmed self, be non-empty and not be a missing code,
    // so "yes " or a pair using "NA" with --missing NA is refused.
    for (const std::string& code : {a, b}) {
      if (Trim(code) != code || code.empty()) {
        return UsageError("--coding " + a + "," + b +
                          ": each code is a non-empty text without surrounding blanks");
      }
      if (is_missing(code)) {
        return UsageError("--coding " + a + "," + b + ": " + Quote(code) +
                          " is also a missing code");
      }
    }
    // Only reached when both codes pass the checks above, so those messages take precedence over
    // this one.
    if (a == b) {
      return UsageError("--coding " + a + "," + b + ": the two codes must differ");
    }
  }
  return {};
}

std::string ItemsList(const std::vector<std::size_t>& keep, const std::vector<std::string>& names) {
  // Names are used only when every kept column's name is non-empty, holds no comma, dash, blank,
  // tab or quote, is not all digits (which would read as a number) and is unique among all
  // columns. Otherwise every column is given by its 1-based number.
  const bool by_name = std::all_of(keep.begin(), keep.end(), [&](std::size_t c) {
    const std::string& n = names[c];
    return !n.empty() && n.find_first_of(",- \t\"") == std::string::npos &&
           n.find_first_not_of("0123456789") != std::string::npos &&
           std::count(names.begin(), names.end(), n) == 1;
  });
  const auto name = [&](std::size_t c) { return by_name ? names[c] : std::to_string(c + 1); };
  std::string list;
  // Each run of consecutive columns becomes "first-last". With numbers, keep {0, 1, 2, 5} gives
  // "1-3,6"; a run of two gives "1-2".
  for (std::size_t i = 0; i < keep.size();) {
    std::size_t j = i;
    while (j + 1 < keep.size() && keep[j + 1] == keep[j] + 1) ++j;
    if (!list.empty()) list += ',';
    list += name(keep[i]);
    if (j > i) {
      list += '-';
      list += name(keep[j]);
    }
    i = j + 1;
  }
  return list;
}

std::string SuggestedItems(const std::vector<std::size_t>& keep,
                           const std::vector<std::string>& names,
                           const std::vector<ColumnLook>& looks, bool filter, std::string* note) {
  // With no filtering, or too few columns to split, the whole of `keep` is listed and `note` is
  // left as it was.
  if (!filter || keep.size() < 2) return ItemsList(keep, names);
  const auto numbered = [&](std::size_t c) {
    const std::string& n = names[c];
    return !n.empty() && n.back() >= '0' && n.back() <= '9';
  };
  const std::size_t with_numbers =
      static_cast<std::size_t>(std::count_if(keep.begin(), keep.end(), numbered));
  // The name rule needs three or more names ending in a digit, more than half of those kept, and
  // no unnamed column. With 5 kept and 3 numbered, 6 > 5 holds; with 4 kept and 2 numbered it
  // fails.
  const bool by_name = with_numbers >= 3 && 2 * with_numbers > keep.size() &&
                       std::none_of(keep.begin(), keep.end(), [&](std::size_t c) {
                         return names[c].empty();
                       });
  std::vector<std::size_t> distinct;
  for (const ColumnLook& l : looks) {
    if (l.distinct > 0) distinct.push_back(l.distinct);
  }
  std::sort(distinct.begin(), distinct.end());
  // The upper median of the known distinct counts: {2, 3, 5, 8} gives index 2, so 5. With no known
  // counts it is 0, and the rule on distinct counts never applies.
  const std::size_t median = distinct.empty() ? 0 : distinct[distinct.size() / 2];
  std::vector<std::size_t> items, left;
  for (std::size_t i = 0; i < keep.size(); ++i) {
    // `looks` shorter than `keep`, as CellMessage's empty list, yields default looks, so only the
    // name rule can mark a covariate.
    const ColumnLook look = i < looks.size() ? looks[i] : ColumnLook{};
    const bool covariate = look.fractions ||
                           (median > 0 && look.distinct >= 10 && look.distinct > 2 * median) ||
                           (by_name && !numbered(keep[i]));
    (covariate ? left : items).push_back(keep[i]);
  }
  // If every column or none looks like a covariate, no split is suggested.
  if (left.empty() || items.empty()) return ItemsList(keep, names);
  std::string listed, plain;
  // `listed` reads "a, b and c" for the message and `plain` reads "a,b,c" for the option; an
  // unnamed column appears by its 1-based number.
  for (std::size_t i = 0; i < left.size(); ++i) {
    const std::string n = names[left[i]].empty() ? std::to_string(left[i] + 1) : names[left[i]];
    listed += (i == 0 ? "" : i + 1 == left.size() ? " and " : ", ") + n;
    plain += (i ? "," : "") + n;
  }
  const bool one = left.size() == 1;
  *note = "; " + listed + (one ? " is" : " are") + " left out of that list: " +
          (one ? "it looks like a covariate rather than an item"
               : "they look like covariates rather than items") +
          " (--covariates " + plain + " reads " + (one ? "it" : "them") + " as such)";
  return ItemsList(items, names);
}

// Builds the located message, adds at most one hint from the first branch that fits, then the note
// from a suggested list and a count of other columns with bad cells.
std::string CellMessage(const std::string& where, const std::string& name, std::string_view cell,
                        std::size_t bad_item, const std::vector<ColumnCodes>& columns,
                        const CellDecoder& decoder, const std::vector<std::size_t>& keep,
                        const std::vector<std::string>& names, bool filter) {
  const ColumnCodes& codes = columns[bad_item];
  std::string msg = where + ": column " + Quote(name) + ": expected " + decoder.Expected() +
                    ", found " + (Trim(cell).empty() ? "an empty cell" : Quote(Trim(cell)));
  std::string note;
  // Building this calls SuggestedItems, which may fill `note`; the note is appended at the end
  // whichever hint is chosen.
  const std::string leave_out =
      "leave it out with --items" +
      (keep.empty() ? std::string() : " " + SuggestedItems(keep, names, {}, filter, &note));
  const std::array<std::string, 2> answers = decoder.answers();
  const std::string answer_kind =
      decoder.coding() ? answers[0] + "/" + answers[1] + " answers" : "0/1 answers";
  std::vector<std::string> found = CodesOf(codes, decoder);
  const bool both_answers = (codes.seen & 3u) == 3u;

  // The suggested value starts with a comma, so it begins with the empty code. Missing codes
  // {"NA", "."} give "--missing-only ,NA,.".
  if (Trim(cell).empty()) {
    std::string list = ",";
    for (const std::string& m : decoder.missing()) list += (list.size() > 1 ? "," : "") + m;
    msg += "; an empty cell is not among the missing codes given with --missing-only: "
           "--missing-only " + list + " adds it";
  } else if (!decoder.coding() && found.size() == 2 &&
             std::all_of(columns.begin(), columns.end(), [&](const ColumnCodes& c) {
               return !c.empty && std::ranges::all_of(CodesOf(c, decoder), [&](const std::string& x) {
                 return x == found[0] || x == found[1];
               });
             })) {
    // Numbers in ascending order, texts in alphabetical order (no before
    // yes, false before true).
    double x = 0;
    double y = 0;
    const bool numbers = ParseNumber(found[0], false, &x) && ParseNumber(found[1], false, &y);
    // Both codes numeric means numeric order, else byte order: "2","1" becomes "1","2", and
    // "yes","no" becomes "no","yes", so the first is read as 0.
    if (numbers ? y < x : found[1] < found[0]) std::swap(found[0], found[1]);
    msg += "; the item columns hold the codes " + found[0] + " and " + found[1] +
           ": --coding " + found[0] + "," + found[1] + " reads " + found[0] + " as 0 and " +
           found[1] + " as 1";
  } else if (codes.text) {
    std::string shown;
    for (std::size_t i = 0; i < codes.others.size(); ++i) {
      shown += (i ? ", " : "") + Quote(codes.others[i]);
    }
    // Shows at most the three stored odd codes, with "..." when more were seen; recoding is
    // suggested only when at most two codes were found.
    if (codes.more) shown += ", ...";
    msg += "; the column holds text (" + shown + "), not " + answer_kind + ": " + leave_out +
           (found.size() <= 2 ? " or recode it in the file" : "");
  } else if (both_answers && codes.others.size() <= 2) {
    const std::vector<std::string>& odd = codes.others;
    const bool one = odd.size() == 1;
    msg += "; the column holds " + answers[0] + ", " + answers[1] +
           (one ? " and " + odd[0] : ", " + odd[0] + " and " + odd[1]) + ": if " +
           (one ? odd[0] + " marks a missing answer" : odd[0] + " and " + odd[1] +
                                                           " mark missing answers") +
           ", --missing " + (one ? odd[0] : odd[0] + "," + odd[1]) + " adds " +
           (one ? "it" : "them") + " to the missing codes";
  } else if (found.size() >= 3) {
    std::string low = codes.low, high = codes.high;
    if (!decoder.coding()) {
      if ((codes.seen & (1u << kZero)) && codes.low_value > 0) low = "0";
      if ((codes.seen & (1u << kOne)) && codes.high_value < 1) high = "1";
    }
    msg += "; the column holds numbers from " + low + " to " + high +
           ": it looks like a column that is not an item; choose the items with --items" +
           (keep.empty() ? std::string()
                         : ", e.g. --items " + SuggestedItems(keep, names, {}, filter, &note));
  } else if (!decoder.coding()) {
    std::string shown;
    for (std::size_t i = 0; i < found.size(); ++i) shown += (i ? " and " : "") + found[i];
    msg += "; the column holds " + shown + ", unlike the other item columns (--coding "
           "applies to every item): recode it in the file or " + leave_out;
  }
  msg += note;
  std::size_t more = 0;
  // Each other item column with an odd code or a non-missing empty cell adds one.
  for (std::size_t j = 0; j < columns.size(); ++j) more += (j != bad_item && !columns[j].clean());
  if (more > 0) {
    msg += " (" + std::to_string(more) + " more column" + (more > 1 ? "s hold" : " holds") +
           " such cells)";
  }
  return msg;
}

}  // namespace analysis::input
