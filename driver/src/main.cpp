// zuk: latent class models for dichotomous item responses.
//
// `zuk fit FILE ...` is the analysis mode; any other first argument is the
// classic run's data file (a data file named "fit" runs as `zuk ./fit`).
#include <iostream>
#include <string>
#include <vector>

#include "analysis/cli.h"
#include "driver/run.h"
#include "fmtio/fmtio.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!args.empty() && args.front() == "fit") {
    args.erase(args.begin());
    return analysis::RunFitCommand(args, std::cout, std::cerr);
  }
  fmtio::Stop(driver::Run(args));
}
