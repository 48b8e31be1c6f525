// results.json: every key of the document from a hand-made data set and fit.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/diagnostics.h"
#include "analysis/results_json.h"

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
  EXPECT_EQ(doc["best_by_bic"], 2);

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

}  // namespace
}  // namespace analysis
