// analysis: one EM run from given starting values, accelerated by SQUAREM,
// on the estimation engine (em_kernel.h).
#ifndef ZUK_ANALYSIS_EM_H_
#define ZUK_ANALYSIS_EM_H_

#include <atomic>
#include <string>

#include "analysis/data/dataset.h"
#include "analysis/model/model.h"

namespace analysis {

// How one EM run stops.  An iteration that gains less than `tolerance` in
// log-likelihood ends a converged run: one EM step for plain EM, one
// SQUAREM cycle when accelerated.  Iterations are counted, and limited, as
// passes over the data (an E-step and an M-step each).
struct EmOptions {
  double tolerance = 1e-10;        // stop when an iteration gains less LL
  long long max_iterations = 100000;  // passes over the data
  bool acceleration = true;        // SQUAREM with its monotone safeguard
  int threads = 1;                 // threads inside one run (large data)
  // The caller's cancellation flag, or null: once it is true, a run stops
  // at its next pass over the data and the functions that run EM return a
  // kCancelled error.  The caller owns the flag (a signal handler may set it).
  const std::atomic<bool>* cancel = nullptr;
};

// Whether the cancellation flag `cancel` (possibly null) has been raised.
inline bool Cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

struct EmOutcome {
  Parameters estimates;  // in the order of the start (not sorted)
  double loglik = 0.0;   // ln L of `estimates`
  long long iterations = 0;  // passes over the data
  bool converged = false;
  bool failed = false;     // the arithmetic broke down (not a number)
  std::string failure;     // why, when failed
};

// Runs EM on `data` from `start` until it converges or stops.
EmOutcome RunEm(const Dataset& data, const Parameters& start,
                const EmOptions& options);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_EM_H_
