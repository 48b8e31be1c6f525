// Latent class data for the tests, drawn from a known model: one simulator
// for every test that needs data of a given shape (class count, categories
// per item, missing answers, frequency weights).
//
// The draws come from pcg64 through the top 53 bits of each number, so a
// seed gives the same data set with every compiler and library.  Per row:
// one draw for the class, then per item one draw for whether the answer is
// missing (only when missing > 0) and one for its category.
#ifndef ZUK_TESTS_ANALYSIS_SIMULATE_H_
#define ZUK_TESTS_ANALYSIS_SIMULATE_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <pcg_random.hpp>

#include "analysis/data/dataset.h"
#include "analysis/model/model.h"

namespace analysis::testdata {

// A latent class model to draw from.
struct TrueModel {
  std::vector<double> shares;  // [K], summing to 1
  // probs[k][j][c]: P(item j answers category c | class k); every item has
  // as many categories as its row has entries.
  std::vector<std::vector<std::vector<double>>> probs;

  int classes() const { return static_cast<int>(shares.size()); }
  int items() const { return probs.empty() ? 0 : static_cast<int>(probs[0].size()); }

  // A model of 0/1 items from P(1 | class k, item j) = p1[k][j].
  static TrueModel Binary(std::vector<double> shares,
                          const std::vector<std::vector<double>>& p1) {
    TrueModel m;
    m.shares = std::move(shares);
    for (const std::vector<double>& row : p1) {
      std::vector<std::vector<double>> items;
      for (double p : row) items.push_back({1.0 - p, p});
      m.probs.push_back(std::move(items));
    }
    return m;
  }

