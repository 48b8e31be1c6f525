// results.json: every key of the document from a hand-made data set and fit.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/inference/diagnostics.h"
#include "analysis/output/results_json.h"
#include "analysis/pipeline/recommendation.h"

namespace analysis {
namespace {

using Json = nlohmann::ordered_json;
// M stands for kMissing, so the rows below stay one cell per item.
constexpr std::uint8_t M = kMissing;

// Five rows over three items with ids: one row all missing (dropped), two
// rows sharing a pattern, two missing cells among the kept rows.
Dataset SmallData() {
  DatasetBuilder b({"q1", "q2", "q3"});
  // With ids kept, the document reports "id" as both id_column and row_label.
  b.KeepIds(true);
  const std::vector<std::vector<std::uint8_t>> rows = {
      {1, 0, 1}, {M, M, M}, {0, M, 1}, {1, 0, 1}, {0, 0, M}};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string id = "r";
    id += std::to_string(r);
    b.AddRow(rows[r], static_cast<std::int64_t>(r + 2), id);
  }
  // The path given to Finish comes out as data.path.
  Dataset data = std::move(b).Finish("small.csv");
  data.format = "delimited";
  data.separator = ';';
  data.header = true;
  data.id_column = "id";
  // The reader's own warning comes after the run's warnings in the document's list.
  data.warnings = {"what the reader noticed"};
  return data;
}

// With three items, npar = 3K + K - 1 is 3 for one class and 7 for two, and df = 7 - npar is 4 and
// 0. BIC and SABIC are fixed offsets of AIC, so only their order between models matters here.
ClassCountFit Model(int K, double loglik) {
  ClassCountFit m;
  m.classes = K;
  m.estimates = Parameters(K, 3);
  for (int k = 0; k < K; ++k) {
    m.estimates.shares[k] = 1.0 / K;
    // Each class k and item j gets P(1) = 0.1 * (k + j + 1); for two classes, class 2 has 0.2, 0.3
    // and 0.4.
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
  // These counts are set by hand, not worked out from the starts above; the test checks they are
  // copied through.
  two.converged_starts = 2;
  two.best_hits = 2;
  two.replicated = true;
  two.distinct_maxima = 2;
  // An empty df must come out as null, not as 0.
  two.df.reset();
  // An infinite SABIC must also come out as null, since JSON has no number for it.
  two.sabic = std::numeric_limits<double>::infinity();
  two.warnings = {"estimates at 0 or 1"};
  fit.models.push_back(two);
  return fit;
}

// This argument list is echoed unchanged as the document's "command".
const std::vector<std::string> kCommand = {"fit", "small.csv", "--id", "id", "--classes", "1-2"};

// The analysis of `data` with the models of `fit` and nothing computed
// after the fits, settled and recommended as RunAnalysis does; `models`
// (when given) changes each model before that.
Analysis SmallAnalysis(const Dataset& data, const FitReport& fit,
                       const std::function<void(ModelResult&)>& change = {}) {
  Analysis a;
  a.settings.min_classes = 1;
  // max_classes is the number of models, 2 here; the "fit more classes" warning widens this range
  // by one.
  a.settings.max_classes = static_cast<int>(fit.models.size());
  a.settings.starts = 4;
  // The largest 64-bit seed checks that the value survives without narrowing or a signed
  // conversion.
  a.settings.seed = 18446744073709551615ull;
  a.settings.threads = 3;
  for (const ClassCountFit& m : fit.models) {
    ModelResult r;
    r.fit = m;
    r.warnings = m.warnings;
    r.not_identified = m.not_identified;
    // The change runs after the fit and warnings are copied, so it can add diagnostics or warnings
    // before the recommendation sees the model.
    if (change) change(r);
    a.models.push_back(std::move(r));
  }
  // The run warnings depend on the recommendation, so it must be computed first.
  a.recommended = RecommendedClasses(a.models);
  a.warnings = RunWarnings(data, a.models, a.recommended);
  return a;
}

Json SmallDocument(const FitReport& fit = SmallFit(),
                   const std::function<void(ModelResult&)>& change = {}) {
  // The data is rebuilt on each call, so no test sees another's changes.
  const Dataset data = SmallData();
  return ResultsJson(SmallAnalysis(data, fit, change), data, kCommand);
}

TEST(ResultsJsonTest, RecordsTheRunTheDataAndTheSettings) {
  const Json doc = SmallDocument();
  std::vector<std::string> keys;
  // ordered_json keeps insertion order, so this list checks the document's key order as well as
  // its keys.
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"program", "version", "command",
                                            "data", "settings", "models",
                                            "best_by_bic", "warnings"}));
  EXPECT_EQ(doc["program"], "zuk");
  EXPECT_EQ(doc["command"], Json(kCommand));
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
  // With no labels set, each item's categories come out as their codes written as strings.
  EXPECT_EQ(d["categories"], Json::parse(R"([["0","1"],["0","1"],["0","1"]])"));

  const Json& s = doc["settings"];
  EXPECT_EQ(s["classes"], Json({1, 2}));
  EXPECT_EQ(s["starts"], 4);
  EXPECT_EQ(s["seed"].get<std::uint64_t>(), 18446744073709551615ull);
  // Tolerance, max_iterations, acceleration and bootstrap are never set by SmallAnalysis, so these
  // are the defaults the settings carry.
  EXPECT_EQ(s["tolerance"], 1e-10);
  EXPECT_EQ(s["max_iterations"], 100000);
  EXPECT_EQ(s["acceleration"], true);
  EXPECT_EQ(s["threads"], 3);
  EXPECT_EQ(s["bootstrap"], 0);

  // The run's dropped-row warning comes first, then the reader's warnings.
  EXPECT_EQ(doc["warnings"],
            Json({"1 row has every item missing and was left out (line 3)",
                  "what the reader noticed"}));
}

