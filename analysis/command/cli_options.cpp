// The options of `zuk fit` (read with CLI11) and its help text.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/command/cli.h"
#include "analysis/data/names.h"
#include "analysis/engine/fit.h"

namespace analysis {
namespace {

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Strips only spaces and tabs from both ends, not other whitespace. The result is a view into the
// caller's text, so it is valid only while that text lives; SplitCommas and ExtraColumns copy it
// into a std::string at once.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// `text` split at every comma; "a,,b" gives "a", "", "b".
std::vector<std::string> SplitCommas(std::string_view text) {
  // There are always one more part than commas. Each part is trimmed: "-9, NA," gives "-9", "NA",
  // "". An empty text gives one empty part, so `--missing-only ,-9` yields an empty code and "-9".
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t comma = text.find(',');
    // With no comma left, substr(0, npos) takes the rest of the text. So the last piece is pushed
    // before the loop returns.
    parts.emplace_back(Trimmed(text.substr(0, comma)));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

// A whole number from `low` to `high` for `option`.
template <class Int>
Result<Int> Whole(const std::string& option, std::string_view text, Int low,
                  Int high) {
  // from_chars must consume every character, so "12abc" is refused. "+5" and " 5" also fail,
  // because from_chars takes no plus sign and no leading blank. Digits beyond the range of Int
  // give result_out_of_range and end up in the same message.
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

Result<double> Tolerance(std::string_view text) {
  // from_chars parses "inf" and "nan" as well as "1e-10". isfinite turns those two away, and the
  // `<= 0.0` test refuses zero and negative tolerances.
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
  // Only whole-text matches count. "\t" is an actual tab character, as a shell passes $'\t'; "\\t"
  // is the two characters backslash and t, as typed plainly. Both "space" and "whitespace" give '
  // '.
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

// A class count: digits only.
bool ClassCount(std::string_view text, int& value) {
  // from_chars for int would accept a leading minus, but Classes splits at the first dash before
  // calling this, so "-3" arrives as an empty low part. The `!text.empty()` test then refuses it.
  // Too many digits fail with out_of_range.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// --classes "A-B" or "K", within 1..kMaxClasses.  Each kind of wrong value
// gets its own message.
Status Classes(std::string_view text, AnalysisSettings& settings) {
  const std::string what = "--classes " + Quoted(text) + ": ";
  const std::string largest = std::to_string(kMaxClasses);
  // The text is split at the first dash. Without a dash, high is low, so "3" means the range 3-3.
  // "2-" leaves an empty high part, which ClassCount refuses.
  const std::size_t dash = text.find('-');
  const std::string_view low = text.substr(0, dash);
  const std::string_view high =
      dash == std::string_view::npos ? low : text.substr(dash + 1);
  int a = 0, b = 0;
  if (!ClassCount(low, a) || !ClassCount(high, b)) {
    // Another separator between two counts: "2:4", "2..4", "2 to 4".
    const std::size_t first = text.find_first_not_of("0123456789");
    const std::size_t last = text.find_last_not_of("0123456789");
    const bool between = first != std::string_view::npos && first > 0 &&
                         last + 1 < text.size();
    // The comma is tested first, so "2-4,6" also gets the list message. That text has a dash, but
    // its high part "4,6" is not a count.
    if (between && text.find(',') != std::string_view::npos) {
      return UsageError(what + "a list of class counts is not supported; give a "
                        "range such as 2-5 (every count from 2 to 5)");
    }
    if (between && dash == std::string_view::npos &&
        ClassCount(text.substr(0, first), a) && ClassCount(text.substr(last + 1), b)) {
      return UsageError(what + "a range is written with a dash: " +
                        std::to_string(a) + "-" + std::to_string(b));
    }
    return UsageError(what + "expected a range of class counts within 1-" + largest +
                      " such as 2-5 (or one count such as 3)");
  }
  // Bounds are checked before order. "0-3" reports the minimum, "2-25" the maximum, and "5-2" is
  // answered with its reversed form "2-5".
  if (std::min(a, b) < 1) {
    return UsageError(what + "a class count is at least 1");
  }
  if (std::max(a, b) > kMaxClasses) {
    return UsageError(what + "a class count is at most " + largest +
                      " (the most classes zuk fits)");
  }
  if (a > b) {
    return UsageError(what + "a range gives the lowest count first: " +
                      std::to_string(b) + "-" + std::to_string(a));
  }
  // The settings change only after every check passes, so a refused value leaves min_classes and
  // max_classes at their defaults.
  settings.min_classes = a;
  settings.max_classes = b;
  return {};
}

Status Coding(std::string_view text, InputOptions& input) {
  const std::vector<std::string> codes = SplitCommas(text);
  // After trimming, there must be exactly two codes, both non-empty and different. "1,2" passes.
  // "1,1", "1", "1," and "1,2,3" are refused.
  if (codes.size() != 2 || codes[0].empty() || codes[1].empty() ||
      codes[0] == codes[1]) {
    return UsageError("--coding: expected two different codes A,B (A is read "
                      "as 0, B as 1), such as 1,2; found " + Quoted(text));
  }
  // Once coding is set, ParseFitCommand refuses any missing code equal to either answer code.
  input.coding = std::array<std::string, 2>{codes[0], codes[1]};
  return {};
}

// --covariates or --distal (`option`): names separated by commas, each
// maybe marked ":factor".
Result<std::vector<ColumnRequest>> ExtraColumns(const std::string& option, std::string_view text) {
  std::vector<ColumnRequest> out;
  for (const std::string& part : SplitCommas(text)) {
    ColumnRequest r;
    r.name = part;
    // The last colon is used, and the suffix must be exactly "factor", with no blanks.
    // "age:factor" passes, while "age: factor" and "a:b" are refused. A name holding a colon is
    // therefore accepted only with ":factor" after it.
    const std::size_t colon = part.rfind(':');
    if (colon != std::string::npos) {
      const std::string kind = part.substr(colon + 1);
      if (kind != "factor") {
        return UsageError(option + " " + Quoted(part) + ": expected NAME or NAME:factor, found " +
                          Quoted(":" + kind) + " after the name");
      }
      r.name = std::string(Trimmed(part.substr(0, colon)));
      r.factor = true;
    }
    // An empty name comes from "a,,b", from a trailing comma, or from ":factor" alone.
    if (r.name.empty()) {
      return UsageError(option + " " + Quoted(text) + ": an empty name in the list");
    }
    out.push_back(std::move(r));
  }
  return out;
}

// The value arrives as "ml" when the flag is given bare, through the {ml} default in AddOptions.
// ParseFitCommand's rewrite supplies "bch" or "none". three_step is set only once the value is
// known.
Status ThreeStep(std::string_view text, AnalysisSettings& r) {
  if (text == "ml") {
    r.correction = Correction::kMl;
  } else if (text == "bch") {
    r.correction = Correction::kBch;
  } else if (text == "none") {
    r.correction = Correction::kNone;
  } else {
    return UsageError("--three-step: expected ml, bch or none (the correction of step 3; "
                      "default ml), found " + Quoted(text));
  }
  r.three_step = true;
  return {};
}

// The options whose values are read here rather than by CLI11, so that a
// wrong value gets a message saying what the option expects.
struct RawOptions {
  // These strings live in ParseFitCommand's frame. Its Count table holds references into them.
  std::string sep, missing, missing_only, coding, classes, starts, seed, threads, tolerance,
      max_iterations, bootstrap, bootstrap_starts, max_categories, covariates, distal,
      three_step, assignment;
};

// Registers every option of the command on `app`.
void AddOptions(CLI::App& app, FitCommand& c, RawOptions& raw,
                bool& no_header, bool& no_acceleration) {
  // set_help_flag() with no names removes CLI11's own help flag. -h and --help then become an
  // ordinary flag that fills c.help, so parsing never throws CLI11's help exception.
  app.set_help_flag();
  app.add_flag("-h,--help", c.help);
  // FILE is the only positional option. A second word is caught as an extra argument by
  // UnexpectedArguments before CLI11 parses.
  app.add_option("FILE", c.data_path);
  app.add_option("--sep", raw.sep);
  app.add_flag("--no-header", no_header);
  app.add_option("--id", c.input.id_column);
  app.add_option("--items", c.input.items);
  app.add_option("--weight", c.input.weight_column);
  app.add_option("--missing", raw.missing);
  app.add_option("--missing-only", raw.missing_only);
  app.add_option("--coding", raw.coding);
  app.add_option("--max-categories", raw.max_categories);
  // The pointer is kept so that the loop below can leave --order out of TakeLast.
  CLI::Option* order = app.add_option("--order", c.input.orders);
  app.add_option("--classes", raw.classes);
  app.add_option("--starts", raw.starts);
  app.add_option("--seed", raw.seed);
  app.add_option("--threads", raw.threads);
  app.add_option("--tolerance", raw.tolerance);
  app.add_option("--max-iterations", raw.max_iterations);
  app.add_flag("--no-acceleration", no_acceleration);
  app.add_option("--covariates", raw.covariates);
  // The "{ml}" suffix gives the flag the value "ml" when it appears alone. "--three-step=bch"
  // stores "bch" in raw.three_step.
  app.add_flag("--three-step{ml}", raw.three_step);
  app.add_option("--assignment", raw.assignment);
  app.add_option("--distal", raw.distal);
  app.add_option("--bootstrap", raw.bootstrap);
  app.add_option("--bootstrap-starts", raw.bootstrap_starts);
  app.add_option("--out", c.out_dir);
  app.add_flag("--force", c.force);
  app.add_flag("--quiet", c.quiet);
  // A repeated option takes its last value, as in most programs.
  for (CLI::Option* option : app.get_options()) {
    // Flags and FILE get TakeLast too. With `--classes 2-4 --classes 3`, the value 3 is what
    // Classes sees.
    if (option != order) option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  // One --order per item, each kept.
  order->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
}

// The long names of `app`'s options ("--classes", ...), each with whether
// it takes a value.
std::vector<std::pair<std::string, bool>> OptionNames(const CLI::App& app) {
  std::vector<std::pair<std::string, bool>> names;
  for (const CLI::Option* option : app.get_options()) {
    // get_lnames gives the names without dashes, so "--" is added back. FILE has no long name and
    // is left out. The flag tells WalkArguments whether the next argument is this option's value.
    for (const std::string& name : option->get_lnames()) {
      names.emplace_back("--" + name, option->get_items_expected_max() > 0);
    }
  }
  return names;
}

// Calls `word` for each argument that is no option nor an option's value,
// in order, and `option` for each that looks like one ("--name",
// "--name=value", "-k"; not a negative number) and is none of `names`.
// Everything after "--" is a word.
template <class Word, class Option>
void WalkArguments(const std::vector<std::pair<std::string, bool>>& names,
                   const std::vector<std::string>& args, Word word, Option option) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--", every argument is a word, even one that starts with a dash.
    if (arg == "--") {
      for (++i; i < args.size(); ++i) word(args[i]);
      return;
    }
    // A dash followed by a digit or a point, as in "-9" or "-.5", is taken as a number, so it is
    // passed to `word` and never reported as an option.
    const bool number = arg.size() > 1 && arg[0] == '-' &&
                        ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.');
    // A lone "-" and anything that does not start with a dash are words.
    if (arg.size() < 2 || arg[0] != '-' || number) {
      word(arg);
      continue;
    }
    // Only the part before '=' is looked up: "--sep=;" is checked as "--sep".
    const std::string name = arg.substr(0, arg.find('='));
    const auto known = std::find_if(names.begin(), names.end(),
                                    [&](const auto& n) { return n.first == name; });
    if (known != names.end()) {
      // The next argument is skipped only for an option that takes a value given without '='.
      // `--items q1,q2` skips "q1,q2"; `--items=q1` skips nothing. Because of this skip, `--out
      // -x` never reports "-x" as an option.
      if (known->second && name.size() == arg.size()) ++i;
      continue;
    }
    // OptionNames lists only long names, so the one short name the command defines is let through
    // here.
    if (arg == "-h") continue;
    option(name);
  }
}

// The names other programs give to zuk fit's options: poLCA's (R), StepMix's
// and scikit-learn's (Python, with dashes or underscores), mclust's G.
struct Alias {
  std::string_view name;    // as written after "--", in lower case with dashes
  std::string_view option;  // zuk fit's
  std::string_view where;   // whose name it is
};
// Lookups are made after UnknownOptionMessage lowercases the name and turns underscores and dots
// into dashes. "--n_components", "--N-Components" and "--n.components" all match "n-components".
// An empty `where` names no program in the message.
constexpr Alias kAliases[] = {
    {"nclass", "--classes", "poLCA's nclass"},
    {"nclasses", "--classes", ""},
    {"n-classes", "--classes", ""},
    {"n-components", "--classes", "StepMix's n_components"},
    {"k", "--classes", ""},
    {"g", "--classes", "mclust's G"},
    {"nrep", "--starts", "poLCA's nrep"},
    {"n-init", "--starts", "StepMix's n_init"},
    {"maxiter", "--max-iterations", "poLCA's maxiter"},
    {"max-iter", "--max-iterations", "StepMix's max_iter"},
    {"tol", "--tolerance", "poLCA's tol"},
    {"abs-tol", "--tolerance", "StepMix's abs_tol"},
    {"rel-tol", "--tolerance", "StepMix's rel_tol"},
    {"random-state", "--seed", "StepMix's random_state"},
    {"n-jobs", "--threads", ""},
    {"n-steps", "--three-step", "StepMix's n_steps"},
    {"output", "--out", ""},
    {"delimiter", "--sep", ""},
};

// One-letter options a user may try, and zuk fit's long names for them.
constexpr std::pair<char, std::string_view> kShort[] = {
    {'k', "--classes"}, {'K', "--classes"}, {'c', "--classes"}, {'G', "--classes"},
    {'o', "--out"},     {'q', "--quiet"},   {'t', "--threads"}, {'i', "--items"},
    {'w', "--weight"},  {'f', "--force"},
};

// The message for an option `name` that zuk fit does not have: the option
// of the same meaning under another program's name, the nearest names when
// one is close enough to be a typing mistake, or for a one-letter option
// its long name.
std::string UnknownOptionMessage(const std::vector<std::pair<std::string, bool>>& known,
                                 const std::string& name) {
  std::string message = "unknown option " + name;
  // A name with one dash gets the letter table only when it is exactly two characters: "-k"
  // suggests --classes. "-kx" and "-classes" get the general note.
  if (!name.starts_with("--")) {
    message += ": zuk fit's options are long names with two dashes";
    for (const auto& [letter, option] : kShort) {
      if (name.size() == 2 && name[1] == letter) {
        return message + "; did you mean " + std::string(option) + "?";
      }
    }
    return message + " (zuk fit --help lists them)";
  }
  // The "--" is dropped and the name normalized, so that kAliases matches any of the spellings
  // other programs' users type.
  std::string plain = Lowercase(name.substr(2));
  std::replace(plain.begin(), plain.end(), '_', '-');
  std::replace(plain.begin(), plain.end(), '.', '-');
  for (const Alias& a : kAliases) {
    if (plain == a.name) {
      return message + "; did you mean " + std::string(a.option) +
             (a.where.empty() ? "" : " (" + std::string(a.where) + ")") + "?";
    }
  }
  // The options whose names begin with it ("--boot"), else the closest
  // names, within a third of the name's length (at least 2).
  std::vector<std::string> nearest;
  // The prefix search needs at least one letter after the dashes. "--bo" and "--boot" list both
  // --bootstrap and --bootstrap-starts, while "--" alone and "--b" skip it.
  if (name.size() > 3) {
    for (const auto& [candidate, value] : known) {
      if (candidate.starts_with(name)) nearest.push_back(candidate);
    }
  }
  if (nearest.empty()) {
    // `best` starts one above the distance allowed, which is a third of the letters after "--",
    // and at least 2. For "--bootsrap", with 8 letters, the allowance is 2 and best starts at 3.
    // Its distance 1 to "--bootstrap" qualifies.
    std::size_t best = std::max<std::size_t>(2, (name.size() - 2) / 3) + 1;
    for (const auto& [candidate, value] : known) {
      const std::size_t d = EditDistance(name, candidate);
      // A strictly closer candidate clears the earlier ones and lowers the bar. Equally close
      // candidates are all kept, in option order.
      if (d < best) nearest.clear(), best = d;
      if (d == best) nearest.push_back(candidate);
    }
  }
  for (std::size_t k = 0; k < nearest.size(); ++k) {
    // Suggestions are joined as "a", "a or b", or "a, b or c".
    message += (k == 0 ? "; did you mean " : k + 1 == nearest.size() ? " or " : ", ") +
               nearest[k];
  }
  // The question mark is added only when something was suggested.
  return nearest.empty() ? message : message + "?";
}

// The first argument that looks like an option and is none of `app`'s, or
// the words beyond the data file, in this command's words.  An option's
// value is never taken for an option.
std::optional<std::string> UnexpectedArguments(const CLI::App& app,
                                               const std::vector<std::string>& args) {
  // Only the first unknown option is kept, and it is reported before any extra word.
  const std::vector<std::pair<std::string, bool>> names = OptionNames(app);
  std::optional<std::string> unknown;
  std::vector<std::string> words;
  WalkArguments(
      names, args, [&](const std::string& w) { words.push_back(w); },
      [&](const std::string& name) {
        if (!unknown) unknown = UnknownOptionMessage(names, name);
      });
  if (unknown) return unknown;
  // words[0] is taken as the data file, so two words mean one extra.
  if (words.size() == 2) {
    return "unexpected argument " + Quoted(words[1]) + " (one data file is read per run)";
  }
  // For `zuk fit data.csv q1 q2 q3`, the message ends with "--items q1,q2,q3". This turns the
  // stray words into the option the user probably meant.
  if (words.size() > 2) {
    std::string list, items;
    for (std::size_t i = 1; i < words.size(); ++i) {
      list += (i > 1 ? ", " : "") + Quoted(words[i]);
      items += (i > 1 ? "," : "") + words[i];
    }
    return "unexpected arguments " + list + " after the data file " + Quoted(words[0]) +
           ": one data file is read per run; to choose the items, give them as --items " +
           items;
  }
  return std::nullopt;
}

// CLI11's message about an argument, in this command's words.
std::string ParseErrorMessage(const CLI::ParseError& e) {
  // Two CLI11 message shapes are recognized by their text and reworded. Any other message is
  // passed on unchanged.
  std::string message = e.what();
  const std::string missing = ": 1 required TEXT missing";
  if (message.ends_with(missing)) {
    return message.substr(0, message.size() - missing.size()) +
           ": the option needs a value";
  }
  const std::string extra = "The following argument was not expected: ";
  if (message.starts_with(extra)) {
    const std::string arg = message.substr(extra.size());
    // A stray argument starting with a dash is called an unknown option; any other is a second
    // data file.
    if (arg.starts_with("-")) return "unknown option " + Quoted(arg);
    return "unexpected argument " + Quoted(arg) +
           " (one data file is read per run)";
  }
  return message;
}

}  // namespace

Result<FitCommand> ParseFitCommand(const std::vector<std::string>& given) {
  // "--three-step bch" as "--three-step=bch": the flag's value may follow
  // it, and without one it means ml.
  std::vector<std::string> args;
  // The rewrite happens only when the next word is one of the three values. `--three-step
  // data.csv` leaves data.csv as FILE, and the flag keeps its default ml.
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i] == "--three-step" && i + 1 < given.size() &&
        (given[i + 1] == "ml" || given[i + 1] == "bch" || given[i + 1] == "none")) {
      args.push_back("--three-step=" + given[++i]);
    } else {
      args.push_back(given[i]);
    }
  }
  FitCommand c;
  RawOptions raw;
  bool no_header = false;
  bool no_acceleration = false;
  CLI::App app{"zuk fit"};
  AddOptions(app, c, raw, no_header, no_acceleration);
  // This check runs before CLI11 so that messages use this command's words. CLI11's parse is
  // skipped when a problem is already known.
  std::optional<std::string> unexpected = UnexpectedArguments(app, args);
  // CLI11's parse of a vector takes the arguments in reverse order, hence the reversed copy.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    if (!unexpected) app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    unexpected = ParseErrorMessage(e);
  }
  if (unexpected) {
    std::string message = *unexpected;
    // "--three-step mle": the word after it was meant as its value.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--three-step" &&
          message == "unexpected argument " + Quoted(args[i + 1]) +
                         " (one data file is read per run)") {
        message = "--three-step: expected ml, bch or none (the correction of step 3; "
                  "default ml), found " + Quoted(args[i + 1]);
      }
    }
    return UsageError(message);
  }
  // Help returns before any value is checked. `zuk fit --help --classes x` prints the help text,
  // even with no data file.
  if (c.help) return c;

  if (c.data_path.empty()) {
    return UsageError("no data file given (zuk fit FILE [OPTIONS])");
  }
  // Values are read only for options actually given, so options left out keep InputOptions' and
  // AnalysisSettings' defaults.
  if (app.count("--sep") > 0) {
    Result<char> sep = Separator(raw.sep);
    if (!sep) return sep.error();
    c.input.separator = *sep;
  }
  if (no_header) c.input.header = false;
  for (const char* name : {"--id", "--items", "--weight"}) {
    // This refuses a value given as empty, such as `--id=` or `--items ""`.
    if (app.count(name) > 0 && app.get_option(name)->as<std::string>().empty()) {
      return UsageError(std::string(name) + ": the option needs a value");
    }
  }
  if (app.count("--coding") > 0) {
    if (Status s = Coding(raw.coding, c.input); !s) return s.error();
  }
  // --missing adds to the default codes; --missing-only replaces them.
  if (app.count("--missing-only") > 0) {
    c.input.missing_codes = SplitCommas(raw.missing_only);
  }
  if (app.count("--missing") > 0) {
    for (const std::string& code : SplitCommas(raw.missing)) {
      if (std::find(c.input.missing_codes.begin(), c.input.missing_codes.end(), code) ==
          c.input.missing_codes.end()) {
        c.input.missing_codes.push_back(code);
      }
    }
  }
  // Any code may mean missing (0 often does beside answers 1 to 5), except
  // one that --coding reads as an answer.
  for (const std::string& code : c.input.missing_codes) {
    if (c.input.coding &&
        (code == (*c.input.coding)[0] || code == (*c.input.coding)[1])) {
      const std::vector<std::string> added =
          app.count("--missing") > 0 ? SplitCommas(raw.missing) : std::vector<std::string>{};
      const bool from_added = std::find(added.begin(), added.end(), code) != added.end();
      if (!from_added && app.count("--missing-only") == 0) {
        return UsageError("--coding: " + Quoted(code) + " is one of the default missing "
                          "codes; to read it as an answer, give the missing codes with "
                          "--missing-only");
      }
      return UsageError(std::string(from_added ? "--missing" : "--missing-only") + ": " +
                        Quoted(code) + " is an answer code, it cannot also mean missing");
    }
  }
  if (app.count("--classes") > 0) {
    if (Status s = Classes(raw.classes, c.settings); !s) return s.error();
  }
  if (app.count("--covariates") > 0) {
    Result<std::vector<ColumnRequest>> r = ExtraColumns("--covariates", raw.covariates);
    if (!r) return r.error();
    c.input.covariates = std::move(*r);
  }
  if (app.count("--distal") > 0) {
    Result<std::vector<ColumnRequest>> r = ExtraColumns("--distal", raw.distal);
    if (!r) return r.error();
    c.input.distal = std::move(*r);
  }
  // This comes after --covariates has been read, because it refuses a three-step run with no
  // covariates.
  if (app.count("--three-step") > 0) {
    if (Status s = ThreeStep(raw.three_step, c.settings); !s) return s.error();
    if (c.input.covariates.empty()) {
      return UsageError("--three-step: there are no covariates to regress the classes on "
                        "(--covariates LIST)");
    }
  }
  if (app.count("--assignment") > 0) {
    if (raw.assignment == "modal") {
      c.settings.assignment = Assignment::kModal;
    } else if (raw.assignment == "proportional") {
      c.settings.assignment = Assignment::kProportional;
    } else {
      return UsageError("--assignment: expected modal or proportional, found " +
                        Quoted(raw.assignment));
    }
    // This comes after --three-step and --distal have been read, whose presence it checks.
    if (!c.settings.three_step && c.input.distal.empty()) {
      return UsageError("--assignment: applies to three-step estimation (--three-step) and "
                        "distal outcomes (--distal) only");
    }
  }

  // Whole-number options: each with its range.
  struct Count {
    const char* name;
    // `text` refers into RawOptions, and `target` into a long long local. That lets every count be
    // parsed and range-checked by the same Whole<long long>.
    const std::string& text;
    long long low, high;
    long long* target;
  };
  // The locals start from the current settings, so options not given keep their defaults.
  long long starts = c.settings.starts, threads = c.settings.threads,
            max_iterations = c.settings.max_iterations,
            bootstrap = c.settings.bootstrap, bootstrap_starts = c.settings.bootstrap_starts,
            max_categories = c.input.max_categories;
  // A --threads value of 0 means every core. Every upper bound except --max-iterations fits in
  // int, which makes the narrowing casts below exact. max_iterations stays long long.
  const Count counts[] = {
      {"--starts", raw.starts, 1, 1000000, &starts},
      {"--threads", raw.threads, 0, 4096, &threads},
      {"--max-iterations", raw.max_iterations, 1, 1000000000000, &max_iterations},
      {"--bootstrap", raw.bootstrap, 0, 1000000, &bootstrap},
      {"--bootstrap-starts", raw.bootstrap_starts, 0, 10000, &bootstrap_starts},
      {"--max-categories", raw.max_categories, 2, 254, &max_categories},
  };
  for (const Count& n : counts) {
    if (app.count(n.name) == 0) continue;
    Result<long long> v = Whole<long long>(n.name, n.text, n.low, n.high);
    if (!v) return v.error();
    *n.target = *v;
  }
  c.settings.starts = static_cast<int>(starts);
  c.settings.threads = static_cast<int>(threads);
  c.settings.max_iterations = max_iterations;
  c.settings.bootstrap = static_cast<int>(bootstrap);
  c.settings.bootstrap_starts = static_cast<int>(bootstrap_starts);
  c.input.max_categories = static_cast<int>(max_categories);
  if (app.count("--seed") > 0) {
    // The whole range of std::uint64_t is allowed. from_chars for an unsigned type refuses "-1"
    // and "+1", so they get the usage message.
    Result<std::uint64_t> seed = Whole<std::uint64_t>(
        "--seed", raw.seed, 0, std::numeric_limits<std::uint64_t>::max());
    if (!seed) return seed.error();
    c.settings.seed = *seed;
  }
  if (app.count("--tolerance") > 0) {
    Result<double> tolerance = Tolerance(raw.tolerance);
    if (!tolerance) return tolerance.error();
    c.settings.tolerance = *tolerance;
  }
  // This is set on every run: true unless --no-acceleration was given.
  c.settings.acceleration = !no_acceleration;
  // out_dir starts as "zuk-fit", so it can be empty only when --out was given an empty value.
  if (c.out_dir.empty()) return UsageError("--out: the option needs a value");
  // RunFitCommand uses this to choose numbered folders, which it does only when neither --out nor
  // --force was given.
  c.out_given = app.count("--out") > 0;
  return c;
}

