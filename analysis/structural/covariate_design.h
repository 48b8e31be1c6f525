// analysis: the design matrix of a class regression, built from the
// covariate columns of a data set.
//
// Its columns are an intercept, then per covariate in the order given: a
// numeric covariate's values as they are, a factor's dummies, one per level
// but the first (the reference level), 1 for a row at that level.  A
// predictor is named "intercept", the covariate's name ("age"), or
// "NAME=LEVEL" for a dummy ("gender=m").
//
// Only rows whose every covariate is present are used; the others are left
// out and counted.  The summaries (means, ranges, level shares) are over the
// rows used, each counting its frequency weight.
#ifndef ZUK_ANALYSIS_STRUCTURAL_COVARIATE_DESIGN_H_
#define ZUK_ANALYSIS_STRUCTURAL_COVARIATE_DESIGN_H_

#include <cstddef>
#include <string>
#include <vector>

#include "analysis/common/result.h"
#include "analysis/data/dataset.h"
#include "analysis/model/multinomial_logit.h"

namespace analysis {

struct CovariateSummary {
  std::string name;
  bool factor = false;
  // Numeric: the weighted mean, the smallest and largest value.
  double mean = 0.0, min = 0.0, max = 0.0;
  // Factor: the levels seen in the rows used (the first is the reference)
  // and their weighted shares.
  std::vector<std::string> levels;
  std::vector<double> level_shares;
  // Its design columns: [first_predictor, first_predictor + predictors).
  int first_predictor = 0;
  int predictors = 0;
};

// What a design is, without its rows: what results and reports show.
struct DesignInfo {
  std::vector<std::string> predictors;    // "intercept", "age", "gender=m"
  std::vector<double> predictor_means;    // weighted, over the rows used
  std::vector<CovariateSummary> covariates;
  long long rows_used = 0;
  long long rows_left_out = 0;            // a covariate missing
  std::vector<std::string> warnings;
};

struct CovariateDesign {
  DesignInfo info;
  // The kept rows of the data set used, in order (indices into its rows).
  std::vector<std::size_t> rows;
  // rows, predictors, design and names, and the rows' frequency weights
  // (empty when every row counts once); its classes and targets are the
  // caller's to set.
  LogitProblem problem;
};

// The design of `data`'s covariates.  Data errors: no covariates, no row
// with every covariate present, a numeric covariate with one value over the
// rows used, a factor with one level there.  A factor level seen in a single
// row is kept with a warning (its coefficient rests on that row alone and
// is likely to run away); a level seen only in rows left out has no dummy.
Result<CovariateDesign> DesignOf(const Dataset& data);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_STRUCTURAL_COVARIATE_DESIGN_H_
