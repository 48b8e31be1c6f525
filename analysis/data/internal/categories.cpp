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

std::string Count(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, x == std::floor(x) && x < 1e15 ? "%.0f" : "%.6g", x);
  return buf;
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

// The warning for an item whose largest or smallest code stands apart from
// the others (which run without a gap) and is rarer than every other: a
// missing code such as 9 or -9 beside answers 1 to 5 is the likely reading.
void FarCodeWarning(const std::vector<ItemCodes::Category>& ordered,
                    const std::vector<double>& counts, const std::string& where,
                    std::vector<std::string>* warnings) {
  const std::size_t C = ordered.size();
  if (C < 3) return;
  for (const ItemCodes::Category& c : ordered) {
    if (!c.number || c.value != std::floor(c.value)) return;
  }
  const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
  for (const bool top : {true, false}) {
    const std::size_t far = top ? C - 1 : 0;
    const std::size_t first = top ? 0 : 1;
    const std::size_t last = top ? C - 2 : C - 1;
    const bool consecutive =
        ordered[last].value - ordered[first].value == static_cast<double>(last - first);
    const double gap = top ? ordered[far].value - ordered[last].value
                           : ordered[first].value - ordered[far].value;
    double rarest_other = counts[first];
    for (std::size_t c = first; c <= last; ++c) rarest_other = std::min(rarest_other, counts[c]);
    if (!consecutive || gap < 2 || !(counts[far] <= 0.05 * total) ||
        !(counts[far] < rarest_other)) {
      continue;
    }
    const std::string& code = ordered[far].label;
    warnings->push_back(where + ": the code " + code + " (" + Count(counts[far]) + " of " +
                        Count(total) + " answers) lies apart from the other codes (" +
                        ordered[first].label + " to " + ordered[last].label +
                        ") and is read as a category of its own; if it marks a missing "
                        "answer, --missing " + code + " reads it so");
    return;
  }
}

}  // namespace

std::uint8_t ItemCodes::DecodeOther(std::string_view raw, const CellDecoder& missing, int limit) {
  const std::string_view s = Trim(raw);
  for (const std::string& m : missing.missing()) {
    if (s == m) return kMissing;
  }
  if (s.empty()) return kInvalid;
  if (const auto it = texts_.find(s); it != texts_.end()) return it->second;
  if (over()) {
    if (beyond_.size() < kCountLimit && !beyond_.contains(s)) beyond_.emplace(s);
    return kInvalid;
  }
  Category category;
  category.number = ParseNumber(s, false, &category.value) && std::isfinite(category.value);
  std::size_t code = categories_.size();
  if (category.number) {
    for (std::size_t c = 0; c < categories_.size(); ++c) {
      if (categories_[c].number && categories_[c].value == category.value) code = c;
    }
  }
  if (code == categories_.size()) {
    if (static_cast<int>(code) >= limit) {
      beyond_.emplace(s);
      return kInvalid;
    }
    category.label = category.number ? NumberLabel(s, category.value) : std::string(s);
    categories_.push_back(std::move(category));
  }
  const auto c = static_cast<std::uint8_t>(code);
  texts_.emplace(std::string(s), c);
  if (raw.size() == 1 && s.size() == 1) single_[static_cast<unsigned char>(raw[0])] = c;
  return c;
}

std::string TooManyCategoriesMessage(const std::string& path, const std::vector<ItemCodes>& codes,
                                     const std::vector<std::string>& item_names,
                                     const std::vector<std::size_t>& columns,
                                     const std::vector<std::string>& names, int limit) {
  std::vector<std::size_t> over;
  std::vector<std::size_t> keep;
  for (std::size_t j = 0; j < codes.size(); ++j) {
    (codes[j].over() ? over : keep).push_back(j);
  }
  const std::size_t j = over.front();
  const std::size_t n = codes[j].distinct();
  const bool counted = n - codes[j].categories().size() < ItemCodes::kCountLimit;
  std::vector<std::size_t> keep_columns;
  for (const std::size_t k : keep) keep_columns.push_back(columns[k] - 1);
  std::sort(keep_columns.begin(), keep_columns.end());
  std::string msg = path + ": " + Where(item_names, columns, j) + " holds " +
                    (counted ? std::to_string(n) : "more than " + std::to_string(n - 1)) +
                    " different codes, more than the " + std::to_string(limit) +
                    " categories an item may have: so many codes look like a measure (an age, "
                    "a count) or an identifier rather than the answers to an item; ";
  msg += keep_columns.empty() ? std::string("leave it out with --items")
                              : "leave it out with --items " + ItemsList(keep_columns, names);
  if (counted && n <= static_cast<std::size_t>(kMostCategories)) {
    msg += " (if it is an item, --max-categories " + std::to_string(n) + " reads it)";
  } else {
    msg += " (an item has at most " + std::to_string(kMostCategories) + " categories)";
  }
  if (over.size() > 1) {
    msg += "; " + std::to_string(over.size() - 1) + " more column" +
           (over.size() > 2 ? "s hold" : " holds") + " that many codes";
  }
  return msg;
}

