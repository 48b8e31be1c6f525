// Missing values in every column the reader reads: the codes that mean
// missing (as text and as numbers), the warnings about codes that may mean
// missing but are read as data, factor levels written two ways, and cells
// holding control characters.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/data/input.h"

namespace analysis {
namespace {

InputOptions With(std::function<void(InputOptions&)> set) {
  InputOptions o;
  set(o);
  return o;
}

// A file of two 0/1 items (a, b) and one more column `x`, with `rows` rows
// whose x runs through `values` in turn; `extra` rows are added at the end
// (each "a,b,x").
std::string File(const std::vector<std::string>& values, int rows,
                 const std::vector<std::string>& extra = {}) {
  std::string text = "a,b,x\n";
  for (int i = 0; i < rows; ++i) {
    text += std::to_string(i % 2) + "," + std::to_string(i / 2 % 2) + "," +
            values[static_cast<std::size_t>(i) % values.size()] + "\n";
  }
  for (const std::string& row : extra) text += row + "\n";
  return text;
}

ColumnRequest Column(const std::string& name, bool factor = false) {
  ColumnRequest r;
  r.name = name;
  r.factor = factor;
  return r;
}

// Covariates, distal outcomes and items get the same warning about a code
// that lies apart from the others, naming the column and the option that
// reads it as missing: a negative code beside values of 0 or more, 9, 99 or
// 999 beyond the largest value, in any share of the rows.  Codes close to
// the others, or values that are data (-1, 0, 1 coding; 99 among values up
// to 100), are not named.
TEST(MissingCodeWarningTest, CodesApartFromTheRestAreNamedInEveryKindOfColumn) {
  const auto covariate = With([](InputOptions& o) { o.covariates = {Column("x")}; });
  const auto factor = With([](InputOptions& o) { o.covariates = {Column("x", true)}; });
  const auto distal = With([](InputOptions& o) { o.distal = {Column("x")}; });
  const auto item = InputOptions{};
  struct Case {
    const char* name;
    std::string text;
    InputOptions options;
    std::vector<std::string> warnings;
  } cases[] = {
      {"-9 in a fifth of a numeric covariate's rows", File({"1", "2", "3", "5", "-9"}, 40),
       covariate,
       {"--covariates column \"x\" (column 3): the code -9 (8 of 40 rows) lies apart from the "
        "other values (1 to 5) and is read as a number; if it marks a missing value, --missing "
        "-9 reads it so"}},
      {"-9 and -8 in a factor covariate: the reference level", File({"1", "2", "-8", "3", "-9"}, 40),
       factor,
       {"--covariates column \"x\" (column 3): the codes -9 (8 of 40 rows) and -8 (8 of 40 rows) "
        "lie apart from the other codes (1 to 3) and are read as levels of their own, -9 the "
        "first: the reference level every other level is compared with; if they mark missing "
        "values, --missing -9,-8 reads them so"}},
      {"99 beside ages in a distal outcome", File({"18", "35", "52", "70", "99"}, 40), distal,
       {"--distal column \"x\" (column 3): the code 99 (8 of 40 rows) lies apart from the other "
        "values (18 to 70) and is read as a number; if it marks a missing value, --missing 99 "
        "reads it so"}},
      {"999 beside fractions", File({"0.5", "1.25", "999"}, 30), distal,
       {"--distal column \"x\" (column 3): the code 999 (10 of 30 rows) lies apart from the "
        "other values (0.5 to 1.25) and is read as a number; if it marks a missing value, "
        "--missing 999 reads it so"}},
      {"9 in a sixth of an item's answers", File({"1", "2", "3", "4", "5", "9"}, 48), item,
       {"column \"x\" (column 3): the code 9 (8 of 48 answers) lies apart from the other codes "
        "(1 to 5) and is read as a category of its own; if it marks a missing answer, --missing "
        "9 reads it so"}},
      {"-9 among answers in words",
       File({"agree", "disagree", "neutral", "agree", "-9"}, 40), item,
       {"column \"x\" (column 3): the code -9 (8 of 40 answers) is a number among answers in "
        "words and is read as a category of its own; if it marks a missing answer, --missing "
        "-9 reads it so"}},
      {"--missing gave 8 already", File({"1", "2", "3", "-9"}, 40),
       With([](InputOptions& o) {
         o.covariates = {Column("x")};
         o.missing_codes.push_back("8");
       }),
       {"--covariates column \"x\" (column 3): the code -9 (10 of 40 rows) lies apart from the "
        "other values (1 to 3) and is read as a number; if it marks a missing value, --missing "
        "8,-9 reads it so"}},
      {"--missing-only gave the codes", File({"1", "2", "3", "-9"}, 40),
       With([](InputOptions& o) {
         o.covariates = {Column("x")};
         o.missing_codes = {"", "NA"};
       }),
       {"--covariates column \"x\" (column 3): the code -9 (10 of 40 rows) lies apart from the "
        "other values (1 to 3) and is read as a number; if it marks a missing value, "
        "--missing-only ,NA,-9 reads it so"}},
      {"99 beside a single other value", File({"1", "99", "99"}, 30), distal,
       {"--distal column \"x\" (column 3): the code 99 (20 of 30 rows) lies apart from the other "
        "values (1) and is read as a number; if it marks a missing value, --missing 99 reads it "
        "so"}},
      {"-1 next to 0 to 5", File({"0", "1", "5", "-1"}, 40), covariate, {}},
      {"-1, 0, 1 effect coding", File({"-1", "0", "1"}, 39), covariate, {}},
      {"99 among percentages", File({"0", "40", "99", "100"}, 40), distal, {}},
      {"9 on a scale of 1 to 9", File({"1", "5", "8", "9"}, 40), item, {}},
      {"-9 read as missing", File({"1", "2", "3", "-9"}, 40),
       With([](InputOptions& o) {
         o.covariates = {Column("x")};
         o.missing_codes.push_back("-9");
       }),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Dataset> d = ParseDataset(c.text, "t.csv", c.options);
    ASSERT_TRUE(d.ok()) << d.error().message;
    EXPECT_EQ(d->warnings, c.warnings);
  }
}

// A code in very few rows of a column whose other codes form a clean set
// (a 2, a word or a fraction among 0/1 answers; a word among numbers) is
// named with its line; a rare code that continues a run (a rare 1 beside
// 2 to 5) or a rare word among words is not.
TEST(MissingCodeWarningTest, AStrayCodeInAFewRowsIsNamedWithItsLine) {
  const auto factor = With([](InputOptions& o) { o.distal = {Column("x", true)}; });
  struct Case {
    const char* name;
    std::string text;
    InputOptions options;
    std::vector<std::string> warnings;
  } cases[] = {
      {"a 2 among 0/1 answers", File({"0", "1"}, 60, {"1,0,2"}), {},
       {"column \"x\" (column 3): the code 2 (1 of 61 answers, line 62) is unlike the other codes "
        "(0 and 1) and is read as a category of its own; if it marks a missing answer, "
        "--missing 2 reads it so"}},
      {"yes among 0/1 answers", File({"0", "1"}, 60, {"1,0,yes"}), {},
       {"column \"x\" (column 3): the code \"yes\" (1 of 61 answers, line 62) is unlike the other "
        "codes (0 and 1) and is read as a category of its own; if it marks a missing answer, "
        "--missing yes reads it so"}},
      {"0.5 twice among 0/1 answers", File({"0", "1"}, 200, {"1,0,0.5", "0,0,0.5"}), {},
       {"column \"x\" (column 3): the code 0.5 (2 of 202 answers, first on line 202) is unlike "
        "the other codes (0 and 1) and is read as a category of its own; if it marks a missing "
        "answer, --missing 0.5 reads it so"}},
      {"a word with a blank among the levels of a factor",
       File({"1", "2", "3"}, 60, {"1,0,don't know"}), factor,
       {"--distal column \"x\" (column 3): the code \"don't know\" (1 of 61 rows, line 62) is "
        "unlike the other codes (1 to 3) and is read as a level of its own; if it marks a "
        "missing value, --missing 'don'\\''t know' reads it so"}},
      {"a rare 1 beside 2 to 5", File({"2", "3", "4", "5"}, 60, {"1,0,1"}), {}, {}},
      {"a rare word among words", File({"no", "yes"}, 60, {"1,0,maybe"}), {}, {}},
      {"several in common", File({"0", "1", "2"}, 60), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Dataset> d = ParseDataset(c.text, "t.csv", c.options);
    ASSERT_TRUE(d.ok()) << d.error().message;
    EXPECT_EQ(d->warnings, c.warnings);
  }
}

// A missing code that is a number matches the cells written as that number
// ("-9.0" as pandas writes -9 in a column with gaps) in items, numeric and
// factor columns alike, so --missing -9 reads the file as one whose -9
// cells are empty.
TEST(MissingCodeTest, ANumericMissingCodeMatchesTheNumberHoweverWritten) {
  // Items a and b; c, an item with -9 written three ways in some rows; y
  // and f, a numeric and a factor covariate holding the same codes.
  std::string coded = "a,b,c,y,f\n", emptied = coded;
  const char* cells[] = {"-9", "-9.0", "-9.00", "1", "2", "3"};
  for (int i = 0; i < 30; ++i) {
    const std::string v = cells[i % 6];
    const std::string kept = v.starts_with("-9") ? "" : v;
    const std::string row = std::to_string(i % 2) + "," + std::to_string(i / 2 % 2) + ",";
    const bool item_coded = i % 5 == 0;
    coded += row + (item_coded ? v : std::to_string(i % 3)) + "," + v + "," + v + "\n";
    emptied += row + (item_coded ? kept : std::to_string(i % 3)) + "," + kept + "," + kept + "\n";
  }
  InputOptions options;
  options.covariates = {Column("y"), Column("f", true)};
  InputOptions minus9 = options;
  minus9.missing_codes.push_back("-9");
  Result<Dataset> a = ParseDataset(coded, "t.csv", minus9);
  Result<Dataset> b = ParseDataset(emptied, "t.csv", options);
  ASSERT_TRUE(a.ok()) << a.error().message;
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_EQ(a->cells, b->cells);
  EXPECT_EQ(a->categories, b->categories);
  EXPECT_EQ(a->missing_cells, b->missing_cells);
  EXPECT_EQ(a->covariates[0].missing, 15u);
  EXPECT_EQ(a->covariates[1].missing, 15u);
  EXPECT_EQ(a->covariates[1].codes, b->covariates[1].codes);
  EXPECT_EQ(a->covariates[1].levels, (std::vector<std::string>{"1", "2", "3"}));
  for (std::size_t r = 0; r < a->num_rows(); ++r) {
    const double x = a->covariates[0].values[r], y = b->covariates[0].values[r];
    EXPECT_TRUE(x == y || (std::isnan(x) && std::isnan(y))) << r;
  }
  EXPECT_EQ(a->warnings, std::vector<std::string>{});
}

// Factor levels are numbered as item categories are: codes that are the
// same number ("2", "2.0", "02") are one level, labelled as the whole
// number; numbers come first in increasing order, then text.
TEST(MissingCodeTest, FactorLevelsThatAreTheSameNumberAreOneLevel) {
  const std::string text =
      "a,b,x\n1,0,2\n0,1,2.0\n1,1,02\n0,0,1.50\n1,0,1.5\n0,1,b\n1,1,10\n0,0,2\n";
  InputOptions options;
  options.covariates = {Column("x", true)};
  Result<Dataset> d = ParseDataset(text, "t.csv", options);
  ASSERT_TRUE(d.ok()) << d.error().message;
  const ExtraColumn& x = d->covariates[0];
  EXPECT_EQ(x.levels, (std::vector<std::string>{"1.50", "2", "10", "b"}));
  EXPECT_EQ(x.codes, (std::vector<int>{1, 1, 1, 0, 0, 3, 2, 1}));
}

// A cell holding a control character is refused with its line and column,
// in every kind of column the run reads.
TEST(MissingCodeTest, ACellWithAControlCharacterIsRefused) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    InputOptions options;
    std::string message;
  } cases[] = {
      {"a,b\n1,0\n0,\0\n1,1\n"s, {},
       "t.csv:3:2: column \"b\" holds a control character (\\x00, a NUL byte) in the cell "
       "\"\\x00\", which no answer or value holds: the file may be damaged or not text; correct "
       "the cell"},
      {"a,b\n1,0\n0,\"1\n\"\n1,1\n", {},
       "t.csv:3:2: column \"b\" holds a control character (\\x0A, a line break) in the cell "
       "\"1\\x0A\", which no answer or value holds: the file may be damaged or not text; "
       "correct the cell"},
      {"a,b,x\n1,0,3\n0,1,4\x01\n"s, With([](InputOptions& o) { o.covariates = {Column("x")}; }),
       "t.csv:3:3: column \"x\" holds a control character (\\x01) in the cell \"4\\x01\", which "
       "no answer or value holds: the file may be damaged or not text; correct the cell"},
      {"a,b,x\n1,0,m\n0,1,\x7fw\n"s, With([](InputOptions& o) { o.distal = {Column("x", true)}; }),
       "t.csv:3:3: column \"x\" holds a control character (\\x7F) in the cell \"\\x7Fw\", which "
       "no answer or value holds: the file may be damaged or not text; correct the cell"},
  };
  for (const Case& c : cases) {
    Result<Dataset> d = ParseDataset(c.text, "t.csv", c.options);
    ASSERT_FALSE(d.ok()) << c.message;
    EXPECT_EQ(d.error().kind, ErrorKind::kData);
    EXPECT_EQ(d.error().message, c.message);
  }
}

}  // namespace
}  // namespace analysis
