// The output folder: temporary files, renames, and the checks made before
// the long work starts.
#include "analysis/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace analysis {
namespace {

// The writer flushes as soon as its buffer reaches this many bytes, so one flush can write a
// little more than this.
constexpr std::size_t kWriteBuffer = 1 << 20;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string Reason(int error) { return std::strerror(error); }

// The folders from the outermost to `dir` itself: "a/b/c" gives "a",
// "a/b", "a/b/c"; "/x/y/" gives "/x", "/x/y".
std::vector<std::string> FolderChain(const std::string& dir) {
  std::vector<std::string> chain;
  for (std::size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      // Empty pieces are skipped: a leading '/' gives nothing at i = 0, and in "a//b" the second
      // slash follows a '/' and adds nothing.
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
    // An existing folder is not added to `created`, so cleanup only ever removes folders that this
    // call made.
    if (::stat(folder.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return IoError("cannot use " + where(folder) + ": " + Quoted(folder) +
                     " is not a folder");
    }
    if (errno != ENOENT) {
      return IoError("cannot use " + where(folder) + ": " + Reason(errno));
    }
    // An EEXIST from mkdir is not treated as an error. The mode is reduced by the process umask.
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
  // Innermost first, because rmdir removes only empty folders. Failures are ignored, so a folder
  // that someone else has filled stays.
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    ::rmdir(it->c_str());
  }
}

std::string Join(const std::string& dir, const std::string& name) {
  // Avoids a doubled slash when `dir` already ends in one.
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Opens a new file for writing under a hidden temporary name made from
// `name` in `dir`; its path goes to `temp`.  Returns the descriptor, or -1
// with errno set.
int OpenTemporary(const std::string& dir, const std::string& name,
                  std::string& temp) {
  // The stem starts with a dot and includes the process id, so two processes writing the same name
  // get different stems.
  const std::string stem =
      Join(dir, "." + name + ".tmp-" + std::to_string(::getpid()) + "-");
  for (int attempt = 0; attempt < 1000; ++attempt) {
    temp = stem + std::to_string(attempt);
    const int fd = ::open(temp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL makes an existing file a collision rather than reusing it. Any result other than
    // EEXIST ends the loop; after 1000 collisions errno is still EEXIST from the last open.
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

}  // namespace

// Creates the folders, proves write access by creating and removing a probe file, then removes any
// folders it made, so a successful check leaves the disk as it found it.
Status CheckOutputFolder(const std::string& dir) {
  std::vector<std::string> created;
  Status made = MakeFolders(dir, created);
  if (!made) {
    RemoveFolders(created);
    return made;
  }
  std::string probe;
  const int fd = OpenTemporary(dir, "probe", probe);
  // errno is saved before close, unlink and rmdir can overwrite it.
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

// Loops over partial writes and retries on EINTR. The first other error is kept in errno_ and
// stops all further writing; the buffer is cleared even then, so text appended after an error is
// dropped.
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

// A stage that was never committed deletes its temporary files and the folders it created.
OutputStage::~OutputStage() {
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
  // The temporary file is recorded before anything is written, so the destructor removes it even
  // when writing fails.
  staged_.push_back({name, temp});
  OutputWriter writer(fd);
  produce(writer);
  writer.Flush();
  int error = writer.errno_;
  // The content must be on disk before the rename makes it the result.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // A close failure is reported only when nothing failed earlier.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    return IoError("cannot write " + Quoted(PathOf(name)) + ": " +
                   Reason(error));
  }
  return {};
}

// Renames each temporary file to its final name, in the order the files were written. If a rename
// fails, committed_ stays false and the destructor unlinks the temporary paths; those already
// renamed no longer exist under those paths.
Status OutputStage::Commit() {
  std::vector<std::string> names;
  for (const Staged& s : staged_) {
    if (::rename(s.temp.c_str(), PathOf(s.name).c_str()) != 0) {
      return IoError("cannot write " + Quoted(PathOf(s.name)) + ": " +
                     Reason(errno));
    }
    names.push_back(s.name);
  }
  committed_ = true;
  // Per-class-count files that this stage did not write are deleted. For example, a profile-5.svg
  // already in the folder is removed when this run wrote only up to profile-4.svg. This cleanup is
  // skipped if the folder cannot be opened.
  if (DIR* d = ::opendir(dir_.c_str())) {
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
      const std::string entry = e->d_name;
      if (!IsPerClassCountFile(entry)) continue;
      if (std::find(names.begin(), names.end(), entry) == names.end()) {
        stale.push_back(entry);
      }
    }
    ::closedir(d);
    for (const std::string& entry : stale) ::unlink(PathOf(entry).c_str());
  }
  return {};
}

// Examples: "posteriors-3.csv" and "profile-12.svg" match; "profile-3.csv" and "posteriors-.csv"
// do not, because posteriors files must end in .csv and the others in .svg, with at least one
// digit in between.
bool IsPerClassCountFile(std::string_view name) {
  for (std::string_view stem : {"posteriors-", "profile-", "classification-"}) {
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
