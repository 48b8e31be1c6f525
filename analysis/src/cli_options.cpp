// The options of `zuk fit` (read with CLI11) and its help text.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/cli.h"

namespace analysis {
namespace {

// Wraps the text in double quotes as it stands, with no escaping, for use in messages.
std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Removes only spaces and tabs from both ends; other blank characters stay.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// `text` split at every comma; "a,,b" gives "a", "", "b".
std::vector<std::string> SplitCommas(std::string_view text) {
  // Always returns at least one part, so "" gives one empty string. Each part is trimmed, so "1,
  // 2" gives "1" and "2".
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t comma = text.find(',');
    parts.emplace_back(Trimmed(text.substr(0, comma)));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

// A whole number from `low` to `high` for `option`.
template <class Int>
Result<Int> Whole(const std::string& option, std::string_view text, Int low,
                  Int high) {
  // from_chars must consume the whole text, so "12x", " 5" and "+5" are refused. A value outside
  // Int's own range fails with an error code before the range check.
  Int value{};
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low ||
      value > high) {
    return UsageError(option + ": expected a whole number from " +
                      std::to_string(low) + " to " + std::to_string(high) +
                      ", found " + Quoted(text));
  }
  return value;
}

// "inf" and "nan" pass from_chars but are refused by the finiteness test; zero and negative values
// are refused too.
Result<double> Tolerance(std::string_view text) {
  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value) || value <= 0.0) {
    return UsageError("--tolerance: expected a positive number such as 1e-10, "
                      "found " + Quoted(text));
  }
  return value;
}

Result<char> Separator(std::string_view text) {
  struct Name {
    std::string_view name;
    char separator;
  };
  // Only exact matches count. "\\t" is the two characters backslash and t, as typed in a shell,
  // and " " is one blank. Upper-case names are refused.
  static constexpr Name kNames[] = {
      {",", ','},      {"comma", ','},      {";", ';'},
      {"semicolon", ';'}, {"\t", '\t'},     {"tab", '\t'},
      {"\\t", '\t'},   {" ", ' '},          {"space", ' '},
      {"whitespace", ' '}};
  for (const Name& n : kNames) {
    if (text == n.name) return n.separator;
  }
  return UsageError("--sep: expected one of , ; tab space (or comma, "
                    "semicolon, whitespace), found " + Quoted(text));
}

// --classes "A-B" or "K", within 1..kMaxClasses.
Status Classes(std::string_view text, FitSettings& fit) {
  // With no dash, the one count is both ends, so "3" gives 3-3 and "2-5" gives 2 to 5. A leading
  // dash leaves `low` empty, so "-3" is refused, and "5-2" fails a > b.
  const std::size_t dash = text.find('-');
  const std::string_view low = text.substr(0, dash);
  const std::string_view high =
      dash == std::string_view::npos ? low : text.substr(dash + 1);
  int a = 0, b = 0;
  const auto ra = std::from_chars(low.data(), low.data() + low.size(), a);
  const auto rb = std::from_chars(high.data(), high.data() + high.size(), b);
  // The empty checks and the ptr tests reject texts such as "2-" or "2-5x". A second dash, as in
  // "2-3-4", leaves "3-4" as `high`; from_chars stops at its dash, so the text is refused.
  const bool numbers = !low.empty() && !high.empty() &&
                       ra.ec == std::errc() && ra.ptr == low.data() + low.size() &&
                       rb.ec == std::errc() && rb.ptr == high.data() + high.size();
  if (!numbers || a < 1 || b > kMaxClasses || a > b) {
    return UsageError("--classes: expected a range of class counts within 1-" +
                      std::to_string(kMaxClasses) +
                      " such as 2-5 (or one count such as 3), found " + Quoted(text));
  }
  fit.min_classes = a;
  fit.max_classes = b;
  return {};
}

Status Coding(std::string_view text, InputOptions& input) {
  // Needs exactly two non-empty, different codes after trimming, so "1,2,3" and "1,1" are refused.
  // codes[0] is read as 0 and codes[1] as 1.
  const std::vector<std::string> codes = SplitCommas(text);
  if (codes.size() != 2 || codes[0].empty() || codes[1].empty() ||
      codes[0] == codes[1]) {
    return UsageError("--coding: expected two different codes A,B (A is read "
                      "as 0, B as 1), such as 1,2; found " + Quoted(text));
  }
  input.coding = std::array<std::string, 2>{codes[0], codes[1]};
  return {};
}

