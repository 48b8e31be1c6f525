// analysis: the output folder of `zuk fit`, where every file is either
// complete or absent.
//
// A run's files are first written under temporary names in the folder
// itself (hidden names starting with a full stop), and renamed to their own
// names only once every one of them has been written: a run that fails
// leaves the folder as it was, and one that is interrupted leaves at most
// hidden temporary files, never a half-written result under a real name.
//
// A run replaces or removes only files that an earlier run wrote: the
// `files` list (the manifest) of the folder's results.json names them, and
// only a results.json that reads as zuk's with such a list is trusted.  Any
// other file the run would write over is somebody else's, and so is the
// run's own data file: the run refuses rather than touch them.
#ifndef ZUK_ANALYSIS_OUTPUT_H_
#define ZUK_ANALYSIS_OUTPUT_H_

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/data/dataset.h"
#include "analysis/common/result.h"
#include "analysis/pipeline/analysis.h"

namespace analysis {

// Checks, before the long work starts, that the folder `dir` can be created
// (with its parents) and written into: creates what is missing, creates and
// removes a probe file, and removes again the folders it created.  Leaves
// the file system as it found it.
Status CheckOutputFolder(const std::string& dir);

// What a run asks of its output folder.
struct OutputRequest {
  std::string dir;
  // The default folder rather than one the user named: when it exists and
  // is not empty, the run goes to the first of dir-2, dir-3, ... that does
  // not exist or is empty, and never into a folder that holds anything.
  bool numbered = false;
  // The files of an earlier zuk run in the folder may be replaced, and those
  // this run does not write removed.  Without it a folder holding an earlier
  // run is refused.
  bool force = false;
  // The names of the files the run will write in the folder.
  std::vector<std::string> names;
  // The data file, which is never replaced or removed (empty: none).
  std::string input;
};

// Where a run goes.
struct OutputPlan {
  std::string dir;          // the folder the run writes into
  std::string passed_over;  // the numbered case: the folder asked for, when
                            // it was in use and `dir` is another; else empty
};

// Chooses the folder of `request` and checks, before the long work starts,
// that the run may write into it: the names to write are new, or files of
// an earlier zuk run that may be replaced; the data file is none of the
// files to be replaced or removed; and the folder can be created and
// written into (CheckOutputFolder).  The refusals are kIo errors that name
// the files concerned and what to do.
Result<OutputPlan> PlanOutput(const OutputRequest& request);

// The manifest of the results.json in `dir`: the names of the files the zuk
// run that wrote it wrote there.  Empty when the folder holds no
// results.json or one that is not zuk's: unreadable, not JSON, without a
// list of plain file names under "files" that includes results.json.
std::optional<std::vector<std::string>> ReadManifest(const std::string& dir);

// What a commit did to the files of an earlier run.
struct Replacement {
  std::vector<std::string> replaced;  // written over by this run's files
  std::vector<std::string> removed;   // removed: this run does not write them
};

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
  // Writes into `dir`, replacing nothing that is not an earlier zuk run's,
  // and that only with `force`; never replacing or removing `input`.
  explicit OutputStage(std::string dir, bool force = false,
                       std::string input = {})
      : dir_(std::move(dir)), force_(force), input_(std::move(input)) {}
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
  // Puts the files written on disk (an error names the first that failed),
  // then checks the folder again as PlanOutput does, for the names written
  // (it may have changed during the run), then renames the files written, in
  // the order they were written, to their names, then removes the files of
  // the earlier run's manifest that this run did not write.  A name that
  // is not the earlier run's never replaces a file, even one that appeared
  // after the check.  Returns what happened to the earlier run's files.
  Result<Replacement> Commit();

  // The folder's path joined with `name`, for messages.
  std::string PathOf(const std::string& name) const;

 private:
  struct Staged {
    std::string name;
    std::string temp;
    int fd = -1;  // open until Sync
  };
  // Puts every file written on disk and closes it.
  Status Sync();
  std::string dir_;
  bool force_;
  std::string input_;
  std::vector<std::string> created_;  // folders made by Open, outermost first
  std::vector<Staged> staged_;
  bool committed_ = false;
};

// Whether `name` is one of the per-class-count file names a run writes
// (posteriors-K.csv, profile-K.svg, classification-K.svg, regression-K.svg).
bool IsPerClassCountFile(std::string_view name);

// The names of the files a run over the class counts min..max writes:
// results.json and posteriors-K.csv for every K, then `more` (the report's
// files, ReportFileNames in report.h).
std::vector<std::string> RunFileNames(int min_classes, int max_classes,
                                      const std::vector<std::string>& more);

// Writes posteriors-K.csv of a model from its posteriors of the patterns
// of `data`, the data it was fitted to (ModelResult::posteriors): a header
// line, then one line per kept row of `data` in input order with the row's
// identifier (or, when the data have none, its number among the data rows,
// from 1), its modal class and its posterior class probabilities.  It
// writes what it is given and computes nothing.
void WritePosteriors(const Dataset& data, const ClassPosteriors& posteriors, OutputWriter& out);

// A double in the fewest digits that read back as the same value.
std::string ShortestDouble(double value);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_OUTPUT_H_