Status SetCategories(Dataset& data, const std::vector<ItemCodes>& codes,
                     const std::vector<std::string>& orders,
                     const std::vector<std::size_t>& columns,
                     const std::vector<std::string>& names) {
  const std::size_t J = data.num_items();
  const auto binary = [&](std::size_t j) {
    return std::ranges::all_of(codes[j].categories(), [](const ItemCodes::Category& c) {
      return c.number && (c.value == 0.0 || c.value == 1.0);
    });
  };
  // A file of 0/1 items (an item may hold only one of the two) keeps its
  // codes, and without --order its empty category lists.
  bool file_binary = true;
  for (std::size_t j = 0; j < J && file_binary; ++j) file_binary = binary(j);
  const bool all_binary = file_binary && orders.empty();

  // --order ITEM=A,B,...: the item's categories in the order given.
  std::vector<std::vector<std::string>> given(J);
  std::vector<char> has_order(J, 0);
  for (const std::string& order : orders) {
    const std::size_t eq = order.find('=');
    const std::string item = std::string(Trim(std::string_view(order).substr(0, eq)));
    const auto at = std::find(data.items.begin(), data.items.end(), item);
    if (eq == std::string::npos || item.empty()) {
      return UsageError("--order " + Quote(order) +
                        ": expected an item and its categories in order, such as "
                        "--order q1=never,sometimes,often");
    }
    if (at == data.items.end()) {
      return UsageError("--order " + Quote(order) + ": " + Quote(item) + " is not an item");
    }
    const std::size_t j = static_cast<std::size_t>(at - data.items.begin());
    if (has_order[j]) {
      return UsageError("--order " + Quote(order) + ": the item " + Quote(item) +
                        " is ordered twice");
    }
    has_order[j] = 1;
    given[j] = SplitAt(std::string_view(order).substr(eq + 1), ',');
  }

  std::vector<std::vector<std::uint8_t>> renumber(J);
  std::vector<std::vector<ItemCodes::Category>> ordered(J);
  for (std::size_t j = 0; j < J; ++j) {
    const std::vector<ItemCodes::Category>& cats = codes[j].categories();
    const std::size_t C = cats.size();
    // Numbers in increasing order, then text.
    std::vector<std::size_t> order(C);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      if (cats[a].number != cats[b].number) return cats[a].number;
      return cats[a].number ? cats[a].value < cats[b].value : cats[a].label < cats[b].label;
    });
    if (C == 1 && (has_order[j] || !(binary(j) && file_binary))) {
      std::vector<std::size_t> keep;
      for (std::size_t k = 0; k < J; ++k) {
        if (k != j && columns[k] > 0) keep.push_back(columns[k] - 1);
      }
      std::sort(keep.begin(), keep.end());
      return DataError(data.path + ": " + Where(data.items, columns, j) +
                       " holds one code only, " + Quote(cats[0].label) +
                       ": an item needs two answer categories at least; leave it out with "
                       "--items" + (keep.empty() ? std::string() : " " + ItemsList(keep, names)));
    }
    if (has_order[j]) {
      std::string list;
      for (std::size_t c = 0; c < C; ++c) list += (c ? ", " : "") + cats[order[c]].label;
      const std::string wrong = "--order " + data.items[j] + "=...: the categories of " +
                                Quote(data.items[j]) + " are ";
      std::vector<char> used(C, 0);
      order.clear();
      for (const std::string& label : given[j]) {
        double x = 0.0;
        const bool number = ParseNumber(label, false, &x);
        std::size_t found = C;
        for (std::size_t c = 0; c < C; ++c) {
          if (cats[c].label == label || (number && cats[c].number && cats[c].value == x)) found = c;
        }
        if (found == C) {
          return UsageError(wrong + list + ", not " + Quote(label));
        }
        if (used[found]) return UsageError(wrong + list + ": " + Quote(label) + " is given twice");
        used[found] = 1;
        order.push_back(found);
      }
      if (order.size() < C) {
        return UsageError(wrong + list + ": list every one of them");
      }
    } else if (binary(j) && (file_binary || C == 2)) {
      // 0 and 1 keep their codes, also in an item that has only one of them
      // in a file of 0/1 items.
      renumber[j].assign(C, 0);
      for (std::size_t c = 0; c < C; ++c) renumber[j][c] = cats[c].value == 1.0 ? 1 : 0;
      ordered[j] = {{"0", true, 0.0}, {"1", true, 1.0}};
      continue;
    }
    renumber[j].assign(C, 0);
    for (std::size_t c = 0; c < C; ++c) {
      renumber[j][order[c]] = static_cast<std::uint8_t>(c);
      ordered[j].push_back(cats[order[c]]);
    }
  }

  for (std::size_t p = 0; p < data.num_patterns(); ++p) {
    std::uint8_t* cell = data.cells.data() + p * J;
    for (std::size_t j = 0; j < J; ++j) {
      if (!IsMissing(cell[j])) cell[j] = renumber[j][cell[j]];
    }
  }
  if (all_binary) return {};

  data.categories.assign(J, {});
  for (std::size_t j = 0; j < J; ++j) {
    for (const ItemCodes::Category& c : ordered[j]) data.categories[j].push_back(c.label);
  }
  // Answers per category, for the hint about a code that may mean missing.
  std::vector<std::vector<double>> counts(J);
  for (std::size_t j = 0; j < J; ++j) counts[j].assign(ordered[j].size(), 0.0);
  for (std::size_t p = 0; p < data.num_patterns(); ++p) {
    for (std::size_t j = 0; j < J; ++j) {
      const std::uint8_t c = data.cell(p, j);
      if (!IsMissing(c)) counts[j][c] += data.weights[p];
    }
  }
  for (std::size_t j = 0; j < J; ++j) {
    if (!has_order[j]) {
      FarCodeWarning(ordered[j], counts[j], Where(data.items, columns, j), &data.warnings);
    }
  }
  return {};
}

}  // namespace analysis::input
