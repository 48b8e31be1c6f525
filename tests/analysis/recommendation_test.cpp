// The recommendation of an analysis, each model's identification and
// warnings, and the warnings about the run, from hand-made models.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/common/setting_names.h"
#include "analysis/pipeline/recommendation.h"

namespace analysis {
namespace {

// A model of K classes over 3 items with BIC `bic` and nothing computed
// after the fit but its diagnostics' finding of identification
// (`by_rank`: a reason, or none).
ModelResult Model(int K, double bic, std::optional<std::string> by_fit = std::nullopt,
                  std::optional<std::string> by_rank = std::nullopt) {
  ModelResult m;
  m.fit.classes = K;
  m.fit.estimates = Parameters(K, 3);
  m.fit.bic = bic;
  m.fit.not_identified = by_fit;
  if (by_fit) m.fit.warnings.push_back("not identified: " + *by_fit);
  m.diagnostics.emplace();
  m.diagnostics->not_identified = by_rank;
  SettleModel(m, "", {});
  return m;
}

// Three rows over two items: 3 distinct patterns, so at most 3 classes.
Dataset ThreePatterns() {
  DatasetBuilder b({"q1", "q2"});
  b.AddRow(std::vector<std::uint8_t>{kOne, kZero}, 2);
  b.AddRow(std::vector<std::uint8_t>{kZero, kZero}, 3);
  b.AddRow(std::vector<std::uint8_t>{kOne, kOne}, 4);
  return std::move(b).Finish("d.csv");
}

bool Has(const std::vector<std::string>& list, const std::string& part) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& x) { return x.find(part) != std::string::npos; });
}

// The recommendation is the lowest finite BIC among the models that are
// identified, whether the fit (df < 0) or the diagnostics (the information
// matrix's rank) found one that is not; none when every model is not.
TEST(RecommendationTest, TheLowestBicAmongTheIdentifiedModels) {
  struct Case {
    const char* name;
    std::vector<int> unidentified_by_fit, unidentified_by_rank;  // class counts
    std::vector<double> bics;                                    // of 1, 2, 3 classes
    std::optional<int> best;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"all identified", {}, {}, {30, 20, 10}, 3},
      {"the lowest BIC not identified (df)", {3}, {}, {30, 20, 10}, 2},
      {"by df and by rank", {3}, {2}, {30, 20, 10}, 1},
      {"none identified", {1, 2, 3}, {}, {30, 20, 10}, std::nullopt},
      {"equal BICs: the fewer classes", {}, {}, {30, 20, 20}, 2},
      {"a BIC that is no number is passed over", {}, {}, {30, 20, -inf}, 2},
  };
  for (const Case& c : cases) {
    std::vector<ModelResult> models;
    for (int K = 1; K <= 3; ++K) {
      const bool by_fit =
          std::count(c.unidentified_by_fit.begin(), c.unidentified_by_fit.end(), K) > 0;
      const bool by_rank =
          std::count(c.unidentified_by_rank.begin(), c.unidentified_by_rank.end(), K) > 0;
      models.push_back(Model(K, c.bics[K - 1],
                             by_fit ? std::optional<std::string>("df = -1 < 0") : std::nullopt,
                             by_rank ? std::optional<std::string>("rank") : std::nullopt));
      EXPECT_EQ(models.back().identified(), !by_fit && !by_rank) << c.name << " K=" << K;
    }
    const std::optional<int> best = RecommendedClasses(models);
    EXPECT_EQ(best, c.best) << c.name;
    const std::vector<std::string> warnings = RunWarnings(ThreePatterns(), models, best);
    EXPECT_EQ(Has(warnings, "no model is recommended: none of the models fitted is identified "
                            "(see each model's warnings)"),
              !c.best)
        << c.name;
  }
}

