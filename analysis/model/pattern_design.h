// analysis: the covariate rows of a data set's patterns, for a class prior
// that depends on covariates.
//
// The estimation engine works on distinct patterns.  Without covariates a
// pattern is a distinct set of answers; with them it is a distinct group
// of answers and covariate row (the row of the design matrix: an intercept,
// then the covariates), so that every row of a pattern has the same prior.
// GroupByCovariates makes that grouping from a data set and its rows'
// design rows; the data set it returns is used like any other (the rows of
// a pattern share their answers), and the design it returns is given to
// the model (Parameters::design) and to the engine.
#ifndef ZUK_ANALYSIS_PATTERN_DESIGN_H_
#define ZUK_ANALYSIS_PATTERN_DESIGN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/common/result.h"
#include "analysis/data/dataset.h"

namespace analysis {

struct PatternDesign {
  int predictors = 0;              // P, the intercept first
  std::vector<std::string> names;  // [P]: "intercept", then the covariates
  // [patterns * P]: pattern p's design row at p * P.
  std::vector<double> rows;
  // [patterns]: each pattern's weight (the data set's), for the mean prior
  // over the rows.
  std::vector<double> weights;

  std::size_t patterns() const { return weights.size(); }
  const double* row(std::size_t p) const { return rows.data() + p * predictors; }
};

struct CovariatePatterns {
  // The rows used (every covariate present), their patterns the distinct
  // groups of answers and design row, in order of first appearance; the
  // rows' lines, numbers, ids, weights, covariate and distal outcome
  // columns carry over.
  Dataset data;
  std::shared_ptr<const PatternDesign> design;
  // Per row of `data`: its row number in the data set given (0-based).
  std::vector<std::uint32_t> source_rows;
  // Rows of the data set given that were left out: a design value missing
  // (NaN), and the weight of those rows.
  std::size_t rows_left_out = 0;
  double weight_left_out = 0.0;
};

// Groups the rows of `data` by answers and design row.  `design` holds
// each row's design row ([data.num_rows() * names.size()], row by row; a
// NaN marks a missing covariate); names[0] is the intercept, whose column
// must be 1 in every row.  Data errors: sizes that do not match, a design
// value that is infinite, an intercept column that is not 1, and no row
// left with every covariate present.
Result<CovariatePatterns> GroupByCovariates(const Dataset& data, const std::vector<double>& design,
                                            std::vector<std::string> names);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_PATTERN_DESIGN_H_
