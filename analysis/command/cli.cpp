// `zuk fit`: from the command line to the output folder.
//
// The order of the run is chosen so that everything that can fail cheaply
// fails before the long work: the options, then the output folder (chosen,
// checked for files the run may not replace, created and removed again as
// a check), then the data file, then the fits, then the files, which are
// written under temporary names and renamed together.  A raised
// cancellation flag stops the run at the next check, with nothing written.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "analysis/command/cli.h"
#include "analysis/common/parallel.h"
#include "analysis/common/setting_names.h"
#include "analysis/output/output.h"
#include "analysis/output/results_json.h"
#include "analysis/output/summary.h"
#include "analysis/pipeline/pipeline.h"
#include "analysis/report/report.h"

namespace analysis {
namespace {

int ExitStatus(const Error& e) {
  switch (e.kind) {
    case ErrorKind::kUsage: return 2;
    case ErrorKind::kCancelled: return 130;
    default: return 1;
  }
}

// The library names settings by their documented names; the command's
// messages name its options.
int Fail(std::ostream& err, const Error& e) {
  err << "zuk fit: " << SpellSettings(e.message, OptionSpelling) << '\n';
  if (e.kind == ErrorKind::kUsage) {
    err << "zuk fit: see `zuk fit --help` for the options\n";
  }
  return ExitStatus(e);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A progress line on standard error, rewritten in place, for a terminal
// only and only once the run has taken more than about a second.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled)
      : err_(err), enabled_(enabled), start_(Clock::now()) {}
  ~ProgressLine() { Clear(); }

  // "zuk fit: fitting: 52% done, about 40 s left": the time left is the
  // time `doing` has taken so far, scaled by the work still to do.
  void Show(const char* doing, long long done, long long total) {
    const auto now = Clock::now();
    if (doing != doing_) {
      doing_ = doing;
      phase_ = now;
      shown_ = -1;
    }
    if (!enabled_ || done == shown_) return;
    if (now - start_ < std::chrono::seconds(1)) return;
    if (drawn_ && now - last_ < std::chrono::milliseconds(100) && done < total) {
      return;
    }
    last_ = now;
    shown_ = done;
    const double elapsed = std::chrono::duration<double>(now - phase_).count();
    err_ << "\rzuk fit: " << ProgressText(doing, done, total, elapsed)
         << "\x1b[K" << std::flush;
    drawn_ = true;
  }

  void Clear() {
    if (!drawn_) return;
    err_ << "\r\x1b[K" << std::flush;
    drawn_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& err_;
  bool enabled_;
  Clock::time_point start_;
  Clock::time_point phase_;
  Clock::time_point last_;
  const char* doing_ = nullptr;
  long long shown_ = -1;
  bool drawn_ = false;
};

// Whether `err` is this process's standard error and that is a terminal.
bool ErrIsTerminal(const std::ostream& err) {
  return err.rdbuf() == std::cerr.rdbuf() && ::isatty(STDERR_FILENO) == 1;
}

// "about 40 s", "about 12 min", "about 2 h 5 min".
std::string Duration(double seconds) {
  const long long s = std::llround(std::max(0.0, seconds));
  if (s < 100) return std::to_string(s) + " s";
  const long long minutes = (s + 30) / 60;
  if (minutes < 100) return std::to_string(minutes) + " min";
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

// What the run did to the folder beyond writing new files, for standard
// error: the default folder passed over, an earlier run's files replaced.
void SayWhatWasReplaced(const OutputPlan& plan, const Replacement& r,
                        std::ostream& err) {
  if (!plan.passed_over.empty()) {
    err << "zuk fit: " << Quoted(plan.passed_over)
        << (ReadManifest(plan.passed_over) ? " holds an earlier run"
                                           : " is not empty")
        << ", so this run wrote to " << Quoted(plan.dir)
        << " (--out chooses the folder; --force replaces an earlier run)\n";
  }
  if (r.replaced.empty() && r.removed.empty()) return;
  err << "zuk fit: replaced the earlier run in " << Quoted(plan.dir) << ": "
      << r.replaced.size() << (r.replaced.size() == 1 ? " file" : " files")
      << " written over";
  if (!r.removed.empty()) {
    err << ", " << r.removed.size() << " removed (";
    for (std::size_t i = 0; i < r.removed.size(); ++i) {
      err << (i ? ", " : "") << r.removed[i];
    }
    err << ")";
  }
  err << '\n';
}

}  // namespace

std::string ProgressText(std::string_view doing, long long done,
                         long long total, double elapsed_seconds) {
  const long long percent = total > 0 ? 100 * done / total : 100;
  std::string text = std::string(doing) + ": " + std::to_string(percent) + "% done";
  if (done > 0 && done < total) {
    const double left = elapsed_seconds * static_cast<double>(total - done) /
                        static_cast<double>(done);
    text += ", about " + Duration(left) + " left";
  }
  return text;
}

int RunFitCommand(const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err, const std::atomic<bool>* cancel) {
  Result<FitCommand> parsed = ParseFitCommand(args);
  if (!parsed) return Fail(err, parsed.error());
  FitCommand& command = *parsed;
  if (command.help) {
    out << FitHelpText();
    return 0;
  }

  // Where the files go, and whether the run may write there: refused now
  // rather than after the fit.
  OutputRequest request;
  request.dir = command.out_dir;
  request.numbered = !command.out_given && !command.force;
  request.force = command.force;
  const int lo = command.settings.min_classes, hi = command.settings.max_classes;
  request.names =
      RunFileNames(lo, hi, ReportFileNames(lo, hi, !command.input.covariates.empty()));
  request.input = command.data_path;
  Result<OutputPlan> plan = PlanOutput(request);
  if (!plan) return Fail(err, plan.error());

  // The message of a run stopped by the cancellation flag; the stage's
  // temporary files go when it does.
  auto interrupted = [&]() {
    err << "zuk fit: interrupted; nothing was written (the output folder "
        << Quoted(plan->dir) << " is as it was before the run)\n";
    return ExitStatus(CancelledError());
  };
  auto fail = [&](const Error& e) {
    return e.kind == ErrorKind::kCancelled ? interrupted() : Fail(err, e);
  };

  Result<Dataset> data = ReadDataset(command.data_path, command.input);
  if (!data) return Fail(err, data.error());
  if (Cancelled(cancel)) return interrupted();
  if (!command.quiet) {
    for (const std::string& note : data->notes) err << "zuk fit: " << note << '\n';
    // At once, so that a long run shows what it read.
    WriteDataLine(DataJson(*data), out);
    out.flush();
  }

  // What results.json records of the invocation.
  std::vector<std::string> invocation = {"fit"};
  invocation.insert(invocation.end(), args.begin(), args.end());
  if (!command.quiet) {
    // Rows left out of the regression or of an outcome's estimates.
    std::size_t incomplete = 0;
    for (std::size_t r = 0; r < data->num_rows() && !data->covariates.empty(); ++r) {
      incomplete += std::any_of(data->covariates.begin(), data->covariates.end(),
                                [r](const ExtraColumn& c) { return c.is_missing(r); });
    }
    if (incomplete > 0) {
      err << "zuk fit: " << incomplete << (incomplete == 1 ? " row has" : " rows have")
          << " a covariate missing and " << (incomplete == 1 ? "is" : "are")
          << (command.settings.three_step ? " left out of the class regression\n"
                                            : " left out of the fit (a one-step class "
                                              "regression uses complete rows only)\n");
    }
    for (const ExtraColumn& c : data->distal) {
      if (c.missing == 0) continue;
      err << "zuk fit: " << c.missing << (c.missing == 1 ? " row has" : " rows have")
          << " the distal outcome " << c.name << " missing and "
          << (c.missing == 1 ? "is" : "are") << " left out of its estimates\n";
    }
  }

  ProgressLine progress(err, !command.quiet && ErrIsTerminal(err));
  RunControl control;
  control.progress = [&progress](const char* stage, long long done, long long total) {
    progress.Show(stage, done, total);
  };
  control.cancel = cancel;
  Result<Analysis> analysis = RunAnalysis(*data, command.settings, control);
  progress.Clear();
  if (!analysis) return fail(analysis.error());
  nlohmann::ordered_json results = ResultsJson(*analysis, *data, invocation, OptionSpelling);

  // Every file goes to a temporary name first, and all are renamed together
  // once the last one is written (results.json, written and renamed last).
  OutputStage stage(plan->dir, command.force, command.data_path);
  if (Status s = stage.Open(); !s) return Fail(err, s.error());
  std::vector<std::string> files = {"results.json"};
  const Dataset& fitted = analysis->fitted(*data);
  for (const ModelResult& m : analysis->models) {
    if (Cancelled(cancel)) return interrupted();
    const std::string name = "posteriors-" + std::to_string(m.classes()) + ".csv";
    Status s = stage.Write(name, [&](OutputWriter& w) { WritePosteriors(fitted, m.posteriors, w); });
    if (!s) return Fail(err, s.error());
    files.push_back(name);
  }
  for (const ReportFile& f : RenderReport(nlohmann::json(results))) {
    if (Cancelled(cancel)) return interrupted();
    if (Status s = stage.Write(f.name, f.content); !s) return Fail(err, s.error());
    files.push_back(f.name);
  }
  // The manifest: what this run wrote, which a later run may replace.
  results["files"] = files;
  if (Status s = stage.Write("results.json", results.dump(2) + "\n"); !s) {
    return Fail(err, s.error());
  }
  if (Cancelled(cancel)) return interrupted();
  Result<Replacement> replaced = stage.Commit();
  if (!replaced) return Fail(err, replaced.error());
  SayWhatWasReplaced(*plan, *replaced, err);

  if (!command.quiet) {
    WriteSummary(results, plan->dir, files, out);
    out.flush();
    if (!out) {
      return Fail(err, IoError("cannot write the summary to standard output "
                               "(the output folder is complete)"));
    }
  }
  return 0;
}

}  // namespace analysis