// The options whose values are read here rather than by CLI11, so that a
// wrong value gets a message saying what the option expects.
struct RawOptions {
  // Raw texts, checked in ParseFitCommand only when app.count shows the option was given;
  // otherwise the defaults already in FitCommand stand.
  std::string sep, missing, coding, classes, starts, seed, threads, tolerance,
      max_iterations, bootstrap, bootstrap_starts;
};

// Registers every option of the command on `app`.
void AddOptions(CLI::App& app, FitCommand& c, RawOptions& raw,
                bool& no_header, bool& no_acceleration) {
  // Called without arguments, this removes CLI11's own help flag. -h/--help then becomes a plain
  // flag that fills c.help, and parse does not throw for it, so ParseFitCommand simply returns the
  // command.
  app.set_help_flag();
  app.add_flag("-h,--help", c.help);
  app.add_option("FILE", c.data_path);
  app.add_option("--sep", raw.sep);
  app.add_flag("--no-header", no_header);
  app.add_option("--id", c.input.id_column);
  app.add_option("--items", c.input.items);
  app.add_option("--weight", c.input.weight_column);
  app.add_option("--missing", raw.missing);
  app.add_option("--coding", raw.coding);
  app.add_option("--classes", raw.classes);
  app.add_option("--starts", raw.starts);
  app.add_option("--seed", raw.seed);
  app.add_option("--threads", raw.threads);
  app.add_option("--tolerance", raw.tolerance);
  app.add_option("--max-iterations", raw.max_iterations);
  app.add_flag("--no-acceleration", no_acceleration);
  app.add_option("--bootstrap", raw.bootstrap);
  app.add_option("--bootstrap-starts", raw.bootstrap_starts);
  app.add_option("--out", c.out_dir);
  app.add_flag("--force", c.force);
  app.add_flag("--quiet", c.quiet);
  // A repeated option takes its last value, as in most programs.
  for (CLI::Option* option : app.get_options()) {
    // Applies to every option registered above, flags included.
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
}

// CLI11's message about an argument, in this command's words.
std::string ParseErrorMessage(const CLI::ParseError& e) {
  // Rewrites two messages by matching CLI11's wording. The rewrites hold only while CLI11 words
  // these messages this way; any other message passes through unchanged.
  std::string message = e.what();
  const std::string missing = ": 1 required TEXT missing";
  if (message.ends_with(missing)) {
    return message.substr(0, message.size() - missing.size()) +
           ": the option needs a value";
  }
  const std::string extra = "The following argument was not expected: ";
  if (message.starts_with(extra)) {
    const std::string arg = message.substr(extra.size());
    // An unexpected argument starting with "-" is reported as an unknown option; any other is
    // taken as a second data file.
    if (arg.starts_with("-")) return "unknown option " + Quoted(arg);
    return "unexpected argument " + Quoted(arg) +
           " (one data file is read per run)";
  }
  return message;
}

}  // namespace

