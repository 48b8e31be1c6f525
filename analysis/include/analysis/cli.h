// analysis: the `zuk fit` command: its options, its help text, and the run
// from the data file to the output folder.
#ifndef ZUK_ANALYSIS_CLI_H_
#define ZUK_ANALYSIS_CLI_H_

#include <ostream>
#include <string>
#include <vector>

#include "analysis/fit.h"
#include "analysis/input.h"
#include "analysis/result.h"

namespace analysis {

// Everything the command line asks for.
struct FitCommand {
  std::string data_path;
  InputOptions input;
  FitSettings fit;  // fit.threads: 0 for every core
  int bootstrap = 0;
  int bootstrap_starts = 5;
  std::string out_dir = "zuk-fit";
  bool quiet = false;
  bool help = false;  // --help: print the help text and do nothing else
};

// Reads the arguments after "fit".  Every mistake is a usage error whose
// message names the option and what it expects.
Result<FitCommand> ParseFitCommand(const std::vector<std::string>& args);

// The text of `zuk fit --help`.
std::string FitHelpText();

// Runs `zuk fit` with `args` (the arguments after "fit"), writing the
// summary to `out` and messages to `err`.  Returns the exit status: 0 done,
// 1 unusable data or a failed write, 2 a usage error.
int RunFitCommand(const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_CLI_H_
