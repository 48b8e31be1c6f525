// The `zuk fit` command line (being built).
#include "analysis/cli.h"

namespace analysis {

int RunFitCommand(const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err) {
  (void)args;
  (void)out;
  err << "zuk fit: not available in this build yet\n";
  return 2;
}

}  // namespace analysis
