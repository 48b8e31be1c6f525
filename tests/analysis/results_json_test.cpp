// results.json: every key of the document from a hand-made data set and fit.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/inference/diagnostics.h"
#include "analysis/output/results_json.h"

namespace analysis {
namespace {

using Json = nlohmann::ordered_json;
constexpr std::uint8_t M = kMissing;

// Five rows over three items with ids: one row all missing (dropped), two
// rows sharing a pattern, two missing cells among the kept rows.
Dataset SmallData() {
  DatasetBuilder b({"q1", "q2", "q3"});
  b.KeepIds(true);
  const std::vector<std::vector<std::uint8_t>> rows = {
      {1, 0, 1}, {M, M, M}, {0, M, 1}, {1, 0, 1}, {0, 0, M}};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string id = "r";
    id += std::to_string(r);
    b.AddRow(rows[r], static_cast<std::int64_t>(r + 2), id);
  }
  Dataset data = std::move(b).Finish("small.csv");
  data.format = "delimited";
  data.separator = ';';
  data.header = true;
  data.id_column = "id";
  data.warnings = {"what the reader noticed"};
  return data;
}

ClassCountFit Model(int K, double loglik) {
  ClassCountFit m;
  m.classes = K;
  m.estimates = Parameters(K, 3);
  for (int k = 0; k < K; ++k) {
    m.estimates.shares[k] = 1.0 / K;
    for (int j = 0; j < 3; ++j) m.estimates.prob(k, j) = 0.1 * (k + j + 1);
  }
  m.loglik = loglik;
  m.iterations = 42;
  m.converged = true;
  m.npar = 3 * K + K - 1;
  m.df = 7 - m.npar;
  m.aic = -2 * loglik + 2 * m.npar;
  m.bic = m.aic + 1;
  m.sabic = m.aic - 1;
  m.smallest_share = 1.0 / K;
  return m;
}

FitReport SmallFit() {
  FitReport fit;
  fit.models.push_back(Model(1, -10.5));
  ClassCountFit two = Model(2, -8.25);
  // Starts in start order: one failed, the rest out of order.
  two.starts = {{1, -9.0, 10, true, false, ""},
                {2, -8.25, 12, true, false, ""},
                {3, std::numeric_limits<double>::quiet_NaN(), 3, false, true,
                 "not a number"},
                {4, -8.2504, 500, false, false, ""}};
  two.converged_starts = 2;
  two.best_hits = 2;
  two.replicated = true;
  two.distinct_maxima = 2;
  two.df.reset();
  two.sabic = std::numeric_limits<double>::infinity();
  two.warnings = {"estimates at 0 or 1"};
  fit.models.push_back(two);
  fit.best_by_bic = 2;
  return fit;
}

RunDescription SmallRun() {
  RunDescription run;
  run.command = {"fit", "small.csv", "--id", "id", "--classes", "1-2"};
  run.settings.min_classes = 1;
  run.settings.max_classes = 2;
  run.settings.starts = 4;
  run.settings.seed = 18446744073709551615ull;
  run.threads = 3;
  return run;
}

TEST(ResultsJsonTest, RecordsTheRunTheDataAndTheSettings) {
  const Json doc = ResultsJson(SmallRun(), SmallData(), SmallFit());
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"program", "version", "command",
                                            "data", "settings", "models",
                                            "best_by_bic", "warnings"}));
  EXPECT_EQ(doc["program"], "zuk");
  EXPECT_EQ(doc["command"], Json(SmallRun().command));
  // BIC 28 for one class (-2 * -10.5 + 3 * 2 + 1), 31.5 for two.
  EXPECT_EQ(doc["best_by_bic"], 1);

  const Json& d = doc["data"];
  EXPECT_EQ(d["path"], "small.csv");
  EXPECT_EQ(d["format"], "delimited");
  EXPECT_EQ(d["separator"], ";");
  EXPECT_EQ(d["header"], true);
  EXPECT_EQ(d["rows"], 4);
  EXPECT_EQ(d["rows_read"], 5);
  EXPECT_EQ(d["rows_dropped"], 1);
  EXPECT_EQ(d["items"], Json({"q1", "q2", "q3"}));
  EXPECT_EQ(d["missing_cells"], 2);
  EXPECT_EQ(d["distinct_patterns"], 3);
  EXPECT_EQ(d["total_weight"], 4.0);
  EXPECT_EQ(d["id_column"], "id");
  EXPECT_TRUE(d["weight_column"].is_null());
  EXPECT_EQ(d["row_label"], "id");
  EXPECT_EQ(d["categories"], Json::parse(R"([["0","1"],["0","1"],["0","1"]])"));

  const Json& s = doc["settings"];
  EXPECT_EQ(s["classes"], Json({1, 2}));
  EXPECT_EQ(s["starts"], 4);
  EXPECT_EQ(s["seed"].get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_EQ(s["tolerance"], 1e-10);
  EXPECT_EQ(s["max_iterations"], 100000);
  EXPECT_EQ(s["acceleration"], true);
  EXPECT_EQ(s["threads"], 3);
  EXPECT_EQ(s["bootstrap"], 0);

  EXPECT_EQ(doc["warnings"],
            Json({"1 row has every item missing and was left out (line 3)",
                  "what the reader noticed"}));
}

