// analysis: what a fitted latent class model says beyond its estimates.
//
// For a data set and a model's parameters (classes in canonical order):
// standard errors of the shares and item probabilities, the quality of the
// classification, the information criteria beside AIC, BIC and SABIC, the
// fit of the model to the response patterns, and the bivariate residual of
// every item pair.  Everything works on the data set's distinct patterns,
// so the cost grows with the number of patterns, not of rows; the results
// are the same for every thread count.  docs/analysis.md ("Figures and
// formulas") gives every formula and convention.
#ifndef ZUK_ANALYSIS_DIAGNOSTICS_H_
#define ZUK_ANALYSIS_DIAGNOSTICS_H_

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/data/dataset.h"
#include "analysis/model/model.h"
#include "analysis/common/result.h"

namespace analysis {

// Standard errors need the (npar x npar) information matrix and its
// eigendecomposition, whose cost grows with npar^3 (and the matrix itself
// with patterns * npar^2).  Above this many free parameters they are
// skipped with a note: 2500 parameters is a 50 MB matrix and some tens of
// seconds on one core.
inline constexpr long long kMaxStandardErrorParameters = 2500;

// The bivariate residual above which a pair of two-category items is
// flagged: the 95% point of chi-squared on 1 degree of freedom, 3.84 as it
// is quoted.  A pair of items with C_a and C_b categories is flagged above
// BvrCriticalValue((C_a - 1)(C_b - 1)), the 95% point at its df.
inline constexpr double kBvrThreshold = 3.84;
double BvrCriticalValue(int df);

struct DiagnosticsOptions {
  bool standard_errors = true;
  long long max_se_parameters = kMaxStandardErrorParameters;
  int threads = 1;  // 0: every core
};

struct BivariateResidual {
  int a = 0;  // items, 0-based, a < b
  int b = 0;
  std::optional<double> value;  // null when no row answered both items
  int df = 1;                   // (C_a - 1)(C_b - 1)
  std::optional<double> p;      // upper tail of chi-squared on df
  bool large = false;           // value > BvrCriticalValue(df)
};

// The fit of a model to the response patterns.
struct PatternFit {
  std::optional<double> g2;  // null with missing responses
  std::optional<double> x2;
  std::vector<std::string> notes;
};

struct ModelDiagnostics {
  int classes = 0;
  int items = 0;
  double total_weight = 0.0;  // N
  double loglik = 0.0;        // of the parameters given
  long long npar = 0;

  // Standard errors (K, K x J): null at a boundary estimate, for the share
  // of one class, for the shares (mean prior) of a model with covariates,
  // and everywhere when they were not computed (se_note).
  std::vector<std::optional<double>> shares_se;
  std::vector<std::optional<double>> probabilities_se;  // P(category 1) of 2-category items
  // [class][item][category]: every category probability's standard error
  // (an item of two categories has the same for both).
  std::vector<std::vector<std::vector<std::optional<double>>>> category_probabilities_se;
  std::optional<std::string> se_note;
  // Set, in plain words, when the information matrix has lower rank than
  // the free parameters less those the boundary estimates take away: some
  // parameters cannot be told apart from the data, the model is not
  // identified, and its standard errors are not given.
  std::optional<std::string> not_identified;
  // (class, item), 0-based, of every item probability at the boundary.
  std::vector<std::pair<int, int>> boundary;

  // Classification, from the posterior class probabilities.
  double classification_entropy = 0.0;  // EN = -sum_i sum_k p_ik ln p_ik
  std::optional<double> entropy;        // 1 - EN / (N ln K); null for K = 1
  std::optional<double> entropy_r2;
  double classification_error = 0.0;
  std::vector<std::optional<double>> avepp;  // K x K, row = modal class
  std::vector<std::optional<double>> occ;    // K
  std::vector<double> modal_counts;          // K

  // Information criteria beside AIC, BIC and SABIC.
  double caic = 0.0;
  double aic3 = 0.0;
  double icl_bic = 0.0;

  // Goodness of fit over the response patterns.
  std::optional<double> g2;
  std::optional<double> x2;
  std::optional<long long> df;  // 2^J - npar - 1 where DegreesOfFreedomApply
  std::optional<double> g2_p;
  std::optional<double> x2_p;
  std::vector<std::string> fit_notes;

  // Every item pair, in order (1,2), (1,3), .., (2,3), ..; none, and null
  // in results.json, for a model with covariates (bvr_not_computed; the
  // fit notes say why).
  std::vector<BivariateResidual> bvr;
  bool bvr_not_computed = false;

  // A model with covariates: the covariance of its coefficients
  // ([n * n], n = (K - 1) P, in the layout of Parameters::coefficients),
  // from the same information as every other standard error; empty
  // otherwise or when the standard errors were not computed.
  std::vector<double> coefficient_covariance;

  std::optional<double> avepp_at(int modal, int k) const {
    return avepp[static_cast<std::size_t>(modal) * classes + k];
  }
  std::optional<double> probability_se(int k, int j) const {
    return probabilities_se[static_cast<std::size_t>(k) * items + j];
  }
};

// Everything above for `m` fitted to `data`.  Fails when the parameters do
// not fit the data set (item count) or give probability 0 to a response
// pattern that occurs in it.
Result<ModelDiagnostics> ComputeDiagnostics(const Dataset& data,
                                            const Parameters& m,
                                            const DiagnosticsOptions& options = {});
// The same from the model's posteriors of the data set's patterns, as
// ComputePosteriors gives them (a caller that keeps them computes them
// once).
Result<ModelDiagnostics> ComputeDiagnostics(const Dataset& data, const Parameters& m,
                                            const PatternPosteriors& posteriors,
                                            const DiagnosticsOptions& options = {});

// The warning that the asymptotic p-values of G-squared and X-squared are
// not to be trusted, when the table of response patterns is sparse (on
// average fewer than 5 rows per pattern) and the data have no missing
// responses; none otherwise, and none where df does not apply at all
// (DegreesOfFreedomApply: the run's warnings say that instead).  It names
// the setting `bootstrap` (marked, setting_names.h).
std::optional<std::string> SparseTableWarning(const Dataset& data);

// The results.json keys of one model that come from the diagnostics
// (docs/results-schema.md), in their order in a model's object: the
// information criteria, which follow AIC, BIC and SABIC, and the rest,
// which follow the estimates.  A model found not identified also gets
// not_identified (the reason, in the place the fit gave it) and a warning
// saying so.
inline constexpr const char* kCriteriaKeys[] = {"caic", "aic3", "icl_bic"};
inline constexpr const char* kDiagnosticsKeys[] = {
    "shares_se", "probabilities_se", "category_probabilities_se", "boundary", "se_note", "entropy",
    "entropy_r2", "classification_error", "avepp", "occ", "modal_counts",
    "g2", "x2", "g2_p", "x2_p", "fit_notes", "bvr"};

// Those keys' values (classes and items numbered from 1).
nlohmann::json DiagnosticsJson(const ModelDiagnostics& d);

// The item pairs flagged large (each against the critical value at its
// df), largest first (equal values in pair order).
std::vector<BivariateResidual> LargeBivariateResiduals(const ModelDiagnostics& d);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_DIAGNOSTICS_H_
