// The standard-output summary, rendered from results documents.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/output/results_json.h"
#include "analysis/output/summary.h"
#include "analysis/pipeline/recommendation.h"

namespace analysis {
namespace {

using Json = nlohmann::ordered_json;

// Splits on newlines with getline, so a trailing newline adds no empty last line; the width and
// table checks below walk these lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A run over `items` items with models of 1..`max_classes` classes whose
// figures have `scale` as their order of magnitude.
Json Document(int items, int max_classes, double scale, int starts,
              const std::string& item_prefix = "q") {
  // The item names come from an immediately invoked lambda: the prefix followed by 1..items, e.g.
  // q1, q2, q3, q4 for four items.
  DatasetBuilder b([&] {
    std::vector<std::string> names;
    for (int j = 1; j <= items; ++j) names.push_back(item_prefix + std::to_string(j));
    return names;
  }());
  // Two rows make N = 2, small enough that the data warnings call the table sparse, e.g. 2 / 2^4 =
  // 0.125 for four items.
  b.AddRow(std::vector<std::uint8_t>(items, kOne), 2);
  b.AddRow(std::vector<std::uint8_t>(items, kZero), 3);
  const Dataset data = std::move(b).Finish("data.csv");
  Analysis analysis;
  analysis.settings.min_classes = 1;
  analysis.settings.max_classes = max_classes;
  // Each class count gets made-up figures. BIC = 2·scale + (K − 3)² has its minimum at K = 3; for
  // example, with scale 0 and K = 1..5 it is 4, 1, 0, 1, 4. AIC rises with K and SABIC falls with
  // K, so only BIC points at three classes.
  for (int K = 1; K <= max_classes; ++K) {
    ClassCountFit m;
    m.classes = K;
    m.estimates = Parameters(K, items);
    for (int k = 0; k < K; ++k) {
      m.estimates.shares[k] = 1.0 / K;
      // Class k's probability on every item is (k + 1) / (K + 1), so the classes differ; for K = 3
      // these are 0.25, 0.5 and 0.75.
      for (int j = 0; j < items; ++j) m.estimates.prob(k, j) = (k + 1.0) / (K + 1);
    }
    m.loglik = -scale * (1.0 + 1.0 / K);
    // Free parameters are K·items probabilities plus K − 1 shares; for 4 items and 5 classes that
    // is 20 + 4 = 24.
    m.npar = static_cast<long long>(K) * items + K - 1;
    m.aic = 2 * scale + K;
    m.bic = 2 * scale + (K - 3) * (K - 3);
    m.sabic = 2 * scale - K;
    m.smallest_share = 1.0 / K;
    m.starts.resize(static_cast<std::size_t>(starts));
    m.converged_starts = starts;
    // Only K = 4 has a single start reaching the best log-likelihood, and it carries the matching
    // warning that the table marks with '!'.
    m.best_hits = K == 4 ? 1 : starts;
    if (K == 4) m.warnings = {"the best log-likelihood was not replicated"};
    ModelResult r;
    r.warnings = m.warnings;
    r.fit = std::move(m);
    analysis.models.push_back(std::move(r));
  }
  analysis.recommended = RecommendedClasses(analysis.models);  // 3, or the most fitted below
  analysis.warnings = RunWarnings(data, analysis.models, analysis.recommended);
  return ResultsJson(analysis, data, {});
}

// The file list holds results.json and one posteriors-K.csv per model in the document. The data
// line is written before the summary, as the command writes them.
std::string Summary(const Json& doc) {
  std::ostringstream out;
  std::vector<std::string> files = {"results.json"};
  for (int K = 1; K <= static_cast<int>(doc["models"].size()); ++K) {
    files.push_back("posteriors-" + std::to_string(K) + ".csv");
  }
  WriteDataLine(doc["data"], out);
  WriteSummary(doc, "zuk-fit", files, out);
  return out.str();
}

// Items with categories other than 0 and 1: one line per item and
// category with each class's probability; an item of many categories
// shows its most likely category per class.  The document is made by hand
// (labels and probabilities as an estimation of such items gives them).
TEST(SummaryTest, CategoryProbabilitiesOneLinePerCategoryOrTheMode) {
  // Two items and two classes; the hand-made categories give item 1 three labels and item 2 seven.
  // best_by_bic = 2 makes models[1], the two-class model, the one whose table is shown.
  Json doc = Document(2, 2, 10, 5);
  doc["data"]["categories"] =
      Json::parse(R"([["agree","neutral","disagree"],["1","2","3","4","5","6","7"]])");
  Json& m = doc["models"][1];
  m["category_probabilities"] = Json::parse(R"([
      [[0.5, 0.25, 0.25], [0.1, 0.1, 0.1, 0.1, 0.1, 0.2, 0.3]],
      [[0.125, 0.375, 0.5], [0.4, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1]]])");
  doc["best_by_bic"] = 2;
  const std::vector<std::string> lines = Lines(Summary(doc));
  const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("Class shares and category probabilities");
  });
  ASSERT_NE(at, lines.end()) << Summary(doc);
  // Rows 3..8 after the heading are the column header, the shares, three q1 rows and one q2 row.
  // Item 2's seven categories collapse to the mode: category 7 at 0.3 in class 1 and category 1 at
  // 0.4 in class 2.
  const std::vector<std::string> table(at + 3, at + 9);
  EXPECT_EQ(table, (std::vector<std::string>{
                       "                   class 1   class 2",
                       "  share            0.5000    0.5000",
                       "  q1     agree     0.5000    0.1250",
                       "         neutral   0.2500    0.3750",
                       "         disagree  0.2500    0.5000",
                       "  q2     mode      7 0.3000  1 0.4000"}))
      << Summary(doc);
}

