// EM runs: plain EM, and EM accelerated by SQUAREM with a monotone
// safeguard.
//
// Both stop by the same rule: an iteration that gains less than the
// tolerance in log-likelihood ends a converged run.  For plain EM an
// iteration is one EM step; for SQUAREM it is one cycle (two EM steps, the
// extrapolation and the EM step from it), which gains more than an EM step
// near a slowly approached maximum, so SQUAREM stops closer to it.  The
// iteration counts reported are passes over the data (an E-step and an
// M-step each), SQUAREM's extrapolations included; max_iterations limits
// those passes.
//
// SQUAREM (Varadhan and Roland's scheme 3, as in the SQUAREM package) starts
// once plain EM has settled (a step gains less than 1e-8 per case): the first
// steps decide which local maximum a start climbs, and extrapolating there
// lets a start jump to another, sometimes lower one.  Then, from
// a point x it takes two EM steps x1 = F(x), x2 = F(x1), and with
// r = x1 - x, v = x2 - 2 x1 + x and a step length a = |r| / |v| (at least 1,
// at most a limit that grows while it is reached) jumps to
// x + 2 a r + a^2 v, then takes one EM step from there.  The point is kept
// only if its log-likelihood is at least that of x1, the first plain EM
// step; otherwise the run goes on from x2 and the limit shrinks.  The
// parameters are extrapolated on an unbounded scale: logits of the item
// probabilities and centred log shares, clamped to +-15 (or to where plain
// EM already went beyond that): a long step that put an estimate at 1e-13
// would leave it there for many steps that each gain almost nothing, and the
// run would stop there as if converged.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "analysis/engine/em.h"
#include "analysis/common/det_math.h"
#include "analysis/engine/em_kernel.h"
#include "analysis/model/model_kinds.h"

namespace analysis {
namespace {

constexpr double kClamp = 15.0;    // extrapolated logits stay within +-kClamp
// Plain EM steps come first, until one gains less than this times N.
constexpr double kSettled = 1e-8;
constexpr double kFinite = 700.0;  // 0 and 1 map to -+kFinite on that scale
constexpr double kStepGrowth = 4.0;

bool Finite(double x) { return std::isfinite(x); }

// The parameters on the unbounded scale, in one vector: each block's part
// in block order (for 0/1 items the logits of the probabilities), then the
// prior's (centred log shares).  `logs` is scratch space.  (Both maps are
// flattened: the members they call are compiled into them.)
[[gnu::flatten]] void ToUnbounded(const ModelLayout& layout, const Parameters& m,
                 std::vector<double>* theta, std::vector<double>* logs) {
  std::size_t size = 0;
  ForEachBlock(layout, [&](const auto& block) { size += block.FreeParameters(m.classes); });
  WithPrior(layout, [&](const auto& prior) { size += prior.UnboundedSize(m.classes); });
  theta->resize(size);
  std::size_t at = 0;
  ForEachBlock(layout, [&](const auto& block) {
    block.ToUnbounded(m, kFinite, theta->data() + at, logs);
    at += block.FreeParameters(m.classes);
  });
  WithPrior(layout, [&](const auto& prior) { prior.ToUnbounded(m, kFinite, theta->data() + at); });
}

[[gnu::flatten]] void FromUnbounded(const ModelLayout& layout, const std::vector<double>& theta,
                   Parameters* m) {
  std::size_t at = 0;
  ForEachBlock(layout, [&](const auto& block) {
    block.FromUnbounded(theta.data() + at, m);
    at += block.FreeParameters(m->classes);
  });
  WithPrior(layout, [&](const auto& prior) { prior.FromUnbounded(theta.data() + at, m); });
}

class EmRun {
 public:
  EmRun(const EmKernel& kernel, const Parameters& start,
        const EmOptions& options)
      : kernel_(kernel),
        layout_(LayoutOf(start)),
        options_(options),
        ws_(kernel, start.classes),
        threads_(std::max(1, options.threads)) {
    outcome_.estimates = start;
  }

