// The output folder: temporary files, renames, the manifest of an earlier
// run, and the checks made before the long work starts and again before the
// renames.
#include "analysis/output/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "analysis/common/parallel.h"

namespace analysis {
namespace {

constexpr std::size_t kWriteBuffer = 1 << 20;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string Reason(int error) { return std::strerror(error); }

// The folders from the outermost to `dir` itself: "a/b/c" gives "a",
// "a/b", "a/b/c"; "/x/y/" gives "/x", "/x/y".
std::vector<std::string> FolderChain(const std::string& dir) {
  std::vector<std::string> chain;
  for (std::size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      if (i > 0 && dir[i - 1] != '/') chain.push_back(dir.substr(0, i));
    }
  }
  return chain;
}

// Creates `dir` and its missing parents; the folders it made are appended
// to `created`, outermost first.
Status MakeFolders(const std::string& dir, std::vector<std::string>& created) {
  if (dir.empty()) return IoError("the output folder's name is empty");
  // "the output folder "a/b"" and, when a parent is at fault, its name.
  auto where = [&dir](const std::string& folder) {
    return "the output folder " + Quoted(dir) +
           (folder == dir ? "" : " (at " + Quoted(folder) + ")");
  };
  for (const std::string& folder : FolderChain(dir)) {
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return IoError("cannot use " + where(folder) + ": " + Quoted(folder) +
                     " is not a folder");
    }
    if (errno != ENOENT) {
      return IoError("cannot use " + where(folder) + ": " + Reason(errno));
    }
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      return IoError("cannot create " + where(folder) + ": " + Reason(errno));
    }
    created.push_back(folder);
  }
  return {};
}

// Removes the folders of `created`, innermost first; a folder that is not
// empty stays.
void RemoveFolders(const std::vector<std::string>& created) {
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    ::rmdir(it->c_str());
  }
}

