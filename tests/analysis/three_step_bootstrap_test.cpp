// The bootstrap of all three steps: the matching of a replicate's classes,
// the spread of a figure, a closed form (classes known exactly, so the
// bootstrap standard errors are those of a plain logit and of class
// means), replicates whose classes come out of step 1 in another order,
// and by simulation the step 1 uncertainty that the standard errors of
// step 3 alone leave out.
#include "analysis/structural/three_step_bootstrap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pcg_random.hpp>

#include "analysis/engine/fit.h"
#include "analysis/model/model.h"
#include "analysis/structural/covariate_design.h"
#include "analysis/structural/three_step.h"
#include "simulate.h"

namespace analysis {
namespace {

// A model of these classes' item values (P(1) of 0/1 items, or every
// category's probability of items with more), shares equal.
Parameters WithRows(const std::vector<int>& categories,
                    const std::vector<std::vector<double>>& rows) {
  Parameters m(static_cast<int>(rows.size()), categories);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    m.shares[k] = 1.0 / rows.size();
    std::copy(rows[k].begin(), rows[k].end(), m.probs.begin() + k * m.width);
  }
  return m;
}

TEST(MatchClasses, FindsThePermutationOfTheClosestItemProbabilities) {
  struct Case {
    const char* what;
    std::vector<int> categories;
    std::vector<std::vector<double>> original;
    std::vector<int> truth;  // replicate class truth[k] is original class k
    double noise;
  };
  std::vector<Case> cases = {
      {"same order", {2, 2}, {{0.9, 0.9}, {0.9, 0.1}, {0.1, 0.1}}, {0, 1, 2}, 0.05},
      {"two swapped", {2, 2}, {{0.8, 0.7}, {0.2, 0.3}}, {1, 0}, 0.05},
      // Class 1 of the replicate alone is closest to original class 0 and
      // to class 1, but only the whole permutation is best.
      {"three rotated", {2, 2}, {{0.9, 0.9}, {0.9, 0.1}, {0.1, 0.1}}, {2, 0, 1}, 0.15},
      {"a nominal item", {3, 2}, {{0.7, 0.2, 0.1, 0.5}, {0.1, 0.2, 0.7, 0.5}}, {1, 0}, 0.02},
  };
  // More classes than are tried exhaustively: matched greedily.
  Case many{"ten classes, greedy", {2, 2}, {}, {3, 7, 0, 9, 1, 5, 2, 8, 6, 4}, 0.01};
  for (int k = 0; k < 10; ++k) many.original.push_back({0.05 + 0.09 * k, 0.95 - 0.07 * k});
  cases.push_back(many);

  pcg64 rng(7);
  for (const Case& c : cases) {
    const int K = static_cast<int>(c.original.size());
    std::vector<std::vector<double>> replicate(K);
    for (int k = 0; k < K; ++k) {
      replicate[c.truth[k]] = c.original[k];
      for (double& v : replicate[c.truth[k]]) {
        v += c.noise * (2.0 * testdata::Uniform(rng) - 1.0);
      }
    }
    const std::vector<int> order =
        MatchClasses(WithRows(c.categories, c.original), WithRows(c.categories, replicate));
    EXPECT_EQ(order, c.truth) << c.what;
  }
}

TEST(BootstrapSpread, StandardDeviationAndPercentilesByHand) {
  // 1..5: mean 3, sum of squares 10, SD sqrt(10 / 4); type 7 percentiles
  // at positions 0.1 and 3.9 of the sorted values.
  const std::vector<double> values = {4, 1, 5, 2, 3};
  const BootstrapSpread s = SpreadOf(values);
  EXPECT_DOUBLE_EQ(s.se, std::sqrt(2.5));
  EXPECT_DOUBLE_EQ(s.lower, 1.1);
  EXPECT_DOUBLE_EQ(s.upper, 4.9);
  for (const std::vector<double>& few : {std::vector<double>{}, std::vector<double>{2.0}}) {
    const BootstrapSpread f = SpreadOf(few);
    EXPECT_TRUE(std::isnan(f.se) && std::isnan(f.lower) && std::isnan(f.upper)) << few.size();
  }
}

// Rows whose items 1 and 2 are their class, a 0/1 covariate x that shifts
// the class, a numeric distal outcome z and a categorical one v.  (With one
// such item the 2-class maximum need not be exact: the other items can make
// EM move a little of a class's P(1) of item 1 off 0.  With two, such a
// move costs the square of its size, so the boundary holds.)
struct ExactData {
  Dataset data;
  std::vector<int> klass;
};

ExactData MakeExactData(int rows, std::uint64_t seed) {
  pcg64 rng(seed);
  DatasetBuilder b({"i1", "i2", "i3", "i4"});
  ExactData out;
  ExtraColumn x, z, v;
  x.name = "x";
  z.name = "z";
  v.name = "v";
  v.factor = true;
  v.levels = {"no", "yes"};
  std::vector<std::uint8_t> row(4);
  for (int r = 0; r < rows; ++r) {
    const double xv = testdata::Uniform(rng) < 0.5 ? 0.0 : 1.0;
    const int c = testdata::Uniform(rng) < 1.0 / (1.0 + std::exp(0.6 - 1.2 * xv)) ? 1 : 0;
    row[0] = row[1] = static_cast<std::uint8_t>(c);
    for (int j = 2; j < 4; ++j) row[j] = testdata::Uniform(rng) < (c ? 0.7 : 0.3) ? 1 : 0;
    b.AddRow(row, r + 2);
    out.klass.push_back(c);
    x.values.push_back(xv);
    z.values.push_back(2.0 * c + (testdata::Uniform(rng) - 0.5) * (c ? 3.0 : 1.5));
    v.codes.push_back(testdata::Uniform(rng) < (c ? 0.6 : 0.2) ? 1 : 0);
  }
  out.data = std::move(b).Finish("exact");
  out.data.covariates = {x};
  out.data.distal = {z, v};
  return out;
}

// The logit of class `other` against class `base` on a 0/1 covariate,
// from their rows at x = 0 and x = 1: the intercept and the slope (log
// odds and log odds ratio), and their standard errors.
struct TableLogit {
  double b[2];
  double se[2];
};

TableLogit LogitOfTable(const double (&base)[2], const double (&other)[2]) {
  const double intercept = std::log(other[0] / base[0]);
  return {{intercept, std::log(other[1] / base[1]) - intercept},
          {std::sqrt(1 / base[0] + 1 / other[0]),
           std::sqrt(1 / base[0] + 1 / other[0] + 1 / base[1] + 1 / other[1])}};
}

// Items 1 and 2 give the class exactly, so step 1's posteriors are 0 and 1 in
// every replicate, D is the identity, and steps 2-3 are the logit of the
// classes on x: with a 0/1 covariate its standard errors have the closed
// form of a 2 x 2 table, and those of the distal class means and
// proportions are those of plain means.  The bootstrap SE estimates the
// same figure; with B replicates its own relative standard deviation is
// about 1 / sqrt(2B) (3.5% for B = 400), so 4 of those are allowed.
TEST(ThreeStepBootstrap, ExactClassesGiveTheClosedFormStandardErrors) {
  constexpr int kRows = 1200, kB = 400;
  const double tolerance = 4.0 / std::sqrt(2.0 * kB);
  ExactData ex = MakeExactData(kRows, 11);
  FitSettings fs;
  fs.min_classes = fs.max_classes = 2;
  fs.starts = 5;
  fs.threads = 1;
  Result<FitReport> fit = FitClassCounts(ex.data, fs);
  ASSERT_TRUE(fit.ok()) << fit.error().message;
  const Parameters& m = fit->models[0].estimates;
  Result<CovariateDesign> design = DesignOf(ex.data);
  ASSERT_TRUE(design.ok()) << design.error().message;

  // The model's class of each row: the one whose item 1 is the row's.
  const int one = m.prob(0, 0) > 0.5 ? 0 : 1;
  double n[2][2] = {{0, 0}, {0, 0}};  // [model class][x]
  std::vector<double> z[2];
  double yes[2] = {0, 0};
  for (int r = 0; r < kRows; ++r) {
    const int k = ex.klass[r] == 1 ? one : 1 - one;
    n[k][int(ex.data.covariates[0].values[r])] += 1;
    z[k].push_back(ex.data.distal[0].values[r]);
    yes[k] += ex.data.distal[1].codes[r];
  }
  const TableLogit t = LogitOfTable(n[0], n[1]);

  ThreeStepBootstrapSettings s;
  s.replicates = kB;
  s.seed = 3;
  s.threads = 2;
  Result<std::vector<ThreeStepBootstrap>> boot = BootstrapThreeStep(ex.data, {&m}, *design, s);
  ASSERT_TRUE(boot.ok()) << boot.error().message;
  const ThreeStepBootstrap& o = (*boot)[0];
  EXPECT_EQ(o.replicates, kB);
  EXPECT_EQ(o.used, kB);
  EXPECT_EQ(o.failed + o.separated + o.relabelled, 0);
  ASSERT_EQ(o.coefficients.size(), 2u);
  for (int p = 0; p < 2; ++p) {
    const BootstrapSpread& c = o.coefficients[p];
    EXPECT_NEAR(c.se / t.se[p], 1.0, tolerance) << "coefficient " << p;
    // The percentiles of a nearly normal estimate: about b -+ 1.96 se (the
    // tails' order statistics are noisier than the SD, so a quarter of an SE).
    EXPECT_NEAR(c.lower, t.b[p] - 1.959964 * t.se[p], 0.25 * t.se[p]) << p;
    EXPECT_NEAR(c.upper, t.b[p] + 1.959964 * t.se[p], 0.25 * t.se[p]) << p;
  }

  ASSERT_EQ(o.distal.size(), 2u);
  EXPECT_EQ(o.distal[0].used, kB);
  ASSERT_EQ(o.distal[0].means.size(), 2u);
  ASSERT_EQ(o.distal[1].proportions.size(), 4u);
  for (int k = 0; k < 2; ++k) {
    const double nk = static_cast<double>(z[k].size());
    const double mean = std::accumulate(z[k].begin(), z[k].end(), 0.0) / nk;
    double ss = 0.0;
    for (double v : z[k]) ss += (v - mean) * (v - mean);
    EXPECT_NEAR(o.distal[0].means[k].se / (std::sqrt(ss) / nk), 1.0, tolerance) << k;
    const double p = yes[k] / nk;
    EXPECT_NEAR(o.distal[1].proportions[k * 2 + 1].se / std::sqrt(p * (1 - p) / nk), 1.0,
                tolerance)
        << k;
  }

  // The same replicates on one thread.
  s.threads = 1;
  s.replicates = 40;
  Result<std::vector<ThreeStepBootstrap>> one_thread =
      BootstrapThreeStep(ex.data, {&m}, *design, s);
  s.threads = 2;
  Result<std::vector<ThreeStepBootstrap>> two_threads =
      BootstrapThreeStep(ex.data, {&m}, *design, s);
  ASSERT_TRUE(one_thread.ok() && two_threads.ok());
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ((*one_thread)[0].coefficients[p].se, (*two_threads)[0].coefficients[p].se);
    EXPECT_EQ((*one_thread)[0].coefficients[p].lower, (*two_threads)[0].coefficients[p].lower);
  }
}