// A model's identification and warnings: the fit's reason is kept and the
// diagnostics' finding of the same not said twice; the diagnostics' reason
// where the fit had none; why there are no diagnostics; then the later
// warnings, in order.
TEST(RecommendationTest, EachModelSaysOnceWhyItIsNotIdentified) {
  const ModelResult both = Model(2, 10, "df = -1 < 0", "rank");
  EXPECT_EQ(both.not_identified, "df = -1 < 0");
  EXPECT_EQ(both.warnings, std::vector<std::string>{"not identified: df = -1 < 0"});

  const ModelResult by_rank = Model(2, 10, std::nullopt, "rank");
  EXPECT_EQ(by_rank.not_identified, "rank");
  EXPECT_EQ(by_rank.warnings, std::vector<std::string>{"not identified: rank"});

  ModelResult failed = Model(2, 10);
  failed.fit.warnings = {"estimates at 0 or 1"};
  failed.diagnostics.reset();
  SettleModel(failed, "the model gives probability 0 to line 7",
              {"class regression: separation", "outcome y: a variance below 0"});
  EXPECT_TRUE(failed.identified());
  EXPECT_EQ(failed.warnings,
            (std::vector<std::string>{
                "estimates at 0 or 1",
                "standard errors, classification and fit figures not computed: the model "
                "gives probability 0 to line 7",
                "class regression: separation", "outcome y: a variance below 0"}));
}

// "Fit more classes" when the lowest BIC is at the largest class count
// fitted and the data allow more (here 3 distinct patterns: at most 3),
// naming the setting `classes` with the range to try.
TEST(RecommendationTest, WarnsWhenTheLowestBicIsTheLargestClassCountFitted) {
  const std::string more =
      "the lowest BIC is at 2 classes, the largest fitted: fit more classes "
      "(classes 1-3) to see whether BIC keeps falling";
  struct Case {
    std::vector<double> bics;  // of 1, 2, .. classes
    bool warned;
  };
  for (const Case& c : {Case{{30, 20}, true}, Case{{20, 30}, false},
                        Case{{30, 20, 10}, false},  // 3 is the most allowed
                        Case{{30, 20, 25}, false}, Case{{20}, false}}) {
    std::vector<ModelResult> models;
    for (std::size_t i = 0; i < c.bics.size(); ++i) {
      models.push_back(Model(static_cast<int>(i) + 1, c.bics[i]));
    }
    std::vector<std::string> w = RunWarnings(ThreePatterns(), models, RecommendedClasses(models));
    for (std::string& text : w) text = WithDocumentedNames(text);
    EXPECT_EQ(Has(w, "fit more classes"), c.warned) << c.bics.size();
    if (c.warned) {
      EXPECT_TRUE(Has(w, more));
    }
  }
  EXPECT_EQ(WithDocumentedNames(MoreClassesWarning(1, 6, 20)),
            "the lowest BIC is at 6 classes, the largest fitted: fit more classes "
            "(classes 1-9) to see whether BIC keeps falling");
}

// A single item, and a table of response patterns too large for df: each
// said once about the data.
TEST(RecommendationTest, DataWarningsForOneItemAndForATableNoDataCouldFill) {
  struct Case {
    int items, rows;
    bool one_item, too_large;
  };
  for (const Case& c : {Case{1, 4, true, false}, Case{11, 2, false, true},  // 2048 > 2000
                        Case{11, 3, false, false}}) {                      // 2048 <= 3000
    std::vector<std::string> names;
    for (int j = 0; j < c.items; ++j) names.push_back(std::string(1, 'q') + std::to_string(j + 1));
    DatasetBuilder b(names);
    for (int r = 0; r < c.rows; ++r) {
      std::vector<std::uint8_t> row(static_cast<std::size_t>(c.items));
      for (int j = 0; j < c.items; ++j) row[j] = (r + j) % 2 ? kOne : kZero;
      b.AddRow(row, r + 2);
    }
    const std::vector<std::string> w = DataWarnings(std::move(b).Finish("d.csv"));
    EXPECT_EQ(Has(w, "one item: a latent class model of a single item is identified only "
                     "with 1 class"),
              c.one_item)
        << c.items;
    EXPECT_EQ(Has(w, "df is not applicable (shown as \u2014): the table of response patterns "
                     "has 2^11 = 2048 cells, more than 1000 times the N of the data"),
              c.too_large)
        << c.items << " items, " << c.rows << " rows";
    EXPECT_FALSE(Has(w, "sparse table") && c.too_large) << "one reason, not two";
  }
}

}  // namespace
}  // namespace analysis
