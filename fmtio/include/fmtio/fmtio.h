// fmtio: formatted record I/O for zuk.
//
// The layer has two levels.
//
//  * In memory (no files): a format text in the notation of ISO/IEC 1539 is
//    compiled and walked against a list of items, turning items into output
//    records (WriteFormatted) or record texts into items (ReadFormatted,
//    ReadList).  These functions never print and never end the process; every
//    failure comes back as a status code (the error numbers below).
//
//  * Units (files and console): the program opens, reads, writes and closes
//    by unit number (6 console, 15 data file, 16 report, 17 membership file).
//    Each read states whether the caller wants end of file and errors back as
//    a status; anything the caller did not ask for is fatal: one line on
//    standard error, every unit flushed and closed, and the process ends with
//    the error number as its exit status.
//
// Output records on files end with CR LF, console records with LF.  Input
// records end at LF, a CR just before it is dropped, and characters after the
// last LF of a file are not a record.
#ifndef ZUK_FMTIO_FMTIO_H_
#define ZUK_FMTIO_FMTIO_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fmtio {

// ---------------------------------------------------------------------------
// Status codes and the error table.

inline constexpr int kOk = 0;
inline constexpr int kEnd = -1;  // end of file, for a caller that asked for it

inline constexpr int kErrPermission = 9;        // permission to access file denied
inline constexpr int kErrEndOfFile = 24;        // end-of-file during read
inline constexpr int kErrNotFound = 29;         // file not found
inline constexpr int kErrOpenFailure = 30;      // open failure
inline constexpr int kErrWrite = 38;            // error during write
inline constexpr int kErrRead = 39;             // error during read
inline constexpr int kErrFileName = 43;         // file name specification error
inline constexpr int kErrReadOnly = 47;         // write to READONLY file
inline constexpr int kErrListSyntax = 59;       // list-directed I/O syntax error
inline constexpr int kErrFormatLoop = 60;       // infinite format loop
inline constexpr int kErrTypeMismatch = 61;     // format/variable-type mismatch
inline constexpr int kErrFormatSyntax = 62;     // syntax error in format
inline constexpr int kErrConversion = 64;       // input conversion error
inline constexpr int kErrRecordOverflow = 66;   // output statement overflows record
inline constexpr int kErrTooMuchData = 67;      // input statement requires too much data

// The text of an error number without the unit and file part, e.g.
// ErrorText(24) == "end-of-file during read".  Unknown numbers give
// "unknown error".
std::string_view ErrorText(int err);

// The longest output record the layer builds (columns).  A write that would
// go past it fails with kErrRecordOverflow instead of exhausting memory.
inline constexpr std::size_t kMaxRecordLength = std::size_t{1} << 20;

// ---------------------------------------------------------------------------
// Items of a transfer.

// One output list item: an integer, a double, or a text.  Integers are
// 32-bit items of the program; a 64-bit count (degrees of freedom) is edited
// by the same rules over its whole range.
struct Out {
  enum class Kind { kInt, kReal, kText };
  Kind kind;
  std::int64_t i = 0;
  double d = 0.0;
  std::string_view s;

  Out(std::int32_t v) : kind(Kind::kInt), i(v) {}
  Out(std::int64_t v) : kind(Kind::kInt), i(v) {}
  Out(double v) : kind(Kind::kReal), d(v) {}
  Out(std::string_view v) : kind(Kind::kText), s(v) {}
  Out(const char* v) : kind(Kind::kText), s(v) {}
};

// One input list item: a 32-bit integer, a double, or a fixed-length text
// of n characters (as CHARACTER*n).  The item is assigned only when a value
// for it is read; on a failure, items read before it keep their new values.
struct In {
  enum class Kind { kInt, kReal, kText };
  Kind kind;
  std::int32_t* i = nullptr;
  double* d = nullptr;
  char* s = nullptr;
  std::size_t n = 0;

  In(std::int32_t& v) : kind(Kind::kInt), i(&v) {}
  In(double& v) : kind(Kind::kReal), d(&v) {}
  static In Text(char* text, std::size_t length) {
    In item(Kind::kText);
    item.s = text;
    item.n = length;
    return item;
  }

