// Model diagnostics: against poLCA's figures for the same parameters, the
// reference values of the classic examples, and properties that hold for
// any data (weights as repeated rows, thread count, the wide-table path).
#include "analysis/inference/diagnostics.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/math/distributions/chi_squared.hpp>
#include <gtest/gtest.h>

#include "analysis/data/dataset.h"
#include "analysis/model/model.h"
#include "peer_figures.h"
#include "simulate.h"

namespace analysis {
namespace {

const std::filesystem::path kPeers =
    std::filesystem::path(__FILE__).parent_path() / "peers";

// A data file in the classic layout: three header lines, then one record of
// 0/1 digits per row.
Dataset ReadClassic(const std::string& name) {
  std::ifstream in(kPeers / name);
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(in, line);
  std::vector<std::vector<std::uint8_t>> rows;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::uint8_t> r;
    for (char c : line) r.push_back(static_cast<std::uint8_t>(c - '0'));
    rows.push_back(r);
  }
  std::vector<std::string> items;
  for (std::size_t j = 0; j < rows.at(0).size(); ++j) {
    std::string name(1, 'i');
    name += std::to_string(j + 1);
    items.push_back(name);
  }
  DatasetBuilder b(items);
  for (std::size_t r = 0; r < rows.size(); ++r) b.AddRow(rows[r], std::int64_t(r + 4));
  return std::move(b).Finish(name);
}

// A CSV with a header, an id column and 0/1 cells (NA or empty: missing).
Dataset ReadCsv(const std::string& name) {
  std::ifstream in(kPeers / name);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> items;
  {
    std::stringstream ss(line);
    std::string cell;
    std::getline(ss, cell, ',');  // id
    while (std::getline(ss, cell, ',')) items.push_back(cell);
  }
  DatasetBuilder b(items);
  std::int64_t n = 1;
  while (std::getline(in, line)) {
    ++n;
    std::vector<std::uint8_t> r;
    std::stringstream ss(line + ",");
    std::string cell;
    std::getline(ss, cell, ',');
    while (std::getline(ss, cell, ',')) {
      r.push_back(cell == "0" ? kZero : cell == "1" ? kOne : kMissing);
    }
    r.resize(items.size(), kMissing);
    b.AddRow(r, n);
  }
  return std::move(b).Finish(name);
}

// One class count of a peer file, with its estimates as Parameters.
struct PeerFit : testdata::PeerFit {
  Parameters params;
};

PeerFit ReadPeer(const std::string& name, int classes, int items) {
  PeerFit f{testdata::ReadPeerFigures((kPeers / name).string()).at(classes), {}};
  f.params = f.AsParameters(items);
  return f;
}

struct PeerCase {
  const char* data;
  const char* peer;
  int classes;
  // Not identified: the information matrix loses rank beyond the estimates
  // at the boundary, so the standard errors depend on where on the ridge of
  // maxima the estimates sit; they are flagged, not compared.
  bool identified = true;
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.peer << " K=" << c.classes; }

class PeerAgreementTest : public ::testing::TestWithParam<PeerCase> {};

// The peer's own printed estimates, fed to our functions, give its
// standard errors (1%, or 1e-5 absolute, away from the boundary), its
// relative entropy, modal-class average posteriors, bivariate residuals
// and fit statistics (1e-4).
TEST_P(PeerAgreementTest, ReproducesPoLcaFiguresFromItsEstimates) {
  const PeerCase& c = GetParam();
  const std::string data_name = c.data;
  const Dataset data =
      data_name.ends_with(".csv") ? ReadCsv(data_name) : ReadClassic(data_name);
  const int J = static_cast<int>(data.num_items());
  const int K = c.classes;
  const PeerFit peer = ReadPeer(c.peer, K, J);
  const Result<ModelDiagnostics> r = ComputeDiagnostics(data, peer.params);
  ASSERT_TRUE(r.ok()) << r.error().message;
  const ModelDiagnostics& d = *r;

  EXPECT_NEAR(d.loglik, peer.loglik, 1e-6);
  const bool identified = c.identified;
  EXPECT_EQ(d.se_note.has_value(), !identified) << d.se_note.value_or("");
  EXPECT_EQ(d.not_identified.has_value(), !identified) << d.not_identified.value_or("");
  if (!identified) {
    // A model that is not identified has no standard errors to give.
    for (const auto& se : d.probabilities_se) EXPECT_FALSE(se);
    for (const auto& se : d.shares_se) EXPECT_FALSE(se);
    EXPECT_NE(d.not_identified->find("cannot be told apart from the data"), std::string::npos);
    // values: rank 13 of 14 for 3 classes, 15 of 19 for 4 (below).
    const std::string rank = K == 3 ? "rank 13 for 14 free parameters, 1 short"
                                    : "rank 15 for 19 free parameters, 4 short";
    EXPECT_NE(d.not_identified->find(rank), std::string::npos) << *d.not_identified;
  }
  auto near_se = [&](std::optional<double> ours, double theirs) {
    if (!identified) return true;
    return ours && std::abs(*ours - theirs) <= std::max(0.01 * theirs, 1e-5);
  };
  for (int k = 0; k < K; ++k) {
    if (K == 1) {
      EXPECT_FALSE(d.shares_se[k]) << "the share of one class is fixed";
    } else {
      EXPECT_TRUE(near_se(d.shares_se[k], peer.share_se[k]))
          << "share " << k + 1 << ": " << d.shares_se[k].value_or(-1) << " vs "
          << peer.share_se[k];
    }
    for (int j = 0; j < J; ++j) {
      const double rho = peer.params.prob(k, j);
      const double theirs = peer.prob_se(k, j);
      if (rho < kBoundaryTolerance || rho > 1.0 - kBoundaryTolerance) {
        EXPECT_FALSE(d.probability_se(k, j)) << "boundary estimate " << k + 1 << "," << j + 1;
      } else {
        EXPECT_TRUE(near_se(d.probability_se(k, j), theirs))
            << "item " << j + 1 << " class " << k + 1 << ": "
            << d.probability_se(k, j).value_or(-1) << " vs " << theirs;
      }
    }
    EXPECT_NEAR(d.avepp_at(k, k).value(), peer.avepp[k], 1e-4) << "class " << k + 1;
  }
  if (K > 1) {
    EXPECT_NEAR(d.entropy.value(), peer.entropy, 1e-4);
  } else {
    EXPECT_FALSE(d.entropy);
  }
  if (std::isnan(peer.g2)) {
    EXPECT_FALSE(d.g2);  // missing responses
    EXPECT_FALSE(d.x2);
  } else {
    EXPECT_NEAR(d.g2.value(), peer.g2, 1e-4);
    if (!std::isnan(peer.x2)) {
      EXPECT_NEAR(d.x2.value(), peer.x2, 1e-4);
    }
  }
  ASSERT_EQ(d.bvr.size(), peer.bvr.size());
  for (const BivariateResidual& b : d.bvr) {
    EXPECT_NEAR(b.value.value(), peer.bvr.at({b.a, b.b}), 1e-4)
        << "items " << b.a + 1 << "," << b.b + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, PeerAgreementTest,
    ::testing::Values(PeerCase{"values.dat", "values.txt", 1},
                      PeerCase{"values.dat", "values.txt", 2},
                      // 4 items, 3 or 4 classes: rank 13 of 14, 15 of 19.
                      PeerCase{"values.dat", "values.txt", 3, false},
                      PeerCase{"values.dat", "values.txt", 4, false},
                      PeerCase{"carcinoma.dat", "carcinoma.txt", 2},
                      PeerCase{"carcinoma.dat", "carcinoma.txt", 3},
                      PeerCase{"carcinoma.dat", "carcinoma.txt", 5},
                      PeerCase{"lsat7.dat", "lsat7.txt", 2},
                      PeerCase{"lsat7.dat", "lsat7.txt", 3},
                      PeerCase{"lsat7.dat", "lsat7.txt", 5},
                      PeerCase{"survey_missing.csv", "survey_missing.txt", 2},
                      PeerCase{"survey_missing.csv", "survey_missing.txt", 3},
                      PeerCase{"survey_missing.csv", "survey_missing.txt", 5}),
    [](const ::testing::TestParamInfo<PeerCase>& info) {
      std::string name = info.param.peer;
      name.resize(name.find('.'));
      return name + "_K" + std::to_string(info.param.classes);
    });

// The reference values of the classic examples (poLCA's estimates; CAIC,
// AIC3, ICL-BIC, entropy R-squared, classification error and OCC from its
// posteriors), to the digits they are given with.
TEST(ReferenceValuesTest, CriteriaAndClassificationOfTheClassicExamples) {
  struct Row {
    const char* data;
    const char* peer;
    int classes;
    double caic, aic3, icl_bic, entropy_r2, error;
    std::vector<double> occ;
  };
  const Row rows[] = {
      {"carcinoma.dat", "carcinoma.txt", 2, 721.0739, 679.5137, 708.4445, .9855, .0033, {486.6, 224.0}},
      {"carcinoma.dat", "carcinoma.txt", 3, 720.1357, 656.4100, 716.4086, .9213, .0318, {269.7, 84.08, 34.52}},
      {"values.dat", "values.txt", 2, 1066.3128, 1035.9353, 1141.3667, .6715, .0969, {10.58, 9.013}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.data) + " K=" + std::to_string(row.classes));
    const Dataset data = ReadClassic(row.data);
    const PeerFit peer = ReadPeer(row.peer, row.classes, static_cast<int>(data.num_items()));
    const Result<ModelDiagnostics> r = ComputeDiagnostics(data, peer.params);
    ASSERT_TRUE(r.ok());
    EXPECT_NEAR(r->caic, row.caic, 1e-4);
    EXPECT_NEAR(r->aic3, row.aic3, 1e-4);
    // 2 EN comes from poLCA's last E-step, whose posteriors are those of the
    // estimates one iteration earlier: values K = 2 (slow EM) is 3.5e-4 off.
    EXPECT_NEAR(r->icl_bic, row.icl_bic, 5e-4);
    EXPECT_NEAR(r->entropy_r2.value(), row.entropy_r2, 5e-5);
    EXPECT_NEAR(r->classification_error, row.error, 5e-5);
    for (int k = 0; k < row.classes; ++k) {
      EXPECT_NEAR(r->occ[k].value(), row.occ[k], 5e-4 * row.occ[k]) << "class " << k + 1;
    }
  }
}

// carcinoma K = 3 has expected counts of 0 (probabilities at the boundary):
// those cells add nothing to X-squared (poLCA's own sum gives NaN there).
TEST(ReferenceValuesTest, PearsonStatisticSkipsCellsTheModelRulesOut) {
  const Dataset data = ReadClassic("carcinoma.dat");
  const PeerFit peer = ReadPeer("carcinoma.txt", 3, 7);
  const Result<ModelDiagnostics> r = ComputeDiagnostics(data, peer.params);
  ASSERT_TRUE(r.ok());
  EXPECT_NEAR(r->x2.value(), 20.5034, 1e-4);
  EXPECT_NEAR(r->g2.value(), 15.2617, 1e-4);
  EXPECT_EQ(r->df, 104);
  EXPECT_GT(r->g2_p.value(), 0.99);
  // 118 rows over 128 patterns is a sparse table: a warning about the data,
  // not a note on each model's statistics.
  EXPECT_TRUE(r->fit_notes.empty());
  const std::optional<std::string> sparse = SparseTableWarning(data);
  ASSERT_TRUE(sparse.has_value());
  EXPECT_NE(sparse->find("N / 2^J = 0.922 < 5"), std::string::npos) << *sparse;
  EXPECT_FALSE(SparseTableWarning(ReadClassic("lsat7.dat")).has_value())
      << "1000 rows over 32 patterns is not sparse";
}

// Random 0/1 (and missing) rows from a K-class model, for property tests.
struct Sample {
  Dataset data;
  Parameters model;
};

Sample Simulate(int rows, int items, int classes, double missing, unsigned seed,
                bool with_weights = false) {
  const testdata::TrueModel truth = testdata::RandomBinaryModel(classes, items, seed);
  testdata::SimulationOptions o;
  o.rows = rows;
  o.missing = missing;
  o.weighted = with_weights;
  o.seed = seed;
  Parameters m = truth.AsParameters();
  SortClasses(m);
  return {testdata::Simulate(truth, o).data, m};
}

// A row of weight w counts as w identical rows in every figure.
TEST(DiagnosticsPropertyTest, FrequencyWeightsActAsRepeatedRows) {
  for (double missing : {0.0, 0.15}) {
    SCOPED_TRACE(missing);
    const Sample weighted = Simulate(300, 6, 2, missing, 7, /*with_weights=*/true);
    DatasetBuilder b(weighted.data.items);
    for (std::size_t r = 0; r < weighted.data.num_rows(); ++r) {
      const auto cells = weighted.data.pattern(weighted.data.row_pattern[r]);
      for (int copy = 0; copy < weighted.data.row_weights[r]; ++copy) b.AddRow(cells, 2);
    }
    const Dataset expanded = std::move(b).Finish("expanded");
    ASSERT_EQ(expanded.total_weight(), weighted.data.total_weight());
    const auto a = ComputeDiagnostics(weighted.data, weighted.model);
    const auto e = ComputeDiagnostics(expanded, weighted.model);
    ASSERT_TRUE(a.ok() && e.ok());
    const nlohmann::json ja = DiagnosticsJson(*a), je = DiagnosticsJson(*e);
    for (const char* key : {"caic", "icl_bic", "classification_error", "entropy"}) {
      EXPECT_NEAR(ja[key].get<double>(), je[key].get<double>(), 1e-9) << key;
    }
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(a->shares_se[k].value(), e->shares_se[k].value(), 1e-12);
      EXPECT_NEAR(a->avepp_at(k, 1 - k).value(), e->avepp_at(k, 1 - k).value(), 1e-12);
      for (int j = 0; j < 6; ++j) {
        EXPECT_NEAR(a->probability_se(k, j).value(), e->probability_se(k, j).value(), 1e-12);
      }
    }
    for (std::size_t i = 0; i < a->bvr.size(); ++i) {
      EXPECT_NEAR(a->bvr[i].value.value(), e->bvr[i].value.value(), 1e-9);
    }
    if (missing == 0.0) {
      EXPECT_NEAR(a->x2.value(), e->x2.value(), 1e-9);
    }
  }
}