// Three classes that items 1 and 2 give exactly ((1, 1), (1, 0) and
// (0, 0) for classes 0, 1 and 2), each with a pair of its own among six
// more items (P(1) 0.9 in its pair, 0.1 elsewhere), a 0/1 covariate x and
// a distal outcome z = 2 c plus noise.  The model's class k has items 1 and
// 2 of class k but the six others of class k + 1 (mod 3).  EM from it keeps
// the classes of items 1 and 2 (a P(1) of 1e-12 outweighs any other
// items), so the refit's class k is the rows of class k; the matching, on
// all items (a cost of 4 against 7.7 for the identity and over 7 for the
// rest), takes the refit's class k + 1 for the model's class k.  Every
// replicate is relabelled, and in the model's order class k is the rows of
// class k + 1: its coefficients are the log odds of the table of those
// rows, and its distal means theirs.  A cycle of three is not its own
// inverse: the permutation applied the wrong way round gives the rows of
// class k - 1, and not applied, those of class k.
TEST(ThreeStepBootstrap, RelabelledReplicatesGiveTheirFiguresInTheModelsClassOrder) {
  constexpr int kRows = 1500, kB = 400, kItems = 8;
  pcg64 rng(31);
  DatasetBuilder builder({"i1", "i2", "i3", "i4", "i5", "i6", "i7", "i8"});
  ExtraColumn x, z;
  x.name = "x";
  z.name = "z";
  std::vector<int> klass;
  std::vector<std::uint8_t> row(kItems);
  for (int r = 0; r < kRows; ++r) {
    const double xv = testdata::Uniform(rng) < 0.5 ? 0.0 : 1.0;
    const double w1 = std::exp(-0.3 + 1.0 * xv), w2 = std::exp(0.2 - 1.2 * xv);
    const double u = testdata::Uniform(rng) * (1.0 + w1 + w2);
    const int c = u < 1.0 ? 0 : u < 1.0 + w1 ? 1 : 2;
    row[0] = c <= 1;
    row[1] = c == 0;
    for (int j = 2; j < kItems; ++j) {
      row[j] = testdata::Uniform(rng) < ((j - 2) / 2 == c ? 0.9 : 0.1) ? 1 : 0;
    }
    builder.AddRow(row, r + 2);
    klass.push_back(c);
    x.values.push_back(xv);
    z.values.push_back(2.0 * c + testdata::Uniform(rng) - 0.5);
  }
  Dataset data = std::move(builder).Finish("cycled");
  data.covariates = {x};
  data.distal = {z};

  constexpr double kEdge = 1e-12;
  const double exact[3][2] = {{1 - kEdge, 1 - kEdge}, {1 - kEdge, kEdge}, {kEdge, kEdge}};
  std::vector<std::vector<double>> classes(3);
  for (int k = 0; k < 3; ++k) {
    classes[k] = {exact[k][0], exact[k][1]};
    for (int j = 2; j < kItems; ++j) classes[k].push_back((j - 2) / 2 == (k + 1) % 3 ? 0.9 : 0.1);
  }
  const Parameters m = WithRows(std::vector<int>(kItems, 2), classes);
  Result<CovariateDesign> design = DesignOf(data);
  ASSERT_TRUE(design.ok()) << design.error().message;

  // By the rows' own classes: the table of class by x, and z's mean and
  // the SE of the mean per class.
  double n[3][2] = {{0, 0}, {0, 0}, {0, 0}};
  double sum[3] = {0, 0, 0}, ss[3] = {0, 0, 0}, count[3] = {0, 0, 0};
  for (int r = 0; r < kRows; ++r) {
    n[klass[r]][int(x.values[r])] += 1;
    sum[klass[r]] += z.values[r];
    count[klass[r]] += 1;
  }
  for (int r = 0; r < kRows; ++r) {
    const double d = z.values[r] - sum[klass[r]] / count[klass[r]];
    ss[klass[r]] += d * d;
  }

  ThreeStepBootstrapSettings s;
  s.replicates = kB;
  s.seed = 9;
  s.threads = 2;
  Result<std::vector<ThreeStepBootstrap>> boot = BootstrapThreeStep(data, {&m}, *design, s);
  ASSERT_TRUE(boot.ok()) << boot.error().message;
  const ThreeStepBootstrap& o = (*boot)[0];
  EXPECT_EQ(o.relabelled, kB);
  EXPECT_EQ(o.used, kB);
  // The middle of a percentile interval of a nearly normal estimate is the
  // estimate, give or take a small part of its SE.
  auto middle = [](const BootstrapSpread& v) { return (v.lower + v.upper) / 2; };
  auto rows_of = [](int k) { return (k + 1) % 3; };  // the model's class k
  ASSERT_EQ(o.coefficients.size(), 4u);
  for (int k = 1; k < 3; ++k) {
    const TableLogit t = LogitOfTable(n[rows_of(0)], n[rows_of(k)]);
    for (int p = 0; p < 2; ++p) {
      EXPECT_NEAR(middle(o.coefficients[(k - 1) * 2 + p]), t.b[p], 0.3 * t.se[p])
          << "class " << k + 1 << ", coefficient " << p;
    }
  }
  ASSERT_EQ(o.distal.size(), 1u);
  ASSERT_EQ(o.distal[0].means.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    const int c = rows_of(k);
    EXPECT_NEAR(middle(o.distal[0].means[k]), sum[c] / count[c], 0.3 * std::sqrt(ss[c]) / count[c])
        << "class " << k + 1;
  }
}