 private:
  explicit In(Kind k) : kind(k) {}
};

// ---------------------------------------------------------------------------
// Records in memory.

// Supplies input records one at a time.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // Stores the next record in *record.  Returns kOk, kEnd at the end of the
  // input, or an error number (e.g. kErrRead).
  virtual int Next(std::string* record) = 0;
};

// Receives output records one at a time (without line ends).
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Returns kOk or an error number, which ends the write with that number.
  virtual int Put(std::string_view record) = 0;
};

// A RecordSource over a list of record texts.
class StringSource : public RecordSource {
 public:
  explicit StringSource(std::vector<std::string> records)
      : records_(std::move(records)) {}
  int Next(std::string* record) override;
  // Number of records handed out so far.
  std::size_t consumed() const { return next_; }

 private:
  std::vector<std::string> records_;
  std::size_t next_ = 0;
};

// A RecordSink that keeps every record.
class StringSink : public RecordSink {
 public:
  int Put(std::string_view record) override {
    records.emplace_back(record);
    return kOk;
  }
  std::vector<std::string> records;
};

// Where a format text is malformed: set by the transfers below when they
// return kErrFormatSyntax.  `near` is the rest of the format text from the
// offending character, at most 80 characters (for the "format syntax error
// at or near" line); `offset` is that character's offset in the text, or the
// text's length when the text ended before the format did.
struct FormatDiagnostic {
  std::string near;
  std::size_t offset = 0;
};

// Compiles `format` without a transfer.  Returns kOk or kErrFormatSyntax
// with *diag (if given) set.
int CheckFormat(std::string_view format, FormatDiagnostic* diag = nullptr);

// What a formatted read saw in the fields of its integer items, for a
// caller that wants to warn where the blank rules made a value: a field
// that reaches past the end of its record is read as if padded with blanks,
// and a field of blanks reads as 0.  Item numbers are 1-based, 0 for none.
// Records are counted from 1 within the read (ReadFormatted), or are the
// lines of the file (Read on a unit); 0 for none.
struct ReadNotes {
  std::size_t short_fields = 0;  // fields reaching past their record's end
  std::size_t first_short = 0;
  long short_records = 0;        // records in which such a field lies
  long first_short_record = 0;
  std::size_t blank_fields = 0;  // fields of blanks inside their record
  std::size_t first_blank = 0;
  long first_blank_record = 0;
};

// Format-directed input: reads the items under `format`, taking records from
// `source` (the first one when the read begins).  `blank_zero` is the blank
// mode the read starts in (false: blanks in numeric fields are ignored).
// Returns kOk, kEnd (a record was needed and none was left) or an error
// number.  On kErrFormatSyntax, *diag (if given) tells where; *notes (if
// given) receives what this read saw in its fields, also when it fails.
int ReadFormatted(std::string_view format, RecordSource& source,
                  std::span<const In> items, bool blank_zero = false,
                  FormatDiagnostic* diag = nullptr, ReadNotes* notes = nullptr);

// Format-directed output: edits the items under `format` into records and
// hands each finished record to `sink`.  Returns kOk or an error number; on
// an error the records finished before it have been handed over.
int WriteFormatted(std::string_view format, std::span<const Out> items,
                   RecordSink& sink, FormatDiagnostic* diag = nullptr);

// Convenience for tests and tools: the records WriteFormatted produces.
// Returns kOk or an error number; `records` receives what was produced.
int FormatRecords(std::string_view format, std::span<const Out> items,
                  std::vector<std::string>* records,
                  FormatDiagnostic* diag = nullptr);

// List-directed (free-format) input: values separated by commas, blanks,
// tabs or record ends, r*value, null values, a slash ending the read.
// Returns kOk, kEnd or an error number (59, 64).
int ReadList(RecordSource& source, std::span<const In> items);

// List-directed output of one item as one console record: a text gets one
// leading blank, an integer is right-justified in 12 columns.
std::string ListRecord(const Out& item);

