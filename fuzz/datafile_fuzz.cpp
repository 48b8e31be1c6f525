// Fuzz target: the program's own run on an arbitrary data file, from opening
// it through the parameter checks, the response records and the run header
// to a bounded estimation.
//
// Each input is written to input.dat in a private working directory and run
// by driver::Run, in process.  Where the real program would end the process
// (a fatal file error, a mathematics error), the file layer's exit hook
// throws instead, after it has closed every unit as it always does.
//
// The estimation is bounded: a data file asking for more than kMaxIt
// iterations per solution is run with the parameter record rewritten to
// kMaxIt (the parameters are first read by the program's own list-directed
// reader, so the record that is replaced is the one the run would read).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "exit_hook.h"
#include "fmtio/fmtio.h"

namespace {

constexpr std::int32_t kMaxIt = 5;
constexpr int kProbeUnit = 20;
constexpr const char* kDataFile = "input.dat";

struct ExitCalled {
  int status;
};

[[noreturn]] void ThrowExit(int status) { throw ExitCalled{status}; }

void WriteFile(std::string_view bytes) {
  const int fd = ::open(kDataFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) std::abort();
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

// Reads line 1 and the parameter record as the run does.  Returns the number
// of the parameter record's last line when the run would go on to more than
// kMaxIt iterations, else 0; *params receives the nine values.
long LastParameterLine(std::int32_t ints[8], double* crit) {
  if (fmtio::Open(kProbeUnit, kDataFile, fmtio::Access::kRead, true) != fmtio::kOk) return 0;
  long last = 0;
  std::int32_t line1 = 0;
  fmtio::In first[] = {fmtio::In(line1)};
  if (fmtio::ReadList(kProbeUnit, first, fmtio::kReturnAll) == fmtio::kOk && line1 == 1) {
    fmtio::In items[] = {fmtio::In(ints[0]), fmtio::In(ints[1]), fmtio::In(ints[2]),
                         fmtio::In(ints[3]), fmtio::In(ints[4]), fmtio::In(ints[5]),
                         fmtio::In(*crit),   fmtio::In(ints[6]), fmtio::In(ints[7])};
    if (fmtio::ReadList(kProbeUnit, items, fmtio::kReturnAll) == fmtio::kOk &&
        ints[6] > kMaxIt) {
      last = fmtio::RecordNumber(kProbeUnit);
    }
  }
  fmtio::Close(kProbeUnit);
  return last;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/zuk-fuzz-XXXXXX";
  if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) std::abort();
  // The console records go nowhere; standard error is left to libFuzzer's
  // -close_fd_mask.
  const int null = ::open("/dev/null", O_WRONLY);
  if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) std::abort();
  ::close(null);
  fmtio::SetExitHandler(&ThrowExit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string file(reinterpret_cast<const char*>(data), size);
  WriteFile(file);

  std::int32_t ints[8] = {};
  double crit = 0.0;
  if (const long last = LastParameterLine(ints, &crit); last > 0) {
    // Line 1 as it is, the nine values on one line with MAXIT capped, then
    // everything after the parameter record's last line.
    std::size_t line1_end = file.find('\n');
    std::size_t params_end = line1_end;
    for (long line = 1; line < last; ++line) params_end = file.find('\n', params_end + 1);
    char params[256];
    std::snprintf(params, sizeof params, "%d %d %d %d %d %d %.17g %d %d\n", ints[0], ints[1],
                  ints[2], ints[3], ints[4], ints[5], crit, kMaxIt, ints[7]);
    file = file.substr(0, line1_end + 1) + params + file.substr(params_end + 1);
    WriteFile(file);
  }

  try {
    driver::Run({kDataFile});
  } catch (const ExitCalled& exit) {
    // A fatal file error ends with its error number, a mathematics error
    // with 3, the normal end of a stop with 0 or 1.
    if (exit.status <= 0 || exit.status > 255) __builtin_trap();
  }
  return 0;
}
