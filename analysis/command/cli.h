// analysis: the `zuk fit` command: its options, its help text, and the run
// from the data file to the output folder.
#ifndef ZUK_ANALYSIS_CLI_H_
#define ZUK_ANALYSIS_CLI_H_

#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/common/result.h"
#include "analysis/data/input.h"
#include "analysis/pipeline/settings.h"

namespace analysis {

// Everything the command line asks for.
struct FitCommand {
  std::string data_path;
  InputOptions input;  // the columns of covariates and distal outcomes too
  AnalysisSettings settings;  // settings.threads: 0 for every core
  std::string out_dir = "zuk-fit";
  bool out_given = false;  // --out was given (else out_dir is the default)
  bool force = false;      // --force: replace an earlier run's files
  bool quiet = false;
  bool help = false;  // --help: print the help text and do nothing else
};

// Reads the arguments after "fit".  Every mistake is a usage error whose
// message names the option and what it expects.
Result<FitCommand> ParseFitCommand(const std::vector<std::string>& args);

// The line standard error adds after a classic run (`zuk FILE ARGS...`,
// `args` after the program's name) that was given options of `zuk fit`, or
// that `failed` on a file that reads as a table of delimited text: the
// `zuk fit` command to run instead.  Empty when neither.
std::string ClassicRunHint(const std::vector<std::string>& args, bool failed);

// The text of `zuk fit --help`.
std::string FitHelpText();

// The option that sets the setting `name` (its documented name,
// setting_names.h), with `value` when not empty: "--bootstrap",
// "--classes 1-9", "--no-acceleration"; none for a name that is no
// setting of the command.  The command shows the library's messages with
// it.
std::optional<std::string> OptionSpelling(std::string_view name, std::string_view value);

// Runs `zuk fit` with `args` (the arguments after "fit"), writing the
// summary to `out` and messages to `err`.  Returns the exit status: 0 done,
// 1 unusable data, an output folder the run may not write into, or a failed
// write, 2 a usage error, 130 stopped by `cancel` (the caller's flag, e.g.
// raised by a signal handler; null for none) with nothing written.
int RunFitCommand(const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err, const std::atomic<bool>* cancel = nullptr);

// The text of the progress line: "fitting: 25% done, about 90 s left" for
// `done` of `total` units of work after `elapsed_seconds` (the time left
// assumes the rest goes at the same pace).
std::string ProgressText(std::string_view doing, long long done,
                         long long total, double elapsed_seconds);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_CLI_H_
