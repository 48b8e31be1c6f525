// Names matched to the names they may have meant.
#include "analysis/data/names.h"

#include <algorithm>
#include <numeric>

namespace analysis {

// Each cell d[i][j] is the distance of the first i characters of `a` and the first j of `b`; the
// table takes (|a|+1)·(|b|+1) entries.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap of two neighbours costs 1 from d[i-2][j-2]: "ab" against "ba" gives 1, not 2
      // substitutions.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::string Lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Only ASCII bytes change, so UTF-8 sequences pass through untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::size_t> NearestNames(std::string_view wanted,
                                      const std::vector<std::string>& names,
                                      std::size_t count) {
  // Both sides are lowercased, so "Age" and "age" are at distance 0.
  const std::string w = Lowercase(wanted);
  std::vector<std::size_t> distance(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    distance[i] = EditDistance(w, Lowercase(names[i]));
  }
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable sorting keeps names at equal distance in their given order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return distance[a] < distance[b]; });
  // With fewer names than `count` all are returned; `count` 0 returns none.
  if (order.size() > count) order.resize(count);
  return order;
}

std::string ShellWord(std::string_view text) {
  // Empty text is not plain, so it becomes ''.
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           static_cast<unsigned char>(c) >= 0x80 ||
           std::string_view("-+.,:/_=").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(text);
  std::string word = "'";
  for (const char c : text) {
    if (c == '\'') {
      // A quote ends the quoting, adds an escaped quote and reopens: it's becomes 'it'\''s'.
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

}  // namespace analysis