// For example, ("classes", "1-9") gives "--classes 1-9". Both three_step and correction map to
// --three-step, and acceleration maps to the option that turns it off. Any name not in the table
// gives nullopt.
std::optional<std::string> OptionSpelling(std::string_view name, std::string_view value) {
  struct Option {
    std::string_view setting;
    std::string_view option;
  };
  // Every setting of AnalysisSettings, and the data set's columns, by
  // their documented names.
  static constexpr Option kOptions[] = {
      {"classes", "--classes"},
      {"starts", "--starts"},
      {"seed", "--seed"},
      {"tolerance", "--tolerance"},
      {"max_iterations", "--max-iterations"},
      {"acceleration", "--no-acceleration"},
      {"threads", "--threads"},
      {"bootstrap", "--bootstrap"},
      {"bootstrap_starts", "--bootstrap-starts"},
      {"three_step", "--three-step"},
      {"correction", "--three-step"},
      {"assignment", "--assignment"},
      {"items", "--items"},
      {"covariates", "--covariates"},
      {"distal", "--distal"},
  };
  for (const Option& o : kOptions) {
    if (o.setting != name) continue;
    std::string text(o.option);
    if (!value.empty()) {
      text += ' ';
      text += value;
    }
    return text;
  }
  return std::nullopt;
}