// Blocks of patterns, items and information columns are split among
// threads, never the order of a sum: every figure is the same bit for bit.
TEST(DiagnosticsPropertyTest, SameResultsForEveryThreadCount) {
  const Sample s = Simulate(5000, 70, 3, 0.05, 11);  // 213 parameters, 2415 pairs
  DiagnosticsOptions one;
  one.threads = 1;
  DiagnosticsOptions three;
  three.threads = 3;
  const auto a = ComputeDiagnostics(s.data, s.model, one);
  const auto b = ComputeDiagnostics(s.data, s.model, three);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(DiagnosticsJson(*a).dump(), DiagnosticsJson(*b).dump());
  EXPECT_FALSE(a->g2);  // missing responses
  EXPECT_TRUE(a->shares_se[0].has_value());
}

// Bivariate residuals with missing responses use the rows that answered
// both items: the same as a direct count over the rows.
TEST(DiagnosticsPropertyTest, BivariateResidualsCountPairwiseCompleteRows) {
  const Sample s = Simulate(400, 40, 2, 0.2, 5);
  const auto d = ComputeDiagnostics(s.data, s.model);
  ASSERT_TRUE(d.ok());
  ASSERT_EQ(d->bvr.size(), 40u * 39u / 2u);
  for (const BivariateResidual& r : d->bvr) {
    double o[2][2] = {{0, 0}, {0, 0}};
    for (std::size_t row = 0; row < s.data.num_rows(); ++row) {
      const auto y = s.data.pattern(s.data.row_pattern[row]);
      if (y[r.a] != kMissing && y[r.b] != kMissing) o[y[r.a]][y[r.b]] += 1.0;
    }
    const double n = o[0][0] + o[0][1] + o[1][0] + o[1][1];
    double expected = 0.0;
    for (int x = 0; x <= 1; ++x) {
      for (int y = 0; y <= 1; ++y) {
        double e = 0.0;
        for (int k = 0; k < 2; ++k) {
          e += s.model.shares[k] * (x ? s.model.prob(k, r.a) : 1 - s.model.prob(k, r.a)) *
               (y ? s.model.prob(k, r.b) : 1 - s.model.prob(k, r.b));
        }
        expected += (o[x][y] - n * e) * (o[x][y] - n * e) / (n * e);
      }
    }
    EXPECT_NEAR(r.value.value(), expected, 1e-9 * (1 + expected)) << r.a << "," << r.b;
  }
}

