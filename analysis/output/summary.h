// analysis: the summary `zuk fit` prints on standard output, rendered from
// the run's results document so that it shows exactly the figures of
// results.json.
#ifndef ZUK_ANALYSIS_SUMMARY_H_
#define ZUK_ANALYSIS_SUMMARY_H_

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace analysis {

// The widest line the summary writes.
inline constexpr int kSummaryWidth = 100;

// Writes the line about the data, from the results document's `data`
// object; it comes first, printed as soon as the data have been read.
void WriteDataLine(const nlohmann::ordered_json& data, std::ostream& out);

// Writes what follows the data line: the model comparison table, the
// estimates of the model with the lowest BIC, the warnings, and where the
// files went (`out_dir` and the names of `files`).
void WriteSummary(const nlohmann::ordered_json& results,
                  const std::string& out_dir,
                  const std::vector<std::string>& files, std::ostream& out);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_SUMMARY_H_
