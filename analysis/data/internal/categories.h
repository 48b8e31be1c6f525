// The answer categories of the item columns of a delimited file: each
// item's distinct non-missing codes, numbered as they come while the rows
// are read, then ordered and renumbered once the whole file is read.
#ifndef ZUK_ANALYSIS_DATA_CATEGORIES_H_
#define ZUK_ANALYSIS_DATA_CATEGORIES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/data/internal/decoding.h"
#include "analysis/data/internal/input_internal.h"

namespace analysis::input {

// Cells hold codes 0..253: 0xFE and 0xFF (kMissing) are taken.
inline constexpr int kMostCategories = 254;

// The codes of one item column in order of first appearance.  Codes that
// are the same number ("1", "1.0", "01") are one category.
class ItemCodes {
 public:
  ItemCodes() { single_.fill(kInvalid); }

  // The code of `raw` (a cell as read on `line`): its category's number,
  // kMissing for a missing code (as text, or as the number a missing code
  // is), or kInvalid for an empty cell that is not a missing code, a cell
  // with a control character (CheckCellText) or a new code past `limit`
  // categories (the item is then over()).
  std::uint8_t Decode(std::string_view raw, const CellDecoder& missing, int limit,
                      std::int64_t line) {
    if (raw.size() == 1) {
      const std::uint8_t code = single_[static_cast<unsigned char>(raw[0])];
      if (code != kInvalid) return code;
    }
    return DecodeOther(raw, missing, limit, line);
  }

  struct Category {
    std::string label;   // as first written, or the integer it is
    bool number = false;
    double value = 0.0;  // when a number
    std::int64_t line = 0;  // where first met
  };
  const std::vector<Category>& categories() const { return categories_; }
  // More than `limit` categories: then the number of distinct codes seen
  // (counted up to kCountLimit).
  bool over() const { return !beyond_.empty(); }
  std::size_t distinct() const { return categories_.size() + beyond_.size(); }
  static constexpr std::size_t kCountLimit = 10000;

 private:
  std::uint8_t DecodeOther(std::string_view raw, const CellDecoder& missing, int limit,
                           std::int64_t line);

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::array<std::uint8_t, 256> single_;  // one-byte cells already seen
  std::unordered_map<std::string, std::uint8_t, Hash, std::equal_to<>> texts_;
  std::vector<Category> categories_;
  std::unordered_set<std::string, Hash, std::equal_to<>> beyond_;
};

// The message for item columns with more codes than `limit` categories;
// `columns` are the items' 1-based columns, `names` the header's names
// (for the --items hint, which leaves out columns that look like
// covariates when `filter`: SuggestedItems).
std::string TooManyCategoriesMessage(const std::string& path, const std::vector<ItemCodes>& codes,
                                     const std::vector<std::string>& item_names,
                                     const std::vector<std::size_t>& columns,
                                     const std::vector<std::string>& names, int limit,
                                     bool filter);

// What each item column holds, for SuggestedItems.
ColumnLook LookOf(const ItemCodes& codes);

// Orders each item's categories (numbers in increasing order, then text
// labels in byte order, or as --order gives them), renumbers the cells of
// `data` to match and sets data.categories.  A file whose every item is
// answered 0 or 1 keeps its codes 0 and 1 and empty categories.  Refuses
// an item with a single category.  Adds the warnings of CodeScan about
// codes that may mean missing (missing_codes.h) for each item not ordered
// by --order, and one about answers in words of an ordered scale ordered
// alphabetically.  `filter`: the items were not chosen with --items (for
// the hint of SuggestedItems).
Status SetCategories(Dataset& data, const std::vector<ItemCodes>& codes,
                     const std::vector<std::string>& orders,
                     const std::vector<std::size_t>& columns,
                     const std::vector<std::string>& names, const MissingCodes& missing,
                     bool filter);

}  // namespace analysis::input

#endif  // ZUK_ANALYSIS_DATA_CATEGORIES_H_
