// analysis: the `zuk fit` command.
#ifndef ZUK_ANALYSIS_CLI_H_
#define ZUK_ANALYSIS_CLI_H_

#include <ostream>
#include <string>
#include <vector>

namespace analysis {

// Runs `zuk fit` with `args` (the arguments after "fit"), writing the
// summary to `out` and messages to `err`.  Returns the exit status: 0 done,
// 1 unusable data or a failed write, 2 a usage error.
int RunFitCommand(const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_CLI_H_