TEST(SummaryTest, NoLineIsWiderThanTheLimit) {
  struct Case {
    int items, classes;
    double scale;
    int starts;
    std::string prefix;
  } cases[] = {
      {8, 6, 5000, 50, "q"},
      {50, 20, 3e8, 100000, "q"},
      {1000, 20, 7e9, 5000, "a_very_long_item_name_from_a_survey_export_"},
  };
  // A larger scale widens the figures, more starts widen the converged-starts column, and the long
  // prefix widens the name column; each must still fit in kSummaryWidth.
  for (const Case& c : cases) {
    Json doc = Document(c.items, c.classes, c.scale, c.starts, c.prefix);
    doc["models"].back()["identified"] = false;  // the widest table has its ident column
    const std::string text = Summary(doc);
    for (const std::string& line : Lines(text)) {
      EXPECT_LE(line.size(), std::size_t(kSummaryWidth))
          << c.items << " items, " << c.classes << " classes:\n" << line;
    }
    // Every class of the chosen model has its column somewhere.
    EXPECT_TRUE(Contains(text, "class 3")) << text;
  }
}

TEST(SummaryTest, TableRowsTheChosenModelWarningsAndFiles) {
  // Four items, five class counts and 50 starts, with every start converged, so each row reads
  // 50/50.
  const std::string text = Summary(Document(4, 5, 1000, 50));
  const std::vector<std::string> lines = Lines(text);
  // The header, then one row per class count: K first, BIC marked on K = 3,
  // the warning mark on K = 4.
  std::size_t head = 0;
  while (head < lines.size() && !lines[head].starts_with("K ")) ++head;
  // The header must be followed by all five class-count rows.
  ASSERT_LT(head + 5, lines.size()) << text;
  for (int K = 1; K <= 5; ++K) {
    const std::string& row = lines[head + K];
    EXPECT_TRUE(row.starts_with(std::to_string(K) + " ")) << row;
    // The BIC mark falls only on K = 3, the minimum of (K − 3)².
    EXPECT_EQ(Contains(row, "*"), K == 3) << row;
    EXPECT_EQ(row.back() == '!', K == 4) << row;
    EXPECT_TRUE(Contains(row, "50/50")) << row;
  }
  EXPECT_FALSE(Contains(lines[head], "entropy")) << "no entropy was computed";
  EXPECT_TRUE(Contains(text, "The model with the lowest BIC: 3 classes")) << text;
  // The data's warnings (two rows over 16 patterns are a sparse table), then
  // each model's, named by its class count.
  EXPECT_TRUE(Contains(text, "\nWarnings:\n- sparse table: N / 2^J = 0.125 < 5"))
      << text;
  EXPECT_TRUE(Contains(text, "is\n- 4 classes: the best log-likelihood "
                             "was not replicated\n"))
      << text;
  EXPECT_TRUE(Contains(text, "Written to zuk-fit: results.json; for K = 1..5: "
                             "posteriors-K.csv\n"))
      << text;
}

