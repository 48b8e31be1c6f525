// analysis: the pieces of the model diagnostics shared by their sources
// (diagnostics.cpp, standard_errors.cpp, diagnostics_bvr.cpp) and the
// bootstrap.
#ifndef ZUK_ANALYSIS_DIAGNOSTICS_INTERNAL_H_
#define ZUK_ANALYSIS_DIAGNOSTICS_INTERNAL_H_

#include <cstddef>
#include <vector>

#include "analysis/data/dataset.h"
#include "analysis/inference/diagnostics.h"
#include "analysis/model/model.h"

namespace analysis::detail {

// G-squared of `m` over the observed patterns of complete data, 2 sum O
// ln(O / E): the figure ComputeDiagnostics reports, without X-squared's
// walk over the unobserved patterns (the bootstrap's statistic).
double GSquared(const Dataset& data, const Parameters& m);

// P(answer y | class k) of every item, from the measurement blocks, for
// the fit tests' expected counts.
struct CategoryTables {
  int classes = 0;
  std::vector<int> categories;     // [item]: its number of answers
  std::vector<std::size_t> offset; // [item]: where its [y][k] table starts
  std::vector<double> p;
  const double* at(int item, int y) const {
    return p.data() + offset[std::size_t(item)] + std::size_t(y) * classes;
  }
};
CategoryTables CategoryTablesOf(const Parameters& m);

// Fills shares_se and probabilities_se of `out` (sized K and K * J, null
// until filled; estimates at the bound stay null) and its se_note.
void ComputeStandardErrors(const Dataset& data, const Parameters& m,
                           const std::vector<double>& posteriors,
                           const DiagnosticsOptions& options,
                           ModelDiagnostics& out);

// The bivariate residual of every item pair, in pair order.
std::vector<BivariateResidual> ComputeBivariateResiduals(const Dataset& data,
                                                         const Parameters& m,
                                                         int threads);

}  // namespace analysis::detail

#endif  // ZUK_ANALYSIS_DIAGNOSTICS_INTERNAL_H_
