// Item categories: numbered as they come, ordered at the end.
#include "analysis/data/internal/categories.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace analysis::input {
namespace {

// A number's label: the integer it is, else the text first written.
std::string NumberLabel(std::string_view text, double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", value == 0.0 ? 0.0 : value);
    return buf;
  }
  return std::string(text);
}

std::string Where(const std::vector<std::string>& item_names,
                  const std::vector<std::size_t>& columns, std::size_t j) {
  return "column " + Quote(item_names[j]) +
         (columns[j] > 0 ? " (column " + std::to_string(columns[j]) + ")" : std::string());
}

std::vector<std::string> SplitAt(std::string_view text, char at) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find(at, begin);
    parts.emplace_back(Trim(text.substr(begin, end - begin)));
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  return parts;
}

// Words of ordered answer scales (agreement, accuracy, frequency, amount,
// quality, satisfaction, likelihood, importance, difficulty) and the words
// that grade them.
bool ScaleWord(std::string_view w) {
  static constexpr std::string_view kWords[] = {
      "agree", "disagree", "accurate", "inaccurate", "true", "untrue", "false",
      "never", "rarely", "seldom", "sometimes", "occasionally", "often", "frequently",
      "usually", "always", "low", "lower", "medium", "middle", "high", "higher",
      "none", "little", "some", "much", "most", "poor", "fair", "good", "excellent",
      "bad", "average", "satisfied", "dissatisfied", "unsatisfied", "likely", "unlikely",
      "important", "unimportant", "easy", "difficult", "hard", "neither", "neutral",
      "undecided", "strongly", "somewhat", "moderately", "slightly", "very", "extremely",
      "completely", "totally", "fairly", "quite", "mostly", "mildly", "not"};
  return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
}

// Whether text labels read as the points of an ordered scale: three or
// more, at least half (and two) of them holding a word of one, and not
// numbered ("1 never", "2 often" sort as numbered).
bool LooksLikeScale(const std::vector<ItemCodes::Category>& cats) {
  if (cats.size() < 3) return false;
  std::size_t scale = 0, numbered = 0;
  for (const ItemCodes::Category& c : cats) {
    if (c.number) return false;
    if (!c.label.empty() && c.label[0] >= '0' && c.label[0] <= '9') ++numbered;
    std::string word;
    bool found = false;
    for (const char ch : c.label + " ") {
      const char l = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
      if (l >= 'a' && l <= 'z') {
        word += l;
      } else {
        found = found || ScaleWord(word);
        word.clear();
      }
    }
    scale += found;
  }
  return numbered < cats.size() && scale >= 2 && 2 * scale >= cats.size();
}

}  // namespace

