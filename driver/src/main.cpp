// zuk: latent class models for dichotomous item responses.
//
// `zuk fit FILE ...` is the analysis mode; any other first argument is the
// classic run's data file (a data file named "fit" runs as `zuk ./fit`).
// A classic run given a table of delimited text or `zuk fit`'s options most
// likely meant `zuk fit`: standard error then adds the command to run, and
// a run that ended at line 1 of such a file leaves no report file behind.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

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

// The classic run's arguments, for the hint after it; `returned` is set
// when the run came back to main (else it ended the process on a fatal
// error of the file layer, and the hint comes from HintAtExit).
struct ClassicRun {
  std::vector<std::string> args;
  bool returned = false;
};
ClassicRun* classic = nullptr;

void WriteHint(const std::string& line) {
  const std::string bytes = line + "\n";
  (void)!::write(STDERR_FILENO, bytes.data(), bytes.size());
}

extern "C" void HintAtExit() {
  if (classic == nullptr || classic->returned) return;
  const std::string hint = analysis::ClassicRunHint(classic->args, true);
  if (!hint.empty()) WriteHint(hint);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!args.empty() && args.front() == "fit") {
    args.erase(args.begin());
    CatchInterrupts();
    return analysis::RunFitCommand(args, std::cout, std::cerr, &interrupted);
  }
  static ClassicRun run{args};
  classic = &run;
  std::atexit(HintAtExit);
  bool at_line1 = false;
  const int status = driver::Run(args, &at_line1);
  run.returned = true;
  const std::string hint = analysis::ClassicRunHint(args, status != driver::kExitFitted);
  if (!hint.empty()) {
    // The report of a run that read nothing but line 1 of a file meant for
    // `zuk fit` holds only the reason, which standard error has shown.
    if (at_line1) ::unlink("ZUK2.OUT");
    WriteHint(hint);
  }
  fmtio::Stop(status);
}