// CLI11 first collects the raw texts. Each given value is then checked and converted here in a
// fixed order, and the first failure returns a usage error.
Result<FitCommand> ParseFitCommand(const std::vector<std::string>& args) {
  FitCommand c;
  RawOptions raw;
  bool no_header = false;
  bool no_acceleration = false;
  CLI::App app{"zuk fit"};
  AddOptions(app, c, raw, no_header, no_acceleration);
  // CLI11's parse of a vector takes the arguments in reverse order and consumes them. A reversed
  // copy is therefore passed, and args stays untouched.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return UsageError(ParseErrorMessage(e));
  }
  // Help skips every later check, so `zuk fit --help` needs no data file; parse errors are still
  // reported first.
  if (c.help) return c;

  if (c.data_path.empty()) {
    return UsageError("no data file given (zuk fit FILE [OPTIONS])");
  }
  // Each raw value is checked only when it was given, so otherwise the defaults already in c stay.
  if (app.count("--sep") > 0) {
    Result<char> sep = Separator(raw.sep);
    if (!sep) return sep.error();
    c.input.separator = *sep;
  }
  if (no_header) c.input.header = false;
  for (const char* name : {"--id", "--items", "--weight"}) {
    // These options fill c.input directly through CLI11, which accepts an empty value such as --id
    // "", so an empty value is refused here.
    if (app.count(name) > 0 && app.get_option(name)->as<std::string>().empty()) {
      return UsageError(std::string(name) + ": the option needs a value");
    }
  }
  if (app.count("--coding") > 0) {
    if (Status s = Coding(raw.coding, c.input); !s) return s.error();
  }
  // A given --missing replaces the default list rather than adding to it, and --missing "" gives
  // one empty code.
  if (app.count("--missing") > 0) c.input.missing_codes = SplitCommas(raw.missing);
  // This check also runs when --missing is not given: the default missing codes are compared with
  // the coding in force, or with "0" and "1" when --coding is absent. Example: --coding 1,2 with
  // --missing 0 passes, while --missing 2 is refused.
  for (const std::string& code : c.input.missing_codes) {
    const bool answer = c.input.coding
                            ? (code == (*c.input.coding)[0] ||
                               code == (*c.input.coding)[1])
                            : (code == "0" || code == "1");
    if (answer) {
      return UsageError("--missing: " + Quoted(code) +
                        " is an answer code, it cannot also mean missing");
    }
  }
  if (app.count("--classes") > 0) {
    if (Status s = Classes(raw.classes, c.fit); !s) return s.error();
  }

  // Whole-number options: each with its range.
  struct Count {
    const char* name;
    const std::string& text;
    long long low, high;
    long long* target;
  };
  // The locals start from the current defaults, so an option that is not given keeps its default.
  // Parsing every value into long long lets one table serve all the ranges.
  long long starts = c.fit.starts, threads = c.fit.threads,
            max_iterations = c.fit.em.max_iterations,
            bootstrap = c.bootstrap, bootstrap_starts = c.bootstrap_starts;
  const Count counts[] = {
      {"--starts", raw.starts, 1, 1000000, &starts},
      {"--threads", raw.threads, 0, 4096, &threads},
      {"--max-iterations", raw.max_iterations, 1, 1000000000000, &max_iterations},
      {"--bootstrap", raw.bootstrap, 0, 1000000, &bootstrap},
      {"--bootstrap-starts", raw.bootstrap_starts, 0, 10000, &bootstrap_starts},
  };
  for (const Count& n : counts) {
    if (app.count(n.name) == 0) continue;
    Result<long long> v = Whole<long long>(n.name, n.text, n.low, n.high);
    if (!v) return v.error();
    *n.target = *v;
  }
  // The ranges in `counts` keep these values within a 32-bit int. --max-iterations is the
  // exception and is stored without a cast.
  c.fit.starts = static_cast<int>(starts);
  c.fit.threads = static_cast<int>(threads);
  c.fit.em.max_iterations = max_iterations;
  c.bootstrap = static_cast<int>(bootstrap);
  c.bootstrap_starts = static_cast<int>(bootstrap_starts);
  if (app.count("--seed") > 0) {
    // Accepts the full unsigned 64-bit range; from_chars on an unsigned type refuses a minus sign.
    Result<std::uint64_t> seed = Whole<std::uint64_t>(
        "--seed", raw.seed, 0, std::numeric_limits<std::uint64_t>::max());
    if (!seed) return seed.error();
    c.fit.seed = *seed;
  }
  if (app.count("--tolerance") > 0) {
    Result<double> tolerance = Tolerance(raw.tolerance);
    if (!tolerance) return tolerance.error();
    c.fit.em.tolerance = *tolerance;
  }
  c.fit.em.acceleration = !no_acceleration;
  // Checked after parsing because CLI11 accepts --out "".
  if (c.out_dir.empty()) return UsageError("--out: the option needs a value");
  // Records whether --out was given, as distinct from the value already in c.out_dir.
  c.out_given = app.count("--out") > 0;
  return c;
}

