// analysis: the plots and the report page of a finished `zuk fit` run.
//
// Everything is rendered from the run's results document (the content of
// results.json), so the pictures show exactly the figures the JSON holds.
#ifndef ZUK_ANALYSIS_REPORT_H_
#define ZUK_ANALYSIS_REPORT_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace analysis {

struct ReportFile {
  std::string name;     // file name within the output folder
  std::string content;  // the whole file
};

// profile-K.svg and classification-K.svg for every model, criteria.svg and
// report.html, in that order.
std::vector<ReportFile> RenderReport(const nlohmann::json& results);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_REPORT_H_