// Every category's probability per class and item, in code order; the
// data's category labels as read.  For 0/1 items: P(0) = 1 - P(1).
TEST(ResultsJsonTest, CategoryProbabilitiesAndLabels) {
  const Json doc = SmallDocument();
  // Model 2, class 2, item q3: P(1) = 0.1 * (1 + 2 + 1) = 0.4.
  const Json& p = doc["models"][1]["category_probabilities"];
  ASSERT_EQ(p.size(), 2u);
  ASSERT_EQ(p[1].size(), 3u);
  EXPECT_DOUBLE_EQ(p[1][2][0].get<double>(), 0.6);
  EXPECT_DOUBLE_EQ(p[1][2][1].get<double>(), 0.4);
  // Class 1, item q1: P(1) = 0.1 * (0 + 0 + 1) = 0.1, so P(0) = 0.9.
  EXPECT_DOUBLE_EQ(p[0][0][0].get<double>(), 0.9);

  Dataset labelled = SmallData();
  labelled.categories = {{"no", "yes"}, {"1", "2"}, {"low", "high"}};
  // Labels set on the data replace the default code strings one for one.
  const Json d = ResultsJson(SmallAnalysis(labelled, SmallFit()), labelled, kCommand)["data"];
  EXPECT_EQ(d["categories"], Json::parse(R"([["no","yes"],["1","2"],["low","high"]])"));
}

TEST(ResultsJsonTest, ModelsHoldTheFitTheStartsAndNullForWhatHasNoValue) {
  const Json doc = SmallDocument();
  ASSERT_EQ(doc["models"].size(), 2u);
  const Json& m = doc["models"][1];
  EXPECT_EQ(m["classes"], 2);
  EXPECT_EQ(m["loglik"], -8.25);
  EXPECT_EQ(m["npar"], 7);
  EXPECT_TRUE(m["df"].is_null());
  // The one-class model keeps df = 7 - 3 = 4.
  EXPECT_EQ(doc["models"][0]["df"], 4);
  EXPECT_TRUE(m["sabic"].is_null()) << "an infinite figure is not a number";
  EXPECT_EQ(m["iterations"], 42);
  EXPECT_EQ(m["converged"], true);
  EXPECT_EQ(m["shares"], Json({0.5, 0.5}));
  // Class 2's row holds P(1) for each item, as set in Model.
  EXPECT_EQ(m["probabilities"][1], Json({0.1 * 2, 0.1 * 3, 0.1 * 4}));
  EXPECT_EQ(m["warnings"], Json({"estimates at 0 or 1"}));

  const Json& s = m["starts"];
  EXPECT_EQ(s["total"], 4);
  EXPECT_EQ(s["converged"], 2);
  // Only start 3, the NaN one, counts as failed; start 4 did not converge but is not a failure.
  EXPECT_EQ(s["failed"], 1);
  EXPECT_EQ(s["best_hits"], 2);
  EXPECT_EQ(s["replicated"], true);
  EXPECT_EQ(s["distinct_maxima"], 2);
  // The NaN start is dropped, and the remaining three are sorted from best to worst.
  EXPECT_EQ(s["logliks"], Json({-8.25, -8.2504, -9.0}))
      << "descending, the failed start left out";

  // Without diagnostics, every diagnostic key is still present, with the value null.
  for (const char* key : {"shares_se", "probabilities_se", "entropy", "avepp",
                          "g2", "bvr", "bootstrap", "caic", "icl_bic"}) {
    ASSERT_TRUE(m.contains(key)) << key;
    EXPECT_TRUE(m[key].is_null()) << key;
  }
}