// The ranges and defaults in this text (1-20, 1-6, 50, seed 1, 1e-10, 100000, 5) are written by
// hand, not taken from the code. They must be changed along with AddOptions, kMaxClasses and the
// defaults of the settings.
std::string FitHelpText() {
  return R"(Usage: zuk fit FILE [OPTIONS]

Fits latent class models to the 0/1 answers in FILE for a range of class
counts, each from many starts, compares the class counts (BIC, SABIC, AIC)
and writes the results into an output folder.

FILE is either a delimited text file (one row per respondent, columns
separated by commas, semicolons, tabs or blanks, a header row of item names,
quoting as in RFC 4180) or a classic zuk data file (line 1 holding 1, the
run parameters, the record format, the records; its class range and CRIT
are not used here). The two are told apart by the file's first lines.
Answers are 0 and 1; a row with every item missing is left out.

The classic mode: `zuk DATAFILE` (without `fit`) runs the classic program.
A data file that is itself named `fit` runs in the classic mode as
`zuk ./fit`.

Reading the data:
  --sep SEP          column separator: , ; tab or space (runs of blanks and
                     tabs); default: detected
  --no-header        the first row holds answers, not names (items are then
                     named item1, item2, ...); default: detected
  --id COLUMN        the column that identifies respondents; its values
                     label the rows of posteriors-K.csv
  --items LIST       the item columns: names, 1-based column numbers, or
                     ranges of either in column order, separated by commas
                     (q1-q8, or q1,q3,q5-q8, or 2-9); default: every column
                     but the --id and --weight columns
  --weight COLUMN    frequency weights: each row counts as this many
                     respondents (a table of response patterns with counts)
  --missing LIST     the codes of a missing answer, separated by commas
                     (an empty code is an empty cell); default: ,NA,.
                     (an empty cell, NA or a full stop)
  --coding A,B       read code A as 0 and code B as 1 (for data coded 1/2,
                     as poLCA's are: --coding 1,2)

Fitting:
  --classes A-B      the class counts to fit, within 1-20 (one count: K);
                     default: 1-6
  --starts S         starts per class count; default: 50. Start 1 is the
                     classic fixed start (class k of K at k/(K+1) for every
                     item, equal shares); the others are random (equal
                     shares, item probabilities drawn as poLCA draws them)
                     from a stream fixed by the seed, the class count and
                     the start's number. Every start runs to convergence;
                     the best log-likelihood is kept, and how many starts
                     reached it (within 1e-3) is reported.
  --seed N           seed of the random starts; default: 1
  --threads T        threads to use; default (or 0): every core. The results
                     are the same for every thread count and machine.
  --tolerance X      a start has converged when an EM iteration gains less
                     log-likelihood than X; default: 1e-10
  --max-iterations N passes over the data (E-step and M-step) at most per
                     start; default: 100000
  --no-acceleration  plain EM steps (default: SQUAREM acceleration, which
                     never ends lower than plain EM would)
  --bootstrap B      parametric bootstrap with B replicates per class count:
                     a p-value of G-squared and the likelihood-ratio test of
                     K-1 against K classes; default: 0 (not run)
  --bootstrap-starts S
                     random starts of every bootstrap refit, besides the
                     model the replicate was drawn from; default: 5

Output:
  --out DIR          the output folder, created if missing; default: zuk-fit,
                     or when that is not empty the first of zuk-fit-2,
                     zuk-fit-3, ... that is missing or empty
  --force            replace the files of an earlier run in the output
                     folder (without it, a folder holding one is refused)
  --quiet            print nothing but errors (and, on standard error,
                     which earlier files were replaced or where the files
                     went instead of zuk-fit)
  -h, --help         print this text

Standard output shows the model comparison table (one row per class count),
the class shares and item probabilities of the model with the lowest BIC,
and the warnings. In the output folder:
  results.json       every figure of every class count (docs/results-schema.md)
  posteriors-K.csv   for every class count K: each kept row's id (or its
                     number among FILE's data rows, counting from 1), modal
                     class and posterior probabilities
  report.html, profile-K.svg, classification-K.svg, criteria.svg
                     the report page and its plots
Files are written under temporary names and renamed when all are complete:
a run that fails or is interrupted leaves the folder as it was. A run
replaces or removes only the files an earlier run listed in its
results.json, and those only with --force; it refuses to write over any
other file, or over its own data file.

Exit status: 0 done; 1 data that cannot be used, a file that cannot be
read or written, or an output folder holding files the run may not
replace; 2 a usage error (an option or argument is wrong); 130 interrupted
(Ctrl-C or SIGTERM), nothing written.
Messages go to standard error and start with "zuk fit: ".
)";
}

}  // namespace analysis