// Decodes a cell that misses the one-byte cache, in a fixed order: trim, match the missing codes
// as text, refuse an empty cell, look up texts already seen, refuse control characters, then parse
// a number and test it against the numeric missing codes. Only after these can a new category be
// made. Invalid results are never cached, so a bad cell is checked again each time it appears.
std::uint8_t ItemCodes::DecodeOther(std::string_view raw, const CellDecoder& missing, int limit,
                                    std::int64_t line) {
  const std::string_view s = Trim(raw);
  // Missing codes are matched before the emptiness test, so a blank cell counts as missing
  // whenever the missing codes match it.
  if (missing.missing_codes().Matches(s)) return kMissing;
  if (s.empty()) return kInvalid;
  // A text already seen returns its code even after the item is over(), so known codes keep
  // decoding once the limit is passed.
  if (const auto it = texts_.find(s); it != texts_.end()) return it->second;
  if (!CheckCellText(s, "", 0, 0, "").ok()) return kInvalid;
  Category category;
  category.number = ParseNumber(s, false, &category.value) && std::isfinite(category.value);
  if (category.number && missing.missing_codes().MatchesNumber(category.value)) {
    // "-9.0" where the missing code is -9: missing, and known as such.
    texts_.emplace(std::string(s), kMissing);
    // The one-byte cache is filled only when the raw cell is one byte and trimming left it
    // unchanged, so a padded cell never takes the fast path in Decode.
    if (raw.size() == 1 && s.size() == 1) single_[static_cast<unsigned char>(raw[0])] = kMissing;
    return kMissing;
  }
  // Once over, no category is added. beyond_ keeps gathering distinct texts, up to kCountLimit, so
  // that distinct() can report how many codes the column holds.
  if (over()) {
    if (beyond_.size() < kCountLimit && !beyond_.contains(s)) beyond_.emplace(s);
    return kInvalid;
  }
  category.line = line;
  // A number reuses the category of an equal value, so "1", "1.0" and "01" share one code. Since a
  // number is appended only when no equal value exists, at most one category can match.
  std::size_t code = categories_.size();
  if (category.number) {
    for (std::size_t c = 0; c < categories_.size(); ++c) {
      if (categories_[c].number && categories_[c].value == category.value) code = c;
    }
  }
  if (code == categories_.size()) {
    // The first new code past the limit goes into beyond_, which makes over() true. For example,
    // with limit 10 and codes 0..9 taken, an eleventh distinct code returns kInvalid.
    if (static_cast<int>(code) >= limit) {
      beyond_.emplace(s);
      return kInvalid;
    }
    category.label = category.number ? NumberLabel(s, category.value) : std::string(s);
    categories_.push_back(std::move(category));
  }
  // Here code is below limit, since it is either an existing index or the size checked against
  // limit just above.
  const auto c = static_cast<std::uint8_t>(code);
  // Every distinct trimmed text is cached, including spellings such as "1.0" that map onto an
  // existing category.
  texts_.emplace(std::string(s), c);
  if (raw.size() == 1 && s.size() == 1) single_[static_cast<unsigned char>(raw[0])] = c;
  return c;
}

// distinct counts both the kept categories and the codes seen past the limit. fractions is set
// when any numeric category is not an integer.
ColumnLook LookOf(const ItemCodes& codes) {
  ColumnLook look;
  look.distinct = codes.distinct();
  for (const ItemCodes::Category& c : codes.categories()) {
    if (c.number && c.value != std::floor(c.value)) look.fractions = true;
  }
  return look;
}

// Requires at least one column that is over(), since over.front() is read without a check. The
// first such column in the order of `codes` is the one described.
std::string TooManyCategoriesMessage(const std::string& path, const std::vector<ItemCodes>& codes,
                                     const std::vector<std::string>& item_names,
                                     const std::vector<std::size_t>& columns,
                                     const std::vector<std::string>& names, int limit,
                                     bool filter) {
  std::vector<std::size_t> over;
  std::vector<std::size_t> keep;
  for (std::size_t j = 0; j < codes.size(); ++j) {
    (codes[j].over() ? over : keep).push_back(j);
  }
  const std::size_t j = over.front();
  const std::size_t n = codes[j].distinct();
  // If beyond_ stopped growing at kCountLimit, the true count is unknown. For example, 50
  // categories plus 10000 in beyond_ gives n = 10050, which is reported as "more than 10049".
  const bool counted = n - codes[j].categories().size() < ItemCodes::kCountLimit;
  std::sort(keep.begin(), keep.end(),
            [&](std::size_t a, std::size_t b) { return columns[a] < columns[b]; });
  std::vector<std::size_t> keep_columns;
  std::vector<ColumnLook> looks;
  for (const std::size_t k : keep) {
    // columns are 1-based, while SuggestedItems takes 0-based file columns.
    keep_columns.push_back(columns[k] - 1);
    looks.push_back(LookOf(codes[k]));
  }
  std::string msg = path + ": " + Where(item_names, columns, j) + " holds " +
                    (counted ? std::to_string(n) : "more than " + std::to_string(n - 1)) +
                    " different codes, more than the " + std::to_string(limit) +
                    " categories an item may have: so many codes look like a measure (an age, "
                    "a count) or an identifier rather than the answers to an item; ";
  std::string note;
  msg += keep_columns.empty()
             ? std::string("leave it out with --items")
             : "leave it out with --items " +
                   SuggestedItems(keep_columns, names, looks, filter, &note);
  // --max-categories is suggested only when the count is exact and fits in kMostCategories.
  if (counted && n <= static_cast<std::size_t>(kMostCategories)) {
    msg += " (if it is an item, --max-categories " + std::to_string(n) + " reads it)";
  } else {
    msg += " (an item has at most " + std::to_string(kMostCategories) + " categories)";
  }
  if (over.size() > 1) {
    msg += "; " + std::to_string(over.size() - 1) + " more column" +
           (over.size() > 2 ? "s hold" : " holds") + " that many codes";
  }
  // The note from SuggestedItems always comes last, after the count of further columns.
  return msg + note;
}