// A row of frequency weight w is w rows: a table of rows with weights and
// the same rows written out w times each in place draw the same rows in
// every replicate, so they give the same figures but for the order of
// their sums.  Weights that are not whole numbers have no bootstrap.
TEST(ThreeStepBootstrap, AWeightedRowDrawsAsItsCopies) {
  const ExactData ex = MakeExactData(150, 5);
  Dataset weighted, expanded;
  for (const bool expand : {false, true}) {
    DatasetBuilder b(ex.data.items);
    b.KeepWeights(!expand);
    ExtraColumn x = ex.data.covariates[0], z = ex.data.distal[0];
    x.values.clear();
    z.values.clear();
    for (std::size_t r = 0; r < ex.data.num_rows(); ++r) {
      const int w = 1 + static_cast<int>(r % 3);
      for (int copy = 0; copy < (expand ? w : 1); ++copy) {
        b.AddRow(ex.data.pattern(ex.data.row_pattern[r]), std::int64_t(r) + 2, {},
                 expand ? 1.0 : w);
        x.values.push_back(ex.data.covariates[0].values[r]);
        z.values.push_back(ex.data.distal[0].values[r]);
      }
    }
    Dataset& d = expand ? expanded : weighted;
    d = std::move(b).Finish("weighted");
    d.covariates = {x};
    d.distal = {z};
  }
  FitSettings fs;
  fs.min_classes = fs.max_classes = 2;
  fs.starts = 3;
  fs.threads = 1;
  Result<FitReport> fit = FitClassCounts(weighted, fs);
  ASSERT_TRUE(fit.ok()) << fit.error().message;
  const Parameters& m = fit->models[0].estimates;
  ThreeStepBootstrapSettings s;
  s.replicates = 30;
  s.threads = 1;
  std::vector<ThreeStepBootstrap> out[2];
  for (const Dataset* d : {&weighted, &expanded}) {
    Result<CovariateDesign> design = DesignOf(*d);
    ASSERT_TRUE(design.ok()) << design.error().message;
    Result<std::vector<ThreeStepBootstrap>> b = BootstrapThreeStep(*d, {&m}, *design, s);
    ASSERT_TRUE(b.ok()) << b.error().message;
    out[d == &expanded] = std::move(*b);
  }
  // EM stops each refit at a gain below 1e-10, which leaves the two a
  // little apart (about 1e-8 here) where sums run in another order; other
  // rows drawn would move the figures by hundredths.
  const double close = 1e-6;
  const ThreeStepBootstrap &w = out[0][0], &e = out[1][0];
  EXPECT_EQ(w.used, s.replicates);
  EXPECT_EQ(e.used, w.used);
  ASSERT_EQ(w.coefficients.size(), e.coefficients.size());
  for (std::size_t j = 0; j < w.coefficients.size(); ++j) {
    EXPECT_NEAR(w.coefficients[j].se, e.coefficients[j].se, close) << j;
    EXPECT_NEAR(w.coefficients[j].upper, e.coefficients[j].upper, close) << j;
  }
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(w.distal[0].means[k].se, e.distal[0].means[k].se, close) << k;
  }

  weighted.row_weights[7] = 1.5;
  Result<CovariateDesign> design = DesignOf(weighted);
  ASSERT_TRUE(design.ok());
  Result<std::vector<ThreeStepBootstrap>> none = BootstrapThreeStep(weighted, {&m}, *design, s);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ((*none)[0].used, 0);
  ASSERT_EQ((*none)[0].coefficients.size(), 2u);
  EXPECT_TRUE(std::isnan((*none)[0].coefficients[1].se));
  ASSERT_EQ((*none)[0].notes.size(), 1u);
  EXPECT_NE((*none)[0].notes[0].find("whole-number frequency weights"), std::string::npos);
}