std::string ClassicRunHint(const std::vector<std::string>& args, bool failed) {
  // An empty or blank first argument gives no hint.
  if (args.empty() || Trimmed(args[0]).empty()) return {};
  FitCommand c;
  RawOptions raw;
  bool no_header = false;
  bool no_acceleration = false;
  CLI::App app{"zuk fit"};
  // The same options are registered as for `zuk fit`, so the names matched here are exactly the
  // command's long names.
  AddOptions(app, c, raw, no_header, no_acceleration);
  const std::vector<std::pair<std::string, bool>> names = OptionNames(app);
  std::vector<std::string> options;
  // The scan starts after the data file. Only the name before '=' is matched, each option is
  // listed once in order of first appearance, and --help is not counted. Values such as "2-4"
  // match no option name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string name = args[i].substr(0, args[i].find('='));
    const bool fit = name != "--help" && std::any_of(names.begin(), names.end(), [&](const auto& n) {
                       return n.first == name;
                     });
    if (fit && std::find(options.begin(), options.end(), name) == options.end()) {
      options.push_back(name);
    }
  }
  std::string command = "zuk fit";
  // Each argument goes through ShellWord, so that the suggested command can be pasted into a shell
  // as is.
  for (const std::string& a : args) command += " " + ShellWord(a);
  // When the classic run failed on a delimited table, this hint wins, even with no fit options
  // given.
  if (failed && ReadsAsDelimitedTable(args[0])) {
    return "zuk: " + args[0] + " is a table of delimited text, which the analysis mode "
           "reads: " + command;
  }
  if (options.empty()) return {};
  std::string listed;
  for (std::size_t i = 0; i < options.size(); ++i) {
    listed += (i == 0 ? "" : i + 1 == options.size() ? " and " : ", ") + options[i];
  }
  // `data.txt --classes 2-4 --quiet` gives "zuk: --classes and --quiet are options of the analysis
  // mode, which the classic run does not read: zuk fit data.txt --classes 2-4 --quiet".
  return "zuk: " + listed + (options.size() == 1 ? " is an option" : " are options") +
         " of the analysis mode, which the classic run does not read: " + command;
}

