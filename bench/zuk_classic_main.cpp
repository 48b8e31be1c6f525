// The classic run alone (no `zuk fit`), for the whole-run benchmark
// (bench/whole_run.sh): the same run and the same output as zuk, with the
// reference EM kernel where ZUK_REFERENCE_KERNEL is defined (zuk_reference),
// else with the fast one (zuk_avx2).
#include <string>
#include <vector>

#include "driver/run.h"
#include "estimation/estimation.h"
#include "fmtio/fmtio.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
#ifdef ZUK_REFERENCE_KERNEL
  estimation::ReferenceKernel kernel;
#else
  estimation::FastKernel kernel;
#endif
  fmtio::Stop(driver::Run(args, kernel));
}