TEST(SummaryTest, ChosenModelShowsStandardErrorsClassificationBootstrapAndResiduals) {
  // models[2] is the three-class model, the one Document recommends, so its detail tables are
  // printed.
  Json doc = Document(3, 3, 1000, 10);
  Json& m = doc["models"][2];
  m["probabilities"][0] = {1.0, 0.25, 0.5};
  m["shares_se"] = {0.01, 0.02, 0.03};
  m["probabilities_se"] = Json::array();
  for (int k = 0; k < 3; ++k) m["probabilities_se"].push_back({0.125, 0.0625, 0.03125});
  // A null standard error on a probability of exactly 1.0 is printed as "(bound)" instead of a
  // number.
  m["probabilities_se"][0][0] = nullptr;
  m["entropy"] = 0.8125;
  m["entropy_r2"] = 0.75;
  m["classification_error"] = 0.0625;
  // Only values above 3.84 are listed, largest first, so q2-q3 12.50 comes before q1-q3 4.25 and
  // q1-q2 is left out.
  m["bvr"] = {{{"items", {1, 2}}, {"value", 3.84}},  // not above 3.84
              {{"items", {1, 3}}, {"value", 4.25}},
              {{"items", {2, 3}}, {"value", 12.5}}};
  m["bootstrap"] = {{"replicates", 200}, {"g2_p", 0.25}, {"blrt_lr", 41.5},
                    {"blrt_p", 0.005}, {"notes", {"3 replicates failed"}}};
  const std::string text = Summary(doc);
  EXPECT_TRUE(Contains(text, "standard errors in parentheses")) << text;
  EXPECT_TRUE(Contains(text, "Bootstrap (200 replicates): G-squared p 0.250; 2 against 3 "
                             "classes: LR 41.50, p 0.005.\n3 replicates failed.\n"))
      << text;
  EXPECT_TRUE(Contains(text, "share  0.3333 (0.0100)  0.3333 (0.0200)")) << text;
  EXPECT_TRUE(Contains(text, "q1     1.0000 (bound)   0.5000 (0.1250)")) << text;
  // Entropy and classification error use three decimals, so the exact halves 0.8125 and 0.0625 are
  // printed as 0.812 and 0.062.
  EXPECT_TRUE(Contains(text, "entropy 0.812, entropy R-squared 0.750, "
                             "classification error 0.062"))
      << text;
  EXPECT_TRUE(Contains(text, "bivariate residuals above 3.84: q2-q3 12.50, q1-q3 4.25."))
      << text;
}

// `text` with its wrapped lines joined again.
std::string Unwrapped(std::string text) {
  // Each newline followed by a two-space continuation indent becomes one space, so a wrapped
  // sentence can be matched as a single line. The search restarts from the beginning after every
  // replacement.
  for (std::size_t at; (at = text.find("\n  ")) != std::string::npos;) {
    text.replace(at, 3, " ");
  }
  return text;
}