Status SetCategories(Dataset& data, const std::vector<ItemCodes>& codes,
                     const std::vector<std::string>& orders,
                     const std::vector<std::size_t>& columns,
                     const std::vector<std::string>& names, const MissingCodes& missing,
                     bool filter) {
  const std::size_t J = data.num_items();
  // An item with no categories also counts as binary, since all_of over an empty list is true.
  const auto binary = [&](std::size_t j) {
    return std::ranges::all_of(codes[j].categories(), [](const ItemCodes::Category& c) {
      return c.number && (c.value == 0.0 || c.value == 1.0);
    });
  };
  // A file of 0/1 items (an item may hold only one of the two) keeps its
  // codes, and without --order its empty category lists.
  bool file_binary = true;
  for (std::size_t j = 0; j < J && file_binary; ++j) file_binary = binary(j);
  // Keeping the codes 0 and 1 with no category lists requires both a 0/1 file and no --order at
  // all.
  const bool all_binary = file_binary && orders.empty();

  // --order ITEMS=A,B,...: the categories of the items (one item, or a list
  // or range of them as --items takes it) in the order given.
  std::vector<std::vector<std::string>> given(J);
  std::vector<std::string> given_as(J);  // the ITEMS of the --order that ordered it
  std::vector<char> has_order(J, 0);
  // Any non-empty name means the file has a header. --order names are then resolved against the
  // header's columns; otherwise they are resolved against the item names.
  const bool header = std::any_of(names.begin(), names.end(),
                                  [](const std::string& n) { return !n.empty(); });
  for (const std::string& order : orders) {
    const std::size_t eq = order.find('=');
    const std::string lhs = std::string(Trim(std::string_view(order).substr(0, eq)));
    // The text before the first '=' names the items, and everything after it is the list of
    // categories.
    if (eq == std::string::npos || lhs.empty()) {
      return UsageError("--order " + Quote(order) +
                        ": expected an item and its categories in order, such as "
                        "--order q1=never,sometimes,often (or items q1-q5=...)");
    }
    std::vector<std::size_t> chosen;
    // An exact item name is tried first, so a name that would also parse as a range still picks
    // that one item.
    if (const auto at = std::find(data.items.begin(), data.items.end(), lhs);
        at != data.items.end()) {
      chosen.push_back(static_cast<std::size_t>(at - data.items.begin()));
    } else {
      // Columns of the file by name, number or range; each must be an item.
      Result<std::vector<std::size_t>> picked =
          SelectColumns(lhs, header ? names : data.items, "--order", false);
      if (!picked.ok()) {
        return UsageError("--order " + Quote(order) + ": " + Quote(lhs) + " is not an item");
      }
      for (const std::size_t c : *picked) {
        std::size_t j = J;
        for (std::size_t k = 0; k < J; ++k) {
          // With a header, picked values are 0-based file columns, matched through the 1-based
          // columns. Without a header, a picked value is the item index itself.
          if (header ? columns[k] == c + 1 : k == c) j = k;
        }
        if (j == J) {
          return UsageError("--order " + Quote(order) + ": " + Quote(names[c]) +
                            " is not an item");
        }
        chosen.push_back(j);
      }
    }
    for (const std::size_t j : chosen) {
      // An item may be ordered by only one --order, even when two different ITEMS lists cover it.
      if (has_order[j]) {
        return UsageError("--order " + Quote(order) + ": the item " + Quote(data.items[j]) +
                          " is ordered twice");
      }
      has_order[j] = 1;
      // Categories are split at each comma and trimmed. An empty part stays in the list and has to
      // match a category label.
      given[j] = SplitAt(std::string_view(order).substr(eq + 1), ',');
      given_as[j] = lhs;
    }
  }

  // renumber[j] maps a code in order of first appearance to its new code. ordered[j] holds the
  // categories in their new order.
  std::vector<std::vector<std::uint8_t>> renumber(J);
  std::vector<std::vector<ItemCodes::Category>> ordered(J);
  for (std::size_t j = 0; j < J; ++j) {
    const std::vector<ItemCodes::Category>& cats = codes[j].categories();
    const std::size_t C = cats.size();
    // Numbers in increasing order, then text.
    std::vector<std::size_t> order(C);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Numbers come first, by value, then text in byte order. For example, first seen as yes, 10,
    // no, 2, the order becomes 2, 10, no, yes.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      if (cats[a].number != cats[b].number) return cats[a].number;
      return cats[a].number ? cats[a].value < cats[b].value : cats[a].label < cats[b].label;
    });
    // A single category is refused unless the item is a 0/1 item in a 0/1 file and has no --order.
    if (C == 1 && (has_order[j] || !(binary(j) && file_binary))) {
      std::vector<std::size_t> others;
      for (std::size_t k = 0; k < J; ++k) {
        // The hint offers every other item that has a known file column, in column order.
        if (k != j && columns[k] > 0) others.push_back(k);
      }
      std::sort(others.begin(), others.end(),
                [&](std::size_t a, std::size_t b) { return columns[a] < columns[b]; });
      std::vector<std::size_t> keep;
      std::vector<ColumnLook> looks;
      for (const std::size_t k : others) {
        keep.push_back(columns[k] - 1);
        looks.push_back(LookOf(codes[k]));
      }
      std::string note;
      const std::string list =
          keep.empty() ? std::string() : " " + SuggestedItems(keep, names, looks, filter, &note);
      return DataError(data.path + ": " + Where(data.items, columns, j) +
                       " holds one code only, " + Quote(cats[0].label) +
                       ": an item needs two answer categories at least; leave it out with "
                       "--items" + list + note);
    }
    if (has_order[j]) {
      std::string list;
      // The error lists the categories in their default order, before the given order replaces
      // `order`.
      for (std::size_t c = 0; c < C; ++c) list += (c ? ", " : "") + cats[order[c]].label;
      const std::string wrong = "--order " + given_as[j] + "=...: the categories of " +
                                Quote(data.items[j]) + " are ";
      std::vector<char> used(C, 0);
      order.clear();
      for (const std::string& label : given[j]) {
        double x = 0.0;
        const bool number = ParseNumber(label, false, &x);
        std::size_t found = C;
        for (std::size_t c = 0; c < C; ++c) {
          // A given label matches by text or by numeric value, so "1.0" in --order finds the
          // category "1".
          if (cats[c].label == label || (number && cats[c].number && cats[c].value == x)) found = c;
        }
        if (found == C) {
          return UsageError(wrong + list + ", not " + Quote(label));
        }
        if (used[found]) return UsageError(wrong + list + ": " + Quote(label) + " is given twice");
        used[found] = 1;
        order.push_back(found);
      }
      // Duplicates are refused, so the list can never be longer than C. A shorter list means some
      // categories were left out.
      if (order.size() < C) {
        return UsageError(wrong + list + ": list every one of them");
      }
    } else if (binary(j) && (file_binary || C == 2)) {
      // 0 and 1 keep their codes, also in an item that has only one of them
      // in a file of 0/1 items.
      renumber[j].assign(C, 0);
      // Both categories are always set up, even when only one was seen. The line of an unseen one
      // stays 0.
      ordered[j] = {{"0", true, 0.0}, {"1", true, 1.0}};
      for (std::size_t c = 0; c < C; ++c) {
        renumber[j][c] = cats[c].value == 1.0 ? 1 : 0;
        ordered[j][renumber[j][c]].line = cats[c].line;
      }
      continue;
    }
    renumber[j].assign(C, 0);
    for (std::size_t c = 0; c < C; ++c) {
      // renumber inverts the permutation. For example, order = {2,0,1} gives renumber[2]=0,
      // renumber[0]=1 and renumber[1]=2.
      renumber[j][order[c]] = static_cast<std::uint8_t>(c);
      ordered[j].push_back(cats[order[c]]);
    }
  }

  for (std::size_t p = 0; p < data.num_patterns(); ++p) {
    // Each pattern is a row of J cells, starting at p * J. Missing cells keep their codes.
    std::uint8_t* cell = data.cells.data() + p * J;
    for (std::size_t j = 0; j < J; ++j) {
      if (!IsMissing(cell[j])) cell[j] = renumber[j][cell[j]];
    }
  }
  // Cells are renumbered even here, where the mapping is the identity or 0/1. Only the category
  // lists and warnings are skipped.
  if (all_binary) return {};

  data.categories.assign(J, {});
  for (std::size_t j = 0; j < J; ++j) {
    for (const ItemCodes::Category& c : ordered[j]) data.categories[j].push_back(c.label);
  }
  // Answers per category, for the hint about a code that may mean missing.
  std::vector<std::vector<double>> counts(J);
  for (std::size_t j = 0; j < J; ++j) counts[j].assign(ordered[j].size(), 0.0);
  // Counts are weighted by each pattern's weight, so they count answers rather than distinct
  // patterns.
  for (std::size_t p = 0; p < data.num_patterns(); ++p) {
    for (std::size_t j = 0; j < J; ++j) {
      const std::uint8_t c = data.cell(p, j);
      if (!IsMissing(c)) counts[j][c] += data.weights[p];
    }
  }
  const ColumnSubject item;
  for (std::size_t j = 0; j < J; ++j) {
    // An order given with --order is taken as deliberate, so its codes are not scanned for
    // possible missing codes.
    if (has_order[j]) continue;
    CodeScan scan;
    for (std::size_t c = 0; c < ordered[j].size(); ++c) {
      const ItemCodes::Category& category = ordered[j][c];
      if (category.number) {
        scan.AddNumber(category.label, category.value, category.line, counts[j][c]);
      } else {
        scan.AddText(category.label, category.line, counts[j][c]);
      }
    }
    ColumnSubject subject = item;
    subject.where = Where(data.items, columns, j);
    scan.Warn(subject, missing, &data.warnings);
  }
  // Answers in words of an ordered scale, ordered alphabetically: one
  // warning for the items with the same answers.
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t j = 0; j < J; ++j) {
    // Items with identical label lists share one group, keyed by the group's first item, and get a
    // single warning.
    if (has_order[j] || !LooksLikeScale(ordered[j])) continue;
    const auto same = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
      return data.categories[g.front()] == data.categories[j];
    });
    if (same == groups.end()) {
      groups.push_back({j});
    } else {
      same->push_back(j);
    }
  }
  for (const std::vector<std::size_t>& group : groups) {
    std::vector<std::size_t> keys;
    // Keys are 0-based file columns when there is a header, and item indices otherwise. They match
    // the name list passed to ItemsList.
    for (const std::size_t j : group) keys.push_back(header ? columns[j] - 1 : j);
    std::sort(keys.begin(), keys.end());
    const std::string list = ItemsList(keys, header ? names : data.items);
    const std::vector<std::string>& labels = data.categories[group.front()];
    std::string shown;
    // At most seven labels are quoted, and "..." marks any more.
    for (std::size_t c = 0; c < labels.size() && c < 7; ++c) {
      shown += (c ? ", " : "") + Quote(labels[c]);
    }
    if (labels.size() > 7) shown += ", ...";
    data.warnings.push_back(
        std::string(group.size() == 1 ? "item " : "items ") + list + ": the answers (" + shown +
        ") look like the points of an ordered scale but are ordered alphabetically, so the "
        "order of the output and the first (reference) category may not be the scale's; "
        "give the scale's order with --order " + list + "=FIRST,SECOND,...");
  }
  return {};
}

}  // namespace analysis::input
