// The parametric bootstrap: the p-value's arithmetic, reproducibility for
// any thread count, what it does with missing responses and weights, and a
// data set from a known model.
#include "analysis/inference/bootstrap.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pcg_random.hpp>

#include "analysis/data/dataset.h"
#include "analysis/engine/fit.h"
#include "analysis/data/input.h"
#include "simulate.h"

namespace analysis {
namespace {

const std::filesystem::path kPeers =
    std::filesystem::path(__FILE__).parent_path() / "peers";

TEST(BootstrapPValueTest, OnePlusReplicatesAtLeastAsLargeOverOnePlusReplicates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> replicates;
    double observed;
    std::optional<double> p;
  };
  const Case cases[] = {
      {{1, 2, 3, 5}, 3.0, 3.0 / 5.0},        // 3 and 5 count
      {{1, 2, 3, nan, 5}, 3.0, 3.0 / 5.0},   // a failed replicate is left out
      {{1, 2, 3, 5}, 6.0, 1.0 / 5.0},        // none: the smallest p for B = 4
      {{1, 2, 3, 5}, 0.5, 5.0 / 5.0},
      {{3.0 - 1e-8, 2}, 3.0, 2.0 / 3.0},     // within 1e-7: a tie
      {{3.0 - 1e-6, 2}, 3.0, 1.0 / 3.0},     // beyond: smaller
      {{0.0, 1e-9}, 0.0, 1.0},               // a statistic of 0 ties with rounding
      {{nan}, 1.0, std::nullopt},
      {{}, 1.0, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> p = BootstrapPValue(c.replicates, c.observed);
    ASSERT_EQ(p.has_value(), c.p.has_value()) << c.observed;
    if (p) {
      EXPECT_DOUBLE_EQ(*p, *c.p) << c.observed;
    }
  }
}

Dataset Read(const std::string& name, const std::string& id_column = {}) {
  InputOptions options;
  options.id_column = id_column;
  auto d = ReadDataset((kPeers / name).string(), options);
  EXPECT_TRUE(d.ok()) << d.error().message;
  return std::move(d).value();
}

FitReport Fit(const Dataset& data, int min_classes, int max_classes) {
  FitSettings fs;
  fs.min_classes = min_classes;
  fs.max_classes = max_classes;
  fs.starts = 10;
  fs.threads = 2;
  auto fit = FitClassCounts(data, fs);
  EXPECT_TRUE(fit.ok());
  return std::move(fit).value();
}

// Replicate b of the K-class model draws from its own stream, so the
// thread count changes nothing, and the seed changes the draws.
TEST(BootstrapTest, SameReplicatesForEveryThreadCount) {
  const Dataset data = Read("values.dat");
  const FitReport fit = Fit(data, 1, 3);
  BootstrapSettings s;
  s.replicates = 12;
  s.starts = 2;
  s.seed = 7;
  s.threads = 1;
  const auto one = RunBootstrap(data, fit, s);
  s.threads = 3;
  const auto three = RunBootstrap(data, fit, s);
  s.seed = 8;
  const auto other = RunBootstrap(data, fit, s);
  ASSERT_TRUE(one.ok() && three.ok() && other.ok());
  ASSERT_EQ(one->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(BootstrapJson((*one)[i]), BootstrapJson((*three)[i]));
    EXPECT_EQ((*one)[i].g2_replicates, (*three)[i].g2_replicates);
    EXPECT_EQ((*one)[i].lr_replicates, (*three)[i].lr_replicates);
    EXPECT_NE((*one)[i].g2_replicates, (*other)[i].g2_replicates);
  }
  const BootstrapOutcome& k1 = (*one)[0];
  EXPECT_EQ(k1.g2_replicates.size(), 12u);
  EXPECT_TRUE(k1.lr_replicates.empty());  // no model below the lowest
  EXPECT_FALSE(k1.blrt_lr);
  EXPECT_FALSE(k1.blrt_p);
  // 1 class is far from the values data: no replicate reaches its G2.
  EXPECT_DOUBLE_EQ(k1.g2_p.value(), 1.0 / 13.0);
  const BootstrapOutcome& k2 = (*one)[1];
  EXPECT_NEAR(k2.blrt_lr.value(), 2 * (fit.models[1].loglik - fit.models[0].loglik), 1e-12);
  for (double lr : k2.lr_replicates) EXPECT_GE(lr, 0.0);
}

// With missing responses G-squared is no test, so it has no bootstrap; the
// likelihood-ratio test keeps each row's missing items missing.
TEST(BootstrapTest, MissingResponsesLeaveOnlyTheLikelihoodRatioTest) {
  const Dataset data = Read("survey_missing.csv", "id");
  const FitReport fit = Fit(data, 1, 2);
  BootstrapSettings s;
  s.replicates = 5;
  s.starts = 1;
  const auto boot = RunBootstrap(data, fit, s);
  ASSERT_TRUE(boot.ok());
  for (const BootstrapOutcome& b : *boot) {
    EXPECT_FALSE(b.g2_p);
    ASSERT_FALSE(b.notes.empty());
    EXPECT_NE(b.notes[0].find("missing responses"), std::string::npos);
  }
  // 1 against 2 classes of a 3-class model: decisively rejected.
  EXPECT_DOUBLE_EQ((*boot)[1].blrt_p.value(), 1.0 / 6.0);
}

TEST(BootstrapTest, RefusesNoReplicatesAndWeightsThatAreNotCounts) {
  const Dataset data = Read("values.dat");
  const FitReport fit = Fit(data, 1, 2);
  BootstrapSettings s;
  s.replicates = 0;
  const auto none = RunBootstrap(data, fit, s);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind, ErrorKind::kUsage);

