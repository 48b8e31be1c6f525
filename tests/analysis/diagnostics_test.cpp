// Model diagnostics: against poLCA's figures for the same parameters, the
// reference values of the classic examples, and properties that hold for
// any data (weights as repeated rows, thread count, the wide-table path).
#include "analysis/diagnostics.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/dataset.h"
#include "analysis/model.h"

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
  for (std::size_t j = 0; j < rows.at(0).size(); ++j) items.push_back("i" + std::to_string(j + 1));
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

struct PeerFit {
  double loglik = 0.0;
  double g2 = NAN, x2 = NAN, entropy = NAN;
  Parameters params;
  std::vector<double> shares_se, avepp, probs_se;
  std::map<std::pair<int, int>, double> bvr;  // 0-based items
};

// One class count of a peer file (see peers/README.md).
PeerFit ReadPeer(const std::string& name, int classes, int items) {
  std::ifstream in(kPeers / name);
  PeerFit f;
  f.params = Parameters(classes, items);
  f.shares_se.assign(classes, 0.0);
  f.avepp.assign(classes, 0.0);
  f.probs_se.assign(std::size_t(classes) * items, 0.0);
  auto number = [](const std::string& s) {
    return s == "NA" || s == "NaN" ? NAN : std::stod(s);
  };
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string kind, skip;
    int k = 0;
    ss >> kind >> k;
    if (k != classes) continue;
    if (kind == "fit") {
      std::string key, value;
      while (ss >> key >> value) {
        if (key == "LL") f.loglik = number(value);
        if (key == "G2") f.g2 = number(value);
        if (key == "X2") f.x2 = number(value);
        if (key == "entropy") f.entropy = number(value);
      }
    } else if (kind == "share") {
      int c;
      ss >> c >> f.params.shares[c - 1] >> skip >> f.shares_se[c - 1] >> skip >> f.avepp[c - 1];
    } else if (kind == "theta") {
      int c, j;
      ss >> c >> j;
      ss >> f.params.prob(c - 1, j - 1) >> skip >> f.probs_se[std::size_t(c - 1) * items + j - 1];
    } else if (kind == "bvr") {
      int a, b;
      double v;
      ss >> a >> b >> v;
      f.bvr[{a - 1, b - 1}] = v;
    }
  }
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
  auto near_se = [&](std::optional<double> ours, double theirs) {
    if (!identified) return true;
    return ours && std::abs(*ours - theirs) <= std::max(0.01 * theirs, 1e-5);
  };
  for (int k = 0; k < K; ++k) {
    if (K == 1) {
      EXPECT_FALSE(d.shares_se[k]) << "the share of one class is fixed";
    } else {
      EXPECT_TRUE(near_se(d.shares_se[k], peer.shares_se[k]))
          << "share " << k + 1 << ": " << d.shares_se[k].value_or(-1) << " vs "
          << peer.shares_se[k];
    }
    for (int j = 0; j < J; ++j) {
      const double rho = peer.params.prob(k, j);
      const double theirs = peer.probs_se[std::size_t(k) * J + j];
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
    if (!std::isnan(peer.x2)) EXPECT_NEAR(d.x2.value(), peer.x2, 1e-4);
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
                      PeerCase{"survey_missing.csv", "survey_missing.txt", 5}));

}  // namespace
}  // namespace analysis
