// Grouping rows into patterns.
#include <vector>

#include <gtest/gtest.h>

#include "analysis/data/dataset.h"

namespace analysis {
namespace {

constexpr std::uint8_t M = kMissing;

Dataset Build(const std::vector<std::vector<std::uint8_t>>& rows,
              std::vector<double> weights = {}) {
  DatasetBuilder b({"a", "b", "c"});
  b.KeepWeights(!weights.empty());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    b.AddRow(rows[r], static_cast<std::int64_t>(r + 2), {},
             weights.empty() ? 1.0 : weights[r]);
  }
  return std::move(b).Finish("test.csv");
}

TEST(DatasetBuilderTest, GroupsPatternsInOrderOfFirstAppearanceAndDropsEmptyRows) {
  const Dataset d = Build({{1, 0, 1}, {M, M, M}, {0, 0, M}, {1, 0, 1}, {M, M, M}},
                          {2.0, 1.0, 0.5, 3.0, 1.0});
  ASSERT_EQ(d.num_patterns(), 2u);
  // Cells are stored pattern by pattern, three items each.
  EXPECT_EQ(std::vector<std::uint8_t>(d.cells.begin(), d.cells.end()),
            (std::vector<std::uint8_t>{1, 0, 1, 0, 0, M}));
  EXPECT_EQ(d.weights, (std::vector<double>{5.0, 0.5}));
  EXPECT_EQ(d.row_pattern, (std::vector<std::uint32_t>{0, 1, 0}));
  EXPECT_EQ(d.row_lines, (std::vector<std::int64_t>{2, 4, 5}));
  EXPECT_EQ(d.row_weights, (std::vector<double>{2.0, 0.5, 3.0}));
  EXPECT_EQ(d.rows_read, 5u);
  EXPECT_EQ(d.rows_dropped, 2u);
  EXPECT_EQ(d.first_dropped_line, 3);
  EXPECT_EQ(d.missing_cells, 1u);
  EXPECT_DOUBLE_EQ(d.total_weight(), 5.5);
}

}  // namespace
}  // namespace analysis
