// `zuk fit`: from the command line to the output folder.
//
// The order of the run is chosen so that everything that can fail cheaply
// fails before the long work: the options, then the output folder (created
// and removed again as a check), then the data file, then the fits, then
// the files, which are written under temporary names and renamed together.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "analysis/bootstrap.h"
#include "analysis/cli.h"
#include "analysis/diagnostics.h"
#include "analysis/output.h"
#include "analysis/parallel.h"
#include "analysis/report.h"
#include "analysis/results_json.h"
#include "analysis/summary.h"

namespace analysis {
namespace {

int ExitStatus(const Error& e) { return e.kind == ErrorKind::kUsage ? 2 : 1; }

int Fail(std::ostream& err, const Error& e) {
  err << "zuk fit: " << e.message << '\n';
  if (e.kind == ErrorKind::kUsage) {
    err << "zuk fit: see `zuk fit --help` for the options\n";
  }
  return ExitStatus(e);
}

// A progress line on standard error, rewritten in place, for a terminal
// only and only once the run has taken more than about a second.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled)
      : err_(err), enabled_(enabled), start_(Clock::now()) {}
  ~ProgressLine() { Clear(); }

  // "zuk fit: fitting: 312 of 600 starts (52%)".
  void Show(const char* doing, long long done, long long total,
            const char* units) {
    if (!enabled_ || done == shown_) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::seconds(1)) return;
    if (drawn_ && now - last_ < std::chrono::milliseconds(100) && done < total) {
      return;
    }
    last_ = now;
    shown_ = done;
    char line[160];
    std::snprintf(line, sizeof line, "\rzuk fit: %s: %lld of %lld %s (%lld%%)",
                  doing, done, total, units,
                  total > 0 ? 100 * done / total : 100);
    err_ << line << "\x1b[K" << std::flush;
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
  Clock::time_point last_;
  long long shown_ = -1;
  bool drawn_ = false;
};

// Whether `err` is this process's standard error and that is a terminal.
bool ErrIsTerminal(const std::ostream& err) {
  return err.rdbuf() == std::cerr.rdbuf() && ::isatty(STDERR_FILENO) == 1;
}

}  // namespace

int RunFitCommand(const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err) {
  Result<FitCommand> parsed = ParseFitCommand(args);
  if (!parsed) return Fail(err, parsed.error());
  FitCommand& command = *parsed;
  if (command.help) {
    out << FitHelpText();
    return 0;
  }

  if (Status s = CheckOutputFolder(command.out_dir); !s) {
    return Fail(err, s.error());
  }
  Result<Dataset> data = ReadDataset(command.data_path, command.input);
  if (!data) return Fail(err, data.error());
  if (!command.quiet) {
    for (const std::string& note : data->notes) err << "zuk fit: " << note << '\n';
  }

  RunDescription run;
  run.command.push_back("fit");
  run.command.insert(run.command.end(), args.begin(), args.end());
  run.settings = command.fit;
  run.threads = ResolveThreads(command.fit.threads);
  run.settings.threads = run.threads;
  run.bootstrap = command.bootstrap;
  run.bootstrap_starts = command.bootstrap_starts;

  ProgressLine progress(err, !command.quiet && ErrIsTerminal(err));
  Result<FitReport> fit = FitClassCounts(
      *data, run.settings, [&progress](long long done, long long total) {
        progress.Show("fitting", done, total, "starts");
      });
  if (!fit) return Fail(err, fit.error());

  // What each model says beyond its estimates.  A model whose diagnostics
  // cannot be computed keeps its estimates and says why in a warning.
  // The models are done side by side, the threads shared out among them
  // (the figures do not depend on the number of threads).
  const std::size_t models = fit->models.size();
  std::vector<nlohmann::json> extras(models);
  DiagnosticsOptions diagnostics;
  const int outer = static_cast<int>(
      std::min<std::size_t>(models, static_cast<std::size_t>(run.threads)));
  diagnostics.threads = std::max(1, run.threads / std::max(1, outer));
  progress.Show("diagnostics", 0, static_cast<long long>(models), "models");
  ParallelFor(models, outer, [&](std::size_t i) {
    Result<ModelDiagnostics> d =
        ComputeDiagnostics(*data, fit->models[i].estimates, diagnostics);
    if (d) {
      extras[i] = DiagnosticsJson(*d);
    } else {
      extras[i]["warnings"] = {"standard errors, classification and fit "
                               "figures not computed: " + d.error().message};
    }
  });
  progress.Clear();

  if (command.bootstrap > 0) {
    BootstrapSettings b;
    b.replicates = command.bootstrap;
    b.starts = command.bootstrap_starts;
    b.seed = run.settings.seed;
    b.em = run.settings.em;
    b.threads = run.threads;
    Result<std::vector<BootstrapOutcome>> boot = RunBootstrap(
        *data, *fit, b, [&progress](long long done, long long total) {
          progress.Show("bootstrap", done, total, "replicates");
        });
    progress.Clear();
    if (!boot) return Fail(err, boot.error());
    for (std::size_t i = 0; i < boot->size() && i < extras.size(); ++i) {
      extras[i]["bootstrap"] = BootstrapJson((*boot)[i]);
    }
  }

  const nlohmann::ordered_json results = ResultsJson(run, *data, *fit, extras);

  // Every file goes to a temporary name first, and all are renamed together
  // once the last one is written (results.json, written and renamed last).
  OutputStage stage(command.out_dir);
  if (Status s = stage.Open(); !s) return Fail(err, s.error());
  std::vector<std::string> files;
  for (const ClassCountFit& m : fit->models) {
    const std::string name = "posteriors-" + std::to_string(m.classes) + ".csv";
    Status s = stage.Write(name, [&](OutputWriter& w) {
      WritePosteriors(*data, m.estimates, w, run.threads);
    });
    if (!s) return Fail(err, s.error());
    files.push_back(name);
  }
  for (const ReportFile& f : RenderReport(nlohmann::json::parse(results.dump()))) {
    if (Status s = stage.Write(f.name, f.content); !s) return Fail(err, s.error());
    files.push_back(f.name);
  }
  if (Status s = stage.Write("results.json", results.dump(2) + "\n"); !s) {
    return Fail(err, s.error());
  }
  files.insert(files.begin(), "results.json");
  if (Status s = stage.Commit(); !s) return Fail(err, s.error());

  if (!command.quiet) {
    WriteSummary(results, command.out_dir, files, out);
    out.flush();
    if (!out) {
      return Fail(err, IoError("cannot write the summary to standard output "
                               "(the output folder is complete)"));
    }
  }
  return 0;
}

}  // namespace analysis
