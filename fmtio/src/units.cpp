// The file layer: units connected to files and to the console, whole records
// moved between them and the program, the file-name prompt, and the one place
// that decides whether a failure goes back to the caller or ends the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "exit_hook.h"
#include "fmtio/fmtio.h"

namespace fmtio {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kWriteBuffer = 64 * 1024;

// Writes all of `bytes` to `fd`; false on an error.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One connection between a unit number and a file.
struct Connection {
  int unit = 0;
  std::string path;        // full path, as error reports show it
  int fd = -1;
  Access access = Access::kRead;
  bool read_only = false;  // an output file the system would not let us write

  // Input: bytes read from the file but not yet taken as records.
  std::string in;
  std::size_t in_pos = 0;
  std::size_t in_scanned = 0;  // no line end in [in_pos, in_scanned)
  bool in_eof = false;
  long records_read = 0;
  long failed_at = 0;      // record number where the latest read failed

  // Output: bytes of finished records not yet written to the file.
  std::string out;

  bool connected() const { return fd >= 0; }
};

// The console: records go to standard output, each visible once the write
// statement that made it ends.
class ConsoleSink : public RecordSink {
 public:
  int Put(std::string_view record) override {
    buffer_.append(record);
    buffer_.push_back('\n');
    return kOk;
  }
  bool Flush() {
    const bool ok = WriteAll(STDOUT_FILENO, buffer_);
    buffer_.clear();
    return ok;
  }

 private:
  std::string buffer_;
};

struct Layer {
  std::map<int, Connection> units;
  std::map<int, std::string> last_path;  // kept after a failed open
  std::deque<std::string> arguments;
  bool stopping = false;
};

Layer& TheLayer() {
  static Layer* layer = new Layer;  // lives until the process ends
  return *layer;
}

std::string Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

std::string ResolvePath(const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  std::string cwd;
  if (char* dir = ::getcwd(nullptr, 0)) {
    cwd = dir;
    std::free(dir);
  }
  if (cwd.empty() || cwd.back() != '/') cwd.push_back('/');
  return cwd + name;
}

// Asks for a file name on the console until a non-blank answer comes.
// Returns false at the end of standard input or on a read error.
bool PromptForName(int unit, std::string* name) {
  for (;;) {
    const std::string prompt =
        "File name missing or blank - please enter file name\r\nUNIT " +
        std::to_string(unit) + "? ";
    WriteAll(STDOUT_FILENO, prompt);
    std::string line;
    bool got_any = false;
    for (;;) {
      char c;
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got_any = true;
      if (c == '\n') break;
      line.push_back(c);
    }
    if (!got_any) return false;
    *name = Trim(line);
    if (!name->empty()) return true;
  }
}

int OpenErrorFor(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return kErrNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrPermission;
    case ENAMETOOLONG:
    case EINVAL:
      return kErrFileName;
    default:
      return kErrOpenFailure;
  }
}

// Opens `path` as `access` asks.  Returns the descriptor, or -1 with *err set.
int OpenPath(const std::string& path, Access access, bool* read_only, int* err) {
  *read_only = false;
  if (path.find('\0') != std::string::npos) {
    *err = kErrFileName;
    return -1;
  }
  int fd;
  if (access == Access::kRead) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } else {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      // A file the system refuses to write is connected read-only; the first
      // write to it then fails as a write to a read-only file.
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) *read_only = true;
    }
  }
  if (fd < 0) {
    *err = OpenErrorFor(errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    *err = kErrOpenFailure;
    return -1;
  }
  return fd;
}

// Takes input records from a connection, counting them.
class UnitSource : public RecordSource {
 public:
  explicit UnitSource(Connection& c) : c_(c) {}

  int Next(std::string* record) override {
    for (;;) {
      // Characters already searched are not searched again, so that a record
      // of any length costs time in proportion to its length.
      const std::size_t from = std::max(c_.in_pos, c_.in_scanned);
      const std::size_t avail = c_.in.size() - from;
      const void* nl = avail ? std::memchr(c_.in.data() + from, '\n', avail) : nullptr;
      if (nl != nullptr) {
        const std::size_t end = static_cast<const char*>(nl) - c_.in.data();
        std::size_t stop = end;
        if (stop > c_.in_pos && c_.in[stop - 1] == '\r') --stop;
        record->assign(c_.in, c_.in_pos, stop - c_.in_pos);
        c_.in_pos = end + 1;
        c_.in_scanned = c_.in_pos;
        ++c_.records_read;
        return kOk;
      }
      c_.in_scanned = c_.in.size();
      // Characters after the last line end are not a record.
      if (c_.in_eof) return kEnd;
      // Keep the unfinished record and read more behind it.
      c_.in.erase(0, c_.in_pos);
      c_.in_scanned -= c_.in_pos;
      c_.in_pos = 0;
      const std::size_t old = c_.in.size();
      c_.in.resize(old + kReadChunk);
      ssize_t n;
      do {
        n = ::read(c_.fd, c_.in.data() + old, kReadChunk);
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        c_.in.resize(old);
        return kErrRead;
      }
      c_.in.resize(old + static_cast<std::size_t>(n));
      if (n == 0) c_.in_eof = true;
    }
  }