// ---------------------------------------------------------------------------
// Units.

inline constexpr int kConsole = 6;

// What a read asks for: failures returned as status codes instead of being
// fatal.  `err` covers error numbers, `end` covers end of file.
struct Returns {
  bool err = false;
  bool end = false;
};
inline constexpr Returns kFatal{};
inline constexpr Returns kReturnAll{true, true};

enum class Access {
  kRead,   // input only; a missing file is not created
  kWrite,  // output: created when missing, emptied when present; a file the
           // system refuses to write is opened read-only, and the first write
           // then fails with kErrReadOnly
};

// Sets the command-line arguments (after the program name) that opens with a
// blank name take, one per open, before falling back to the file-name
// prompt.  Streams for the prompt default to standard input and output.
void SetArguments(std::vector<std::string> args);

// Opens `unit`.  A blank `name` takes the next unused argument, or asks on
// the console ("File name missing or blank - please enter file name\r\n
// UNIT 15? "), repeating on a blank answer; end of input fails the open with
// kErrEndOfFile.  With err_return the status is returned (kOk or an error
// number); otherwise a failure is fatal.
int Open(int unit, std::string_view name, Access access, bool err_return);

// Formatted read of one or more records from `unit` into `items`; *notes
// (if given) describes its fields, records named by their line in the file.
int Read(int unit, std::string_view format, std::span<const In> items,
         Returns returns, ReadNotes* notes = nullptr);

// Reads the next record of `unit` whole into *record.
int ReadRecord(int unit, std::string* record, Returns returns);

// The characters after the last line end of the file connected to `unit`,
// once a read has met the end of the file; they are not a record, so no read
// takes them.  Empty before that, and when the file ends with a line end.
std::string_view TextAfterLastLineEnd(int unit);

// List-directed read from `unit`.
int ReadList(int unit, std::span<const In> items, Returns returns);

// Formatted write to `unit` (a file, or kConsole).  Failures are fatal.
void Write(int unit, std::string_view format, std::span<const Out> items);

// List-directed write of one item to `unit` (the console).
void WriteList(int unit, const Out& item);

// Closes `unit`, keeping the file.  Closing an unconnected unit does nothing.
void Close(int unit);

// Removes the file `name` (as an open of `unit` would name it, which error
// reports on `unit` then show) if there is one.  A directory, and the file
// of a connected unit, are left as they are.  Returns kOk or the error
// number an open would give for the system's refusal.
int Remove(int unit, std::string_view name);

// Full path of the file `unit` is (or was last asked to be) connected to.
std::string FullPath(int unit);

// Number of records read so far from `unit`; after a failed read, the line
// number of the record where it failed (one past the last record at end of
// file).
long RecordNumber(int unit);

// The layer's report line for `err` on `unit`, without line end, e.g.
// "kelvo: severe (24): end-of-file during read, unit 15, file /d/x.dat".
std::string ErrorLine(int err, int unit);

// Writes `line` plus CR LF to standard error.
void WriteStderrLine(std::string_view line);

// Flushes and closes every unit and ends the process with `status`.
[[noreturn]] void Stop(int status);

// Ends the run on a failure nobody asked to get back: the error line on
// standard error, every unit flushed and closed, exit status `err`.
[[noreturn]] void Fatal(int err, int unit);

// ---------------------------------------------------------------------------
// Mathematics functions of the estimation.

// Natural logarithm and exponential in double precision.  A domain error
// (Log of a negative number), a singularity (Log of 0) or an overflow (Exp
// beyond the largest double) ends the run with the report on standard error
// ("", "run-time error M6202: MATH", "- log: SING error") and exit status 3.
// Underflow returns the result (0 or a subnormal); a not-a-number argument
// returns a not-a-number.  Both are accurate to about an ulp for every
// argument, so a total loss of precision (M6205, TLOSS) has no case here and
// is never reported.
double Log(double x);
double Exp(double x);

}  // namespace fmtio

#endif  // ZUK_FMTIO_FMTIO_H_