  EmOutcome Plain() {
    Parameters cur = outcome_.estimates;
    Parameters next = cur;
    double previous = 0.0;
    for (long long pass = 0;; ++pass) {
      const double ll = Pass(cur, &next);
      if (!Finite(ll)) return Fail(std::move(cur), ll);
      if (pass > 0 && ll - previous < options_.tolerance) {
        return Done(std::move(cur), ll, true);
      }
      if (!Budget()) return Done(std::move(cur), ll, false);
      previous = ll;
      std::swap(cur, next);
    }
  }

  EmOutcome Squarem() {
    Parameters x = outcome_.estimates;
    Parameters x1 = x, x2 = x, jumped = x, y = x, fy = x;
    std::vector<double> t0, t1, t2, t, logs;
    double step_max = 1.0;
    double ll_x = Pass(x, &x1);
    if (!Finite(ll_x)) return Fail(std::move(x), ll_x);
    // Invariant at the top: ll_x = ln L(x), x1 = F(x).
    // Plain EM until its steps gain little: the early steps decide which
    // maximum a start climbs, and a long extrapolation there can jump to
    // another, lower one.
    for (;;) {
      if (!Budget()) return Done(std::move(x), ll_x, false);
      const double ll_x1 = Pass(x1, &x2);
      if (!Finite(ll_x1)) return Fail(std::move(x1), ll_x1);
      if (ll_x1 - ll_x < options_.tolerance) {
        if (ll_x1 >= ll_x) return Done(std::move(x1), ll_x1, true);
        return Done(std::move(x), ll_x, true);
      }
      const bool settled = ll_x1 - ll_x < kSettled * kernel_.total_weight();
      std::swap(x, x1);
      std::swap(x1, x2);
      ll_x = ll_x1;
      if (settled) break;
    }
    for (;;) {
      if (!Budget()) return Done(std::move(x), ll_x, false);
      const double ll_x1 = Pass(x1, &x2);
      if (!Finite(ll_x1)) return Fail(std::move(x1), ll_x1);

      // Step length from the two EM steps on the unbounded scale.
      ToUnbounded(layout_, x, &t0, &logs);
      ToUnbounded(layout_, x1, &t1, &logs);
      ToUnbounded(layout_, x2, &t2, &logs);
      double rr = 0.0;
      double vv = 0.0;
      for (std::size_t i = 0; i < t0.size(); ++i) {
        const double r = t1[i] - t0[i];
        const double v = t2[i] - 2.0 * t1[i] + t0[i];
        rr += r * r;
        vv += v * v;
      }
      double alpha = std::sqrt(rr / vv);
      if (!(alpha >= 1.0)) alpha = 1.0;  // also NaN (v = 0)
      alpha = std::min(alpha, step_max);

      bool ok = true;
      if (alpha == 1.0) {
        // The extrapolation is x2 itself: plain EM.
        std::swap(y, x2);
      } else {
        t.resize(t0.size());
        for (std::size_t i = 0; i < t0.size(); ++i) {
          const double r = t1[i] - t0[i];
          const double v = t2[i] - 2.0 * t1[i] + t0[i];
          const double jump = t0[i] + 2.0 * alpha * r + alpha * alpha * v;
          // Logits stay within +-kClamp unless plain EM went further; the
          // centred log shares likewise.
          const double lo = std::min(-kClamp, t2[i]);
          const double hi = std::max(kClamp, t2[i]);
          t[i] = std::clamp(jump, lo, hi);
        }
        FromUnbounded(layout_, t, &jumped);
        if (std::abs(alpha - 1.0) > 0.01) {
          if (!Budget()) return Done(std::move(x1), ll_x1, false);
          ok = Finite(Pass(jumped, &y));
        } else {
          std::swap(y, jumped);
        }
      }
      if (!Budget()) return Done(std::move(x1), ll_x1, false);
      const double ll_y = ok ? Pass(y, &fy) : ll_x1;
      // Keep the new point only if it is at least as good as one EM step.
      if (ok && Finite(ll_y) && (alpha == 1.0 || ll_y >= ll_x1)) {
        if (alpha == step_max) step_max *= kStepGrowth;
        std::swap(x, y);
        std::swap(x1, fy);
        const double gain = ll_y - ll_x;
        ll_x = ll_y;
        if (gain < options_.tolerance) return Done(std::move(x), ll_x, true);
        continue;
      }
      if (alpha == 1.0) return Fail(std::move(y), ll_y);
      // Rejected: go on from the plain EM point x2.
      if (alpha == step_max) step_max = std::max(1.0, step_max / kStepGrowth);
      if (!Budget()) return Done(std::move(x1), ll_x1, false);
      const double ll_x2 = Pass(x2, &x1);
      if (!Finite(ll_x2)) return Fail(std::move(x2), ll_x2);
      std::swap(x, x2);
      const double gain = ll_x2 - ll_x;
      ll_x = ll_x2;
      if (gain < options_.tolerance) return Done(std::move(x), ll_x, true);
    }
  }

