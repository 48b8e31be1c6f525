// Fitting class counts from many starts: the best fits against poLCA's,
// the figures and warnings of a fit, thread-count invariance and the
// settings that are refused.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/inference/bootstrap.h"
#include "analysis/engine/fit.h"
#include "engine_test_data.h"
#include "peer_figures.h"

namespace analysis {
namespace {

using testdata::PeerFit;
using testdata::ReadPeerFigures;

// The rank of the Jacobian of the 2^J response-pattern probabilities with
// respect to the free parameters at `m` (columns scaled to length 1, then
// Gaussian elimination with full pivoting).  Below the number of free
// parameters, the model is not locally identified: other parameters give
// the same likelihood, and comparing estimates means nothing.
int JacobianRank(const Parameters& m) {
  const int K = m.classes, J = m.items;
  const int cells = 1 << J;
  const int cols = K * J + K - 1;
  std::vector<std::vector<double>> a(cells, std::vector<double>(cols, 0.0));
  for (int y = 0; y < cells; ++y) {
    std::vector<double> f(K, 1.0);  // P(y | k)
    for (int k = 0; k < K; ++k) {
      for (int j = 0; j < J; ++j) f[k] *= (y >> j & 1) ? m.prob(k, j) : 1.0 - m.prob(k, j);
    }
    for (int k = 0; k < K; ++k) {
      for (int j = 0; j < J; ++j) {
        double rest = m.shares[k];
        for (int i = 0; i < J; ++i) {
          if (i != j) rest *= (y >> i & 1) ? m.prob(k, i) : 1.0 - m.prob(k, i);
        }
        a[y][k * J + j] = (y >> j & 1) ? rest : -rest;
      }
    }
    for (int k = 0; k + 1 < K; ++k) a[y][K * J + k] = f[k] - f[K - 1];
  }
  for (int c = 0; c < cols; ++c) {
    double norm = 0.0;
    for (int y = 0; y < cells; ++y) norm += a[y][c] * a[y][c];
    norm = std::sqrt(norm);
    for (int y = 0; y < cells; ++y) a[y][c] = norm > 0.0 ? a[y][c] / norm : 0.0;
  }
  int rank = 0;
  std::vector<bool> used(cols, false);
  for (int r = 0; r < cells && rank < cols; ++r) {
    // Pivot: the largest remaining entry of the remaining rows and columns.
    int pr = -1, pc = -1;
    double best = 1e-9;
    for (int y = rank; y < cells; ++y) {
      for (int c = 0; c < cols; ++c) {
        if (!used[c] && std::abs(a[y][c]) > best) best = std::abs(a[y][c]), pr = y, pc = c;
      }
    }
    if (pr < 0) break;
    std::swap(a[pr], a[rank]);
    used[pc] = true;
    for (int y = rank + 1; y < cells; ++y) {
      const double f = a[y][pc] / a[rank][pc];
      for (int c = 0; c < cols; ++c) a[y][c] -= f * a[rank][c];
    }
    ++rank;
  }
  return rank;
}

// Estimates of the same maximum agree to 1e-4, except where the likelihood
// is nearly flat along a parameter (a large standard error): there a gap of
// 1e-7 in log-likelihood, about how far a run stopped by a tolerance of
// 1e-10 or 1e-11 may be from the maximum, moves it by up to
// SE * sqrt(2e-7).  (lsat7, 5 classes: poLCA's P(item 1 | class 2) is
// 0.58561 with SE 0.49; EM run on for 400,000 more steps reaches 0.58547.)
double Tolerance(double se) { return std::max(1e-4, se * std::sqrt(2e-7)); }

// With 100 starts every class count of every data set reaches poLCA's best
// log-likelihood or a higher one; where it is the same maximum, the shares
// and probabilities agree; the figures derived from it too.
// One class count of one data set (poLCA's file has every count).
struct PeerCase {
  std::string name;
  int classes;
};

void PrintTo(const PeerCase& c, std::ostream* os) {
  *os << c.name << ", " << c.classes << " classes";
}

class PeerTest : public testing::TestWithParam<PeerCase> {};

TEST_P(PeerTest, MatchesOrBeatsPoLca) {
  const std::string name = GetParam().name;
  const Dataset data = testdata::ReadExample(name);
  if (name == "survey_missing") {
    ASSERT_TRUE(data.has_missing());
  }
  {
    const std::map<int, PeerFit> peers = ReadPeerFigures(testdata::PeersDir() + name + ".txt");
    ASSERT_FALSE(peers.empty()) << name;
    FitSettings settings;
    settings.min_classes = settings.max_classes = GetParam().classes;
    settings.starts = 100;
    const Result<FitReport> report = FitClassCounts(data, settings);
    ASSERT_TRUE(report.ok()) << name << ": " << report.error().message;
    for (const ClassCountFit& fit : report->models) {
      const PeerFit& peer = peers.at(fit.classes);
      SCOPED_TRACE(name + " K=" + std::to_string(fit.classes));
      EXPECT_GE(fit.loglik, peer.loglik - 1e-6);
      EXPECT_EQ(fit.npar, peer.npar);
      ASSERT_TRUE(fit.df.has_value());
      EXPECT_EQ(*fit.df, peer.df);
      EXPECT_EQ(fit.starts.size(), 100u);
      if (std::abs(fit.loglik - peer.loglik) > 1e-6) continue;  // a higher maximum
      if (JacobianRank(fit.estimates) < fit.npar) continue;  // e.g. 3 classes, 4 items
      EXPECT_NEAR(fit.aic, peer.aic, 1e-5);
      if (data.rows_dropped == 0) {
        EXPECT_NEAR(fit.bic, peer.bic, 1e-5);
        EXPECT_NEAR(fit.sabic, peer.sabic, 1e-5);
      }
      for (int k = 0; k < fit.classes; ++k) {
        EXPECT_NEAR(fit.estimates.shares[k], peer.shares[k], Tolerance(peer.share_se[k]))
            << "class " << k + 1;
        for (int j = 0; j < fit.estimates.items; ++j) {
          EXPECT_NEAR(fit.estimates.prob(k, j), peer.prob(k, j), Tolerance(peer.prob_se(k, j)))
              << "class " << k + 1 << " item " << j + 1;
        }
      }
    }
  }
}

std::vector<PeerCase> PeerCases() {
  const std::pair<const char*, int> sets[] = {
      {"abortion", 4}, {"carcinoma", 5}, {"cheating", 4}, {"lsat6", 5},
      {"lsat7", 5},    {"values", 4},    {"wirs", 5},     {"survey_missing", 5}};
  std::vector<PeerCase> cases;
  for (const auto& [name, most] : sets) {
    for (int K = 1; K <= most; ++K) cases.push_back({name, K});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(DataSets, PeerTest, testing::ValuesIn(PeerCases()),
                         [](const testing::TestParamInfo<PeerCase>& info) {
                           return info.param.name + "_" + std::to_string(info.param.classes);
                         });

void ExpectSameFit(const ClassCountFit& a, const ClassCountFit& b) {
  EXPECT_EQ(a.loglik, b.loglik);
  EXPECT_EQ(a.estimates.shares, b.estimates.shares);
  EXPECT_EQ(a.estimates.probs, b.estimates.probs);
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_EQ(a.best_start, b.best_start);
  EXPECT_EQ(a.best_hits, b.best_hits);
  EXPECT_EQ(a.distinct_maxima, b.distinct_maxima);
  EXPECT_EQ(a.warnings, b.warnings);
  ASSERT_EQ(a.starts.size(), b.starts.size());
  for (std::size_t s = 0; s < a.starts.size(); ++s) {
    EXPECT_EQ(a.starts[s].loglik, b.starts[s].loglik);
    EXPECT_EQ(a.starts[s].iterations, b.starts[s].iterations);
  }
}

TEST(FitClassCountsTest, EveryThreadCountGivesTheSameBits) {
  // Many small starts over the threads, and one start over many blocks
  // whose blocks are spread over the threads.
  struct Case {
    const char* name;
    Dataset data;
    int min_classes, max_classes, starts;
  };
  std::vector<Case> cases;
  cases.push_back({"starts", testdata::ReadExample("lsat7"),
                   1, 4, 12});
  cases.push_back({"blocks", testdata::RandomData(60000, 24, 0.05, true, 11), 3, 3, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FitSettings settings;
    settings.min_classes = c.min_classes;
    settings.max_classes = c.max_classes;
    settings.starts = c.starts;
    settings.em.max_iterations = 400;
    settings.threads = 1;
    const Result<FitReport> one = FitClassCounts(c.data, settings);
    settings.threads = 3;
    const Result<FitReport> three = FitClassCounts(c.data, settings);
    ASSERT_TRUE(one.ok() && three.ok());
    ASSERT_EQ(one->models.size(), three->models.size());
    for (std::size_t m = 0; m < one->models.size(); ++m) {
      ExpectSameFit(one->models[m], three->models[m]);
    }
  }
}

TEST(FitClassCountsTest, CountsStartsAndWarns) {
  const Dataset cheating = testdata::ReadExample("cheating");
  FitSettings settings;
  settings.min_classes = 2;
  settings.max_classes = 4;
  settings.starts = 20;
  // Progress counts a start of K classes as K units of work: 20 * (2+3+4).
  long long last_done = 0, calls = 0;
  const Result<FitReport> report =
      FitClassCounts(cheating, settings, [&](long long done, long long total) {
        EXPECT_EQ(total, 180);
        EXPECT_GE(done, last_done);
        last_done = done;
        ++calls;
      });
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(last_done, 180);
  EXPECT_GT(calls, 0);
  // poLCA's BIC: 931.9, 953.2, 981.8.
  const double polca_bic[] = {931.9, 953.2, 981.8};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(report->models[i].bic, polca_bic[i], 0.05) << i + 2;

  auto has = [](const ClassCountFit& f, const std::string& text) {
    return std::any_of(f.warnings.begin(), f.warnings.end(),
                       [&](const std::string& w) { return w.find(text) != std::string::npos; });
  };
  const ClassCountFit& two = report->models[0];
  EXPECT_EQ(two.classes, 2);
  EXPECT_TRUE(two.replicated);
  EXPECT_EQ(two.best_hits, 20);
  EXPECT_EQ(two.converged_starts, 20);
  EXPECT_EQ(two.distinct_maxima, 1);
  EXPECT_TRUE(two.warnings.empty()) << two.warnings[0];
  EXPECT_DOUBLE_EQ(two.smallest_share, two.estimates.shares[1]);
  EXPECT_GE(two.estimates.shares[0], two.estimates.shares[1]);  // canonical order
  // Four classes on four items: df = 16 - 19 - 1 < 0.
  const ClassCountFit& four = report->models[2];
  EXPECT_EQ(four.df, -4);
  EXPECT_TRUE(has(four, "not identified"));
  EXPECT_EQ(four.not_identified.value_or(""),
            "df = -4 < 0: the model has 19 free parameters, more than the 15 that the "
            "table of 16 response patterns can determine");
  EXPECT_FALSE(two.not_identified);

  // One start cannot be replicated.
  settings.min_classes = settings.max_classes = 2;
  settings.starts = 1;
  const Result<FitReport> single = FitClassCounts(cheating, settings);
  ASSERT_TRUE(single.ok());
  EXPECT_FALSE(single->models[0].replicated);
  EXPECT_TRUE(has(single->models[0], "not replicated"));
  // An iteration limit too low for any start to converge.
  settings.starts = 3;
  settings.em.max_iterations = 3;
  const Result<FitReport> cut = FitClassCounts(cheating, settings);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut->models[0].converged_starts, 0);
  EXPECT_EQ(cut->models[0].distinct_maxima, 0);
  EXPECT_TRUE(has(cut->models[0], "no start converged"));

  // Carcinoma's two-class fit has probabilities at 0 (poLCA: 3e-113).
  const Dataset carcinoma = testdata::ReadExample("carcinoma");
  settings.starts = 5;
  settings.em.max_iterations = 100000;
  const Result<FitReport> bound = FitClassCounts(carcinoma, settings);
  ASSERT_TRUE(bound.ok());
  EXPECT_TRUE(has(bound->models[0], "at the bound"));
}


TEST(FitClassCountsTest, RefusesSettingsItCannotFit) {
  const Dataset lsat7 = testdata::ReadExample("lsat7");
  DatasetBuilder b({"a", "b"});
  for (int r = 0; r < 6; ++r) b.AddRow(std::vector<std::uint8_t>{std::uint8_t(r % 3 == 0), 1}, r + 2);
  const Dataset two_patterns = std::move(b).Finish("two.csv");
  struct Case {
    const char* name;
    const Dataset* data;
    int min_classes, max_classes, starts;
    double tolerance;
    long long max_iterations;
    const char* message;
  };
  const Case cases[] = {
      {"no classes", &lsat7, 0, 2, 10, 1e-10, 100, "1-20"},
      {"too many", &lsat7, 1, 21, 10, 1e-10, 100, "1-20"},
      {"reversed", &lsat7, 4, 3, 10, 1e-10, 100, "1-20"},
      {"no starts", &lsat7, 1, 2, 0, 1e-10, 100, "starts"},
      {"tolerance", &lsat7, 1, 2, 10, std::nan(""), 100, "tolerance"},
      {"negative tolerance", &lsat7, 1, 2, 10, -1.0, 100, "tolerance"},
      {"iterations", &lsat7, 1, 2, 10, 1e-10, 0, "iterations"},
      {"more classes than patterns", &two_patterns, 1, 3, 10, 1e-10, 100,
       "two.csv has 2 distinct response patterns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FitSettings settings;
    settings.min_classes = c.min_classes;
    settings.max_classes = c.max_classes;
    settings.starts = c.starts;
    settings.em.tolerance = c.tolerance;
    settings.em.max_iterations = c.max_iterations;
    const Result<FitReport> report = FitClassCounts(*c.data, settings);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().kind, ErrorKind::kUsage);
    EXPECT_NE(report.error().message.find(c.message), std::string::npos) << report.error().message;
  }
  // As many classes as patterns is allowed.
  FitSettings settings;
  settings.min_classes = 1;
  settings.max_classes = 2;
  settings.starts = 2;
  EXPECT_TRUE(FitClassCounts(two_patterns, settings).ok());
}

// A raised cancellation flag stops an EM run at its next pass, the fit at
// its next start, and the bootstrap, each with a kCancelled error.
TEST(FitClassCountsTest, ARaisedFlagStopsTheWork) {
  const Dataset lsat7 = testdata::ReadExample("lsat7");
  std::atomic<bool> cancel{true};
  EmOptions em;
  em.acceleration = false;
  em.cancel = &cancel;
  const EmOutcome run = RunEm(lsat7, StartingValues(3, 5, 1, 2), em);
  EXPECT_LE(run.iterations, 1);
  EXPECT_FALSE(run.converged);

  // Raised after the first start: no other start reports progress.
  cancel = false;
  FitSettings settings;
  settings.min_classes = 1;
  settings.max_classes = 4;
  settings.starts = 200;
  settings.threads = 1;
  settings.em.cancel = &cancel;
  int calls = 0;
  const Result<FitReport> fit =
      FitClassCounts(lsat7, settings, [&](long long, long long) {
        ++calls;
        cancel = true;
      });
  ASSERT_FALSE(fit.ok());
  EXPECT_EQ(fit.error().kind, ErrorKind::kCancelled);
  EXPECT_EQ(calls, 1);

  cancel = false;
  settings.starts = 2;
  const Result<FitReport> done = FitClassCounts(lsat7, settings);
  ASSERT_TRUE(done.ok());
  // The bootstrap's progress counts the class counts each replicate refits:
  // K, and K + 1 for the likelihood-ratio test of K + 1 (none for K = 4).
  BootstrapSettings b;
  b.replicates = 3;
  b.em = settings.em;
  long long last_done = -1, last_total = -1;
  ASSERT_TRUE(RunBootstrap(lsat7, *done, b, [&](long long d, long long t) {
    last_done = d;
    last_total = t;
  }).ok());
  EXPECT_EQ(last_total, 3 * ((1 + 2) + (2 + 3) + (3 + 4) + 4));
  EXPECT_EQ(last_done, last_total);

  cancel = true;
  b.replicates = 50;
  const Result<std::vector<BootstrapOutcome>> boot = RunBootstrap(lsat7, *done, b);
  ASSERT_FALSE(boot.ok());
  EXPECT_EQ(boot.error().kind, ErrorKind::kCancelled);
}

}  // namespace
}  // namespace analysis
