// analysis: results.json, the machine-readable record of a `zuk fit` run
// (docs/results-schema.md describes every key).
//
// The document is a function of the data, the settings and the fits only:
// it holds no timings, and nothing in it depends on the number of threads
// except the two keys that record the invocation (`command` and
// `settings.threads`).
#ifndef ZUK_ANALYSIS_RESULTS_JSON_H_
#define ZUK_ANALYSIS_RESULTS_JSON_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/common/setting_names.h"
#include "analysis/data/dataset.h"
#include "analysis/pipeline/analysis.h"

namespace analysis {

// The results document of `analysis`, the result of RunAnalysis on
// `data`; `command` is the invocation it records (the arguments after
// `zuk`, from "fit").  The settings named in its warnings and notes are
// written as `spelling` spells them (setting_names.h; the command's
// options, for the command).  The manifest (`files`) is the command's to
// add, once the names of the files are known.
nlohmann::ordered_json ResultsJson(const Analysis& analysis, const Dataset& data,
                                   const std::vector<std::string>& command,
                                   const SettingSpelling& spelling = DocumentedSetting);

// The document's `data` object: what was read.
nlohmann::ordered_json DataJson(const Dataset& data);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_RESULTS_JSON_H_