// Beyond 20 items X-squared adds the unobserved patterns as one remainder;
// it must equal the sum over all 2^21 patterns.
TEST(DiagnosticsPropertyTest, WideTableRemainderEqualsTheFullSum) {
  const Sample s = Simulate(500, 21, 2, 0.0, 3);
  const auto d = ComputeDiagnostics(s.data, s.model);
  ASSERT_TRUE(d.ok());
  const int J = 21;
  const double n = s.data.total_weight();
  std::vector<double> observed(std::size_t(1) << J, 0.0);
  for (std::size_t p = 0; p < s.data.num_patterns(); ++p) {
    std::size_t cell = 0;
    for (int j = 0; j < J; ++j) cell |= std::size_t(s.data.cell(p, j)) << j;
    observed[cell] += s.data.weights[p];
  }
  double x2 = 0.0;
  for (std::size_t cell = 0; cell < observed.size(); ++cell) {
    double p = 0.0;
    for (int k = 0; k < 2; ++k) {
      double q = s.model.shares[k];
      for (int j = 0; j < J; ++j) q *= (cell >> j & 1) ? s.model.prob(k, j) : 1 - s.model.prob(k, j);
      p += q;
    }
    x2 += (observed[cell] - n * p) * (observed[cell] - n * p) / (n * p);
  }
  EXPECT_NEAR(d->x2.value(), x2, 1e-6 * x2);
  ASSERT_EQ(d->fit_notes.size(), 1u);
  EXPECT_NE(d->fit_notes[0].find("more than 20 items"), std::string::npos);
  // 2^21 cells for 500 rows: more than 1000 per row, so df does not apply
  // and the run says that instead of calling the table sparse.
  EXPECT_FALSE(d->df);
  EXPECT_FALSE(d->x2_p);
  EXPECT_FALSE(SparseTableWarning(s.data).has_value());
}

