// analysis: the output folder of `zuk fit`, where every file is either
// complete or absent.
//
// A run's files are first written under temporary names in the folder
// itself (hidden names starting with a full stop), and renamed to their own
// names only once every one of them has been written: a run that fails
// leaves the folder as it was, and one that is interrupted leaves at most
// hidden temporary files, never a half-written result under a real name.
#ifndef ZUK_ANALYSIS_OUTPUT_H_
#define ZUK_ANALYSIS_OUTPUT_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/dataset.h"
#include "analysis/model.h"
#include "analysis/result.h"

namespace analysis {

// Checks, before the long work starts, that the folder `dir` can be created
// (with its parents) and written into: creates what is missing, creates and
// removes a probe file, and removes again the folders it created.  Leaves
// the file system as it found it.
Status CheckOutputFolder(const std::string& dir);

// Buffered writing of one file's content; the first failure is kept and
// reported when the file is closed.
class OutputWriter {
 public:
  void Append(std::string_view text);
  void Append(char c);

 private:
  friend class OutputStage;
  explicit OutputWriter(int fd) : fd_(fd) {}
  void Flush();
  int fd_;
  int errno_ = 0;  // the first write error, 0 when none
  std::string buffer_;
};

// The files of one run, written under temporary names and renamed together.
class OutputStage {
 public:
  explicit OutputStage(std::string dir) : dir_(std::move(dir)) {}
  // Removes every temporary file not renamed, and the folders this stage
  // created when nothing was renamed into them.
  ~OutputStage();
  OutputStage(const OutputStage&) = delete;
  OutputStage& operator=(const OutputStage&) = delete;

  // Creates the folder and its parents where missing.
  Status Open();
  // Writes the file `name` (within the folder) under a temporary name.
  Status Write(const std::string& name, std::string_view content);
  // The same, with the content produced piece by piece by `produce`.
  Status Write(const std::string& name,
               const std::function<void(OutputWriter&)>& produce);
  // Renames the files written, in the order they were written, to their
  // names (replacing files of an earlier run), then removes files of an
  // earlier run that this run's names do not replace but that would be
  // read as its own (`posteriors-K.csv`, `profile-K.svg` and
  // `classification-K.svg` for other class counts).
  Status Commit();

  // The folder's path joined with `name`, for messages.
  std::string PathOf(const std::string& name) const;

 private:
  struct Staged {
    std::string name;
    std::string temp;
  };
  std::string dir_;
  std::vector<std::string> created_;  // folders made by Open, outermost first
  std::vector<Staged> staged_;
  bool committed_ = false;
};

// Whether `name` is one of the per-class-count file names a run writes
// (posteriors-K.csv, profile-K.svg, classification-K.svg).
bool IsPerClassCountFile(std::string_view name);

// Writes posteriors-K.csv for the model `m`: a header line, then one line
// per kept row of `data` in input order with the row's identifier (or, when
// the data have none, its line number in the data file), its modal class
// (ties to the lower class) and its posterior class probabilities, the
// same that the diagnostics classify by (ComputePosteriors, on `threads`
// threads).
void WritePosteriors(const Dataset& data, const Parameters& m,
                     OutputWriter& out, int threads = 1);

// A double in the fewest digits that read back as the same value.
std::string ShortestDouble(double value);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_OUTPUT_H_