std::string FitHelpText() {
  // The help text is one raw string literal, so its indentation and line breaks print exactly as
  // written. Its stated ranges must stay in step with the checks above, such as 2 to 254 for
  // --max-categories and 0 for every core in --threads.
  return R"(Usage: zuk fit FILE [OPTIONS]

Fits latent class models to the answers in FILE for a range of class
counts, each from many starts, compares the class counts (BIC, SABIC, AIC)
and writes the results into an output folder.

FILE is either a delimited text file (one row per respondent, columns
separated by commas, semicolons, tabs or blanks, a header row of item names,
quoting as in RFC 4180) or a classic zuk data file (line 1 holding 1, the
run parameters, the record format, the records; its class range and CRIT
are not used here). The two are told apart by the file's first lines.
An item's answer categories are the distinct codes in its column (0/1,
1-5, words; a classic data file holds 0/1 answers); a row with every item
missing is left out.

The classic mode: `zuk DATAFILE` (without `fit`) runs the classic program.
A data file that is itself named `fit` runs in the classic mode as
`zuk ./fit`.

Reading the data:
  --sep SEP          column separator: , ; tab or space (runs of blanks and
                     tabs); default: detected
  --no-header        the first row holds answers, not names (items are then
                     named item1, item2, ...); default: detected
  --id COLUMN        the column that identifies respondents; its values
                     label the rows of posteriors-K.csv; default: none, or
                     a first column of distinct row labels under an empty
                     header cell (as R's write.csv and pandas' to_csv write)
  --items LIST       the item columns: names, 1-based column numbers, or
                     ranges of either in column order, separated by commas
                     (q1-q8, or q1,q3,q5-q8, or 2-9, or as R writes ranges,
                     q1:q8; a name matches in another case when only one
                     column does); default: every column but the --id and
                     --weight columns
  --weight COLUMN    frequency weights: each row counts as this many
                     respondents (a table of response patterns with counts)
  --missing LIST     more codes of a missing answer, separated by commas,
                     besides the default ones: an empty cell, NA and a full
                     stop (--missing -9 reads -9 as missing as well, also
                     written -9.0); they apply to every column read
  --missing-only LIST
                     the codes of a missing answer instead of the default
                     ones (an empty code is an empty cell: --missing-only ,-9
                     reads an empty cell and -9 as missing, but not NA)
  --coding A,B       read code A as 0 and code B as 1, and no other code
                     (for 0/1 items coded 1/2: --coding 1,2)
  --order ITEMS=A,B,...
                     the order of the categories of an item, or of a list or
                     range of items as --items takes them (first: the
                     reference category); repeat for more items; default:
                     numbers in increasing order, then text labels in
                     alphabetical order
  --max-categories N the most categories an item may have, 2 to 254;
                     default: 20 (a column with more codes is more likely
                     an age or an id than an item)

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
                     K-1 against K classes; default: 0 (not run). With
                     --three-step, also B replicates of all three steps
                     (rows drawn with replacement): standard errors and
                     95% intervals of the regression and distal outcomes
                     that include step 1's uncertainty
  --bootstrap-starts S
                     random starts of every bootstrap refit, besides the
                     model the replicate was drawn from; default: 5

