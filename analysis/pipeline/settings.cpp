/*
 * Checks the analysis settings against the data before anything runs and returns the first usage
 * error found. Each error names the setting as written, with the value given.
 */
#include "analysis/pipeline/settings.h"

#include <cmath>
#include <string>

#include "analysis/common/setting_names.h"
#include "analysis/engine/fit.h"

namespace analysis {

Status CheckSettings(const AnalysisSettings& s, const Dataset& data) {
  // Builds a usage error naming the setting and its value when the value is below `low`, else
  // returns success.
  const auto at_least = [](const char* name, long long value, long long low) -> Status {
    if (value >= low) return {};
    return UsageError(SettingText(name, std::to_string(value)) + ": expected a whole number of " +
                      std::to_string(low) + " or more");
  };
  // The class range must lie within 1 to kMaxClasses with its lowest count first; a range of 3-2
  // is refused.
  if (s.min_classes < 1 || s.max_classes > kMaxClasses || s.min_classes > s.max_classes) {
    return UsageError(
        SettingText("classes", std::to_string(s.min_classes) + "-" + std::to_string(s.max_classes)) +
        ": expected a range of class counts within 1-" + std::to_string(kMaxClasses) +
        ", the lowest first");
  }
  if (Status st = at_least("starts", s.starts, 1); !st) return st;
  if (Status st = at_least("max_iterations", s.max_iterations, 1); !st) return st;
  // threads, bootstrap and bootstrap_starts may be 0; a threads value of 0 means every core.
  if (Status st = at_least("threads", s.threads, 0); !st) return st;
  if (Status st = at_least("bootstrap", s.bootstrap, 0); !st) return st;
  if (Status st = at_least("bootstrap_starts", s.bootstrap_starts, 0); !st) return st;
  // !(x >= 0.0) also refuses NaN, since every comparison with NaN is false.
  if (!(s.tolerance >= 0.0) || !std::isfinite(s.tolerance)) {
    return UsageError(SettingText("tolerance") + ": expected a finite number of 0 or more");
  }
  if (s.three_step && data.covariates.empty()) {
    return UsageError(SettingText("three_step") +
                      ": there are no covariates to regress the classes on (" +
                      SettingText("covariates") + ")");
  }
  // One step: each row has a class prior of its own, which the parametric
  // bootstrap's replicates do not draw.
  if (s.bootstrap > 0 && !data.covariates.empty() && !s.three_step) {
    return UsageError(SettingText("bootstrap") +
                      " is not available for a one-step class regression (" +
                      SettingText("covariates") + " without " + SettingText("three_step") +
                      "): its replicates would need each row's own class prior; leave out " +
                      SettingText("bootstrap") + ", or add " + SettingText("three_step"));
  }
  return {};
}

}  // namespace analysis
