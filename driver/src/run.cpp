// The run sequence: open the data and report files, read and check the run
// parameters, read the responses, write the run header, and fit one solution
// for every number of classes from NLCMIN to NLCMAX.
#include "driver/run.h"

#include <unistd.h>

#include <cmath>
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
    "       zuk -h | --help | --version\n"
    "       zuk fit FILE [OPTIONS]   the analysis mode (see zuk fit --help)\n"
    "\n"
    "Fits latent class models to dichotomous (0/1) item responses by maximum\n"
    "likelihood with the EM algorithm, one solution for every number of\n"
    "classes from NLCMIN to NLCMAX. Without DATAFILE the name is asked for.\n"
    "A data file named fit or -h runs as zuk ./fit or zuk ./-h.\n"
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
    "the membership files LC1.0UT .. LC5.0UT (digit zero in the extension;\n"
    "those of an earlier run are removed first).\n"
    "The console shows progress, iteration numbers and each solution;\n"
    "standard error the reason a run ended early, and warnings: data read\n"
    "other than it looks (short records, blank fields, records beyond N) and\n"
    "solutions that did not converge.\n"
    "\n"
    "Exit status: 0 every number of classes was fitted; 1 the data file could\n"
    "not be opened or read, a parameter or response was rejected, or a\n"
    "membership file could not be opened or removed; 3 a mathematics error;\n"
    "other values are the error number of a file error reported on standard\n"
    "error.\n";

void WriteOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Writes `line` and a line end (LF, as the console's) to standard error.
void WriteStderr(std::string_view line) {
  std::string bytes(line);
  bytes.push_back('\n');
  (void)!::write(STDERR_FILENO, bytes.data(), bytes.size());
}

// Writes a line that ends the run to unit `unit` (the report file) under
// `format`, and the same record to standard error, so that the reason is seen
// where the run was started.
void WriteEndingLine(int unit, std::string_view format, std::span<const Out> items) {
  fmtio::Write(unit, format, items);
  std::vector<std::string> records;
  fmtio::FormatRecords(format, items, &records);
  for (const std::string& record : records) WriteStderr(record);
}

void WriteEndingLine(const std::string& line) {
  const Out items[] = {Out(std::string_view(line))};
  WriteEndingLine(kReportUnit, "(A)", items);
}

// The message for a data file read that failed with `status`: what was being
// read, the data file's line, and the reason in the file layer's words.
std::string ReadFailure(std::string_view what, int status) {
  const int err = status == fmtio::kEnd ? fmtio::kErrEndOfFile : status;
  return " DATA FILE ERROR AT LINE " +
         std::to_string(fmtio::RecordNumber(kDataUnit)) + " READING " +
         std::string(what) + ": " + std::string(fmtio::ErrorText(err));
}

// After a read of the data file that met its end: text after the last line
// end is not a record, so a last line without its line end is lost, and the
// end-of-file message names a line that seems to be there.  Says so on
// standard error.
void ExplainEndOfFile() {
  const std::string_view tail = fmtio::TextAfterLastLineEnd(kDataUnit);
  if (tail.find_first_not_of(" \t\r") == std::string_view::npos) return;
  const std::size_t cr = tail.find('\r');
  if (cr != std::string_view::npos &&
      tail.find_first_not_of("\r \t", cr) != std::string_view::npos) {
    WriteStderr(
        "zuk: the data file's lines end with CR alone, which does not end a line; "
        "lines end with LF or CR LF");
    return;
  }
  WriteStderr("zuk: line " + std::to_string(fmtio::RecordNumber(kDataUnit)) +
              ", the last line of the data file, has no line end, so it was not "
              "read; end it with a line end");
}

// Ends the run on a read of the data file that failed with `status`.
int ReadFailed(std::string_view what, int status) {
  WriteEndingLine(ReadFailure(what, status));
  if (status == fmtio::kEnd) ExplainEndOfFile();
  return kExitBadInput;
}

// After a read of the responses that failed for the record format: the
// failure names the response line where the format was used, so say what is
// wrong with the format on its own line.
void ExplainFormatFailure(int status, std::string_view IFMT, long format_line) {
  const std::string where =
      "zuk: the record format on line " + std::to_string(format_line) + " of the data file ";
  switch (status) {
    case fmtio::kErrFormatSyntax: {
      fmtio::FormatDiagnostic diag;
      fmtio::CheckFormat(IFMT, &diag);
      if (IFMT.find_first_not_of(' ') == std::string_view::npos) {
        WriteStderr(where + "is blank");
      } else if (diag.offset >= IFMT.size()) {
        WriteStderr(where + "is not complete by column " + std::to_string(IFMT.size()) +
                    ", the last column of the format: a closing parenthesis is missing, "
                    "or a count or text is cut off");
      } else {
        WriteStderr(where + "is not valid at column " + std::to_string(diag.offset + 1));
      }
      break;
    }
    case fmtio::kErrFormatLoop:
      WriteStderr(where + "reads no response: the part it repeats for a new record has "
                          "no data descriptor such as I1");
      break;
    case fmtio::kErrTypeMismatch:
      WriteStderr(where + "reads the responses with a descriptor for another type; "
                          "responses are integers, read with I, e.g. (20I1)");
      break;
    default:
      break;
  }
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

// Reads the format line into IFMT; a data file that ends before it is a
// fatal end of file of the file layer.  Returns the format's line number.
long ReadFormatLine(RunState& s) {
  In format[] = {In::Text(s.IFMT, sizeof s.IFMT)};
  constexpr fmtio::Returns kEndOnly{false, true};
  if (fmtio::Read(kDataUnit, "(A28)", format, kEndOnly) == fmtio::kEnd) {
    ExplainEndOfFile();
    fmtio::Fatal(fmtio::kErrEndOfFile, kDataUnit);
  }
  return fmtio::RecordNumber(kDataUnit);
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

// Data read other than it looks, over all response records: each kind with
// its count and where it was first met.
struct DataNotes {
  long short_records = 0;
  std::int32_t short_examinee = 0;
  long short_line = 0;
  long blank_fields = 0;
  std::int32_t blank_examinee = 0;
  std::int32_t blank_item = 0;
  long blank_line = 0;
};

// Reads the N response records.  Returns 0, or the failed read's status
// with the examinee in *failed.
int ReadResponses(RunState& s, std::int32_t* failed, DataNotes* notes) {
  s.NREAD = 0;
  fmtio::ReadNotes read;
  for (std::int32_t i = 1; i <= s.N; ++i) {
    const std::vector<In> items = RowItems(s, i);
    const int status =
        fmtio::Read(kDataUnit, FormatText(s), items, fmtio::kReturnAll, &read);
    if (status != fmtio::kOk) {
      *failed = i;
      return status;
    }
    if (read.short_records > 0 && notes->short_records == 0) {
      notes->short_examinee = i;
      notes->short_line = read.first_short_record;
    }
    notes->short_records += read.short_records;
    if (read.blank_fields > 0 && notes->blank_fields == 0) {
      notes->blank_examinee = i;
      notes->blank_item = static_cast<std::int32_t>(read.first_blank);
      notes->blank_line = read.first_blank_record;
    }
    notes->blank_fields += read.blank_fields;
    ++s.NREAD;
  }
  return fmtio::kOk;
}

std::string Count(long n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Warns, once per kind, about responses that were read other than the data
// file seems to hold them, and about lines after the last examinee's records
// (which the run does not read).  The run goes on as it always has.
void WarnAboutData(const RunState& s, const DataNotes& notes) {
  if (notes.short_records > 0) {
    WriteStderr("zuk: warning: " +
                Count(notes.short_records, "response record is", "response records are") +
                " shorter than the format (first: examinee " +
                std::to_string(notes.short_examinee) + ", line " +
                std::to_string(notes.short_line) +
                "); the missing columns were read as blanks, a field of blanks as 0");
  }
  if (notes.blank_fields > 0) {
    WriteStderr("zuk: warning: " +
                Count(notes.blank_fields, "response field is", "response fields are") +
                " blank and read as 0 (first: examinee " +
                std::to_string(notes.blank_examinee) + ", item " +
                std::to_string(notes.blank_item) + ", line " +
                std::to_string(notes.blank_line) + ")");
  }
  long lines = 0;
  long first = 0;
  std::string record;
  while (fmtio::ReadRecord(kDataUnit, &record, fmtio::kReturnAll) == fmtio::kOk) {
    if (record.find_first_not_of(" \t") == std::string::npos) continue;
    if (lines++ == 0) first = fmtio::RecordNumber(kDataUnit);
  }
  if (fmtio::TextAfterLastLineEnd(kDataUnit).find_first_not_of(" \t\r") !=
      std::string_view::npos) {
    if (lines++ == 0) first = fmtio::RecordNumber(kDataUnit);
  }
  if (lines > 0) {
    WriteStderr("zuk: warning: the data file goes on after the responses of the N = " +
                std::to_string(s.N) + " examinees: " + Count(lines, "line was", "lines were") +
                " not read (first: line " + std::to_string(first) + ")");
  }
}

// Says on standard error that the solution of NLC classes did not converge,
// and what to do.
void WarnNotConverged(const estimation::Model& m, std::int32_t NLC, std::int32_t MAXIT) {
  const std::string solution = "zuk: warning: the " + std::to_string(NLC) + "-class solution ";
  if (std::isnan(m.DIFF)) {
    WriteStderr(solution + "stopped at iteration " + std::to_string(m.ITER) +
                ": its function value DIFF is not a number (N is 0, or a class or an "
                "examinee's probability fell to 0), so it has no estimates");
    return;
  }
  char diff[64];
  std::snprintf(diff, sizeof diff, "%.11f", m.DIFF);
  WriteStderr(solution + "did not converge: DIFF " + diff + " after iteration " +
              std::to_string(m.ITER) + ", the last that MAXIT = " + std::to_string(MAXIT) +
              " allows; raise MAXIT, or run zuk fit on the data file (many random starts)");
}

// Ends the run on a membership file that could not be removed or opened:
// the file layer's line names the file and the reason.
int MembershipFailed(int status) {
  fmtio::WriteStderrLine(fmtio::ErrorLine(status, report::kMembershipUnit));
  WriteEndingLine(" PROBLEM OPENING MEMBERSHIP FILES");
  return kExitBadInput;
}

// Removes the membership files LC1.0UT .. LC5.0UT an earlier run left in the
// current directory, so that every one present after this run is this run's.
// Returns 0 or the error number of the first that could not be removed.
int RemoveMembershipFiles() {
  for (std::int32_t k = 1; k <= MAXLC; ++k) {
    const int status =
        fmtio::Remove(report::kMembershipUnit, report::MembershipFileName(k));
    if (status != fmtio::kOk) return status;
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
      WarnNotConverged(s.model, s.NLC, s.MAXIT);
      continue;
    }
    estimation::ComputeFitStatistics(s.model, p, s.stats);
    report::WriteSolutionBlock(kReportUnit, s.model, s.stats, s.NLC, s.NITEMS);
    report::WriteSolutionBlock(fmtio::kConsole, s.model, s.stats, s.NLC, s.NITEMS);
    if (s.MEMSOL == 1) {
      const int status = report::WriteMembershipFiles(
          s.model, s.Y, FormatText(s), s.N, s.NITEMS, s.NLC, s.MEMB);
      if (status != fmtio::kOk) return MembershipFailed(status);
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
    WriteStderr(" NO DATA FILE SPECIFIED, USER CANCELLED");
    return kExitBadInput;
  }

  long format_line = 0;
  if (int status = ReadLine1(s); status != fmtio::kOk) {
    s.stopped_at_line1 = true;
    return ReadFailed("LINE 1", status);
  }
  if (s.LINE1 == 1) {
    if (int status = ReadParameters(s); status != fmtio::kOk) {
      return ReadFailed("THE PARAMETER RECORD", status);
    }
    format_line = ReadFormatLine(s);
  }

  s.PAROK = CHKPAR(s.N, s.NITEMS, s.NLCMIN, s.NLCMAX, s.MEMSOL, kReportUnit, s.LINE1);
  if (!s.PAROK) {
    s.stopped_at_line1 = s.LINE1 != 1;
    return kExitBadInput;
  }
  if (s.MEMSOL == 1) {
    if (int status = RemoveMembershipFiles(); status != fmtio::kOk) {
      return MembershipFailed(status);
    }
  }

  fmtio::WriteList(fmtio::kConsole, "READING DATA");
  std::int32_t failed = 0;
  DataNotes notes;
  if (int status = ReadResponses(s, &failed, &notes); status != fmtio::kOk) {
    ReadFailed("THE RESPONSES OF EXAMINEE " + std::to_string(failed), status);
    ExplainFormatFailure(status, FormatText(s), format_line);
    return kExitBadInput;
  }
  WarnAboutData(s, notes);

  // The model is for dichotomous responses: anything but 0 and 1 is refused
  // before any result is written.
  for (std::int32_t i = 1; i <= s.N; ++i) {
    for (std::int32_t j = 1; j <= s.NITEMS; ++j) {
      const std::int32_t y = s.Y(i, j);
      if (y == 0 || y == 1) continue;
      WriteEndingLine(" RESPONSE OF EXAMINEE " + std::to_string(i) + " TO ITEM " +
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
    WriteEndingLine(IOUT, format, std::span<const Out>(items.begin(), items.size()));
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
    WriteEndingLine(IOUT, kLine1, items);
    PAROK = false;
  }
  return PAROK;
}

int Run(const std::vector<std::string>& args) {
  estimation::FastKernel kernel;
  return Run(args, kernel);
}

int Run(const std::vector<std::string>& args, estimation::IterationKernel& kernel) {
  return Run(args, kernel, nullptr);
}

int Run(const std::vector<std::string>& args, bool* stopped_at_line1) {
  estimation::FastKernel kernel;
  return Run(args, kernel, stopped_at_line1);
}

int Run(const std::vector<std::string>& args, estimation::IterationKernel& kernel,
        bool* stopped_at_line1) {
  if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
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
  if (stopped_at_line1 != nullptr) *stopped_at_line1 = state->stopped_at_line1;
  return status;
}

}  // namespace driver