Covariates and distal outcomes (delimited files):
  --covariates LIST  regress the classes on these columns (names separated
                     by commas): a multinomial logit of class membership,
                     class 1 the reference. A column is numeric unless
                     given as NAME:factor (text or codes; dummies against
                     its first level). Rows with a covariate missing are
                     left out of the regression and counted. Covariate
                     columns are never items.
  --three-step [ml|bch|none]
                     estimate the regression in three steps: the model
                     without covariates, an assignment of the rows to
                     classes, then the regression corrected for the errors
                     of that assignment: ml (Vermunt's ML, the default),
                     bch (Bolck, Croon and Hagenaars weights) or none (the
                     naive regression, biased towards no effect). Standard
                     errors take step 1 as known (--bootstrap adds ones
                     that do not). Without it, --covariates
                     fits the regression in one step, inside EM (as
                     poLCA), on the rows with every covariate; no
                     --bootstrap then.
  --assignment modal|proportional
                     the assignment of step 2 and of the distal outcomes:
                     the modal class, or the posterior probabilities;
                     default: modal
  --distal LIST      outcomes of the classes (names separated by commas;
                     numeric, or NAME:factor for categories): class means
                     and SDs, or proportions, by BCH from the model without
                     covariates, with Wald tests of equality across classes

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