std::string Join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Opens a new file for writing under a hidden temporary name made from
// `name` in `dir`; its path goes to `temp`.  Returns the descriptor, or -1
// with errno set.
int OpenTemporary(const std::string& dir, const std::string& name,
                  std::string& temp) {
  const std::string stem =
      Join(dir, "." + name + ".tmp-" + std::to_string(::getpid()) + "-");
  for (int attempt = 0; attempt < 1000; ++attempt) {
    temp = stem + std::to_string(attempt);
    const int fd = ::open(temp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A name the manifest may hold: a file directly in the folder, not hidden.
bool PlainName(const std::string& name) {
  return !name.empty() && name.front() != '.' &&
         name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// "a, b, c and 4 more".
std::string NameList(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 5;
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kShown; ++i) {
    text += (i ? ", " : "") + names[i];
  }
  if (names.size() > kShown) {
    text += " and " + std::to_string(names.size() - kShown) + " more";
  }
  return text;
}

// What a run writing `names` into `dir` would do to the files there.
struct FolderCheck {
  bool earlier_run = false;           // results.json with zuk's manifest
  std::vector<std::string> foreign;   // names to write held by other files
  std::vector<std::string> replaced;  // names to write held by the manifest's
  std::vector<std::string> removed;   // the manifest's regular files not written
  std::string input;        // the data file among replaced or removed, or ""
  bool input_removed = false;
};

FolderCheck Inspect(const std::string& dir, const std::vector<std::string>& names,
                    const std::string& input) {
  FolderCheck c;
  const std::optional<std::vector<std::string>> manifest = ReadManifest(dir);
  c.earlier_run = manifest.has_value();
  struct stat data_file;
  const bool have_input = !input.empty() && ::stat(input.c_str(), &data_file) == 0;
  auto is_input = [&](const struct stat& st) {
    return have_input && st.st_dev == data_file.st_dev && st.st_ino == data_file.st_ino;
  };
  for (const std::string& name : names) {
    struct stat st;
    if (::lstat(Join(dir, name).c_str(), &st) != 0) continue;
    if (is_input(st) && c.input.empty()) c.input = name;
    if (manifest && Contains(*manifest, name) && S_ISREG(st.st_mode)) {
      c.replaced.push_back(name);
    } else {
      c.foreign.push_back(name);
    }
  }
  if (manifest) {
    for (const std::string& name : *manifest) {
      if (Contains(names, name)) continue;
      struct stat st;
      if (::lstat(Join(dir, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (is_input(st) && c.input.empty()) {
        c.input = name;
        c.input_removed = true;
      }
      c.removed.push_back(name);
    }
  }
  return c;
}

// Why a run may not go ahead in `dir` as `c` found it, or nothing.
Status Refusal(const FolderCheck& c, const std::string& dir, bool force) {
  if (!c.input.empty()) {
    return IoError(Quoted(Join(dir, c.input)) + " is this run's data file, and the run would " +
                   (c.input_removed ? "remove it (an earlier run in " + Quoted(dir) +
                                          " wrote a file of that name)"
                                    : "write over it") +
                   "; choose another output folder with --out, or move the data file");
  }
  if (!c.foreign.empty()) {
    const bool one = c.foreign.size() == 1;
    return IoError("the output folder " + Quoted(dir) + " holds " +
                   (one ? "a file" : std::to_string(c.foreign.size()) + " files") +
                   " that this run would write over and that no earlier zuk run there "
                   "wrote (results.json lists the files of a zuk run): " +
                   NameList(c.foreign) + "; move " + (one ? "it" : "them") +
                   " away or choose another output folder with --out");
  }
  if (c.earlier_run && !force) {
    const std::size_t n = c.replaced.size() + c.removed.size();
    return IoError("the output folder " + Quoted(dir) + " holds an earlier zuk run (" +
                   std::to_string(n) + (n == 1 ? " file" : " files") +
                   "); add --force to replace its files, or choose another output "
                   "folder with --out");
  }
  return {};
}

// Renames `from` to `to` unless `to` exists.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: check, then rename.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

// Whether `dir` is free for a run: missing, or a folder without entries.
bool FreeFolder(const std::string& dir) {
  struct stat st;
  // Missing, or not to be looked into: CheckOutputFolder says why.
  if (::lstat(dir.c_str(), &st) != 0) return true;
  if (!S_ISDIR(st.st_mode)) return false;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool empty = true;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

}  // namespace

std::optional<std::vector<std::string>> ReadManifest(const std::string& dir) {
  const std::string path = Join(dir, "results.json");
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_object() || doc.value("program", nlohmann::json()) != "zuk") {
    return std::nullopt;
  }
  const auto files = doc.find("files");
  if (files == doc.end() || !files->is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const nlohmann::json& f : *files) {
    if (!f.is_string() || !PlainName(f.get<std::string>())) return std::nullopt;
    names.push_back(f.get<std::string>());
  }
  if (!Contains(names, "results.json")) return std::nullopt;
  return names;
}

Result<OutputPlan> PlanOutput(const OutputRequest& request) {
  OutputPlan plan;
  plan.dir = request.dir;
  if (request.numbered) {
    // A folder named by default is used only when it holds nothing.
    for (int n = 2; !FreeFolder(plan.dir); ++n) {
      if (n > 9999) {
        return IoError("the output folders " + Quoted(request.dir) + " to " +
                       Quoted(plan.dir) + " are all in use; choose one with --out");
      }
      plan.passed_over = request.dir;
      plan.dir = request.dir + "-" + std::to_string(n);
    }
  } else if (Status s = Refusal(Inspect(plan.dir, request.names, request.input),
                                plan.dir, request.force);
             !s) {
    return s.error();
  }
  if (Status s = CheckOutputFolder(plan.dir); !s) return s.error();
  return plan;
}

Status CheckOutputFolder(const std::string& dir) {
  std::vector<std::string> created;
  Status made = MakeFolders(dir, created);
  if (!made) {
    RemoveFolders(created);
    return made;
  }
  std::string probe;
  const int fd = OpenTemporary(dir, "probe", probe);
  const int error = errno;
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
  }
  RemoveFolders(created);
  if (fd < 0) {
    return IoError("cannot write into the output folder " + Quoted(dir) +
                   ": " + Reason(error));
  }
  return {};
}

void OutputWriter::Append(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= kWriteBuffer) Flush();
}

void OutputWriter::Append(char c) {
  buffer_.push_back(c);
  if (buffer_.size() >= kWriteBuffer) Flush();
}

void OutputWriter::Flush() {
  std::string_view rest = buffer_;
  while (!rest.empty() && errno_ == 0) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno != EINTR) errno_ = errno;
      continue;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  buffer_.clear();
}

OutputStage::~OutputStage() {
  for (const Staged& s : staged_) {
    if (s.fd >= 0) ::close(s.fd);
  }
  if (committed_) return;
  for (const Staged& s : staged_) ::unlink(s.temp.c_str());
  RemoveFolders(created_);
}

std::string OutputStage::PathOf(const std::string& name) const {
  return Join(dir_, name);
}

Status OutputStage::Open() { return MakeFolders(dir_, created_); }

Status OutputStage::Write(const std::string& name, std::string_view content) {
  return Write(name, [content](OutputWriter& w) { w.Append(content); });
}

Status OutputStage::Write(const std::string& name,
                          const std::function<void(OutputWriter&)>& produce) {
  std::string temp;
  const int fd = OpenTemporary(dir_, name, temp);
  if (fd < 0) {
    return IoError("cannot write " + Quoted(PathOf(name)) + ": " +
                   Reason(errno));
  }
  staged_.push_back({name, temp, fd});
  OutputWriter writer(fd);
  produce(writer);
  writer.Flush();
  if (writer.errno_ != 0) {
    return IoError("cannot write " + Quoted(PathOf(name)) + ": " +
                   Reason(writer.errno_));
  }
  // The file stays open: Commit puts it on disk (with the others) before
  // the rename makes it the result.
  return {};
}

Status OutputStage::Sync() {
  // All at once: the system then commits them to disk together, where one
  // file after the other would wait for the disk once per file.
  std::vector<int> errors(staged_.size(), 0);
  const int threads = static_cast<int>(std::min<std::size_t>(staged_.size(), 16));
  ParallelFor(staged_.size(), threads, [&](std::size_t i) {
    if (::fsync(staged_[i].fd) != 0) errors[i] = errno;
  });
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    if (::close(staged_[i].fd) != 0 && errors[i] == 0) errors[i] = errno;
    staged_[i].fd = -1;
  }
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    if (errors[i] != 0) {
      return IoError("cannot write " + Quoted(PathOf(staged_[i].name)) + ": " +
                     Reason(errors[i]));
    }
  }
  return {};
}