// Every category's probability per class and item, in code order; the
// data's category labels as read.  For 0/1 items: P(0) = 1 - P(1).
TEST(ResultsJsonTest, CategoryProbabilitiesAndLabels) {
  const Json doc = ResultsJson(SmallRun(), SmallData(), SmallFit());
  // Model 2, class 2, item q3: P(1) = 0.1 * (1 + 2 + 1) = 0.4.
  const Json& p = doc["models"][1]["category_probabilities"];
  ASSERT_EQ(p.size(), 2u);
  ASSERT_EQ(p[1].size(), 3u);
  EXPECT_DOUBLE_EQ(p[1][2][0].get<double>(), 0.6);
  EXPECT_DOUBLE_EQ(p[1][2][1].get<double>(), 0.4);
  EXPECT_DOUBLE_EQ(p[0][0][0].get<double>(), 0.9);

  Dataset labelled = SmallData();
  labelled.categories = {{"no", "yes"}, {"1", "2"}, {"low", "high"}};
  const Json d = ResultsJson(SmallRun(), labelled, SmallFit())["data"];
  EXPECT_EQ(d["categories"], Json::parse(R"([["no","yes"],["1","2"],["low","high"]])"));
}

TEST(ResultsJsonTest, ModelsHoldTheFitTheStartsAndNullForWhatHasNoValue) {
  const Json doc = ResultsJson(SmallRun(), SmallData(), SmallFit());
  ASSERT_EQ(doc["models"].size(), 2u);
  const Json& m = doc["models"][1];
  EXPECT_EQ(m["classes"], 2);
  EXPECT_EQ(m["loglik"], -8.25);
  EXPECT_EQ(m["npar"], 7);
  EXPECT_TRUE(m["df"].is_null());
  EXPECT_EQ(doc["models"][0]["df"], 4);
  EXPECT_TRUE(m["sabic"].is_null()) << "an infinite figure is not a number";
  EXPECT_EQ(m["iterations"], 42);
  EXPECT_EQ(m["converged"], true);
  EXPECT_EQ(m["shares"], Json({0.5, 0.5}));
  EXPECT_EQ(m["probabilities"][1], Json({0.1 * 2, 0.1 * 3, 0.1 * 4}));
  EXPECT_EQ(m["warnings"], Json({"estimates at 0 or 1"}));

  const Json& s = m["starts"];
  EXPECT_EQ(s["total"], 4);
  EXPECT_EQ(s["converged"], 2);
  EXPECT_EQ(s["failed"], 1);
  EXPECT_EQ(s["best_hits"], 2);
  EXPECT_EQ(s["replicated"], true);
  EXPECT_EQ(s["distinct_maxima"], 2);
  EXPECT_EQ(s["logliks"], Json({-8.25, -8.2504, -9.0}))
      << "descending, the failed start left out";

  for (const char* key : {"shares_se", "probabilities_se", "entropy", "avepp",
                          "g2", "bvr", "bootstrap", "caic", "icl_bic"}) {
    ASSERT_TRUE(m.contains(key)) << key;
    EXPECT_TRUE(m[key].is_null()) << key;
  }
}

TEST(ResultsJsonTest, ExtrasFillTheirKeysAndAddWarnings) {
  std::vector<nlohmann::json> extras(2);
  extras[1]["entropy"] = 0.75;
  extras[1]["bvr"] = {{{"items", {1, 2}}, {"value", 4.5}}};
  extras[1]["warnings"] = {"sparse table"};
  const Json doc = ResultsJson(SmallRun(), SmallData(), SmallFit(), extras);
  const Json& m = doc["models"][1];
  EXPECT_EQ(m["entropy"], 0.75);
  EXPECT_EQ(m["bvr"][0]["value"], 4.5);
  EXPECT_EQ(m["warnings"], Json({"estimates at 0 or 1", "sparse table"}));
  EXPECT_TRUE(doc["models"][0]["entropy"].is_null());
}