// By simulation: two classes of 5 items (P(1) 0.78 or 0.22; relative
// entropy 0.73), the class a logit of a standard normal x1 and a 0/1
// x2, (intercept, x1, x2) = (-0.3, 1, -0.8) for class 2.  Over kDataSets
// data sets the ML estimates of step 3 vary with an empirical SD that owes
// nothing to the code's standard errors; the mean bootstrap SE must match
// it within what kDataSets allows (the relative SD of an SD over R data
// sets is about 1 / sqrt(2 (R - 1)): 3 of those), and exceed the mean SE
// of step 3 alone, which takes step 1 as known.  (Over 500 data sets the
// ratios to the empirical SD are: bootstrap 1.09, 1.08, 1.04; step 3 alone
// 0.90, 1.02, 1.01, for the intercept, x1 and x2: the bootstrap errs on
// the safe side, step 3 alone on the other, most for the intercept, which
// rests on the class sizes.)
TEST(ThreeStepBootstrapSimulation, StandardErrorsIncludeTheUncertaintyOfStep1) {
  constexpr int kDataSets = 100, kRows = 500, kB = 40, kP = 3;
  testdata::CovariateModel model;
  model.items = testdata::TrueModel::Binary(
      {0.5, 0.5}, {{0.78, 0.78, 0.78, 0.78, 0.78}, {0.22, 0.22, 0.22, 0.22, 0.22}});
  model.covariates = {testdata::CovariateKind::kNormal, testdata::CovariateKind::kBinary};
  model.coefficients = {{-0.3, 1.0, -0.8}};
  std::vector<double> estimates[kP], analytic[kP], boot[kP];
  double entropy = 0.0;
  int left_out = 0;
  for (int r = 0; r < kDataSets; ++r) {
    const testdata::CovariateSimulated sim = testdata::SimulateWithCovariates(model, kRows, 5000 + r);
    FitSettings fs;
    fs.min_classes = fs.max_classes = 2;
    fs.starts = 4;
    fs.seed = 1 + r;
    fs.threads = 1;
    Result<FitReport> fit = FitClassCounts(sim.data, fs);
    ASSERT_TRUE(fit.ok()) << fit.error().message;
    const Parameters& est = fit->models[0].estimates;
    // Class 1 of the fit is the true class 1 (high P(1)) or class 2: then
    // every coefficient has the other sign.
    const double sign = est.prob(0, 0) > 0.5 ? 1.0 : -1.0;

    CovariateDesign design;
    for (int i = 0; i < kRows; ++i) design.rows.push_back(i);
    design.problem.rows = kRows;
    design.problem.predictors = kP;
    design.problem.design = sim.design;
    std::vector<double> post;
    LogLikelihood(sim.data, est, &post);
    Posteriors po;
    po.rows = kRows;
    po.classes = 2;
    for (int i = 0; i < kRows; ++i) {
      for (int k = 0; k < 2; ++k) {
        const double p = post[std::size_t(sim.data.row_pattern[i]) * 2 + k];
        po.p.push_back(p);
        if (p > 0.0) entropy -= p * std::log(p) / (kRows * std::log(2.0) * kDataSets);
      }
    }
    Result<ThreeStepFit> three = FitThreeStep(po, design.problem);
    ASSERT_TRUE(three.ok()) << three.error().message;

    ThreeStepBootstrapSettings s;
    s.replicates = kB;
    s.seed = 1 + r;
    s.threads = 2;
    Result<std::vector<ThreeStepBootstrap>> b = BootstrapThreeStep(sim.data, {&est}, design, s);
    ASSERT_TRUE(b.ok()) << b.error().message;
    left_out += kB - (*b)[0].used;
    for (int j = 0; j < kP; ++j) {
      estimates[j].push_back(sign * three->logit.coefficients[j]);
      analytic[j].push_back(three->logit.standard_errors[j]);
      boot[j].push_back((*b)[0].coefficients[j].se);
    }
  }
  auto mean = [](const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0) / v.size();
  };
  std::printf("relative entropy %.3f, replicates left out %d of %d\n", 1.0 - entropy, left_out,
              kDataSets * kB);
  EXPECT_GT(1.0 - entropy, 0.6);
  EXPECT_LT(1.0 - entropy, 0.8);
  const double allowed = 3.0 / std::sqrt(2.0 * (kDataSets - 1));
  for (int j = 0; j < kP; ++j) {
    const double m = mean(estimates[j]);
    double ss = 0.0;
    for (double e : estimates[j]) ss += (e - m) * (e - m);
    const double empirical = std::sqrt(ss / (kDataSets - 1));
    std::printf("coefficient %d: mean %.4f, empirical SD %.4f, mean bootstrap SE %.4f, "
                "mean step-3 SE %.4f\n",
                j, m, empirical, mean(boot[j]), mean(analytic[j]));
    EXPECT_NEAR(mean(boot[j]) / empirical, 1.0, allowed) << "coefficient " << j;
    EXPECT_GT(mean(boot[j]), mean(analytic[j])) << "coefficient " << j;
  }
}

}  // namespace
}  // namespace analysis
