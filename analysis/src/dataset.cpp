// Grouping rows into distinct response patterns.
#include "analysis/dataset.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace analysis {

double Dataset::total_weight() const {
  // Pattern weights are sums of row weights; adding them in pattern order
  // keeps N the same however the rows were grouped.
  return std::accumulate(weights.begin(), weights.end(), 0.0);
}

std::size_t DatasetBuilder::PatternHash::operator()(
    std::uint32_t p) const noexcept {
  // FNV-1a over the pattern's cells.
  const std::size_t j = data->items.size();
  const std::uint8_t* c = data->cells.data() + std::size_t(p) * j;
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < j; ++i) {
    h ^= c[i];
    h *= 1099511628211ull;
  }
  return static_cast<std::size_t>(h);
}

bool DatasetBuilder::PatternEqual::operator()(std::uint32_t a,
                                              std::uint32_t b) const noexcept {
  const std::size_t j = data->items.size();
  return std::memcmp(data->cells.data() + std::size_t(a) * j,
                     data->cells.data() + std::size_t(b) * j, j) == 0;
}

DatasetBuilder::DatasetBuilder(std::vector<std::string> items)
    : index_(16, PatternHash{&data_}, PatternEqual{&data_}) {
  data_.items = std::move(items);
}

void DatasetBuilder::AddRow(std::span<const std::uint8_t> cells,
                            std::int64_t line, std::string id, double weight) {
  ++data_.rows_read;
  const std::size_t missing = static_cast<std::size_t>(
      std::count(cells.begin(), cells.end(), kMissing));
  if (missing == cells.size()) {
    if (data_.rows_dropped++ == 0) data_.first_dropped_line = line;
    return;
  }
  data_.missing_cells += missing;

  // Append the row as a candidate pattern; drop it again if it is known.
  const auto candidate = static_cast<std::uint32_t>(data_.weights.size());
  data_.cells.insert(data_.cells.end(), cells.begin(), cells.end());
  auto [it, inserted] = index_.insert(candidate);
  if (inserted) {
    data_.weights.push_back(weight);
  } else {
    data_.cells.resize(data_.cells.size() - cells.size());
    data_.weights[*it] += weight;
  }
  data_.row_pattern.push_back(*it);
  data_.row_lines.push_back(line);
  if (keep_ids_) data_.row_ids.push_back(std::move(id));
  if (keep_weights_) data_.row_weights.push_back(weight);
}

Dataset DatasetBuilder::Finish(std::string path) && {
  index_.clear();
  data_.path = std::move(path);
  data_.cells.shrink_to_fit();
  return std::move(data_);
}

}  // namespace analysis
