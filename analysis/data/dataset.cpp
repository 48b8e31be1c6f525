// Grouping rows into distinct response patterns.
#include "analysis/data/dataset.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace analysis {

double Dataset::total_weight() const {
  // Pattern weights are sums of row weights; adding them in pattern order
  // keeps N the same however the rows were grouped.
  return std::accumulate(weights.begin(), weights.end(), 0.0);
}

std::uint64_t DatasetBuilder::Hash(std::span<const std::uint8_t> cells) {
  // Eight cells at a time, multiplied in, then mixed (the finaliser of
  // SplitMix64).  The hash only finds patterns; it never decides an order.
  std::uint64_t h = 0x243F6A8885A308D3ull ^ cells.size();
  std::size_t i = 0;
  for (; i + 8 <= cells.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, cells.data() + i, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  if (i < cells.size()) {
    std::uint64_t w = 0;
    std::memcpy(&w, cells.data() + i, cells.size() - i);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
  }
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

DatasetBuilder::DatasetBuilder(std::vector<std::string> items)
    : table_(64, 0) {
  data_.items = std::move(items);
}

void DatasetBuilder::Grow() {
  std::vector<std::uint64_t> table(table_.size() * 2, 0);
  const std::size_t mask = table.size() - 1;
  for (std::size_t p = 0; p < hashes_.size(); ++p) {
    const std::uint64_t h = hashes_[p];
    std::size_t at = static_cast<std::size_t>(h) & mask;
    while (table[at] != 0) at = (at + 1) & mask;
    table[at] = (h & 0xFFFFFFFF00000000ull) | (p + 1);
  }
  table_ = std::move(table);
}

bool DatasetBuilder::AddRow(std::span<const std::uint8_t> cells,
                            std::int64_t line, std::string id, double weight) {
  ++data_.rows_read;
  const std::size_t missing = static_cast<std::size_t>(
      std::count(cells.begin(), cells.end(), kMissing));
  if (missing == cells.size()) {
    if (data_.rows_dropped++ == 0) data_.first_dropped_line = line;
    return false;
  }
  data_.missing_cells += missing;

  // Look the pattern up; add it when it is new.
  const std::size_t J = cells.size();
  const std::uint64_t h = Hash(cells);
  const std::uint64_t tag = h & 0xFFFFFFFF00000000ull;
  const std::size_t mask = table_.size() - 1;
  std::size_t at = static_cast<std::size_t>(h) & mask;
  std::uint32_t pattern = 0;
  while (true) {
    const std::uint64_t slot = table_[at];
    if (slot == 0) {
      pattern = static_cast<std::uint32_t>(data_.weights.size());
      data_.cells.insert(data_.cells.end(), cells.begin(), cells.end());
      data_.weights.push_back(weight);
      hashes_.push_back(h);
      table_[at] = tag | (std::uint64_t{pattern} + 1);
      // At most half full, so probes stay short.
      if (2 * hashes_.size() > table_.size()) Grow();
      break;
    }
    if ((slot & 0xFFFFFFFF00000000ull) == tag) {
      const std::size_t p = static_cast<std::size_t>(slot & 0xFFFFFFFFull) - 1;
      if (std::memcmp(data_.cells.data() + p * J, cells.data(), J) == 0) {
        pattern = static_cast<std::uint32_t>(p);
        data_.weights[p] += weight;
        break;
      }
    }
    at = (at + 1) & mask;
  }
  data_.row_pattern.push_back(pattern);
  data_.row_lines.push_back(line);
  data_.row_numbers.push_back(static_cast<std::int64_t>(data_.rows_read));
  if (keep_ids_) data_.row_ids.push_back(std::move(id));
  if (keep_weights_) data_.row_weights.push_back(weight);
  return true;
}

Dataset DatasetBuilder::Finish(std::string path) && {
  table_ = {};
  hashes_ = {};
  data_.path = std::move(path);
  data_.cells.shrink_to_fit();
  return std::move(data_);
}

}  // namespace analysis
