// Model diagnostics: posteriors per pattern, classification quality,
// information criteria, goodness of fit over the response patterns, and the
// JSON keys of all of them.  Standard errors are in standard_errors.cpp,
// bivariate residuals in diagnostics_bvr.cpp.
#include "analysis/inference/diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include <boost/math/distributions/chi_squared.hpp>

#include "analysis/common/parallel.h"
#include "analysis/common/det_math.h"
#include "analysis/common/setting_names.h"
#include "analysis/inference/internal/diagnostics_internal.h"
#include "analysis/model/model_kinds.h"

namespace analysis {
namespace {

// Up to 2^this cells (2^J for 0/1 items, prod_j C_j in general) the fit
// statistics visit every cell of the table of answer patterns; beyond,
// the unobserved patterns enter as one remainder.
constexpr int kMaxEnumeratedItems = 20;

// Expected counts per pattern below this mean make a sparse table.
constexpr double kSparseMeanCount = 5.0;

// Upper tail of chi-squared on `df` degrees of freedom, or null when Boost
// cannot evaluate it (it reports instead of throwing).
std::optional<double> ChiSquaredUpperTail(double x, long long df) {
  using namespace boost::math::policies;
  using NoThrow = policy<domain_error<errno_on_error>, pole_error<errno_on_error>,
                         overflow_error<errno_on_error>,
                         evaluation_error<errno_on_error>>;
  // Returns null without calling Boost when there are no degrees of freedom or the statistic is
  // negative or not finite.
  if (df <= 0 || !std::isfinite(x) || x < 0.0) return std::nullopt;
  // The policy makes Boost report domain, pole, overflow and evaluation errors through errno with
  // a NaN or infinite result instead of throwing; the finiteness check below turns that result
  // into null.
  const boost::math::chi_squared_distribution<double, NoThrow> chi(
      static_cast<double>(df));
  // The complement asks Boost for the upper tail itself rather than 1 - cdf, so a very small
  // p-value keeps its digits instead of cancelling to 0.
  const double p = boost::math::cdf(boost::math::complement(chi, x));
  if (!std::isfinite(p)) return std::nullopt;
  return p;
}

// The sum over every unobserved cell of the table of all answer patterns
// of its probability, visited depth first (item 1 the outermost), so the
// order of the sum is fixed.  `observed` marks the cells (the answers'
// codes as the digits of a mixed-radix number, item 1 the lowest) that
// occur in the data.
class UnobservedCells {
 public:
  // Only references to the model, tables and marks are kept, so they must outlive this object.
  // partial_ has items + 1 rows of K values, one row per depth of the walk.
  UnobservedCells(const Parameters& m, const detail::CategoryTables& tables,
                  const std::vector<std::uint8_t>& observed)
      : m_(m), tables_(tables), observed_(observed),
        partial_(std::size_t(m.items + 1) * m.classes) {}

  // Resets row 0 to the class shares and the total to 0 before each walk, so repeated calls give
  // the same sum.
  double Sum() {
    for (int k = 0; k < m_.classes; ++k) partial_[k] = m_.shares[k];
    sum_ = 0.0;
    Walk(0, 0, 1);
    return sum_;
  }

 private:
  // partial_ row j holds share * P(answers to items < j | class).
  void Walk(int j, std::uint32_t cell, std::uint32_t place) {
    // Depth j picks item j's answer: for each category y, row j+1 becomes row j times P(y |
    // class), and the walk goes one item deeper. cell gathers y * place, where place is the
    // product of the earlier items' category counts. With two 0/1 items and then a 3-category item
    // the places are 1, 2 and 4, so answers (1, 0, 2) give cell 1 + 0 + 8 = 9.
    const int K = m_.classes;
    const double* in = &partial_[std::size_t(j) * K];
    // At a leaf, row J holds share times P(pattern | class); its sum over classes is the pattern's
    // probability, added only for a cell no observed pattern marked.
    if (j == m_.items) {
      if (observed_[cell] == 0) {
        double p = 0.0;
        for (int k = 0; k < K; ++k) p += in[k];
        sum_ += p;
      }
      return;
    }
    // Row j+1 is rewritten for each category before recursing, and deeper calls write only rows
    // beyond it, so no copy per branch is needed.
    double* out = &partial_[std::size_t(j + 1) * K];
    const int categories = tables_.categories[j];
    for (int y = 0; y < categories; ++y) {
      const double* given = tables_.at(j, y);
      for (int k = 0; k < K; ++k) out[k] = in[k] * given[k];
      Walk(j + 1, cell + std::uint32_t(y) * place, place * std::uint32_t(categories));
    }
  }