 private:
  Connection& c_;
};

// Collects output records of a file connection, CR LF after each.
class UnitSink : public RecordSink {
 public:
  explicit UnitSink(Connection& c) : c_(c) {}
  int Put(std::string_view record) override {
    if (c_.read_only) return kErrReadOnly;
    c_.out.append(record);
    c_.out.append("\r\n");
    if (c_.out.size() >= kWriteBuffer) {
      if (!WriteAll(c_.fd, c_.out)) return kErrWrite;
      c_.out.clear();
    }
    return kOk;
  }

 private:
  Connection& c_;
};

bool FlushConnection(Connection& c) {
  if (!c.connected() || c.out.empty()) return true;
  const bool ok = WriteAll(c.fd, c.out);
  c.out.clear();
  return ok;
}

// Flushes and closes every unit; returns the unit of the first that failed,
// or 0.
int CloseAll() {
  Layer& layer = TheLayer();
  int failed = 0;
  for (auto& [unit, c] : layer.units) {
    if (!FlushConnection(c) && failed == 0) failed = unit;
    if (c.connected()) ::close(c.fd);
    c.fd = -1;
  }
  layer.units.clear();
  return failed;
}

#ifdef ZUK_EXIT_HOOK
ExitHandler exit_handler = nullptr;
#endif

// Ends the process with `status`, every unit already closed.
[[noreturn]] void Exit(int status) {
#ifdef ZUK_EXIT_HOOK
  if (exit_handler != nullptr) {
    TheLayer().stopping = false;  // the next run in this process starts afresh
    exit_handler(status);
  }
#endif
  std::exit(status);
}

Connection* Find(int unit) {
  Layer& layer = TheLayer();
  auto it = layer.units.find(unit);
  return it == layer.units.end() ? nullptr : &it->second;
}

void WriteInfoLine(const FormatDiagnostic& diag) {
  WriteStderrLine("kelvo: info (58): format syntax error at or near " + diag.near);
}

// Applies the caller's requests to a read's status.
int Settle(int status, int unit, Returns returns) {
  if (status == kOk) return kOk;
  if (status == kEnd) {
    if (returns.end || returns.err) return kEnd;
    Fatal(kErrEndOfFile, unit);
  }
  if (returns.err) return status;
  Fatal(status, unit);
}

template <typename ReadFn>
int ReadUnit(int unit, Returns returns, ReadFn read) {
  Connection* c = Find(unit);
  if (c == nullptr || c->access != Access::kRead) {
    return Settle(kErrRead, unit, returns);
  }
  const long before = c->records_read;
  c->failed_at = 0;
  UnitSource source(*c);
  const int status = read(source);
  if (status != kOk) {
    // Where the read failed: the record it was working on, or the one it
    // needed and did not get.
    const bool took_one = c->records_read > before;
    c->failed_at = (status == kEnd || !took_one) ? c->records_read + 1 : c->records_read;
  }
  return Settle(status, unit, returns);
}

}  // namespace

void SetArguments(std::vector<std::string> args) {
  TheLayer().arguments.assign(args.begin(), args.end());
}

int Open(int unit, std::string_view name, Access access, bool err_return) {
  Layer& layer = TheLayer();
  std::string file = Trim(name);
  if (file.empty()) {
    // A blank name takes the next command-line argument, which counts as
    // taken whether or not it holds a name; then the console is asked.
    while (file.empty() && !layer.arguments.empty()) {
      file = Trim(layer.arguments.front());
      layer.arguments.pop_front();
    }
    if (file.empty() && !PromptForName(unit, &file)) {
      layer.last_path[unit] = "";
      if (err_return) return kErrEndOfFile;
      Fatal(kErrEndOfFile, unit);
    }
  }
  Close(unit);
  const std::string path = ResolvePath(file);
  layer.last_path[unit] = path;
  bool read_only = false;
  int err = kOk;
  const int fd = OpenPath(path, access, &read_only, &err);
  if (fd < 0) {
    if (err_return) return err;
    Fatal(err, unit);
  }
  Connection& c = layer.units[unit];
  c = Connection{};
  c.unit = unit;
  c.path = path;
  c.fd = fd;
  c.access = access;
  c.read_only = read_only;
  return kOk;
}

int Read(int unit, std::string_view format, std::span<const In> items,
         Returns returns, ReadNotes* notes) {
  const Connection* c = Find(unit);
  const long before = c != nullptr ? c->records_read : 0;
  if (notes != nullptr) *notes = ReadNotes{};
  const int status = ReadUnit(unit, returns, [&](RecordSource& source) {
    FormatDiagnostic diag;
    const int status = ReadFormatted(format, source, items, false, &diag, notes);
    if (status == kErrFormatSyntax) WriteInfoLine(diag);
    return status;
  });
  // Records of the read become lines of the file.
  if (notes != nullptr) {
    if (notes->short_records > 0) notes->first_short_record += before;
    if (notes->blank_fields > 0) notes->first_blank_record += before;
  }
  return status;
}