// The diagnostics fill their keys in the places the document gives them
// (as null) before: merging them neither adds a key nor moves one, so the
// document's order does not depend on what was computed.  The model's
// warnings are its own list, whole.
TEST(ResultsJsonTest, DiagnosticsFillTheirKeysInTheirPlaces) {
  const Dataset data = SmallData();
  const FitReport fit = SmallFit();
  const Json bare = SmallDocument(fit);
  // Diagnostics are computed from each model's own estimates and merged before the document is
  // built.
  const Json full = SmallDocument(fit, [&](ModelResult& m) {
    Result<ModelDiagnostics> d = ComputeDiagnostics(data, m.fit.estimates);
    ASSERT_TRUE(d.ok());
    m.diagnostics = std::move(*d);
    m.warnings.push_back("sparse table");
  });
  for (std::size_t i = 0; i < fit.models.size(); ++i) {
    std::vector<std::string> before, after;
    for (const auto& [key, value] : bare["models"][i].items()) before.push_back(key);
    for (const auto& [key, value] : full["models"][i].items()) after.push_back(key);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(full["models"][i]["caic"].is_null());
    // Entropy is required only for two or more classes; the one-class value is not checked.
    EXPECT_FALSE(full["models"][i]["entropy"].is_null() && i > 0);
    EXPECT_TRUE(bare["models"][i]["entropy"].is_null());
  }
  // The model's warnings come out as exactly its own list, in order, with nothing added from the
  // diagnostics.
  EXPECT_EQ(full["models"][1]["warnings"], Json({"estimates at 0 or 1", "sparse table"}));
}

TEST(ResultsJsonTest, DoublesReadBackExactly) {
  FitReport fit = SmallFit();
  // These values need all 17 significant digits to come back bit for bit.
  fit.models[0].loglik = -1234.5678901234567;
  fit.models[0].estimates.prob(0, 1) = 1.0 / 3.0;
  // Dumping and parsing again checks the printed text, not just the in-memory value.
  const Json doc = Json::parse(SmallDocument(fit).dump(2));
  EXPECT_EQ(doc["models"][0]["loglik"].get<double>(), -1234.5678901234567);
  EXPECT_EQ(doc["models"][0]["probabilities"][0][1].get<double>(), 1.0 / 3.0);
}

TEST(ResultsJsonTest, NoNegativeZero) {
  const Dataset data = SmallData();
  const Json doc = SmallDocument(SmallFit(), [&](ModelResult& m) {
    Result<ModelDiagnostics> d = ComputeDiagnostics(data, m.fit.estimates);
    ASSERT_TRUE(d.ok());
    // The negative zeros set here must be printed as plain zeros.
    d->g2 = -0.0;
    d->avepp.assign(d->avepp.size(), -0.0);
    m.diagnostics = std::move(*d);
  });
  const std::string text = doc.dump();
  // The text check covers every field, and signbit then confirms the parsed values.
  EXPECT_EQ(text.find("-0.0"), std::string::npos);
  EXPECT_FALSE(std::signbit(doc["models"][0]["g2"].get<double>()));
  EXPECT_FALSE(std::signbit(doc["models"][1]["avepp"][0][1].get<double>()));
}

// The settings named in the warnings, the run's and a model's, come out as
// the caller spells them: by their documented names unless told otherwise.
TEST(ResultsJsonTest, SettingsInTheWarningsAreSpelledAsTheCallerSays) {
  const Dataset data = SmallData();
  FitReport fit = SmallFit();
  // Putting the lowest BIC at the largest fitted class count makes the run warn that more classes
  // should be fitted.
  fit.models[1].bic = fit.models[0].bic - 1.0;  // the lowest BIC at the top
  fit.models[1].warnings.push_back("try " + SettingText("bootstrap") + " or " +
                                   SettingText("unknown"));
  const Analysis a = SmallAnalysis(data, fit);
  const Json plain = ResultsJson(a, data, kCommand);
  // A name the callback answers with nullopt is not respelled.
  const Json spelled = ResultsJson(a, data, kCommand, [](std::string_view name, std::string_view value) {
    return name == "unknown" ? std::nullopt
                             : std::optional<std::string>("<" + std::string(name) + "=" +
                                                          std::string(value) + ">");
  });
  // Looks for an exact string among a JSON list's entries.
  const auto has = [](const Json& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
  };
  const std::string more = "the lowest BIC is at 2 classes, the largest fitted: fit more classes ";
  // The suggested range runs from the min of 1 to one past the max of 2.
  EXPECT_TRUE(has(plain["warnings"], more + "(classes 1-3) to see whether BIC keeps falling"))
      << plain["warnings"].dump();
  EXPECT_TRUE(has(spelled["warnings"], more + "(<classes=1-3>) to see whether BIC keeps falling"))
      << spelled["warnings"].dump();
  // With no callback, each setting is written as its bare name.
  EXPECT_EQ(plain["models"][1]["warnings"][1], "try bootstrap or unknown");
  // "bootstrap" has no value, so the spelled text shows it empty; "unknown" was declined and keeps
  // the marker bytes SettingText put around it.
  EXPECT_EQ(spelled["models"][1]["warnings"][1], "try <bootstrap=> or \x02unknown\x03");
}

}  // namespace
}  // namespace analysis
