// The design matrix of the covariates: intercept, numbers, dummies.
#include "analysis/structural/covariate_design.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace analysis {
namespace {

// Used only in error messages: the stream's default format with 6 significant digits, so 0.5 shows
// as "0.5" and 1234567 as "1.23457e+06".
std::string Shown(double v) {
  std::ostringstream s;
  s.precision(6);
  s << v;
  return s.str();
}

}  // namespace

// The steps run in order: pick the complete rows, summarise each covariate over them, then fill
// the design. The design needs the summaries, because a factor's dummy columns depend on which
// levels the kept rows show.
Result<CovariateDesign> DesignOf(const Dataset& data) {
  if (data.covariates.empty()) return DataError("a class regression without covariates");
  CovariateDesign d;
  DesignInfo& info = d.info;
  const std::size_t R = data.num_rows();
  const bool weighted = !data.row_weights.empty();
  for (std::size_t r = 0; r < R; ++r) {
    // A row is kept only when none of the covariates is missing in it, and d.rows keeps the data
    // set's row order.
    const bool complete = std::none_of(data.covariates.begin(), data.covariates.end(),
                                       [r](const ExtraColumn& c) { return c.is_missing(r); });
    if (complete) d.rows.push_back(r);
  }
  info.rows_used = static_cast<long long>(d.rows.size());
  info.rows_left_out = static_cast<long long>(R - d.rows.size());
  if (d.rows.empty()) {
    return DataError(data.path + ": no row has every covariate present; there is no row to "
                                 "regress the classes on");
  }
  const auto weight = [&](std::size_t r) { return weighted ? data.row_weights[r] : 1.0; };
  double total = 0.0;
  for (const std::size_t r : d.rows) total += weight(r);
  // Written as !(total > 0) so that a NaN total is rejected too, not only 0.
  if (!(total > 0)) {
    return DataError(data.path + ": the rows with every covariate present all have weight 0");
  }

  // The predictors and what each covariate is over the rows used.
  info.predictors.push_back("intercept");
  for (const ExtraColumn& c : data.covariates) {
    CovariateSummary s;
    s.name = c.name;
    s.factor = c.factor;
    // Read before this covariate's names are pushed, so it is the index of its first column. The
    // intercept is column 0, so the first covariate starts at 1.
    s.first_predictor = static_cast<int>(info.predictors.size());
    if (!c.factor) {
      // Seeding from the first kept row is sound because d.rows was checked to be non-empty above.
      s.min = s.max = c.values[d.rows.front()];
      double sum = 0.0;
      for (const std::size_t r : d.rows) {
        const double v = c.values[r];
        sum += weight(r) * v;
        s.min = std::min(s.min, v);
        s.max = std::max(s.max, v);
      }
      // A weighted mean: with weights {2, 1} and values {3, 6}, it is (6 + 6) / 3 = 4.
      s.mean = sum / total;
      if (s.min == s.max) {
        return DataError("covariate " + c.name + " has the value " + Shown(s.min) +
                         " in every row used (" + std::to_string(info.rows_used) +
                         "): a constant cannot be told from the intercept; leave it out");
      }
      s.predictors = 1;
      info.predictors.push_back(c.name);
    } else {
      std::vector<double> share(c.levels.size(), 0.0);
      std::vector<long long> rows(c.levels.size(), 0);
      for (const std::size_t r : d.rows) {
        share[static_cast<std::size_t>(c.codes[r])] += weight(r);
        ++rows[static_cast<std::size_t>(c.codes[r])];
      }
      for (std::size_t l = 0; l < c.levels.size(); ++l) {
        // Levels with no kept row are dropped. The reference is therefore the first level seen in
        // the column's level order, which need not be levels[0].
        if (rows[l] == 0) continue;
        s.levels.push_back(c.levels[l]);
        s.level_shares.push_back(share[l] / total);
        // The warning counts rows, not weight, so a single row with weight 10 still gets it.
        if (rows[l] == 1) {
          info.warnings.push_back("covariate " + c.name + ": level " + c.levels[l] +
                                  " is seen in one row only; its coefficients rest on that "
                                  "row and may run away (merge it with another level)");
        }
      }
      // With fewer than two levels seen there would be no dummy at all.
      if (s.levels.size() < 2) {
        return DataError("covariate " + c.name + " has the one level " +
                         (s.levels.empty() ? std::string("(none)") : s.levels.front()) +
                         " in every row used (" + std::to_string(info.rows_used) +
                         "): a constant cannot be told from the intercept; leave it out");
      }
      // For levels a, b and c, all seen, covariate x gets two columns, "x=b" and "x=c", and a
      // stands for the reference.
      s.predictors = static_cast<int>(s.levels.size()) - 1;
      for (std::size_t l = 1; l < s.levels.size(); ++l) {
        info.predictors.push_back(c.name + "=" + s.levels[l]);
      }
    }
    info.covariates.push_back(std::move(s));
  }

  // The rows of the design.
  const int P = static_cast<int>(info.predictors.size());
  LogitProblem& pr = d.problem;
  pr.rows = static_cast<int>(d.rows.size());
  pr.predictors = P;
  pr.names = info.predictors;
  pr.design.assign(d.rows.size() * static_cast<std::size_t>(P), 0.0);
  if (weighted) pr.weights.reserve(d.rows.size());
  // Per factor, per level code: its place among the levels seen.
  std::vector<std::vector<int>> place(data.covariates.size());
  // place maps each level code to its index among the seen levels. An unseen level maps to
  // seen.size(), but no kept row carries such a code, so that value is never read.
  for (std::size_t v = 0; v < data.covariates.size(); ++v) {
    const ExtraColumn& c = data.covariates[v];
    const std::vector<std::string>& seen = info.covariates[v].levels;
    for (const std::string& label : c.levels) {
      place[v].push_back(
          static_cast<int>(std::find(seen.begin(), seen.end(), label) - seen.begin()));
    }
  }
  for (std::size_t i = 0; i < d.rows.size(); ++i) {
    const std::size_t r = d.rows[i];
    double* x = &pr.design[i * static_cast<std::size_t>(P)];
    x[0] = 1.0;
    for (std::size_t v = 0; v < data.covariates.size(); ++v) {
      const ExtraColumn& c = data.covariates[v];
      const CovariateSummary& s = info.covariates[v];
      if (!c.factor) {
        x[s.first_predictor] = c.values[r];
        continue;
      }
      // The first level seen has no dummy.
      const int at = place[v][static_cast<std::size_t>(c.codes[r])];
      // A row at the reference (at == 0) leaves all of its factor's dummies at 0. A row at the
      // third seen level (at == 2) sets column first_predictor + 1.
      if (at > 0) x[s.first_predictor + at - 1] = 1.0;
    }
    // Weights are pushed in the same order as the design rows, so weights[i] belongs to design row
    // i.
    if (weighted) pr.weights.push_back(data.row_weights[r]);
  }
  // The intercept's mean comes out as 1, and a dummy's mean equals its level's weighted share.
  info.predictor_means.assign(static_cast<std::size_t>(P), 0.0);
  for (std::size_t i = 0; i < d.rows.size(); ++i) {
    const double w = weight(d.rows[i]);
    for (int p = 0; p < P; ++p) {
      info.predictor_means[p] += w * pr.design[i * static_cast<std::size_t>(P) + p];
    }
  }
  for (double& m : info.predictor_means) m /= total;
  return d;
}

}  // namespace analysis
