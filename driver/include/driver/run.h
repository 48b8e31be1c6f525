// driver: zuk's run sequence, from the data file to the last solution.
#ifndef ZUK_DRIVER_RUN_H_
#define ZUK_DRIVER_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "estimation/estimation.h"

namespace driver {

// Exit statuses of a run that ends in order.  A fatal error of the file
// layer ends the process with its error number, a mathematics error with 3.
inline constexpr int kExitFitted = 0;    // every number of classes was fitted
inline constexpr int kExitBadInput = 1;  // ended on input it reports itself

// The run's state: every variable of the run, zero at start, allocated once
// at the fixed capacities.
struct RunState {
  std::int32_t N = 0;
  std::int32_t NITEMS = 0;
  std::int32_t NLCMIN = 0;
  std::int32_t NLCMAX = 0;
  double CRIT = 0.0;
  std::int32_t MAXIT = 0;
  std::int32_t MEMSOL = 0;
  std::int32_t LINE1 = 0;
  char IFMT[28] = {};
  estimation::Responses Y;
  std::int32_t NREAD = 0;
  std::int32_t NLC = 0;
  int IOS = 0;
  bool PAROK = false;
  // The run ended at line 1 of the data file: it could not be read as a
  // number, or held another value than 1.
  bool stopped_at_line1 = false;

  estimation::Model model;
  estimation::FitStatistics stats;
  std::int32_t MEMB[estimation::MAXN] = {};
};

// Checks the run parameters and LINE1, writing one message line to unit
// IOUT for every check that fails (the LINE1 message to the console first),
// and each of those lines to standard error too.  Returns PAROK.
bool CHKPAR(std::int32_t N, std::int32_t NITEMS, std::int32_t NLCMIN,
            std::int32_t NLCMAX, std::int32_t MEMSOL, int IOUT,
            std::int32_t LINE1);

// Runs zuk on the command-line arguments (after the program name) and returns
// the exit status.  The data file's name is the first argument, or asked for
// on the console.  Each EM iteration's arithmetic is done by a FastKernel of
// the run's own.
int Run(const std::vector<std::string>& args);

// The same with `kernel` in place of the fast kernel (every kernel gives the
// same bits); the run prepares it once the responses are read.
int Run(const std::vector<std::string>& args, estimation::IterationKernel& kernel);

// The same, telling in *stopped_at_line1 (when not null) whether the run
// ended at line 1 of the data file (RunState::stopped_at_line1): the report
// file then holds nothing but the reason.
int Run(const std::vector<std::string>& args, bool* stopped_at_line1);
int Run(const std::vector<std::string>& args, estimation::IterationKernel& kernel,
        bool* stopped_at_line1);

}  // namespace driver

#endif  // ZUK_DRIVER_RUN_H_