TEST(DiagnosticsEdgeTest, OneClassMissingResponsesAndTooManyParameters) {
  const Sample s = Simulate(200, 5, 1, 0.1, 9);
  DiagnosticsOptions options;
  options.max_se_parameters = 4;  // one class of 5 items has 5
  const auto d = ComputeDiagnostics(s.data, s.model, options);
  ASSERT_TRUE(d.ok());
  EXPECT_FALSE(d->entropy);
  EXPECT_FALSE(d->entropy_r2);
  EXPECT_EQ(d->classification_error, 0.0);
  EXPECT_EQ(d->avepp_at(0, 0), 1.0);
  EXPECT_FALSE(d->occ[0]);
  EXPECT_EQ(d->modal_counts[0], s.data.total_weight());
  EXPECT_EQ(d->icl_bic, d->caic - 5.0);  // EN = 0: ICL-BIC = BIC
  EXPECT_FALSE(d->probability_se(0, 0));
  EXPECT_NE(d->se_note.value().find("5 free parameters"), std::string::npos);
  EXPECT_FALSE(d->g2);
  EXPECT_FALSE(d->g2_p);
  ASSERT_EQ(d->fit_notes.size(), 1u);
  EXPECT_NE(d->fit_notes[0].find("missing responses"), std::string::npos);

  const nlohmann::json j = DiagnosticsJson(*d);
  EXPECT_TRUE(j["entropy"].is_null());
  EXPECT_TRUE(j["shares_se"][0].is_null());
  EXPECT_EQ(j["bvr"][0]["items"], nlohmann::json({1, 2}));
  EXPECT_EQ(j["probabilities_se"].size(), 1u);
  EXPECT_EQ(j["probabilities_se"][0].size(), 5u);
}