  DatasetBuilder b(data.items);
  b.KeepWeights(true);
  for (std::size_t p = 0; p < data.num_patterns(); ++p) {
    b.AddRow(data.pattern(p), static_cast<std::int64_t>(p + 2), {}, data.weights[p] * 0.5);
  }
  const Dataset halves = std::move(b).Finish("halves");
  s.replicates = 3;
  const auto boot = RunBootstrap(halves, Fit(halves, 1, 2), s);
  ASSERT_TRUE(boot.ok());
  for (const BootstrapOutcome& o : *boot) {
    EXPECT_FALSE(o.g2_p);
    EXPECT_FALSE(o.blrt_p);
    EXPECT_NE(o.notes.at(0).find("whole-number frequency weights"), std::string::npos);
  }
}

// A table of patterns with whole-number weights is drawn as the rows it
// stands for: the same replicates as the rows written out one by one in
// the table's order.
TEST(BootstrapTest, AWeightedPatternTableDrawsAsItsRows) {
  const Dataset data = Read("values.dat");
  DatasetBuilder table(data.items), rows(data.items);
  table.KeepWeights(true);
  std::int64_t line = 1;
  for (std::size_t p = 0; p < data.num_patterns(); ++p) {
    table.AddRow(data.pattern(p), static_cast<std::int64_t>(p + 2), {}, data.weights[p]);
    for (int c = 0; c < data.weights[p]; ++c) rows.AddRow(data.pattern(p), ++line);
  }
  const Dataset weighted = std::move(table).Finish("table");
  const Dataset expanded = std::move(rows).Finish("rows");
  ASSERT_EQ(weighted.num_rows(), data.num_patterns());
  ASSERT_EQ(expanded.num_rows(), data.num_rows());
  const FitReport fit = Fit(expanded, 1, 2);
  BootstrapSettings s;
  s.replicates = 6;
  s.starts = 1;
  const auto a = RunBootstrap(weighted, fit, s);
  const auto b = RunBootstrap(expanded, fit, s);
  ASSERT_TRUE(a.ok() && b.ok());
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ((*a)[i].g2_replicates, (*b)[i].g2_replicates) << i;
    EXPECT_EQ((*a)[i].lr_replicates, (*b)[i].lr_replicates) << i;
    EXPECT_EQ((*a)[i].g2_p, (*b)[i].g2_p) << i;
  }
  EXPECT_EQ((*a)[1].blrt_p, (*b)[1].blrt_p);
}

// Data from a known 2-class model: the test rejects 1 class, keeps 2
// against 3, and 2 classes fit the patterns.  (The rates over many data
// sets are measured by bench/bootstrap_bench rates.)
TEST(BootstrapTest, FindsTheClassesOfAKnownModel) {
  const testdata::TrueModel truth = testdata::TrueModel::Binary(
      {0.6, 0.4}, {std::vector<double>(6, 0.8), std::vector<double>(6, 0.25)});
  testdata::SimulationOptions o;
  o.rows = 400;
  o.seed = 42;
  const Dataset data = testdata::Simulate(truth, o).data;
  const FitReport fit = Fit(data, 1, 3);
  BootstrapSettings s;
  s.replicates = 99;
  s.starts = 3;
  s.seed = 3;
  const auto boot = RunBootstrap(data, fit, s);
  ASSERT_TRUE(boot.ok());
  EXPECT_DOUBLE_EQ((*boot)[1].blrt_p.value(), 0.01);  // 1 vs 2: no replicate near
  EXPECT_GT((*boot)[2].blrt_p.value(), 0.05);         // 2 vs 3
  EXPECT_GT((*boot)[1].g2_p.value(), 0.05);
  EXPECT_DOUBLE_EQ((*boot)[0].g2_p.value(), 0.01);
  const nlohmann::json j = BootstrapJson((*boot)[2]);
  EXPECT_EQ(j["replicates"], 99);
  EXPECT_TRUE(j["notes"].empty());
}

}  // namespace
}  // namespace analysis
