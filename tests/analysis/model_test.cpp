// The model's likelihood and posteriors in log space, and the canonical
// order of its classes.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/data/dataset.h"
#include "analysis/model/model.h"

namespace analysis {
namespace {

constexpr std::uint8_t M = kMissing;

Dataset Build(const std::vector<std::vector<std::uint8_t>>& rows) {
  DatasetBuilder b({"a", "b", "c"});
  for (std::size_t r = 0; r < rows.size(); ++r) {
    b.AddRow(rows[r], static_cast<std::int64_t>(r + 2));
  }
  return std::move(b).Finish("test.csv");
}

TEST(ModelTest, LikelihoodSkipsMissingItemsAndPosteriorsSumToOne) {
  // Row 1's item c is missing, so its class terms hold only a and b: 0.9 * (1 - 0.2) for class 1
  // and 0.1 * (1 - 0.6) for class 2, as in l1 below.
  const Dataset d = Build({{1, 0, M}, {0, 1, 1}});
  Parameters m(2, 3);
  m.shares = {0.3, 0.7};
  m.probs = {0.9, 0.2, 0.5,   // class 1
             0.1, 0.6, 0.8};  // class 2
  std::vector<double> post;
  const double ll = LogLikelihood(d, m, &post);
  const double l1 = 0.3 * 0.9 * 0.8 + 0.7 * 0.1 * 0.4;
  const double l2 = 0.3 * 0.1 * 0.2 * 0.5 + 0.7 * 0.9 * 0.6 * 0.8;
  EXPECT_NEAR(ll, std::log(l1) + std::log(l2), 1e-14);
  // Posteriors come row by row, one per class: post[0] is row 1's class 1, and post[2] and post[3]
  // are row 2's.
  EXPECT_NEAR(post[0], 0.3 * 0.9 * 0.8 / l1, 1e-14);
  EXPECT_NEAR(post[2] + post[3], 1.0, 1e-15);
}

TEST(ModelTest, HundredsOfItemsDoNotUnderflow) {
  const int J = 2000;
  DatasetBuilder b(std::vector<std::string>(J, "x"));
  std::vector<std::uint8_t> row(J, 1);
  b.AddRow(row, 2);
  const Dataset d = std::move(b).Finish("wide.csv");
  Parameters m(2, J);
  m.shares = {0.5, 0.5};
  for (int j = 0; j < J; ++j) {
    m.prob(0, j) = 0.5;
    m.prob(1, j) = 0.4;
  }
  std::vector<double> post;
  const double ll = LogLikelihood(d, m, &post);
  EXPECT_TRUE(std::isfinite(ll));
  // Taken directly, 0.5^2000 underflows to zero; factoring out the class 1 term gives ln(0.5 *
  // 0.5^J) + ln(1 + 0.8^J), with 0.8 = 0.4 / 0.5.
  EXPECT_NEAR(ll, std::log(0.5) + J * std::log(0.5) + std::log1p(std::pow(0.8, J)), 1e-9);
  EXPECT_NEAR(post[0], 1.0, 1e-12);
}

TEST(ModelTest, SortClassesPutsLargestShareFirstThenHigherMeanProbability) {
  Parameters m(3, 2);
  m.shares = {0.25, 0.5, 0.25};
  m.probs = {0.1, 0.2, 0.5, 0.5, 0.9, 0.8};
  const std::vector<int> order = SortClasses(m);
  // Class 1 (share 0.5) leads; classes 0 and 2 tie at 0.25, and class 2's mean probability 0.85
  // beats class 0's 0.15. order gives the old class at each new position, and shares and probs are
  // reordered in place.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(m.shares, (std::vector<double>{0.5, 0.25, 0.25}));
  EXPECT_EQ(m.probs, (std::vector<double>{0.5, 0.5, 0.9, 0.8, 0.1, 0.2}));
}

}  // namespace
}  // namespace analysis