int ReadRecord(int unit, std::string* record, Returns returns) {
  return ReadUnit(unit, returns,
                  [&](RecordSource& source) { return source.Next(record); });
}

std::string_view TextAfterLastLineEnd(int unit) {
  const Connection* c = Find(unit);
  if (c == nullptr || !c->in_eof || c->in_pos >= c->in.size()) return {};
  const std::string_view rest = std::string_view(c->in).substr(c->in_pos);
  // Records are still to come while a line end follows.
  if (rest.find('\n') != std::string_view::npos) return {};
  return rest;
}

int ReadList(int unit, std::span<const In> items, Returns returns) {
  return ReadUnit(unit, returns,
                  [&](RecordSource& source) { return ReadList(source, items); });
}

void Write(int unit, std::string_view format, std::span<const Out> items) {
  FormatDiagnostic diag;
  int status;
  if (unit == kConsole) {
    ConsoleSink console;
    status = WriteFormatted(format, items, console, &diag);
    if (!console.Flush() && status == kOk) status = kErrWrite;
  } else {
    Connection* c = Find(unit);
    if (c == nullptr || c->access != Access::kWrite) Fatal(kErrWrite, unit);
    UnitSink sink(*c);
    status = WriteFormatted(format, items, sink, &diag);
  }
  if (status == kErrFormatSyntax) WriteInfoLine(diag);
  if (status != kOk) Fatal(status, unit);
}

void WriteList(int unit, const Out& item) {
  if (unit == kConsole) {
    ConsoleSink console;
    console.Put(ListRecord(item));
    if (!console.Flush()) Fatal(kErrWrite, unit);
    return;
  }
  Connection* c = Find(unit);
  if (c == nullptr || c->access != Access::kWrite) Fatal(kErrWrite, unit);
  UnitSink sink(*c);
  const int status = sink.Put(ListRecord(item));
  if (status != kOk) Fatal(status, unit);
}

void Close(int unit) {
  Layer& layer = TheLayer();
  auto it = layer.units.find(unit);
  if (it == layer.units.end()) return;
  Connection& c = it->second;
  const bool ok = FlushConnection(c);
  const bool closed = c.connected() ? ::close(c.fd) == 0 : true;
  c.fd = -1;
  std::string path = c.path;
  layer.units.erase(it);
  if (!ok || !closed) {
    layer.last_path[unit] = path;
    Fatal(kErrWrite, unit);
  }
}

int Remove(int unit, std::string_view name) {
  Layer& layer = TheLayer();
  const std::string path = ResolvePath(Trim(name));
  layer.last_path[unit] = path;
  if (path.find('\0') != std::string::npos) return kErrFileName;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? kOk : OpenErrorFor(errno);
  if (S_ISDIR(st.st_mode)) return kOk;
  // A name that is another name of a connected unit's file (the data file,
  // say) leaves that file alone.
  for (const auto& [other, c] : layer.units) {
    struct stat open_file;
    if (c.connected() && ::fstat(c.fd, &open_file) == 0 &&
        open_file.st_dev == st.st_dev && open_file.st_ino == st.st_ino) {
      return kOk;
    }
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return OpenErrorFor(errno);
  return kOk;
}

std::string FullPath(int unit) {
  if (Connection* c = Find(unit)) return c->path;
  if (unit == kConsole) return "stdout";
  Layer& layer = TheLayer();
  auto it = layer.last_path.find(unit);
  return it == layer.last_path.end() ? std::string() : it->second;
}

long RecordNumber(int unit) {
  Connection* c = Find(unit);
  if (c == nullptr) return 0;
  return c->failed_at != 0 ? c->failed_at : c->records_read;
}

std::string ErrorLine(int err, int unit) {
  return "kelvo: severe (" + std::to_string(err) + "): " +
         std::string(ErrorText(err)) + ", unit " + std::to_string(unit) +
         ", file " + FullPath(unit);
}

void WriteStderrLine(std::string_view line) {
  std::string bytes(line);
  bytes.append("\r\n");
  WriteAll(STDERR_FILENO, bytes);
}

void Stop(int status) {
  Layer& layer = TheLayer();
  if (!layer.stopping) {
    layer.stopping = true;
    const int failed = CloseAll();
    if (failed != 0) {
      WriteStderrLine(ErrorLine(kErrWrite, failed));
      Exit(kErrWrite);
    }
  }
  Exit(status);
}

void Fatal(int err, int unit) {
  WriteStderrLine(ErrorLine(err, unit));
  Layer& layer = TheLayer();
  if (!layer.stopping) {
    layer.stopping = true;
    CloseAll();
  }
  // The exit status keeps the low byte of the error number, which is the
  // number itself for every error of the table.
  Exit(err & 0xFF);
}

#ifdef ZUK_EXIT_HOOK
void SetExitHandler(ExitHandler handler) { exit_handler = handler; }
#endif

}  // namespace fmtio