TEST(SummaryTest, MarksModelsThatAreNotIdentifiedAndRecommendsNoneOfThem) {
  // Making K = 3 unidentified while best_by_bic points at 2 moves the '*' to K = 2 and adds the
  // ident column, where K = 3 shows NO.
  Json doc = Document(4, 4, 1000, 10);
  doc["models"][2]["identified"] = false;  // K = 3, the lowest BIC
  doc["models"][2]["not_identified"] = "df = -1 < 0";
  doc["best_by_bic"] = 2;
  const std::vector<std::string> lines = Lines(Summary(doc));
  std::size_t head = 0;
  while (head < lines.size() && !lines[head].starts_with("K ")) ++head;
  ASSERT_LT(head + 4, lines.size());
  EXPECT_TRUE(Contains(lines[head], " ident")) << lines[head];
  for (int K = 1; K <= 4; ++K) {
    const std::string& row = lines[head + K];
    EXPECT_EQ(Contains(row, " NO"), K == 3) << row;
    EXPECT_EQ(Contains(row, "*"), K == 2) << row;
  }
  const std::string text = Summary(doc);
  EXPECT_TRUE(Contains(text, "\nThe identified model with the lowest BIC: 2 classes")) << text;

  // With every model unidentified and no best_by_bic, the summary must say why nothing is
  // recommended and must not name a lowest-BIC model.
  for (Json& m : doc["models"]) m["identified"] = false;
  doc["best_by_bic"] = nullptr;
  const std::string none = Unwrapped(Summary(doc));
  EXPECT_TRUE(Contains(none, "No model is recommended: none of the models fitted is "
                             "identified"))
      << none;
  EXPECT_FALSE(Contains(none, "lowest BIC:")) << none;
}

// The tests that reject the recommended model are named beside it; p-values
// of 0.05 and above are no objection.
TEST(SummaryTest, SaysWhenTheFitTestsOrTheBlrtRejectTheRecommendation) {
  // Here G-squared p 0.022 objects, but X-squared p 0.05 does not, since 0.05 is not below the
  // limit. The bootstrap p 0.0099 is printed rounded to 0.010, and the four-class model's BLRT p
  // 0.0304 puts 4 classes above 3.
  Json doc = Document(3, 4, 1000, 10);  // 3 classes recommended
  doc["models"][2]["g2_p"] = 0.022;
  doc["models"][2]["x2_p"] = 0.05;
  doc["models"][2]["bootstrap"] = {{"replicates", 100}, {"g2_p", 0.0099}};
  doc["models"][3]["bootstrap"] = {{"replicates", 100}, {"blrt_p", 0.0304}};
  EXPECT_TRUE(Contains(Unwrapped(Summary(doc)),
                       "\nNote: BIC prefers 3 classes, but the G-squared test rejects it (p "
                       "0.022), the bootstrap G-squared test rejects it (p 0.010) and the "
                       "BLRT prefers 4 classes over 3 (p 0.030); see 'Choosing the number of "
                       "classes' in docs/analysis.md.\n"))
      << Summary(doc);
  // Only the BLRT objection remains, and a p below 0.001 is printed as "< 0.001".
  doc["models"][2]["g2_p"] = 0.2;
  doc["models"][2]["bootstrap"]["g2_p"] = 0.5;
  doc["models"][3]["bootstrap"]["blrt_p"] = 0.0005;
  EXPECT_TRUE(Contains(Unwrapped(Summary(doc)),
                       "\nNote: BIC prefers 3 classes, but the BLRT prefers 4 classes over 3 "
                       "(p < 0.001);"));
  // At 0.06 nothing objects, so no note is printed.
  doc["models"][3]["bootstrap"]["blrt_p"] = 0.06;
  EXPECT_FALSE(Contains(Summary(doc), "Note:"));
}

// A statistic that rounds to zero has no sign; df that does not apply is
// said in words, not as a number.
TEST(SummaryTest, FitLineHasNoNegativeZeroAndSaysWhenDfDoesNotApply) {
  Json doc = Document(3, 3, 1000, 10);
  Json& m = doc["models"][2];
  // G-squared −0.001 and X-squared −0.0 both print as an unsigned 0.00. With df 0 there is no
  // asymptotic p, so each p shows as "-".
  m["g2"] = -0.001;
  m["x2"] = -0.0;
  m["df"] = 0;
  const std::string text = Summary(doc);
  EXPECT_TRUE(Contains(text, "Fit: G-squared 0.00 (p -), X-squared 0.00 (p -), df 0.")) << text;
  EXPECT_FALSE(Contains(text, "-0.0")) << text;
  // A null df replaces the df and the p-values with a sentence that points to the warnings.
  m["df"] = nullptr;
  m["g2"] = 12.5;
  EXPECT_TRUE(Contains(Unwrapped(Summary(doc)),
                       "Fit: G-squared 12.50, X-squared 0.00; df and the asymptotic p-values "
                       "are not applicable (see the warnings)."));
}

}  // namespace
}  // namespace analysis