TEST(ResultsJsonTest, DiagnosticsKeysKeepTheirPlaceInTheModel) {
  // The keys the diagnostics give are placed (as null) by the document
  // itself; merging a real diagnostics object must neither add keys nor
  // move one, so the document's order does not depend on the extras.
  const Dataset data = SmallData();
  const FitReport fit = SmallFit();
  std::vector<nlohmann::json> extras;
  for (const ClassCountFit& m : fit.models) {
    const Result<ModelDiagnostics> d = ComputeDiagnostics(data, m.estimates);
    ASSERT_TRUE(d.ok());
    extras.push_back(DiagnosticsJson(*d));
  }
  const Json bare = ResultsJson(SmallRun(), data, fit);
  const Json full = ResultsJson(SmallRun(), data, fit, extras);
  for (std::size_t i = 0; i < fit.models.size(); ++i) {
    std::vector<std::string> before, after;
    for (const auto& [key, value] : bare["models"][i].items()) before.push_back(key);
    for (const auto& [key, value] : full["models"][i].items()) after.push_back(key);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(full["models"][i]["caic"].is_null());
  }
}

TEST(ResultsJsonTest, DoublesReadBackExactly) {
  FitReport fit = SmallFit();
  fit.models[0].loglik = -1234.5678901234567;
  fit.models[0].estimates.prob(0, 1) = 1.0 / 3.0;
  const Json doc =
      Json::parse(ResultsJson(SmallRun(), SmallData(), fit).dump(2));
  EXPECT_EQ(doc["models"][0]["loglik"].get<double>(), -1234.5678901234567);
  EXPECT_EQ(doc["models"][0]["probabilities"][0][1].get<double>(), 1.0 / 3.0);
}

// The recommendation is the lowest BIC among the models that are
// identified, whether the fit (df < 0) or the diagnostics (the information
// matrix's rank) found one that is not; none when every model is not.
TEST(ResultsJsonTest, RecommendsTheLowestBicAmongTheIdentifiedModels) {
  struct Case {
    const char* name;
    std::vector<int> unidentified_by_fit, unidentified_by_rank;  // class counts
    Json best;
  };
  const Case cases[] = {
      {"all identified", {}, {}, 3},
      {"the lowest BIC not identified (df)", {3}, {}, 2},
      {"by df and by rank", {3}, {2}, 1},
      {"none identified", {1, 2, 3}, {}, nullptr},
  };
  for (const Case& c : cases) {
    FitReport fit;
    std::vector<nlohmann::json> extras(3, nlohmann::json::object());
    for (int K = 1; K <= 3; ++K) {
      ClassCountFit m = Model(K, -10.0);
      m.bic = 40.0 - 10.0 * K;  // 30, 20, 10
      if (std::count(c.unidentified_by_fit.begin(), c.unidentified_by_fit.end(), K)) {
        m.not_identified = "df = -1 < 0";
        m.warnings.push_back("not identified: df = -1 < 0");
      }
      if (std::count(c.unidentified_by_rank.begin(), c.unidentified_by_rank.end(), K)) {
        extras[K - 1]["not_identified"] = "some parameters cannot be told apart";
        extras[K - 1]["warnings"] = {"not identified: some parameters cannot be told apart"};
      }
      fit.models.push_back(m);
    }
    RunDescription run = SmallRun();
    run.settings.max_classes = 3;
    const Json doc = ResultsJson(run, SmallData(), fit, extras);
    EXPECT_EQ(doc["best_by_bic"], c.best) << c.name;
    for (const Json& m : doc["models"]) {
      const int K = m["classes"].get<int>();
      const bool by_fit = std::count(c.unidentified_by_fit.begin(), c.unidentified_by_fit.end(), K);
      const bool by_rank =
          std::count(c.unidentified_by_rank.begin(), c.unidentified_by_rank.end(), K);
      EXPECT_EQ(m["identified"], !by_fit && !by_rank) << c.name << " K=" << K;
      EXPECT_EQ(m["not_identified"],
                by_fit ? Json("df = -1 < 0")
                       : by_rank ? Json("some parameters cannot be told apart") : Json(nullptr))
          << c.name << " K=" << K;
    }
    const bool none = std::find(doc["warnings"].begin(), doc["warnings"].end(),
                                "no model is recommended: none of the models fitted is "
                                "identified (see each model's warnings)") != doc["warnings"].end();
    EXPECT_EQ(none, c.best.is_null()) << c.name;
  }
}