TEST(DiagnosticsEdgeTest, RefusesParametersThatDoNotFitTheData) {
  const Sample s = Simulate(50, 4, 2, 0.0, 1);
  Parameters wrong(2, 3);
  wrong.shares = {0.5, 0.5};
  EXPECT_FALSE(ComputeDiagnostics(s.data, wrong).ok());

  // A model that rules out an observed answer (item 1 never 1).
  Parameters m = s.model;
  m.prob(0, 0) = 0.0;
  m.prob(1, 0) = 0.0;
  const auto r = ComputeDiagnostics(s.data, m);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("probability 0"), std::string::npos);
}

TEST(DiagnosticsEdgeTest, BoundaryEstimatesAreMarkedAndLargeResidualsSorted) {
  const Dataset data = ReadClassic("carcinoma.dat");
  const PeerFit peer = ReadPeer("carcinoma.txt", 2, 7);
  const auto d = ComputeDiagnostics(data, peer.params);
  ASSERT_TRUE(d.ok());
  // Printed as exactly 1 or 0: class 1 items 1, 7; class 2 items 3, 4, 6.
  EXPECT_EQ(d->boundary, (std::vector<std::pair<int, int>>{{0, 0}, {0, 6}, {1, 2}, {1, 3}, {1, 5}}));
  EXPECT_EQ(DiagnosticsJson(*d)["boundary"][0], nlohmann::json({1, 1}));
  const auto large = LargeBivariateResiduals(*d);
  ASSERT_EQ(large.size(), 3u);  // B-E 8.87, D-F 6.85, B-G 5.58
  EXPECT_EQ(std::make_pair(large[0].a, large[0].b), std::make_pair(1, 4));
  EXPECT_EQ(std::make_pair(large[1].a, large[1].b), std::make_pair(3, 5));
  EXPECT_EQ(std::make_pair(large[2].a, large[2].b), std::make_pair(1, 6));
}