Result<Replacement> OutputStage::Commit() {
  if (Status s = Sync(); !s) return s.error();
  std::vector<std::string> names;
  for (const Staged& s : staged_) names.push_back(s.name);
  const FolderCheck check = Inspect(dir_, names, input_);
  if (Status s = Refusal(check, dir_, force_); !s) return s.error();
  for (const Staged& s : staged_) {
    const std::string target = PathOf(s.name);
    const int done = Contains(check.replaced, s.name)
                         ? ::rename(s.temp.c_str(), target.c_str())
                         : RenameNoReplace(s.temp, target);
    if (done != 0) {
      return IoError("cannot write " + Quoted(target) + ": " +
                     (errno == EEXIST ? std::string("a file of that name appeared during "
                                                    "the run; it was left as it is")
                                      : Reason(errno)));
    }
  }
  committed_ = true;
  Replacement r;
  r.replaced = check.replaced;
  for (const std::string& name : check.removed) {
    if (::unlink(PathOf(name).c_str()) == 0) r.removed.push_back(name);
  }
  return r;
}

std::vector<std::string> RunFileNames(int min_classes, int max_classes,
                                      const std::vector<std::string>& more) {
  std::vector<std::string> names = {"results.json"};
  for (int k = min_classes; k <= max_classes; ++k) {
    names.push_back("posteriors-" + std::to_string(k) + ".csv");
  }
  names.insert(names.end(), more.begin(), more.end());
  return names;
}

bool IsPerClassCountFile(std::string_view name) {
  for (std::string_view stem : {"posteriors-", "profile-", "classification-", "regression-"}) {
    if (!name.starts_with(stem)) continue;
    std::string_view rest = name.substr(stem.size());
    const std::string_view ext = stem == "posteriors-" ? ".csv" : ".svg";
    if (!rest.ends_with(ext)) return false;
    rest.remove_suffix(ext.size());
    return AllDigits(rest);
  }
  return false;
}

}  // namespace analysis