 private:
  // Whether another pass may be made: within max_iterations and not
  // cancelled (a cancelled run's outcome is not used).
  bool Budget() const {
    return passes_ < options_.max_iterations && !Cancelled(options_.cancel);
  }

  double Pass(const Parameters& in, Parameters* out) {
    ++passes_;
    return kernel_.Step(in, out, &ws_, threads_);
  }

  EmOutcome Done(Parameters estimates, double ll, bool converged) {
    outcome_.estimates = std::move(estimates);
    outcome_.loglik = ll;
    outcome_.iterations = passes_;
    outcome_.converged = converged;
    return std::move(outcome_);
  }

  EmOutcome Fail(Parameters estimates, double ll) {
    outcome_.estimates = std::move(estimates);
    outcome_.loglik = ll;
    outcome_.iterations = passes_;
    outcome_.failed = true;
    outcome_.failure = std::isnan(ll)
        ? "the log-likelihood became NaN at iteration " + std::to_string(passes_)
        : "a response pattern has likelihood 0 at iteration " +
              std::to_string(passes_);
    return std::move(outcome_);
  }

  const EmKernel& kernel_;
  const ModelLayout layout_;
  EmOptions options_;
  EmKernel::Workspace ws_;
  int threads_;
  long long passes_ = 0;
  EmOutcome outcome_;
};

// Why a start cannot be used with this data, or empty.
std::string CheckStart(const EmKernel& kernel, const Parameters& start) {
  if (start.classes < 1) return "a model needs at least one class";
  if (start.items != kernel.items()) {
    return "the start has " + std::to_string(start.items) +
           " items, the data " + std::to_string(kernel.items());
  }
  if (start.category_counts() != kernel.categories()) {
    return "the start's items do not have the data's numbers of categories";
  }
  if (start.shares.size() != static_cast<std::size_t>(start.classes) ||
      start.probs.size() != static_cast<std::size_t>(start.classes) * start.width) {
    return "the start's parameter arrays do not match its shape";
  }
  if (start.design != kernel.design()) {
    return "the start's covariate rows are not those of the data";
  }
  if (start.design && start.coefficients.size() !=
                          static_cast<std::size_t>(start.classes - 1) * start.design->predictors) {
    return "the start has the wrong number of coefficients";
  }
  for (double s : start.shares) {
    if (!(s >= 0.0 && s <= 1.0)) return "a start share is outside [0, 1]";
  }
  for (double p : start.probs) {
    if (!(p >= 0.0 && p <= 1.0)) return "a start probability is outside [0, 1]";
  }
  return {};
}

}  // namespace

EmOutcome RunEmOnKernel(const EmKernel& kernel, const Parameters& start,
                        const EmOptions& options) {
  if (std::string why = CheckStart(kernel, start); !why.empty()) {
    EmOutcome bad;
    bad.estimates = start;
    bad.loglik = std::numeric_limits<double>::quiet_NaN();
    bad.failed = true;
    bad.failure = std::move(why);
    return bad;
  }
  EmRun run(kernel, start, options);
  return options.acceleration ? run.Squarem() : run.Plain();
}

EmOutcome RunEm(const Dataset& data, const Parameters& start,
                const EmOptions& options) {
  const EmKernel kernel(data, start.design);
  return RunEmOnKernel(kernel, start, options);
}

}  // namespace analysis