// A 2-class model of two items and a table of ten rows, small enough to
// work out the posteriors by Bayes' rule here: the average posterior matrix
// has the modal class as its row and the class averaged as its column.
TEST(DiagnosticsEdgeTest, ClassificationFiguresOfAHandWorkedTable) {
  struct Cell {
    std::vector<std::uint8_t> answers;
    double weight;
  };
  const std::vector<Cell> table = {
      {{kOne, kOne}, 3}, {{kOne, kZero}, 2}, {{kZero, kOne}, 1}, {{kZero, kZero}, 4}};
  Parameters m(2, 2);
  m.shares = {0.6, 0.4};
  m.probs = {0.9, 0.8,   // class 1
             0.2, 0.3};  // class 2
  DatasetBuilder b({"a", "b"});
  b.KeepWeights(true);
  for (std::size_t r = 0; r < table.size(); ++r) {
    b.AddRow(table[r].answers, std::int64_t(r + 2), {}, table[r].weight);
  }
  const Dataset data = std::move(b).Finish("table");

  // Posterior of class 1 per cell: .6·.72/(.6·.72 + .4·.06) for 11, and so
  // on; modal class 1 for 11 and 10, class 2 for 01 and 00.
  const double post1[] = {0.432 / 0.456, 0.108 / 0.164, 0.048 / 0.144, 0.012 / 0.236};
  const int modal[] = {0, 0, 1, 1};
  double sum[2][2] = {}, count[2] = {}, error = 0.0;
  for (int r = 0; r < 4; ++r) {
    const double w = table[r].weight, p[2] = {post1[r], 1.0 - post1[r]};
    for (int k = 0; k < 2; ++k) sum[modal[r]][k] += w * p[k];
    count[modal[r]] += w;
    error += w * (1.0 - p[modal[r]]);
  }
  const auto d = ComputeDiagnostics(data, m);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->modal_counts, (std::vector<double>{5.0, 5.0}));
  EXPECT_NEAR(d->classification_error, error / 10.0, 1e-14);
  const nlohmann::json j = DiagnosticsJson(*d);
  for (int c = 0; c < 2; ++c) {
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(testing::Message() << "modal " << c + 1 << ", class " << k + 1);
      EXPECT_NEAR(d->avepp_at(c, k).value(), sum[c][k] / count[c], 1e-14);
      EXPECT_NEAR(j["avepp"][c][k].get<double>(), sum[c][k] / count[c], 1e-14);
    }
    const double a = sum[c][c] / count[c], s = m.shares[c];
    EXPECT_NEAR(d->occ[c].value(), (a / (1 - a)) / (s / (1 - s)), 1e-12);
  }
}