  const Parameters& m_;
  const detail::CategoryTables& tables_;
  const std::vector<std::uint8_t>& observed_;
  std::vector<double> partial_;
  double sum_ = 0.0;
};

// G-squared over the observed patterns, 2 sum O ln(O / E), from the
// patterns' log-probabilities under the model.
double GSquaredFrom(const Dataset& data, const std::vector<double>& log_marginal) {
  // E = N * exp(log_marginal), so ln(O / E) = ln O - (ln N + log_marginal): the sum stays in log
  // space and a tiny pattern probability never has to become an expected count first. Patterns
  // with O = 0 are skipped, since O ln O tends to 0.
  const double log_n = detmath::Log(data.total_weight());
  double g2 = 0.0;
  for (std::size_t p = 0; p < data.num_patterns(); ++p) {
    const double o = data.weights[p];
    if (o > 0.0) g2 += 2.0 * o * (detmath::Log(o) - (log_n + log_marginal[p]));
  }
  return g2;
}

PatternFit PatternFitFrom(const Dataset& data, const Parameters& m,
                          const std::vector<double>& log_marginal) {
  PatternFit fit;
  // With missing responses only the note is returned; g2 and x2 stay unset and appear as null.
  if (data.has_missing()) {
    fit.notes.push_back(
        "G-squared and X-squared are not computed: with missing responses a "
        "statistic over the complete rows alone is not a valid test of the "
        "model");
    return fit;
  }
  const double n = data.total_weight();
  const double log_n = detmath::Log(n);
  const int J = m.items;
  double x2 = 0.0;
  double observed_expected = 0.0;  // sum of E over the observed patterns
  for (std::size_t p = 0; p < data.num_patterns(); ++p) {
    const double o = data.weights[p];
    const double e = detmath::Exp(log_n + log_marginal[p]);
    x2 += (o - e) * (o - e) / e;
    observed_expected += e;
  }
  // Every unobserved pattern adds (0 - E)^2 / E = E to X-squared.
  const detail::CategoryTables tables = detail::CategoryTablesOf(m);
  // Multiplying stops as soon as the count passes 2^20, which keeps the product small however many
  // items there are. Twenty 0/1 items give exactly 2^20 cells and are enumerated; a twenty-first
  // gives 2^21 and takes the remainder path.
  std::uint64_t cells = 1;
  for (int j = 0; j < J && cells <= (std::uint64_t(1) << kMaxEnumeratedItems); ++j) {
    cells *= static_cast<std::uint64_t>(tables.categories[j]);
  }
  double unobserved_expected = 0.0;
  if (cells <= (std::uint64_t(1) << kMaxEnumeratedItems)) {
    // One mark per cell of the full table; each pattern of positive weight is encoded with the
    // same mixed radix as the walk, item 1 the lowest digit.
    std::vector<std::uint8_t> observed(cells, 0);
    for (std::size_t p = 0; p < data.num_patterns(); ++p) {
      if (data.weights[p] <= 0.0) continue;
      std::uint32_t cell = 0;
      std::uint32_t place = 1;
      for (int j = 0; j < J; ++j) {
        cell += std::uint32_t(data.cell(p, j)) * place;
        place *= std::uint32_t(tables.categories[j]);
      }
      observed[cell] = 1;
    }
    // N times the probability of every unobserved cell is the sum of their expected counts, each
    // of which adds E to X-squared.
    unobserved_expected = n * UnobservedCells(m, tables, observed).Sum();
  } else {
    // Without enumeration the unobserved cells together expect N minus what the observed ones
    // expect; for example N = 1000 with observed expected counts summing to 987.4 leaves 12.6. The
    // clamp keeps rounding from making this negative.
    unobserved_expected = std::max(0.0, n - observed_expected);
    // The note's wording depends on whether every item is 0/1.
    const bool two = std::all_of(tables.categories.begin(), tables.categories.end(),
                                 [](int c) { return c == 2; });
    fit.notes.push_back(
        std::string(two ? "more than 20 items"
                        : "more than 2^20 cells in the table of answer patterns") +
        ": X-squared sums the observed patterns plus the "
        "unobserved remainder (N minus the observed patterns' expected "
        "counts), as poLCA does");
  }
  x2 += unobserved_expected;
  // G-squared needs only the observed patterns, since an unobserved one has O = 0 and adds
  // nothing.
  fit.g2 = GSquaredFrom(data, log_marginal);
  fit.x2 = x2;
  return fit;
}

// A set optional becomes its value, an empty one JSON null.
template <class T>
nlohmann::json OrNull(const std::optional<T>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

}  // namespace

// No warning when there are missing responses or degrees of freedom do not apply. The mean count
// is N over the table's cells: 500 rows on eight 0/1 items give 500 / 256, printed as 1.95 by
// %.3g, which is below 5 and warns. The negated comparison also returns null for a NaN mean.
std::optional<std::string> SparseTableWarning(const Dataset& data) {
  const std::vector<int> categories = CategoriesOf(data);
  if (data.has_missing() || !DegreesOfFreedomApply(categories, data.total_weight())) {
    return std::nullopt;
  }
  const double mean_count = data.total_weight() / TableCells(categories);
  if (!(mean_count < kSparseMeanCount)) return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3g", mean_count);
  const bool two = std::all_of(categories.begin(), categories.end(),
                               [](int c) { return c == 2; });
  return std::string(two ? "sparse table: N / 2^J = "
                         : "sparse table: N / (the cells of the table of answer patterns) = ") +
         buf +
         " < 5 expected rows per pattern, so the asymptotic p-values of "
         "G-squared and X-squared are not trustworthy; the bootstrap p-value (" +
         SettingText("bootstrap") + ") is";
}

namespace detail {

// Recomputes the pattern posteriors on one thread; the bootstrap calls this inside tasks that each
// run on a single thread.
double GSquared(const Dataset& data, const Parameters& m) {
  return GSquaredFrom(data, ComputePosteriors(data, m, 1).log_marginal);
}

// Two passes over the blocks: the first records each item's category count (block.first() + i is
// the item's index in the model), the second fills p item by item, then category, then class, so
// the K class probabilities of one answer sit together. With items of 2 and 3 categories and K = 2
// the offsets are 0 and 4 and p has 10 entries.
CategoryTables CategoryTablesOf(const Parameters& m) {
  CategoryTables t;
  t.classes = m.classes;
  t.categories.assign(m.items, 0);
  t.offset.assign(m.items, 0);
  ForEachBlock(LayoutOf(m), [&](const auto& block) {
    for (int i = 0; i < block.count(); ++i) t.categories[block.first() + i] = block.Categories(i);
  });
  std::size_t size = 0;
  for (int j = 0; j < m.items; ++j) {
    t.offset[j] = size;
    size += std::size_t(t.categories[j]) * m.classes;
  }
  t.p.assign(size, 0.0);
  ForEachBlock(LayoutOf(m), [&](const auto& block) {
    for (int i = 0; i < block.count(); ++i) {
      const int j = block.first() + i;
      for (int y = 0; y < t.categories[j]; ++y) {
        for (int k = 0; k < m.classes; ++k) {
          t.p[t.offset[j] + std::size_t(y) * m.classes + k] =
              block.CategoryProbability(m, k, i, y);
        }
      }
    }
  });
  return t;
}

}  // namespace detail

namespace {

// Whether `m` is a model of `data`'s items and rows.
Status CheckModelFitsData(const Dataset& data, const Parameters& m) {
  // Checks shapes before any indexing: covariate rows per pattern, K and J positive, J matching
  // the data, shares and probability arrays of the right size, and the same categories per item.
  const int K = m.classes;
  const int J = m.items;
  if (m.design && m.design->patterns() != data.num_patterns()) {
    return DataError("diagnostics: the model's covariate rows are not those of the data set");
  }
  if (K < 1 || J < 1 || static_cast<std::size_t>(J) != data.num_items() ||
      m.shares.size() != static_cast<std::size_t>(K) ||
      m.probs.size() != static_cast<std::size_t>(K) * m.width ||
      m.category_counts() != CategoriesOf(data)) {
    return DataError("diagnostics: the model's classes and items do not fit the data set");
  }
  // A positive total weight is needed, since later steps divide by N and take its logarithm.
  if (!(data.total_weight() > 0.0)) {
    return DataError("diagnostics: the data set has no rows");
  }
  return {};
}

}  // namespace

Result<ModelDiagnostics> ComputeDiagnostics(const Dataset& data,
                                            const Parameters& m,
                                            const DiagnosticsOptions& options) {
  // Validates before ComputePosteriors reads the model's arrays against the data.
  if (Status s = CheckModelFitsData(data, m); !s) return s.error();
  return ComputeDiagnostics(data, m, ComputePosteriors(data, m, ResolveThreads(options.threads)),
                            options);
}

Result<ModelDiagnostics> ComputeDiagnostics(const Dataset& data, const Parameters& m,
                                            const PatternPosteriors& post,
                                            const DiagnosticsOptions& options) {
  const int K = m.classes;
  const int J = m.items;
  // Checked again, since callers may come here directly with posteriors they computed themselves.
  if (Status s = CheckModelFitsData(data, m); !s) return s.error();
  if (post.posteriors.size() != data.num_patterns() * static_cast<std::size_t>(K) ||
      post.log_marginal.size() != data.num_patterns()) {
    return DataError("diagnostics: the posteriors given are not those of the data set's patterns");
  }
  const int threads = ResolveThreads(options.threads);
  // An impossible pattern is reported by the data-file line of the first row that has it.
  if (post.any_impossible) {
    std::int64_t line = 0;
    for (std::size_t r = 0; r < data.num_rows(); ++r) {
      if (data.row_pattern[r] == post.first_impossible) {
        line = data.row_lines[r];
        break;
      }
    }
    return DataError("diagnostics: the model gives probability 0 to the response "
                     "pattern of line " + std::to_string(line));
  }

  ModelDiagnostics d;
  d.classes = K;
  d.items = J;
  d.total_weight = data.total_weight();
  d.npar = m.free_parameters();
  const double n = d.total_weight;
  const std::size_t patterns = data.num_patterns();

  // Log-likelihood, classification entropy and error, modal classes (ties
  // to the lower class), all summed in pattern order.
  double ll = 0.0;
  double en = 0.0;
  double error = 0.0;
  std::vector<double> avepp_sum(std::size_t(K) * K, 0.0);
  d.modal_counts.assign(K, 0.0);
  for (std::size_t p = 0; p < patterns; ++p) {
    const double w = data.weights[p];
    const double* pk = &post.posteriors[p * K];
    ll += w * post.log_marginal[p];
    double h = 0.0;
    const int modal = ModalClass(pk, K);
    for (int k = 0; k < K; ++k) {
      if (pk[k] > 0.0) h -= pk[k] * detmath::Log(pk[k]);
    }
    en += w * h;
    error += w * (1.0 - pk[modal]);
    d.modal_counts[modal] += w;
    for (int k = 0; k < K; ++k) avepp_sum[std::size_t(modal) * K + k] += w * pk[k];
  }
  d.loglik = ll;
  d.classification_entropy = en;
  d.classification_error = error / n;
  // A class that is no pattern's modal class keeps a null avepp row instead of a division by zero.
  d.avepp.assign(std::size_t(K) * K, std::nullopt);
  for (int c = 0; c < K; ++c) {
    if (d.modal_counts[c] <= 0.0) continue;
    for (int k = 0; k < K; ++k) {
      d.avepp[std::size_t(c) * K + k] = avepp_sum[std::size_t(c) * K + k] / d.modal_counts[c];
    }
  }
  // Only for K > 1, since ln 1 = 0. With K = 2, N = 100 and entropy sum 13.86 the relative entropy
  // is 1 - 13.86 / (100 * 0.693) = 0.8.
  if (K > 1) {
    d.entropy = 1.0 - en / (n * detmath::Log(static_cast<double>(K)));
    double h_shares = 0.0;
    for (int k = 0; k < K; ++k) {
      if (m.shares[k] > 0.0) h_shares -= m.shares[k] * detmath::Log(m.shares[k]);
    }
    // Entropy R-squared compares the average posterior entropy with the entropy of the shares, and
    // stays null when that is 0 (one class holds every share).
    if (h_shares > 0.0) d.entropy_r2 = (h_shares - en / n) / h_shares;
  }
  // Odds of correct classification, against the model's shares.
  d.occ.assign(K, std::nullopt);
  // OCC is the odds of the diagonal avepp over the odds of the share; it is skipped where either
  // odds would divide by zero. An avepp of 0.9 with share 0.3 gives 9 / 0.4286, about 21.
  for (int k = 0; k < K; ++k) {
    const std::optional<double> a = d.avepp_at(k, k);
    const double s = m.shares[k];
    if (a && *a < 1.0 && s > 0.0 && s < 1.0) {
      d.occ[k] = (*a / (1.0 - *a)) / (s / (1.0 - s));
    }
  }

  const double npar = static_cast<double>(d.npar);
  d.caic = -2.0 * ll + npar * (detmath::Log(n) + 1.0);
  d.aic3 = -2.0 * ll + 3.0 * npar;
  // ICL-BIC is BIC plus twice the classification entropy, penalising poorly separated classes.
  d.icl_bic = -2.0 * ll + npar * detmath::Log(n) + 2.0 * en;

  // With covariates a pattern's expected count is a sum over its rows of
  // their own priors, and the table of answer patterns alone does not
  // hold them: G-squared, X-squared and the bivariate residuals are not
  // given for such a model.
  const bool covariates = m.design != nullptr;
  if (covariates) {
    d.fit_notes.push_back(
        "G-squared, X-squared and the bivariate residuals are not computed for a model "
        "with covariates (its expected pattern counts depend on each row's covariates)");
  } else {
    PatternFit fit = PatternFitFrom(data, m, post.log_marginal);
    d.g2 = fit.g2;
    d.x2 = fit.x2;
    d.fit_notes = std::move(fit.notes);
  }
  // df is set only when degrees of freedom apply, and a p-value needs both df and its statistic.
  if (DegreesOfFreedomApply(CategoriesOf(data), n)) d.df = m.degrees_of_freedom();
  if (d.df) {
    if (d.g2) d.g2_p = ChiSquaredUpperTail(*d.g2, *d.df);
    if (d.x2) d.x2_p = ChiSquaredUpperTail(*d.x2, *d.df);
  }

  // Every standard error starts null with the full shape, so the JSON arrays cover every class,
  // item and category even when none is computed.
  d.shares_se.assign(K, std::nullopt);
  d.probabilities_se.assign(std::size_t(K) * J, std::nullopt);
  d.category_probabilities_se.assign(K, {});
  for (int k = 0; k < K; ++k) {
    for (int j = 0; j < J; ++j) {
      d.category_probabilities_se[k].emplace_back(m.categories(j), std::nullopt);
    }
  }
  // An item of more categories is at the boundary when any of its
  // probabilities is.
  for (int k = 0; k < K; ++k) {
    for (int j = 0; j < J; ++j) {
      bool at = false;
      // An item counts as at the boundary once any of its categories is; pairs are 0-based here
      // and written 1-based in the JSON.
      for (int c = 0; c < m.categories(j); ++c) at = at || AtBoundary(m.category_prob(k, j, c));
      if (at) d.boundary.emplace_back(k, j);
    }
  }
  if (options.standard_errors) {
    detail::ComputeStandardErrors(data, m, post.posteriors, options, d);
  } else {
    d.se_note = "standard errors were not requested";
  }
  // With covariates the bivariate residuals are skipped and flagged, so the JSON shows null rather
  // than an empty list.
  if (covariates) {
    d.bvr_not_computed = true;
    return d;
  }
  d.bvr = detail::ComputeBivariateResiduals(data, m, threads);
  for (BivariateResidual& r : d.bvr) {
    // A pair's df is (Ca - 1)(Cb - 1): two 0/1 items give 1, two 3-category items give 4.
    r.df = (m.categories(r.a) - 1) * (m.categories(r.b) - 1);
    if (!r.value) continue;
    r.p = ChiSquaredUpperTail(*r.value, r.df);
    r.large = *r.value > BvrCriticalValue(r.df);
  }
  return d;
}

// Every unset optional becomes null, and class and item indices are written 1-based.
nlohmann::json DiagnosticsJson(const ModelDiagnostics& d) {
  using nlohmann::json;
  const int K = d.classes;
  const int J = d.items;
  json out = json::object();
  out["caic"] = d.caic;
  out["aic3"] = d.aic3;
  out["icl_bic"] = d.icl_bic;

  json shares_se = json::array();
  for (const auto& se : d.shares_se) shares_se.push_back(OrNull(se));
  out["shares_se"] = shares_se;
  json probs_se = json::array();
  for (int k = 0; k < K; ++k) {
    json row = json::array();
    for (int j = 0; j < J; ++j) row.push_back(OrNull(d.probability_se(k, j)));
    probs_se.push_back(row);
  }
  out["probabilities_se"] = probs_se;
  out["se_note"] = OrNull(d.se_note);
  json boundary = json::array();
  for (const auto& [k, j] : d.boundary) boundary.push_back({k + 1, j + 1});
  out["boundary"] = boundary;

  out["entropy"] = OrNull(d.entropy);
  out["entropy_r2"] = OrNull(d.entropy_r2);
  out["classification_error"] = d.classification_error;
  json avepp = json::array();
  for (int c = 0; c < K; ++c) {
    json row = json::array();
    for (int k = 0; k < K; ++k) row.push_back(OrNull(d.avepp_at(c, k)));
    avepp.push_back(row);
  }
  out["avepp"] = avepp;
  json occ = json::array();
  for (const auto& o : d.occ) occ.push_back(OrNull(o));
  out["occ"] = occ;
  out["modal_counts"] = d.modal_counts;

  out["g2"] = OrNull(d.g2);
  out["x2"] = OrNull(d.x2);
  out["g2_p"] = OrNull(d.g2_p);
  out["x2_p"] = OrNull(d.x2_p);
  out["fit_notes"] = d.fit_notes;
  // Every category's standard error: [class][item][category].
  json cat_se = json::array();
  for (const auto& klass : d.category_probabilities_se) {
    json row = json::array();
    for (const auto& item : klass) {
      json cats = json::array();
      for (const auto& se : item) cats.push_back(OrNull(se));
      row.push_back(cats);
    }
    cat_se.push_back(row);
  }
  out["category_probabilities_se"] = cat_se;
  json bvr = json::array();
  for (const BivariateResidual& r : d.bvr) {
    json pair = {{"items", {r.a + 1, r.b + 1}}, {"value", OrNull(r.value)}};
    pair["df"] = r.df;
    pair["p"] = OrNull(r.p);
    pair["large"] = r.large;
    bvr.push_back(pair);
  }
  // Null means not computed, while an empty array means computed with no pairs.
  out["bvr"] = d.bvr_not_computed ? json(nullptr) : bvr;
  // An identification problem is written both as its own key and as a warnings entry.
  if (d.not_identified) {
    out["not_identified"] = *d.not_identified;
    out["warnings"] = {"not identified: " + *d.not_identified};
  }
  return out;
}

// df 1 or less uses the fixed kBvrThreshold; larger df use the 95% chi-squared quantile, about
// 9.49 for df 4.
double BvrCriticalValue(int df) {
  if (df <= 1) return kBvrThreshold;
  const boost::math::chi_squared_distribution<double> chi(static_cast<double>(df));
  return boost::math::quantile(chi, 0.95);
}

std::vector<BivariateResidual> LargeBivariateResiduals(const ModelDiagnostics& d) {
  std::vector<BivariateResidual> large;
  for (const BivariateResidual& r : d.bvr) {
    if (r.large) large.push_back(r);
  }
  // Largest residual first; the stable sort keeps equal values in their item-pair order.
  std::stable_sort(large.begin(), large.end(),
                   [](const BivariateResidual& x, const BivariateResidual& y) {
                     return *x.value > *y.value;
                   });
  return large;
}

}  // namespace analysis
