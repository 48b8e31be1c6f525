// Covariate and distal outcome columns read beside the items, the design of
// a class regression, and the figures reported of it, against hand
// computations and closed forms.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/data/input.h"
#include "analysis/structural/class_regression.h"
#include "analysis/structural/covariate_design.h"

namespace analysis {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

InputOptions WithColumns(std::vector<ColumnRequest> covariates,
                         std::vector<ColumnRequest> distal = {}) {
  InputOptions o;
  o.covariates = std::move(covariates);
  o.distal = std::move(distal);
  return o;
}

TEST(CovariateColumns, ReadPerKeptRowAndNeverAsItems) {
  // Row 3 has every item missing: it is not kept, nor are its covariates.
  const std::string text =
      "id,q1,q2,age,sex,inc\n"
      "1,0,1,30,m,1.5\n"
      "2,1,1,NA,f,\n"
      "3,,,40,f,2\n"
      "4,1,0,50,10,3\n";
  InputOptions o = WithColumns({{"age", false}, {"sex", true}}, {{"inc", false}});
  o.id_column = "id";
  Result<Dataset> d = ParseDataset(text, "t.csv", o);
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_EQ(d->items, (std::vector<std::string>{"q1", "q2"}));
  ASSERT_EQ(d->num_rows(), 3u);
  ASSERT_EQ(d->covariates.size(), 2u);
  const ExtraColumn& age = d->covariates[0];
  EXPECT_EQ(age.name, "age");
  EXPECT_EQ(age.column, 4u);
  EXPECT_FALSE(age.factor);
  ASSERT_EQ(age.values.size(), 3u);
  EXPECT_EQ(age.values[0], 30);
  EXPECT_TRUE(std::isnan(age.values[1]));
  EXPECT_EQ(age.values[2], 50);
  EXPECT_EQ(age.missing, 1u);
  // Levels: numbers first, then text in byte order.
  const ExtraColumn& sex = d->covariates[1];
  EXPECT_TRUE(sex.factor);
  EXPECT_EQ(sex.levels, (std::vector<std::string>{"10", "f", "m"}));
  EXPECT_EQ(sex.codes, (std::vector<int>{2, 1, 0}));
  ASSERT_EQ(d->distal.size(), 1u);
  EXPECT_EQ(d->distal[0].values[0], 1.5);
  EXPECT_TRUE(d->distal[0].is_missing(1));
  EXPECT_EQ(d->distal[0].values[2], 3);
  EXPECT_EQ(d->distal[0].missing, 1u);
}

TEST(CovariateColumns, MistakesAreNamed) {
  const std::string text =
      "q1,q2,age,sex\n"
      "0,1,30,m\n"
      "1,1,41,f\n";
  struct Case {
    InputOptions options;
    std::string items;
    ErrorKind kind;
    std::vector<std::string> parts;  // of the message
  } cases[] = {
      {WithColumns({{"sex", false}}), "", ErrorKind::kData,
       {"t.csv:2:4", "\"sex\"", "\"m\"", "--covariates sex:factor"}},
      {WithColumns({{"nope", false}}), "", ErrorKind::kUsage,
       {"--covariates \"nope\": no column has this name"}},
      {WithColumns({{"age", false}}), "q1,age", ErrorKind::kUsage,
       {"--items", "(age) is a covariate"}},
      {WithColumns({}, {{"q2", false}}), "q1,q2", ErrorKind::kUsage,
       {"(q2) is a distal outcome"}},
      {WithColumns({{"age", false}}, {{"age", false}}), "", ErrorKind::kUsage,
       {"--distal \"age\": the column is a covariate too"}},
  };
  for (Case& c : cases) {
    c.options.items = c.items;
    Result<Dataset> d = ParseDataset(text, "t.csv", c.options);
    ASSERT_FALSE(d.ok()) << c.parts[0];
    EXPECT_EQ(d.error().kind, c.kind) << d.error().message;
    for (const std::string& part : c.parts) {
      EXPECT_NE(d.error().message.find(part), std::string::npos)
          << "expected " << part << " in: " << d.error().message;
    }
  }
}

Dataset Read(const std::string& text, std::vector<ColumnRequest> covariates) {
  Result<Dataset> d = ParseDataset(text, "t.csv", WithColumns(std::move(covariates)));
  EXPECT_TRUE(d.ok()) << d.error().message;
  return d.ok() ? std::move(*d) : Dataset{};
}

TEST(CovariateDesign, InterceptNumbersAndDummiesOverCompleteRows) {
  // Row 3 lacks x: left out, and its level d of g with it.
  const Dataset data = Read(
      "q1,q2,x,g\n"
      "0,1,1,b\n"
      "1,1,2,a\n"
      "1,0,NA,d\n"
      "0,0,3,c\n"
      "1,1,4,a\n",
      {{"x", false}, {"g", true}});
  Result<CovariateDesign> d = DesignOf(data);
  ASSERT_TRUE(d.ok()) << d.error().message;
  const DesignInfo& info = d->info;
  EXPECT_EQ(info.predictors, (std::vector<std::string>{"intercept", "x", "g=b", "g=c"}));
  EXPECT_EQ(info.rows_used, 4);
  EXPECT_EQ(info.rows_left_out, 1);
  EXPECT_EQ(d->rows, (std::vector<std::size_t>{0, 1, 3, 4}));
  EXPECT_EQ(d->problem.design, (std::vector<double>{1, 1, 1, 0,  //
                                                    1, 2, 0, 0,  //
                                                    1, 3, 0, 1,  //
                                                    1, 4, 0, 0}));
  EXPECT_EQ(info.predictor_means, (std::vector<double>{1, 2.5, 0.25, 0.25}));
  ASSERT_EQ(info.covariates.size(), 2u);
  EXPECT_EQ(info.covariates[0].mean, 2.5);
  EXPECT_EQ(info.covariates[0].min, 1);
  EXPECT_EQ(info.covariates[0].max, 4);
  EXPECT_EQ(info.covariates[1].levels, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(info.covariates[1].level_shares, (std::vector<double>{0.5, 0.25, 0.25}));
  EXPECT_EQ(info.covariates[1].first_predictor, 2);
  EXPECT_EQ(info.covariates[1].predictors, 2);
  // Levels b and c rest on one row each.
  ASSERT_EQ(info.warnings.size(), 2u);
  EXPECT_NE(info.warnings[0].find("level b is seen in one row only"), std::string::npos);
}

TEST(CovariateDesign, ACovariateWithOneValueInTheRowsUsedIsRefused) {
  // x differs only in the row that g's absence leaves out.
  const std::string text =
      "q1,q2,x,g\n"
      "0,1,2,a\n"
      "1,1,2,b\n"
      "1,0,7,NA\n";
  Result<CovariateDesign> x = DesignOf(Read(text, {{"x", false}, {"g", true}}));
  ASSERT_FALSE(x.ok());
  EXPECT_NE(x.error().message.find("covariate x has the value 2 in every row used (2)"),
            std::string::npos)
      << x.error().message;
  Result<CovariateDesign> one = DesignOf(Read("q1,q2,g\n0,1,a\n1,1,a\n", {{"g", true}}));
  ASSERT_FALSE(one.ok());
  EXPECT_NE(one.error().message.find("covariate g has the one level a"), std::string::npos);
}

TEST(ClassRegressionFigures, ZPOddsRatioAndWaldTestsByHand) {
  // K = 3 classes, predictors intercept, x, g=b, g=c.
  ClassRegression r;
  r.classes = 3;
  r.design.predictors = {"intercept", "x", "g=b", "g=c"};
  CovariateSummary x, g;
  x.name = "x";
  x.first_predictor = 1;
  x.predictors = 1;
  g.name = "g";
  g.factor = true;
  g.first_predictor = 2;
  g.predictors = 2;
  r.design.covariates = {x, g};
  r.fit.predictors = 4;
  r.fit.classes = 3;
  // Class 2: 0.1, 0.5, 0.3, -0.2; class 3: -0.4, 0.2, 0.6, 0.1.
  r.fit.coefficients = {0.1, 0.5, 0.3, -0.2, -0.4, 0.2, 0.6, 0.1};
  const std::vector<double> var = {0.04, 0.0625, 0.09, 0.16, 0.01, 0.05, 0.25, 0.04};
  r.fit.covariance.assign(64, 0.0);
  for (int i = 0; i < 8; ++i) r.fit.covariance[i * 8 + i] = var[i];
  // x's two coefficients (1 and 5) are correlated: cov 0.02.
  r.fit.covariance[1 * 8 + 5] = r.fit.covariance[5 * 8 + 1] = 0.02;
  for (const double v : var) r.fit.standard_errors.push_back(std::sqrt(v));

  const CoefficientRow c = Coefficient(r, 2, 1);
  EXPECT_DOUBLE_EQ(c.estimate, 0.5);
  EXPECT_DOUBLE_EQ(c.se, 0.25);
  EXPECT_DOUBLE_EQ(c.z, 2.0);
  EXPECT_NEAR(c.p, 0.04550026389635842, 1e-15);  // 2 (1 - Phi(2))
  EXPECT_NEAR(c.odds_ratio, 1.6487212707001282, 1e-15);  // e^0.5

  const std::vector<CovariateTest> tests = CovariateTests(r.design, r.fit);
  ASSERT_EQ(tests.size(), 2u);
  // x: d = (0.5, 0.2), V = [[0.0625, 0.02], [0.02, 0.05]]:
  // W = (b d1^2 - 2 c d1 d2 + a d2^2) / (a b - c^2); df 2, p = e^(-W/2).
  const double wx = (0.05 * 0.25 - 2 * 0.02 * 0.1 + 0.0625 * 0.04) / (0.0625 * 0.05 - 0.0004);
  ASSERT_TRUE(tests[0].test.has_value());
  EXPECT_EQ(tests[0].covariate, "x");
  EXPECT_EQ(tests[0].df, 2);
  EXPECT_NEAR(tests[0].test->statistic, wx, 1e-12);
  EXPECT_NEAR(tests[0].test->p, std::exp(-wx / 2), 1e-12);
  // g: four independent coefficients; df 4, p = e^(-W/2) (1 + W/2).
  const double wg = 0.09 / 0.09 + 0.04 / 0.16 + 0.36 / 0.25 + 0.01 / 0.04;
  EXPECT_EQ(tests[1].df, 4);
  EXPECT_NEAR(tests[1].test->statistic, wg, 1e-12);
  EXPECT_NEAR(tests[1].test->p, std::exp(-wg / 2) * (1 + wg / 2), 1e-12);

  // Without a covariance there is no test, and no SE, z or p.
  r.fit.covariance.clear();
  r.fit.standard_errors.clear();
  EXPECT_FALSE(CovariateTests(r.design, r.fit)[0].test.has_value());
  EXPECT_TRUE(std::isnan(Coefficient(r, 3, 2).se));
  EXPECT_TRUE(std::isnan(Coefficient(r, 3, 2).p));
}

// Step 1's posteriors exactly 0 or 1: every correction is the logit of the
// classes, here saturated (a 0/1 covariate), so the estimates are log odds
// of the counts and their standard errors sqrt(sum 1/n).
TEST(ThreeStepRegression, ExactClassesGiveTheLogitOfTheCounts) {
  // (x, class) counts: (0,1) 40, (1,1) 20, (0,2) 12, (1,2) 28; 3 more
  // rows of class 1 lack x.
  std::string text = "q1,q2,x\n";
  std::vector<double> post;
  const auto add = [&](int n, const char* x, int k) {
    for (int i = 0; i < n; ++i) {
      text += std::string(k == 1 ? "0,1," : "1,0,") + x + "\n";
      post.insert(post.end(), {k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0});
    }
  };
  add(40, "0", 1);
  add(20, "1", 1);
  add(3, "NA", 1);
  add(12, "0", 2);
  add(28, "1", 2);
  Result<CovariateDesign> design = DesignOf(Read(text, {{"x", false}}));
  ASSERT_TRUE(design.ok());
  EXPECT_EQ(design->info.rows_left_out, 3);
  const double b0 = std::log(12.0 / 40.0), b1 = std::log(28.0 / 20.0) - b0;
  const double se0 = std::sqrt(1 / 40.0 + 1 / 12.0);
  const double se1 = std::sqrt(1 / 40.0 + 1 / 20.0 + 1 / 12.0 + 1 / 28.0);
  for (const Correction c : {Correction::kMl, Correction::kBch, Correction::kNone}) {
    ThreeStepOptions o;
    o.correction = c;
    Result<ClassRegression> r = ThreeStepRegression(*design, post, 2, o);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->method, "three-step");
    EXPECT_NEAR(r->fit.coefficient(1, 0), b0, 1e-8) << CorrectionName(c);
    EXPECT_NEAR(r->fit.coefficient(1, 1), b1, 1e-8) << CorrectionName(c);
    EXPECT_NEAR(r->fit.standard_error(1, 0), se0, 1e-6) << CorrectionName(c);
    EXPECT_NEAR(r->fit.standard_error(1, 1), se1, 1e-6) << CorrectionName(c);
    ASSERT_EQ(r->tests.size(), 1u);
    // One coefficient: the Wald statistic is z squared.
    EXPECT_NEAR(r->tests[0].test->statistic, (b1 / se1) * (b1 / se1), 1e-5);
  }
}

// The one-step regression reads its warnings off the model's own
// coefficients over its patterns (x = 0 and x = 1, 10 rows each).  Class 3
// at intercept -40 has a prior of about e^-40 in both: empty.  With a slope
// of 45 it has e^5 / (1 + e^0.2 + e^5) at x = 1 instead, so only its
// prior at x = 0 is 0: separation.
TEST(OneStepRegression, AnEmptyClassIsNotCalledSeparation) {
  auto design = std::make_shared<PatternDesign>();
  design->predictors = 2;
  design->names = {"intercept", "x"};
  design->rows = {1, 0, 1, 1};
  design->weights = {10, 10};
  struct Case {
    double slope3;
    bool separation;
    std::vector<int> empty;
    const char* warning;
  } cases[] = {
      {0.0, false, {2}, "class 3 is empty"},
      {45.0, true, {}, "the covariates separate the classes"},
  };
  for (const Case& c : cases) {
    Parameters m;
    m.classes = 3;
    m.design = design;
    m.coefficients = {0.5, -0.3, -40.0, c.slope3};
    const ClassRegression r = OneStepRegression(DesignInfo{}, m, {}, -100.0, 50, true);
    EXPECT_EQ(r.fit.separation, c.separation) << c.slope3;
    EXPECT_EQ(r.fit.empty_classes, c.empty) << c.slope3;
    ASSERT_EQ(r.warnings.size(), 1u) << c.slope3;
    EXPECT_NE(r.warnings[0].find(c.warning), std::string::npos) << r.warnings[0];
  }
}

TEST(DistalOutcome, ClassMeansOfExactClassesByHand) {
  // Class 1: 1, 2, 3 (mean 2, ML variance 2/3); class 2: 4, 6 (mean 5,
  // variance 1); one row of class 2 without the outcome.
  ExtraColumn z;
  z.name = "z";
  z.values = {1, 2, 3, 4, 6, kNaN};
  z.missing = 1;
  const std::vector<double> post = {1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1};
  const DistalResult d = DistalOutcome(z, post, {}, 2, Assignment::kModal);
  ASSERT_TRUE(d.numeric.has_value()) << (d.warnings.empty() ? "" : d.warnings[0]);
  EXPECT_EQ(d.rows_used, 5);
  EXPECT_EQ(d.rows_missing, 1);
  const NumericDistal& n = *d.numeric;
  EXPECT_NEAR(n.means[0], 2, 1e-12);
  EXPECT_NEAR(n.means[1], 5, 1e-12);
  EXPECT_NEAR(n.sds[0], std::sqrt(2.0 / 3), 1e-12);
  EXPECT_NEAR(n.sds[1], 1, 1e-12);
  // Sandwich SE of a mean: sqrt(sum (z - mean)^2) / n.
  const double se1 = std::sqrt(2.0) / 3, se2 = std::sqrt(2.0) / 2;
  EXPECT_NEAR(n.means_se[0], se1, 1e-12);
  EXPECT_NEAR(n.means_se[1], se2, 1e-12);
  const double w = 9 / (se1 * se1 + se2 * se2);
  EXPECT_NEAR(n.tests.overall.statistic, w, 1e-9);
  EXPECT_NEAR(n.tests.overall.p, std::erfc(std::sqrt(w / 2)), 1e-12);
}

}  // namespace
}  // namespace analysis