// The asymptotic p-values against the chi-squared tail in closed form, on
// the degrees of freedom 2^J - (K·J + K - 1) - 1 worked out per case.
TEST(DiagnosticsEdgeTest, PValuesOnTheDegreesOfFreedomOfTheTable) {
  const auto even_tail = [](double x, int df) {  // df even: a finite sum
    double term = 1.0, sum = 0.0;
    for (int i = 0; i < df / 2; ++i) {
      sum += term;
      term *= (x / 2) / (i + 1);
    }
    return std::exp(-x / 2) * sum;
  };
  struct Case {
    int classes, items;
    long long df;  // by hand
  };
  const Case cases[] = {{1, 2, 1}, {1, 3, 4}, {2, 4, 6}, {1, 4, 11}, {2, 3, 0}, {3, 3, -4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.classes << " classes, " << c.items << " items");
    const Sample s = Simulate(400, c.items, c.classes, 0.0, 21);
    const auto d = ComputeDiagnostics(s.data, s.model);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->df.value(), c.df);
    EXPECT_EQ(DiagnosticsJson(*d)["g2"], d->g2.value());
    if (c.df <= 0) {
      EXPECT_FALSE(d->g2_p);
      EXPECT_FALSE(d->x2_p);
      continue;
    }
    for (const auto& [stat, p] : {std::pair{d->g2, d->g2_p}, std::pair{d->x2, d->x2_p}}) {
      const double x = stat.value();
      const double expected =
          c.df == 1    ? std::erfc(std::sqrt(x / 2))
          : c.df == 11 ? boost::math::cdf(boost::math::complement(
                             boost::math::chi_squared_distribution<double>(11.0), x))
                       : even_tail(x, static_cast<int>(c.df));
      EXPECT_TRUE(p.has_value());
      if (p) {
        EXPECT_NEAR(*p, expected, 1e-12) << "x = " << x;
      }
    }
    const nlohmann::json j = DiagnosticsJson(*d);
    EXPECT_EQ(j["g2_p"], d->g2_p ? nlohmann::json(*d->g2_p) : nlohmann::json());
    EXPECT_EQ(j["x2_p"], d->x2_p ? nlohmann::json(*d->x2_p) : nlohmann::json());
  }
}

// An estimate is at the bound within 1e-8 of 0 or 1, and only there: one
// between 1e-8 and 1e-6 keeps its standard error.
TEST(DiagnosticsEdgeTest, TheBoundIsWithinOneInAHundredMillion) {
  Sample s = Simulate(300, 4, 2, 0.0, 5);
  s.model.prob(0, 0) = 5e-7;
  s.model.prob(0, 1) = 1.0 - 5e-7;
  s.model.prob(0, 2) = 5e-9;
  s.model.prob(1, 3) = 1.0 - 5e-9;
  const auto d = ComputeDiagnostics(s.data, s.model);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->boundary, (std::vector<std::pair<int, int>>{{0, 2}, {1, 3}}));
  EXPECT_TRUE(d->probability_se(0, 0).has_value());
  EXPECT_TRUE(d->probability_se(0, 1).has_value());
  EXPECT_FALSE(d->probability_se(0, 2).has_value());
  EXPECT_FALSE(d->probability_se(1, 3).has_value());
}

// The sparse-table warning: below 5 rows per possible pattern on average,
// and only without missing responses.
TEST(DiagnosticsEdgeTest, SparseBelowFiveRowsPerPattern) {
  const auto data = [](int rows, bool missing) {
    DatasetBuilder b({"a", "b", "c"});
    for (int r = 0; r < rows; ++r) {
      std::vector<std::uint8_t> row = {std::uint8_t(r & 1), std::uint8_t(r >> 1 & 1),
                                       std::uint8_t(r >> 2 & 1)};
      if (missing && r == 0) row[0] = kMissing;
      b.AddRow(row, r + 2);
    }
    return std::move(b).Finish("t");
  };
  const std::optional<std::string> four = SparseTableWarning(data(32, false));
  ASSERT_TRUE(four.has_value());
  EXPECT_NE(four->find("N / 2^J = 4 < 5"), std::string::npos) << *four;
  EXPECT_FALSE(SparseTableWarning(data(40, false)).has_value());  // 5 per pattern
  EXPECT_FALSE(SparseTableWarning(data(32, true)).has_value());
}

// Classes that tell no row apart: every posterior is 1/2, and each row's
// modal class is the lower one.
TEST(DiagnosticsEdgeTest, ATieGoesToTheLowerClass) {
  Sample s = Simulate(60, 3, 2, 0.0, 3);
  s.model.shares = {0.5, 0.5};
  for (int j = 0; j < 3; ++j) s.model.prob(1, j) = s.model.prob(0, j);
  const auto d = ComputeDiagnostics(s.data, s.model);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->modal_counts, (std::vector<double>{60.0, 0.0}));
  EXPECT_NEAR(d->avepp_at(0, 1).value(), 0.5, 1e-12);
  EXPECT_FALSE(d->avepp_at(1, 0).has_value());
  EXPECT_NEAR(d->classification_error, 0.5, 1e-12);
}

}  // namespace
}  // namespace analysis