// A model the fit found not identified keeps that reason and one warning,
// when the diagnostics find it too.
TEST(ResultsJsonTest, OneReasonPerModelThatIsNotIdentified) {
  FitReport fit = SmallFit();
  fit.models[1].not_identified = "df = -1 < 0";
  fit.models[1].warnings = {"not identified: df = -1 < 0"};
  std::vector<nlohmann::json> extras(2, nlohmann::json::object());
  extras[1]["not_identified"] = "rank";
  extras[1]["warnings"] = {"not identified: rank", "another"};
  const Json doc = ResultsJson(SmallRun(), SmallData(), fit, extras);
  EXPECT_EQ(doc["models"][1]["not_identified"], "df = -1 < 0");
  EXPECT_EQ(doc["models"][1]["warnings"], Json({"not identified: df = -1 < 0", "another"}));
}

// "Fit more classes" when the lowest BIC is at the largest class count
// fitted and the data allow more (here 3 distinct patterns: at most 3).
TEST(ResultsJsonTest, WarnsWhenTheLowestBicIsTheLargestClassCountFitted) {
  const std::string more =
      "the lowest BIC is at 2 classes, the largest fitted: fit more classes "
      "(--classes 1-3) to see whether BIC keeps falling";
  struct Case {
    std::vector<double> bics;  // of 1, 2, .. classes
    bool warned;
  };
  for (const Case& c : {Case{{30, 20}, true}, Case{{20, 30}, false},
                        Case{{30, 20, 10}, false},  // 3 is the most allowed
                        Case{{30, 20, 25}, false}}) {
    FitReport fit;
    for (std::size_t i = 0; i < c.bics.size(); ++i) {
      ClassCountFit m = Model(static_cast<int>(i) + 1, -10.0);
      m.bic = c.bics[i];
      fit.models.push_back(m);
    }
    const Json doc = ResultsJson(SmallRun(), SmallData(), fit);
    // Any warning of the kind counts, whatever class counts it names.
    const Json& w = doc["warnings"];
    const bool warned = std::any_of(w.begin(), w.end(), [](const Json& s) {
      return s.get<std::string>().find("fit more classes") != std::string::npos;
    });
    EXPECT_EQ(warned, c.warned) << w.dump();
    if (c.warned) {
      EXPECT_NE(std::find(w.begin(), w.end(), more), w.end()) << w.dump();
    }
  }
  EXPECT_EQ(MoreClassesWarning(1, 6, 20),
            "the lowest BIC is at 6 classes, the largest fitted: fit more classes "
            "(--classes 1-9) to see whether BIC keeps falling");
}

TEST(ResultsJsonTest, NoNegativeZero) {
  std::vector<nlohmann::json> extras(2, nlohmann::json::object());
  extras[0]["g2"] = -0.0;
  extras[1]["avepp"] = {{1.0, -0.0}, {-0.0, 1.0}};
  const Json doc = ResultsJson(SmallRun(), SmallData(), SmallFit(), extras);
  const std::string text = doc.dump();
  EXPECT_EQ(text.find("-0.0"), std::string::npos);
  EXPECT_FALSE(std::signbit(doc["models"][0]["g2"].get<double>()));
}

// A single item, and a table of response patterns too large for df: each
// said once about the data.
TEST(ResultsJsonTest, DataWarningsForOneItemAndForATableNoDataCouldFill) {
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
    const auto has = [&](const std::string& part) {
      return std::any_of(w.begin(), w.end(),
                         [&](const std::string& x) { return x.find(part) != std::string::npos; });
    };
    EXPECT_EQ(has("one item: a latent class model of a single item is identified only "
                  "with 1 class"),
              c.one_item)
        << c.items;
    EXPECT_EQ(has("df is not applicable (shown as \u2014): the table of response patterns "
                  "has 2^11 = 2048 cells, more than 1000 times the N of the data"),
              c.too_large)
        << c.items << " items, " << c.rows << " rows";
    EXPECT_FALSE(has("sparse table") && c.too_large) << "one reason, not two";
  }
}

}  // namespace
}  // namespace analysis
