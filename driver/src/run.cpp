// The run sequence: open the data and report files, read and check the run
// parameters, read the responses, write the run header, and fit one solution
// for every number of classes from NLCMIN to NLCMAX.
#include "driver/run.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/estimation.h"
#include "fmtio/fmtio.h"
#include "report/report.h"

namespace driver {
namespace {

using estimation::MAXITM;
using estimation::MAXLC;
using estimation::MAXN;
using fmtio::In;
using fmtio::Out;

constexpr int kDataUnit = 15;
constexpr int kReportUnit = report::kReportUnit;

constexpr std::string_view kVersionText = "zuk 2.0\n";

constexpr std::string_view kHelpText =
    "Usage: zuk [DATAFILE]\n"
    "       zuk --help | --version\n"
    "\n"
    "Fits latent class models to dichotomous (0/1) item responses by maximum\n"
    "likelihood with the EM algorithm, one solution for every number of\n"
    "classes from NLCMIN to NLCMAX. Without DATAFILE the name is asked for.\n"
    "\n"
    "The data file holds, line by line:\n"
    "  1. the value 1;\n"
    "  2. nine values (over one or more lines): two ignored integers, NITEMS\n"
    "     (<= 50), NLCMIN (>= 1), NLCMAX (<= 5), N (<= 5000 examinees), CRIT\n"
    "     (convergence criterion), MAXIT (iterations per solution), MEMSOL\n"
    "     (1 = write membership files, 0 = not);\n"
    "  3. the record format, e.g. (20I1), in its first 28 columns;\n"
    "  4. N response records of NITEMS responses, each 0 or 1.\n"
    "\n"
    "Writes, in the current directory: the report ZUK2.OUT, and with MEMSOL 1\n"
    "the membership files LC1.0UT .. LC5.0UT (digit zero in the extension).\n"
    "The console shows progress, iteration numbers and each solution.\n"
    "\n"
    "Exit status: 0 every number of classes was fitted; 1 the data file could\n"
    "not be opened or read, a parameter or response was rejected, or a\n"
    "membership file could not be opened; 3 a mathematics error; other values\n"
    "are the error number of a file error reported on standard error.\n";

void WriteOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Writes one of the run's own message lines to the report file and the same
// line to standard error.
void ReportInputFailure(const std::string& line) {
  const Out items[] = {Out(std::string_view(line))};
  fmtio::Write(kReportUnit, "(A)", items);
  const std::string err = line + "\n";
  (void)!::write(STDERR_FILENO, err.data(), err.size());
}

// The message for a data file read that failed with `status`: what was being
// read, the data file's line, and the reason in the file layer's words.
std::string ReadFailure(std::string_view what, int status) {
  const int err = status == fmtio::kEnd ? fmtio::kErrEndOfFile : status;
  return " DATA FILE ERROR AT LINE " +
         std::to_string(fmtio::RecordNumber(kDataUnit)) + " READING " +
         std::string(what) + ": " + std::string(fmtio::ErrorText(err));
}

int ReadLine1(RunState& s) {
  In items[] = {In(s.LINE1)};
  return fmtio::ReadList(kDataUnit, items, fmtio::kReturnAll);
}

int ReadParameters(RunState& s) {
  std::int32_t skip1 = 0;
  std::int32_t skip2 = 0;
  In items[] = {In(skip1),    In(skip2),  In(s.NITEMS), In(s.NLCMIN), In(s.NLCMAX),
                In(s.N),      In(s.CRIT), In(s.MAXIT),  In(s.MEMSOL)};
  return fmtio::ReadList(kDataUnit, items, fmtio::kReturnAll);
}

std::string_view FormatText(const RunState& s) {
  return std::string_view(s.IFMT, sizeof s.IFMT);
}

// The items of examinee i's responses, Y(i, 1..NITEMS).
std::vector<In> RowItems(RunState& s, std::int32_t i) {
  std::vector<In> items;
  for (std::int32_t j = 1; j <= s.NITEMS; ++j) items.emplace_back(s.Y(i, j));
  return items;
}

// Reads the N response records.  Returns 0, or the failed read's status
// with the examinee in *failed.
int ReadResponses(RunState& s, std::int32_t* failed) {
  s.NREAD = 0;
  for (std::int32_t i = 1; i <= s.N; ++i) {
    const std::vector<In> items = RowItems(s, i);
    const int status = fmtio::Read(kDataUnit, FormatText(s), items, fmtio::kReturnAll);
    if (status != fmtio::kOk) {
      *failed = i;
      return status;
    }
    ++s.NREAD;
  }
  return fmtio::kOk;
}

// The estimation writes each iteration's number on the console and its
// trace line in the report file.
class TraceWriter : public estimation::IterationObserver {
 public:
  void Started(std::int32_t ITER) override { fmtio::WriteList(fmtio::kConsole, ITER); }
  void Finished(std::int32_t ITER, double DIFF) override {
    report::WriteTraceLine(kReportUnit, ITER, DIFF);
  }
};

// Fits every number of classes.  Returns the exit status.
int FitSolutions(RunState& s, estimation::IterationKernel& kernel) {
  const estimation::Problem problem{&s.Y, s.N, s.NITEMS, 0};
  TraceWriter trace;
  kernel.Prepare(s.Y, s.N, s.NITEMS);
  const std::int32_t passes = s.NLCMAX - s.NLCMIN + 1;
  s.NLC = s.NLCMIN;
  for (std::int32_t pass = 0; pass < passes; ++pass, ++s.NLC) {
    estimation::Problem p = problem;
    p.NLC = s.NLC;
    report::WriteTraceHeader(kReportUnit);
    estimation::STARTV(s.model, s.N, s.NITEMS, s.NLC);
    estimation::Estimate(s.model, p, s.CRIT, s.MAXIT, trace, kernel);
    if (!s.model.CONV) {
      report::WriteNotConverged(kReportUnit);
      continue;
    }
    estimation::ComputeFitStatistics(s.model, p, s.stats);
    report::WriteSolutionBlock(kReportUnit, s.model, s.stats, s.NLC, s.NITEMS);
    report::WriteSolutionBlock(fmtio::kConsole, s.model, s.stats, s.NLC, s.NITEMS);
    if (s.MEMSOL == 1) {
      const int status = report::WriteMembershipFiles(
          s.model, s.Y, FormatText(s), s.N, s.NITEMS, s.NLC, s.MEMB, kReportUnit);
      if (status != fmtio::kOk) {
        fmtio::WriteStderrLine(fmtio::ErrorLine(status, report::kMembershipUnit));
        return kExitBadInput;
      }
    }
  }
  return kExitFitted;
}

// The run up to its final step.  Returns the exit status.
int RunSequence(RunState& s, estimation::IterationKernel& kernel) {
  // The data file is only read; the report file is opened even when the data
  // file cannot be, so that it can say so.
  s.IOS = fmtio::Open(kDataUnit, "", fmtio::Access::kRead, true);
  fmtio::Open(kReportUnit, "ZUK2.OUT", fmtio::Access::kWrite, false);
  if (s.IOS != 0) {
    fmtio::Write(kReportUnit, "(/' NO DATA FILE SPECIFIED, USER CANCELLED')", {});
    // End of input at the name prompt needs no more words than the prompt.
    if (s.IOS != fmtio::kErrEndOfFile) {
      fmtio::WriteStderrLine(fmtio::ErrorLine(s.IOS, kDataUnit));
    }
    return kExitBadInput;
  }

  if (int status = ReadLine1(s); status != fmtio::kOk) {
    ReportInputFailure(ReadFailure("LINE 1", status));
    return kExitBadInput;
  }
  if (s.LINE1 == 1) {
    if (int status = ReadParameters(s); status != fmtio::kOk) {
      ReportInputFailure(ReadFailure("THE PARAMETER RECORD", status));
      return kExitBadInput;
    }
    // A missing format line is a fatal end of file of the file layer.
    In format[] = {In::Text(s.IFMT, sizeof s.IFMT)};
    fmtio::Read(kDataUnit, "(A28)", format, fmtio::kFatal);
  }

  s.PAROK = CHKPAR(s.N, s.NITEMS, s.NLCMIN, s.NLCMAX, s.MEMSOL, kReportUnit, s.LINE1);
  if (!s.PAROK) return kExitBadInput;

  fmtio::WriteList(fmtio::kConsole, "READING DATA");
  std::int32_t failed = 0;
  if (int status = ReadResponses(s, &failed); status != fmtio::kOk) {
    ReportInputFailure(
        ReadFailure("THE RESPONSES OF EXAMINEE " + std::to_string(failed), status));
    return kExitBadInput;
  }

  // The model is for dichotomous responses: anything but 0 and 1 is refused
  // before any result is written.
  for (std::int32_t i = 1; i <= s.N; ++i) {
    for (std::int32_t j = 1; j <= s.NITEMS; ++j) {
      const std::int32_t y = s.Y(i, j);
      if (y == 0 || y == 1) continue;
      ReportInputFailure(" RESPONSE OF EXAMINEE " + std::to_string(i) + " TO ITEM " +
                         std::to_string(j) + " IS " + std::to_string(y) +
                         "; ONLY 0 AND 1 ARE ALLOWED");
      return kExitBadInput;
    }
  }

  const std::int32_t items_shown = s.NITEMS > 0 ? s.NITEMS : 0;
  report::RunHeader header;
  header.NITEMS = s.NITEMS;
  header.NLCMIN = s.NLCMIN;
  header.NLCMAX = s.NLCMAX;
  header.N = s.N;
  header.NREAD = s.NREAD;
  header.CRIT = s.CRIT;
  header.MAXIT = s.MAXIT;
  header.MEMSOL = s.MEMSOL;
  header.IFMT = FormatText(s);
  header.first_row = std::span<const std::int32_t>(s.Y.cell[0], items_shown);
  report::WriteRunHeader(kReportUnit, header);

  fmtio::WriteList(fmtio::kConsole, "ESTIMATION");
  fmtio::WriteList(fmtio::kConsole, "    ITERATION");
  return FitSolutions(s, kernel);
}

}  // namespace

bool CHKPAR(std::int32_t N, std::int32_t NITEMS, std::int32_t NLCMIN,
            std::int32_t NLCMAX, std::int32_t MEMSOL, int IOUT,
            std::int32_t LINE1) {
  bool PAROK = true;
  const auto fail = [&](std::string_view format, std::initializer_list<Out> items) {
    fmtio::Write(IOUT, format, std::span<const Out>(items.begin(), items.size()));
    PAROK = false;
  };
  if (N > MAXN) fail("(' N EXCEEDS MAX NUMBER OF EXAMINEES (MAXN=',I4,')')", {MAXN});
  if (NITEMS > MAXITM) fail("(' NITEMS EXCEEDS MAXITM (MAXITM=',I4,')')", {MAXITM});
  if (NLCMIN < 1) fail("(' # OF LCS IN SOLUTION IS LESS THAN 1')", {});
  if (NLCMAX > MAXLC) fail("(' # OF LCS IN SOLUTION EXCEEDS MAXLC (MAXLC=',I4,')')", {MAXLC});
  if (MEMSOL < 0 || MEMSOL > 1) {
    fail("(' MEMBERSHIP FILES REQUESTED FOR INVALID SOLUTION,',I1)", {MEMSOL});
  }
  if (NLCMAX < NLCMIN) fail("(' NLCMAX=',I1,' IS LESS THAN NLCMIN=',I1)", {NLCMAX, NLCMIN});
  if (LINE1 != 1) {
    constexpr std::string_view kLine1 = "(' LINE 1 SHOULD HAVE ONLY A ',I1,'; IT CONTAINED A ',I1)";
    const Out items[] = {std::int32_t{1}, LINE1};
    fmtio::Write(fmtio::kConsole, kLine1, items);
    fmtio::Write(IOUT, kLine1, items);
    PAROK = false;
  }
  return PAROK;
}

int Run(const std::vector<std::string>& args) {
  estimation::FastKernel kernel;
  return Run(args, kernel);
}

int Run(const std::vector<std::string>& args, estimation::IterationKernel& kernel) {
  if (!args.empty() && args.front() == "--help") {
    WriteOut(kHelpText);
    return 0;
  }
  if (!args.empty() && args.front() == "--version") {
    WriteOut(kVersionText);
    return 0;
  }
  fmtio::SetArguments(args);
  // The run's state is large (the response matrix alone is a megabyte): it
  // lives on the heap, all zero at the start of every run, so that a run in
  // a process that made one before starts from the same state as the first.
  const auto state = std::make_unique<RunState>();
  const int status = RunSequence(*state, kernel);
  fmtio::Close(kDataUnit);
  fmtio::Close(kReportUnit);
  return status;
}

}  // namespace driver