  // The 0/1 model as the library's Parameters (classes as given, not
  // sorted).
  Parameters AsParameters() const {
    Parameters m(classes(), items());
    m.shares = shares;
    for (int k = 0; k < classes(); ++k) {
      for (int j = 0; j < items(); ++j) m.prob(k, j) = probs[k][j].at(1);
    }
    return m;
  }
};

// A uniform draw in [0, 1) from the top 53 bits.
inline double Uniform(pcg64& rng) { return static_cast<double>(rng() >> 11) * 0x1p-53; }

// A K-class model of `items` 0/1 items with shares proportional to 1, 2,
// .., K and every P(1) drawn uniformly on [low, high] (class by class, item
// by item, from `seed`).
inline TrueModel RandomBinaryModel(int classes, int items, std::uint64_t seed,
                                   double low = 0.1, double high = 0.9) {
  pcg64 rng(seed);
  std::vector<double> shares(classes);
  double total = 0.0;
  for (int k = 0; k < classes; ++k) total += shares[k] = 1.0 + k;
  for (double& s : shares) s /= total;
  std::vector<std::vector<double>> p1(classes, std::vector<double>(items));
  for (auto& row : p1) {
    for (double& p : row) p = low + (high - low) * Uniform(rng);
  }
  return TrueModel::Binary(std::move(shares), p1);
}

struct SimulationOptions {
  int rows = 0;
  double missing = 0.0;    // each answer missing with this probability
  bool weighted = false;   // frequency weights 1, 2, 3, 1, 2, 3, .. by row
  std::uint64_t seed = 1;
  std::string item_prefix = "q";  // items q1, q2, ..
};

struct Simulated {
  Dataset data;
  std::vector<int> classes;  // each drawn row's class (rows of only missing answers included)
};

// Rows drawn from `model`; a row whose every answer is missing is drawn,
// and dropped by the data set as a reader would drop it.
inline Simulated Simulate(const TrueModel& model, const SimulationOptions& o) {
  pcg64 rng(o.seed);
  const int K = model.classes(), J = model.items();
  std::vector<std::string> names;
  for (int j = 0; j < J; ++j) names.push_back(o.item_prefix + std::to_string(j + 1));
  DatasetBuilder b(names);
  b.KeepWeights(o.weighted);
  Simulated out;
  std::vector<std::uint8_t> row(J);
  for (int r = 0; r < o.rows; ++r) {
    const double u = Uniform(rng);
    int c = 0;
    for (double acc = model.shares[0]; c + 1 < K && u >= acc; acc += model.shares[++c]) {
    }
    out.classes.push_back(c);
    for (int j = 0; j < J; ++j) {
      if (o.missing > 0.0 && Uniform(rng) < o.missing) {
        row[j] = kMissing;
        continue;
      }
      const std::vector<double>& p = model.probs[c][j];
      const double v = Uniform(rng);
      std::size_t cat = 0;
      for (double acc = p[0]; cat + 1 < p.size() && v >= acc; acc += p[++cat]) {
      }
      row[j] = static_cast<std::uint8_t>(cat);
    }
    b.AddRow(row, r + 2, {}, o.weighted ? 1.0 + r % 3 : 1.0);
  }
  out.data = std::move(b).Finish("simulated");
  bool all_binary = true;
  for (int j = 0; j < J; ++j) all_binary = all_binary && model.probs[0][j].size() == 2;
  if (!all_binary) {
    for (int j = 0; j < J; ++j) {
      std::vector<std::string> labels;
      for (std::size_t c = 0; c < model.probs[0][j].size(); ++c) {
        labels.push_back(std::to_string(c + 1));
      }
      out.data.categories.push_back(std::move(labels));
    }
  }
  return out;
}

// Latent class data whose class depends on covariates, with a distal
// outcome given the class: the model of three-step estimation.
enum class CovariateKind { kNormal, kBinary };

struct CovariateModel {
  TrueModel items;  // its shares are not used: the logit below gives them
  std::vector<CovariateKind> covariates;
  // coefficients[k - 1] for class k = 1..K-1 (class 0 the reference): the
  // intercept, then one coefficient per covariate.
  std::vector<std::vector<double>> coefficients;
  // A numeric distal outcome, normal with these class means and standard
  // deviations; empty: none.
  std::vector<double> distal_means, distal_sds;
};

struct CovariateSimulated {
  Dataset data;
  std::vector<int> classes;     // each row's class
  int predictors = 0;           // 1 + the covariates
  std::vector<double> design;   // [rows * predictors]: 1, then the covariates
  std::vector<double> distal;   // [rows], or empty
};

// Per row: for each covariate, two draws for a normal one (Box-Muller, the
// cosine branch) or one for a 0/1 one (1 with probability 1/2); one draw
// for the class from the multinomial logit; one per item for its category;
// two for the distal outcome (Box-Muller).  No answer is missing and every
// row weighs 1.
inline CovariateSimulated SimulateWithCovariates(const CovariateModel& model, int rows,
                                                 std::uint64_t seed) {
  pcg64 rng(seed);
  const int K = static_cast<int>(model.items.probs.size());
  const int J = model.items.items();
  const int C = static_cast<int>(model.covariates.size());
  auto normal = [&rng] {
    const double u1 = Uniform(rng), u2 = Uniform(rng);
    return std::sqrt(-2.0 * std::log1p(-u1)) * std::cos(2.0 * 3.14159265358979323846 * u2);
  };
  std::vector<std::string> names;
  for (int j = 0; j < J; ++j) names.push_back("q" + std::to_string(j + 1));
  DatasetBuilder b(names);
  CovariateSimulated out;
  out.predictors = 1 + C;
  std::vector<std::uint8_t> row(J);
  std::vector<double> eta(K);
  for (int r = 0; r < rows; ++r) {
    const std::size_t at = out.design.size();
    out.design.push_back(1.0);
    for (CovariateKind kind : model.covariates) {
      out.design.push_back(kind == CovariateKind::kNormal ? normal() : (Uniform(rng) < 0.5 ? 0.0 : 1.0));
    }
    double top = 0.0;
    eta[0] = 0.0;
    for (int k = 1; k < K; ++k) {
      eta[k] = 0.0;
      for (int p = 0; p <= C; ++p) eta[k] += model.coefficients[k - 1][p] * out.design[at + p];
      top = std::max(top, eta[k]);
    }
    double sum = 0.0;
    for (int k = 0; k < K; ++k) sum += eta[k] = std::exp(eta[k] - top);
    const double u = Uniform(rng) * sum;
    int c = 0;
    for (double acc = eta[0]; c + 1 < K && u >= acc; acc += eta[++c]) {
    }
    out.classes.push_back(c);
    for (int j = 0; j < J; ++j) {
      const std::vector<double>& p = model.items.probs[c][j];
      const double v = Uniform(rng);
      std::size_t cat = 0;
      for (double acc = p[0]; cat + 1 < p.size() && v >= acc; acc += p[++cat]) {
      }
      row[j] = static_cast<std::uint8_t>(cat);
    }
    b.AddRow(row, r + 2);
    if (!model.distal_means.empty()) {
      out.distal.push_back(model.distal_means[c] + model.distal_sds[c] * normal());
    }
  }
  out.data = std::move(b).Finish("simulated");
  return out;
}

}  // namespace analysis::testdata

#endif  // ZUK_TESTS_ANALYSIS_SIMULATE_H_
