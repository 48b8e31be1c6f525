// zuk with the reference EM kernel in place of the fast one: the same run,
// the same output, for the whole-run benchmark (bench/whole_run.sh).
#include <string>
#include <vector>

#include "driver/run.h"
#include "estimation/estimation.h"
#include "fmtio/fmtio.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  fmtio::Stop(driver::Run(args, &estimation::IterateReference));
}
