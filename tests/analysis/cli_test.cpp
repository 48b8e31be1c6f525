// The options of `zuk fit`: what each one sets, the messages of wrong ones,
// and the help text.
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/command/cli.h"
#include "analysis/engine/fit.h"

namespace analysis {
namespace {

using Args = std::vector<std::string>;

// The defaults are the ones the help text documents: each option given the
// value that follows "default: " in its entry sets what leaving it out
// sets.  The defaults the help text gives in words are checked as worded.
TEST(ParseFitCommandTest, DefaultsAreTheOnesTheHelpTextGives) {
  // The help text serves as the specification here: each default it states is parsed back and
  // compared with what leaving the option out gives.
  const std::string help = FitHelpText();
  // The word after "default: " in the entry of `option` (up to the next
  // entry), without a closing full stop or comma.
  auto Documented = [&help](const std::string& option) -> std::string {
    // An entry begins with two spaces, then the option, then a space. The trailing space keeps
    // "--bootstrap" from matching the "--bootstrap-starts" entry.
    const std::size_t at = help.find("  " + option + " ");
    if (at == std::string::npos) return "(no entry)";
    // The next entry starts at a line feed followed by two spaces and a dash. For the last entry
    // this is npos, so the test against next below never rejects its default.
    const std::size_t next = help.find("\n  -", at + 1);
    const std::size_t d = help.find("default: ", at);
    // A "default: " found past the next entry belongs to another option, so it counts as none for
    // this one.
    if (d == std::string::npos || d > next) return "(no default)";
    // Nine is the length of "default: ".
    const std::size_t from = d + 9;
    // The value runs to the next space or line feed. If neither follows, npos minus from is huge,
    // and substr takes the rest of the text.
    std::string value = help.substr(from, help.find_first_of(" \n", from) - from);
    while (!value.empty() && (value.back() == '.' || value.back() == ',')) value.pop_back();
    return value;
  };
  using Field = std::string (*)(const FitCommand&);
  const std::pair<std::string, Field> options[] = {
      {"--classes", [](const FitCommand& c) {
         // The range is rendered as "low-high", the same form --classes accepts; a default of 1 to
         // 5, say, reads "1-5".
         return std::to_string(c.settings.min_classes) + "-" + std::to_string(c.settings.max_classes);
       }},
      {"--starts", [](const FitCommand& c) { return std::to_string(c.settings.starts); }},
      {"--seed", [](const FitCommand& c) { return std::to_string(c.settings.seed); }},
      {"--tolerance", [](const FitCommand& c) { return std::to_string(c.settings.tolerance * 1e12); }},
      {"--max-iterations", [](const FitCommand& c) { return std::to_string(c.settings.max_iterations); }},
      {"--bootstrap", [](const FitCommand& c) { return std::to_string(c.settings.bootstrap); }},
      {"--bootstrap-starts", [](const FitCommand& c) { return std::to_string(c.settings.bootstrap_starts); }},
      {"--max-categories", [](const FitCommand& c) { return std::to_string(c.input.max_categories); }},
      {"--out", [](const FitCommand& c) { return c.out_dir; }},
  };
  // Only a data file is given, so every field holds the parser's own default.
  const Result<FitCommand> plain = ParseFitCommand({"survey.csv"});
  ASSERT_TRUE(plain) << plain.error().message;
  for (const auto& [option, field] : options) {
    const std::string value = Documented(option);
    // Each option is given the value its help entry documents. If the entry or its default is
    // missing, the placeholder text fails to parse, and the assertion names the option.
    const Result<FitCommand> given = ParseFitCommand({"survey.csv", option, value});
    ASSERT_TRUE(given) << option << " " << value << ": " << given.error().message;
    // Equal renderings mean the documented default and the real default agree; a change to either
    // one alone fails here.
    EXPECT_EQ(field(*plain), field(*given)) << option << " documented as " << value;
  }
  EXPECT_EQ(plain->data_path, "survey.csv");
  EXPECT_FALSE(plain->out_given);
  // "default (or 0): every core", "default: SQUAREM acceleration",
  // "default: detected", and "the default ones: an empty cell, NA and a
  // full stop"; nothing is forced, quiet or recoded.
  EXPECT_NE(help.find("default (or 0): every core"), std::string::npos);
  // Zero threads is the "every core" setting the help text words.
  EXPECT_EQ(plain->settings.threads, 0);
  EXPECT_TRUE(plain->settings.acceleration);
  EXPECT_FALSE(plain->input.separator.has_value());
  EXPECT_FALSE(plain->input.header.has_value());
  // The search text holds a line feed and a run of spaces because the help text wraps there.
  // Rewrapping that entry changes what must be searched for.
  EXPECT_NE(help.find("an empty cell, NA and a full\n                     stop"), std::string::npos);
  // The three default missing codes, in order: the empty cell, "NA" and the full stop.
  EXPECT_EQ(plain->input.missing_codes, (std::vector<std::string>{"", "NA", "."}));
  EXPECT_FALSE(plain->input.coding.has_value());
  EXPECT_FALSE(plain->force);
  EXPECT_FALSE(plain->quiet);
}

// Every option with a value, and the help text documents each one.
TEST(ParseFitCommandTest, EveryOptionSetsItsField) {
  // Each case pairs the options after the data file with a check of the one field those options
  // set.
  struct Case {
    Args args;
    bool (*check)(const FitCommand&);
  } cases[] = {
      {{"--sep", "tab"}, [](const FitCommand& c) { return c.input.separator == '\t'; }},
      {{"--sep", ";"}, [](const FitCommand& c) { return c.input.separator == ';'; }},
      {{"--sep=space"}, [](const FitCommand& c) { return c.input.separator == ' '; }},
      {{"--no-header"}, [](const FitCommand& c) { return c.input.header == false; }},
      {{"--id", "resp"}, [](const FitCommand& c) { return c.input.id_column == "resp"; }},
      {{"--items", "q1-q3,q5"}, [](const FitCommand& c) { return c.input.items == "q1-q3,q5"; }},
      {{"--weight", "n"}, [](const FitCommand& c) { return c.input.weight_column == "n"; }},
      // --missing adds to the default codes, --missing-only replaces them.
      {{"--missing", "-9,NA, 99"}, [](const FitCommand& c) {
         // --missing appends to the defaults in the order given. Spaces around each code are
         // trimmed, so " 99" becomes "99".
         return c.input.missing_codes == std::vector<std::string>{"", "NA", ".", "-9", "99"};
       }},
      {{"--missing-only", "-9,"}, [](const FitCommand& c) {
         // --missing-only drops the defaults. Its trailing comma adds an empty code after "-9".
         return c.input.missing_codes == std::vector<std::string>{"-9", ""};
       }},
      {{"--missing-only", "-9", "--missing", "8"}, [](const FitCommand& c) {
         // A --missing after --missing-only appends to the replaced list, not to the defaults.
         return c.input.missing_codes == std::vector<std::string>{"-9", "8"};
       }},
      // Without --coding no code is an answer by itself: 0 beside answers 1
      // to 5 is a common code of no answer.
      {{"--missing", "0"}, [](const FitCommand& c) {
         // Without --coding, "0" is accepted as a missing code; with coding 1,2 it is tested
         // further down.
         return c.input.missing_codes == std::vector<std::string>{"", "NA", ".", "0"};
       }},
      {{"--coding", "1, 2"}, [](const FitCommand& c) {
         // The two codes are split at the comma and trimmed, so "1, 2" gives "1" and "2".
         return c.input.coding == std::array<std::string, 2>{"1", "2"};
       }},
      {{"--classes", "2-20"}, [](const FitCommand& c) {
         return c.settings.min_classes == 2 && c.settings.max_classes == 20;
       }},
      {{"--classes", "3"}, [](const FitCommand& c) {
         return c.settings.min_classes == 3 && c.settings.max_classes == 3;
       }},
      {{"--starts", "100"}, [](const FitCommand& c) { return c.settings.starts == 100; }},
      {{"--seed", "18446744073709551615"}, [](const FitCommand& c) {
         // The largest 64-bit unsigned value is accepted as a seed.
         return c.settings.seed == 18446744073709551615ull;
       }},
      {{"--threads", "3"}, [](const FitCommand& c) { return c.settings.threads == 3; }},
      {{"--tolerance", "1e-6"}, [](const FitCommand& c) { return c.settings.tolerance == 1e-6; }},
      {{"--max-iterations", "500"}, [](const FitCommand& c) {
         return c.settings.max_iterations == 500;
       }},
      {{"--no-acceleration"}, [](const FitCommand& c) { return !c.settings.acceleration; }},
      {{"--bootstrap", "200"}, [](const FitCommand& c) { return c.settings.bootstrap == 200; }},
      {{"--bootstrap-starts", "0"}, [](const FitCommand& c) { return c.settings.bootstrap_starts == 0; }},
      {{"--out", "a/b"}, [](const FitCommand& c) { return c.out_dir == "a/b" && c.out_given; }},
      {{"--force"}, [](const FitCommand& c) { return c.force && !c.out_given; }},
      {{"--quiet"}, [](const FitCommand& c) { return c.quiet; }},
      {{"--starts", "5", "--starts", "7"}, [](const FitCommand& c) { return c.settings.starts == 7; }},
      {{"--covariates", "age, sex:factor", "--three-step"}, [](const FitCommand& c) {
         // Covariates are split at commas and trimmed. A ":factor" suffix marks a factor and is
         // removed from the name. A bare --three-step selects the ML correction.
         const auto& v = c.input.covariates;
         return v.size() == 2 && v[0].name == "age" && !v[0].factor && v[1].name == "sex" &&
                v[1].factor && c.settings.three_step &&
                c.settings.correction == Correction::kMl;
       }},
      {{"--three-step", "bch", "--covariates", "x"}, [](const FitCommand& c) {
         return c.settings.three_step && c.settings.correction == Correction::kBch;
       }},
      {{"--three-step=none", "--covariates", "x"}, [](const FitCommand& c) {
         return c.settings.correction == Correction::kNone;
       }},
      {{"--assignment", "proportional", "--distal", "inc,vote:factor"}, [](const FitCommand& c) {
         // Distal outcomes take the same ":factor" suffix, and giving them does not switch on the
         // three-step method.
         return c.settings.assignment == Assignment::kProportional && !c.settings.three_step &&
                c.input.distal.size() == 2 && c.input.distal[1].factor;
       }},
  };
  const std::string help = FitHelpText();
  for (const Case& t : cases) {
    Args args = t.args;
    // The data file goes first, so each case lists only options.
    args.insert(args.begin(), "data.csv");
    Result<FitCommand> c = ParseFitCommand(args);
    ASSERT_TRUE(c) << t.args[0] << ": " << c.error().message;
    EXPECT_TRUE(t.check(*c)) << t.args[0];
    EXPECT_EQ(c->data_path, "data.csv");
    // Cutting at "=" makes "--sep=space" look up the "--sep" entry of the help text.
    const std::string name = t.args[0].substr(0, t.args[0].find('='));
    // The help entry has the same two-space and trailing-space form the defaults test searches
    // for.
    EXPECT_NE(help.find("  " + name + " "), std::string::npos)
        << name << " is not in the help text";
  }
}

// Here only part of each message must appear, so some cases give just its tail, such as "found
// \"nan\"".
TEST(ParseFitCommandTest, MistakesAreUsageErrorsThatSayWhatIsExpected) {
  struct Case {
    Args args;
    std::string message;
  } cases[] = {
      {{}, "no data file given (zuk fit FILE [OPTIONS])"},
      {{"a.csv", "b.csv"}, "unexpected argument \"b.csv\" (one data file is read per run)"},
      {{"a.csv", "--bogus"}, "unknown option --bogus"},
      {{"a.csv", "--starts"}, "--starts: the option needs a value"},
      {{"a.csv", "--starts", "0"}, "--starts: expected a whole number from 1 to 1000000, found \"0\""},
      {{"a.csv", "--starts", "5x"}, "--starts: expected a whole number from 1 to 1000000, found \"5x\""},
      {{"a.csv", "--threads", "-1"}, "--threads: expected a whole number from 0 to 4096, found \"-1\""},
      {{"a.csv", "--seed", "-1"}, "--seed: expected a whole number from 0 to 18446744073709551615, found \"-1\""},
      {{"a.csv", "--bootstrap", "1.5"}, "--bootstrap: expected a whole number from 0 to 1000000, found \"1.5\""},
      {{"a.csv", "--max-iterations", "0"}, "--max-iterations: expected a whole number from 1 to 1000000000000, found \"0\""},
      {{"a.csv", "--tolerance", "0"}, "--tolerance: expected a positive number such as 1e-10, found \"0\""},
      {{"a.csv", "--tolerance", "nan"}, "found \"nan\""},
      {{"a.csv", "--sep", "|"}, "--sep: expected one of , ; tab space (or comma, semicolon, whitespace), found \"|\""},
      {{"a.csv", "--coding", "1"}, "--coding: expected two different codes A,B (A is read as 0, B as 1), such as 1,2; found \"1\""},
      {{"a.csv", "--coding", "2,2"}, "found \"2,2\""},
      {{"a.csv", "--coding", "1,2,3"}, "found \"1,2,3\""},
      {{"a.csv", "--coding", "1,2", "--missing", "NA,2"}, "--missing: \"2\" is an answer code, it cannot also mean missing"},
      {{"a.csv", "--coding", "0,1", "--missing-only", "1,-9", "--missing", "-8"}, "--missing-only: \"1\" is an answer code"},
      {{"a.csv", "--coding", "yes,NA"}, "--coding: \"NA\" is one of the default missing codes; to read it as an answer, give the missing codes with --missing-only"},
      {{"a.csv", "--id", ""}, "--id: the option needs a value"},
      {{"a.csv", "--out", ""}, "--out: the option needs a value"},
  };
  for (const Case& t : cases) {
    Result<FitCommand> c = ParseFitCommand(t.args);
    ASSERT_FALSE(c) << t.message;
    // Every mistake here is a usage error, not an error of the data or the fit.
    EXPECT_EQ(c.error().kind, ErrorKind::kUsage) << t.message;
    EXPECT_NE(c.error().message.find(t.message), std::string::npos)
        << "expected: " << t.message << "\nfound:    " << c.error().message;
  }
  // A data file after a bare --three-step is the file, not its value.
  Result<FitCommand> bare = ParseFitCommand({"--covariates", "x", "--three-step", "ml.csv"});
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_EQ(bare->data_path, "ml.csv");
  EXPECT_EQ(bare->settings.correction, Correction::kMl);
  // With the coding 1,2, a 0 may mean missing.
  EXPECT_TRUE(ParseFitCommand({"a.csv", "--coding", "1,2", "--missing", "0"}));
  // A negative number is a value, and a flag takes none.
  Result<FitCommand> values = ParseFitCommand(
      {"a.csv", "--covariates", "x", "--three-step", "--classes", "2", "--missing", "-9"});
  ASSERT_TRUE(values) << values.error().message;
  EXPECT_EQ(values->settings.max_classes, 2);
  EXPECT_EQ(values->input.missing_codes.back(), "-9");
}

// Every kind of wrong --classes value has its own message; the bound is
// the largest class count.
TEST(ParseFitCommandTest, WrongClassRangesSayWhatIsWrong) {
  // The expected messages below are written for a limit of 20, so a change to kMaxClasses stops
  // the build here until they are updated.
  static_assert(kMaxClasses == 20, "the messages below name 20 and 21");
  const std::string usual =
      "expected a range of class counts within 1-20 such as 2-5 (or one count such as 3)";
  // The range examples in the messages are built from the given numbers: "6-3" suggests "3-6", and
  // "2:4" suggests "2-4".
  const std::pair<std::string, std::string> cases[] = {
      {"2-1", "--classes \"2-1\": a range gives the lowest count first: 1-2"},
      {"6-3", "--classes \"6-3\": a range gives the lowest count first: 3-6"},
      {"0", "--classes \"0\": a class count is at least 1"},
      {"0-3", "--classes \"0-3\": a class count is at least 1"},
      {"21", "--classes \"21\": a class count is at most 20 (the most classes zuk fits)"},
      {"2-21", "--classes \"2-21\": a class count is at most 20 (the most classes zuk fits)"},
      {"2:4", "--classes \"2:4\": a range is written with a dash: 2-4"},
      {"2..4", "--classes \"2..4\": a range is written with a dash: 2-4"},
      {"2,3,5", "--classes \"2,3,5\": a list of class counts is not supported; give a range "
                "such as 2-5 (every count from 2 to 5)"},
      {"2-", "--classes \"2-\": " + usual},
      {"-3", "--classes \"-3\": " + usual},
      {"two", "--classes \"two\": " + usual},
      {"2-3-4", "--classes \"2-3-4\": " + usual},
  };
  // Unlike the test above, these messages must match in full.
  for (const auto& [value, message] : cases) {
    Result<FitCommand> c = ParseFitCommand({"a.csv", "--classes", value});
    ASSERT_FALSE(c) << value;
    EXPECT_EQ(c.error().kind, ErrorKind::kUsage);
    EXPECT_EQ(c.error().message, message);
  }
  // The extremes are accepted: a single count of 1 or of 20, and the full range 1-20.
  for (const auto& [value, low, high] : {std::tuple{"1", 1, 1}, {"20", 20, 20}, {"1-20", 1, 20}}) {
    Result<FitCommand> c = ParseFitCommand({"a.csv", "--classes", value});
    ASSERT_TRUE(c) << value;
    EXPECT_EQ(c->settings.min_classes, low);
    EXPECT_EQ(c->settings.max_classes, high);
  }
}

// A mistyped option names the nearest options (or those it begins).
TEST(ParseFitCommandTest, MistypedOptionsGetSuggestions) {
  // A near miss gets suggestions, and names other programs use map to zuk's option. One-dash names
  // get their own wording, and stray words after the file get a suggested --items list.
  const std::pair<Args, std::string> cases[] = {
      {{"--clases", "2-3"}, "unknown option --clases; did you mean --classes?"},
      {{"--classes=2-3", "--seeds", "4"}, "unknown option --seeds; did you mean --seed?"},
      {{"--no-acceleraton"}, "unknown option --no-acceleraton; did you mean --no-acceleration?"},
      {{"--quite"}, "unknown option --quite; did you mean --quiet?"},
      {{"--tread=2"}, "unknown option --tread; did you mean --threads?"},
      {{"--boot", "9"}, "unknown option --boot; did you mean --bootstrap or --bootstrap-starts?"},
      {{"--missingonly", "9"}, "unknown option --missingonly; did you mean --missing-only?"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      // Other programs' names for the same settings.
      {{"--nclass", "3"}, "unknown option --nclass; did you mean --classes (poLCA's nclass)?"},
      {{"--nrep=10"}, "unknown option --nrep; did you mean --starts (poLCA's nrep)?"},
      {{"--maxiter", "9"}, "unknown option --maxiter; did you mean --max-iterations (poLCA's maxiter)?"},
      {{"--tol", "1e-6"}, "unknown option --tol; did you mean --tolerance (poLCA's tol)?"},
      {{"--n-components", "3"},
       "unknown option --n-components; did you mean --classes (StepMix's n_components)?"},
      {{"--n_init", "5"}, "unknown option --n_init; did you mean --starts (StepMix's n_init)?"},
      {{"--max_iter", "5"},
       "unknown option --max_iter; did you mean --max-iterations (StepMix's max_iter)?"},
      {{"--random_state", "5"}, "unknown option --random_state; did you mean --seed (StepMix's "
                                "random_state)?"},
      {{"--G", "3"}, "unknown option --G; did you mean --classes (mclust's G)?"},
      // One dash: zuk fit's long name, or none.
      {{"-k", "3"}, "unknown option -k: zuk fit's options are long names with two dashes; did "
                    "you mean --classes?"},
      {{"--missing", "-9", "-o", "x"}, "unknown option -o: zuk fit's options are long names with "
                                       "two dashes; did you mean --out?"},
      {{"-z"}, "unknown option -z: zuk fit's options are long names with two dashes (zuk fit "
               "--help lists them)"},
      // Words after the data file, in the order given.
      {{"N1", "N2", "N3"}, "unexpected arguments \"N1\", \"N2\", \"N3\" after the data file "
                           "\"a.csv\": one data file is read per run; to choose the items, give "
                           "them as --items N1,N2,N3"},
  };
  for (const auto& [args, message] : cases) {
    Args all = args;
    // The data file is prepended, so "N1", "N2" and "N3" come after "a.csv", as the message for
    // that case says.
    all.insert(all.begin(), "a.csv");
    Result<FitCommand> c = ParseFitCommand(all);
    ASSERT_FALSE(c) << message;
    EXPECT_EQ(c.error().kind, ErrorKind::kUsage);
    EXPECT_EQ(c.error().message, message);
  }
}

TEST(ParseFitCommandTest, HelpNeedsNoFileAndFitsATerminal) {
  // --help alone parses without a data file and sets the help flag.
  Result<FitCommand> c = ParseFitCommand({"--help"});
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->help);
  const std::string help = FitHelpText();
  std::size_t start = 0;
  // Each line, up to its line feed, must hold at most 80 characters. The walk expects the text to
  // end with a line feed.
  while (start < help.size()) {
    const std::size_t end = help.find('\n', start);
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
  // The help text must mention these sample invocation and output names and the exit statuses.
  for (const char* part : {"zuk ./fit", "Exit status", "results.json",
                           "posteriors-K.csv"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

// The time left assumes the rest of the work goes at the pace so far.
TEST(ProgressTextTest, ShareDoneAndTimeLeft) {
  // The time left is elapsed / done * (total - done). For 25 of 100 in 30 s, that is 30 / 25 * 75
  // = 90 s. For 1 of 10 in 1000 s, it is 9000 s, shown as 2 h 30 min.
  struct Case {
    long long done, total;
    double elapsed;
    std::string text;
  } cases[] = {
      {0, 120, 5.0, "fitting: 0% done"},              // no pace yet
      {25, 100, 30.0, "fitting: 25% done, about 90 s left"},
      {2, 3, 41.0, "fitting: 66% done, about 21 s left"},  // 20.5 s rounds up
      {50, 100, 600.0, "fitting: 50% done, about 10 min left"},
      {1, 10, 1000.0, "fitting: 10% done, about 2 h 30 min left"},
      {7, 7, 99.0, "fitting: 100% done"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressText("fitting", c.done, c.total, c.elapsed), c.text);
  }
}

}  // namespace
}  // namespace analysis
