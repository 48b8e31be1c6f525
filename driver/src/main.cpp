// zuk: latent class models for dichotomous item responses.
//
// `zuk fit FILE ...` is the analysis mode; any other first argument is the
// classic run's data file (a data file named "fit" runs as `zuk ./fit`).
#include <signal.h>

#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "analysis/command/cli.h"
#include "driver/run.h"
#include "fmtio/fmtio.h"

namespace {

// Raised by SIGINT or SIGTERM during `zuk fit`; the run checks it and stops
// with nothing written.  Setting a lock-free atomic is all the handler does.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) { interrupted.store(true); }

// Routes SIGINT and SIGTERM to OnInterrupt, once: a second signal ends the
// process at once.  A signal ignored on entry (a background job) stays so.
void CatchInterrupts() {
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction old;
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!args.empty() && args.front() == "fit") {
    args.erase(args.begin());
    CatchInterrupts();
    return analysis::RunFitCommand(args, std::cout, std::cerr, &interrupted);
  }
  fmtio::Stop(driver::Run(args));
}
