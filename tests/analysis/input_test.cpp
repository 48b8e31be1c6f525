// The data reader: delimited text in its accepted forms, its malformed
// forms with their messages, reading in pieces and from files.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/data/input.h"
#include "analysis/data/internal/input_internal.h"

namespace analysis {
namespace {

// The repository's examples/ (ZUK_TEST_DATA is tests/e2e/cases).
const std::string kExamples = std::string(ZUK_TEST_DATA) + "/../../../examples/";

// Each kept row as its cells ('0', '1', '.' for missing).
std::vector<std::string> Rows(const Dataset& d) {
  // Walks the kept rows in order, not the distinct patterns: row_pattern gives each kept row its
  // pattern index, so two rows with the same answers yield two equal strings here.
  std::vector<std::string> rows;
  for (const std::uint32_t p : d.row_pattern) {
    std::string r;
    // Cells hold category places starting at 0, so '0' + c gives a digit while an item has at most
    // ten categories; the pattern {2, 0, kMissing}, for example, becomes "20.".
    for (const std::uint8_t c : d.pattern(p)) r += c == kMissing ? '.' : char('0' + c);
    rows.push_back(r);
  }
  return rows;
}

// Two data sets hold the same rows, patterns, weights and identifiers.
void ExpectSame(const Dataset& a, const Dataset& b) {
  // Compares every row-level vector and count; format, separator, header, categories and notes are
  // not compared, so two reads may differ in those without failing here.
  EXPECT_EQ(a.items, b.items);
  EXPECT_EQ(a.cells, b.cells);
  EXPECT_EQ(a.weights, b.weights);
  EXPECT_EQ(a.row_pattern, b.row_pattern);
  EXPECT_EQ(a.row_lines, b.row_lines);
  EXPECT_EQ(a.row_ids, b.row_ids);
  EXPECT_EQ(a.row_weights, b.row_weights);
  EXPECT_EQ(a.rows_read, b.rows_read);
  EXPECT_EQ(a.rows_dropped, b.rows_dropped);
  EXPECT_EQ(a.missing_cells, b.missing_cells);
  // Warnings are compared as vectors, so both reads must give the same warnings in the same order.
  EXPECT_EQ(a.warnings, b.warnings);
}

// Hands out the text one to three bytes at a time, so that every record
// and field boundary falls at the end of the window at some point.
class TrickleSource : public input::ByteSource {
 public:
  // Keeps a view, not a copy: the caller's string must outlive the source, and the callers here
  // keep the text in a local or in the case table for the whole read.
  explicit TrickleSource(std::string_view text) : text_(text) {}
  Result<std::size_t> Read(char* out, std::size_t n) override {
    // The cap cycles 1, 2, 3, 1, ... with the call count, and is further cut by the caller's room
    // n and by what is left; once the text is used up each call returns 0. Example: "a,b\n" is
    // handed out as "a", ",b", "\n".
    const std::size_t k = std::min({n, text_.size(), std::size_t{1} + (calls_++ % 3)});
    std::copy_n(text_.data(), k, out);
    // Dropping the handed-out prefix is what advances the source; no other position is kept.
    text_.remove_prefix(k);
    return k;
  }

 private:
  std::string_view text_;
  // Counts calls, not bytes, so the 1-2-3 cycle goes on however many bytes the caller asks for.
  std::size_t calls_ = 0;
};

// Starts from default options and lets a lambda change only the fields a case needs, so each table
// row states just its differences from the defaults.
InputOptions With(std::function<void(InputOptions&)> set) {
  InputOptions o;
  set(o);
  return o;
}

// One well-formed input and what reading it must yield; ids and weights stay empty unless the case
// names an id or weight column.
struct Accepted {
  const char* name;
  std::string text;
  InputOptions options;
  std::vector<std::string> items;
  std::vector<std::string> rows;  // kept rows
  std::vector<std::int64_t> lines;
  // Rows read but not kept; in the missing-codes case the rows "NA,.," and ",," have every item
  // missing, giving 2.
  std::size_t dropped = 0;
  std::vector<std::string> ids = {};
  std::vector<double> weights = {};
};

TEST(DelimitedInputTest, AcceptedForms) {
  const InputOptions plain;
  const std::vector<Accepted> cases = {
      {"comma, header, LF", "a,b,c\n1,0,1\n0,0,1\n", plain, {"a", "b", "c"},
       {"101", "001"}, {2, 3}},
      {"BOM, CR LF, no final line end, blanks around cells",
       "\xEF\xBB\xBF" "a , b\r\n 1 ,0\r\n0, 1", plain, {"a", "b"}, {"10", "01"}, {2, 3}},
      {"semicolons", "a;b\n1;0\n", plain, {"a", "b"}, {"10"}, {2}},
      {"tabs, an empty cell is missing", "a\tb\tc\n1\t\t0\n0\t1\t\n", plain,
       {"a", "b", "c"}, {"1.0", "01."}, {2, 3}},
      {"runs of blanks", "  a  b\tc \n 1 0  1\n0\t0 0  \n", plain, {"a", "b", "c"},
       {"101", "000"}, {2, 3}},
      {"quoting: separators, doubled quotes and a line break in names and cells",
       "\"x,1\",\"say \"\"hi\"\"\",\"two\nlines\"\n\"1\",0,\"\"\n1,1,1\n", plain,
       {"x,1", "say \"hi\"", "two\nlines"}, {"10.", "111"}, {3, 4}},
      {"missing codes; a row with every item missing is dropped",
       "a,b,c\nNA,.,\n1,NA,0\n,,\n0,1,1\n", plain, {"a", "b", "c"}, {"1.0", "011"}, {3, 5}, 2},
      {"other missing codes", "a,b\n9,1\n-,0\n1,9\n",
       With([](auto& o) { o.missing_codes = {"9", "-"}; }), {"a", "b"}, {".1", ".0", "1."},
       {2, 3, 4}},
      {"--coding 1,2", "a,b\n1,2\n2,NA\n", With([](auto& o) { o.coding = {{"1", "2"}}; }),
       {"a", "b"}, {"01", "1."}, {2, 3}},
      {"0.0 and 1.0 as written by data frames", "a,b\n1.0,0.0\n0.00,1.\n", plain, {"a", "b"},
       {"10", "01"}, {2, 3}},
      {"blank lines are skipped", "\na,b\n\n1,0\n  \n0,1\n\n", plain, {"a", "b"},
       {"10", "01"}, {4, 6}},
      {"no header detected: items are item1..itemJ", "0,1,1\n1,0,NA\n", plain,
       {"item1", "item2", "item3"}, {"011", "10."}, {1, 2}},
      {"header forced off", "1,0\n0,1\n", With([](auto& o) { o.header = false; }),
       {"item1", "item2"}, {"10", "01"}, {1, 2}},
      {"a text id column is not a header", "r1,0,1\nr2,1,1\n",
       With([](auto& o) { o.id_column = std::string("1"); }), {"item1", "item2"}, {"01", "11"}, {1, 2}, 0,
       {"r1", "r2"}},
      {"id and weight by name; weights of a pattern table",
       "id,q1,q2,n\nA,1,0,12\n\"B 2\",0,1,0.5\nC,1,0,3e1\n",
       With([](auto& o) { o.id_column = std::string("id"); o.weight_column = std::string("n"); }), {"q1", "q2"},
       {"10", "01", "10"}, {2, 3, 4}, 0, {"A", "B 2", "C"}, {12, 0.5, 30}},
      {"decimal comma in weights of a semicolon file", "w;a\n1,5;1\n2;0\n",
       With([](auto& o) { o.weight_column = std::string("w"); }), {"a"}, {"1", "0"}, {2, 3}, 0, {},
       {1.5, 2}},
      {"--items by names, ranges and numbers, in the order given",
       "id,q1,q2,q-3,q4,x\n7,1,0,1,0,1\n",
       With([](auto& o) { o.items = std::string("q4,q1-q-3,6"); }), {"q4", "q1", "q2", "q-3", "x"},
       {"01011"}, {2}},
      {"numbers for a headerless file", "5,1,0,1\n6,0,0,1\n",
       With([](auto& o) { o.id_column = std::string("1"); o.items = std::string("2-3"); }), {"item1", "item2"},
       {"10", "00"}, {1, 2}, 0, {"5", "6"}},
      {"forced separator", "a b,c\n1,0\n", With([](auto& o) { o.separator = ','; }),
       {"a b", "c"}, {"10"}, {2}},
      // Detection splits its sample into records where quotes allow: read
      // line by line, the first record would show no semicolon at all.
      {"semicolons, a line end in a quoted name of the first line",
       "\"first\nid\";a;b\nx;1;0\ny;0;1\n", With([](auto& o) { o.id_column = std::string("1"); }),
       {"a", "b"}, {"10", "01"}, {3, 4}, 0, {"x", "y"}},
      {"tabs, a line end quoted in the first data row", "id\ta\tb\n\"r\n1\"\t1\t0\nr2\t0\t1\n",
       With([](auto& o) { o.id_column = std::string("id"); }), {"a", "b"}, {"10", "01"}, {2, 4},
       0, {"r\n1", "r2"}},
  };
  // Each case is read twice, whole from memory and then in pieces, and both reads must agree field
  // by field.
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.name);
    // The name "t.csv" only labels messages; the text itself is the input.
    Result<Dataset> d = ParseDataset(c.text, "t.csv", c.options);
    // ASSERT ends the case on failure, so the dereferences below never see an error result.
    ASSERT_TRUE(d.ok()) << d.error().message;
    EXPECT_EQ(d->format, "delimited");
    EXPECT_EQ(d->items, c.items);
    EXPECT_EQ(Rows(*d), c.rows);
    EXPECT_EQ(d->row_lines, c.lines);
    EXPECT_EQ(d->rows_dropped, c.dropped);
    // Empty unless the case names an id column, as in the row-label and id cases.
    EXPECT_EQ(d->row_ids, c.ids);
    // Weights come from the weight column as written: "3e1" gives 30 and "1,5" in a semicolon file
    // gives 1.5.
    EXPECT_EQ(d->row_weights, c.weights);

    // The same, arriving a few bytes at a time into a small window (too
    // small for detection: the detected layout is given).
    InputOptions given = c.options;
    // Both are taken from the whole read, since the case's own options may have left them to
    // detection.
    given.separator = d->separator;
    given.header = d->header;
    TrickleSource trickle(c.text);
    // The window passed here is 16 bytes, and TrickleSource fills it at most three bytes per call.
    Result<Dataset> t = input::ReadSource(trickle, 16, "t.csv", given);
    ASSERT_TRUE(t.ok()) << t.error().message;
    // ExpectSame also compares rows_read, rows_dropped and warnings, so reading in pieces must
    // drop, count and warn exactly as the whole read does.
    ExpectSame(*t, *d);
  }
}

// A file of two 0/1 items around a column of `n` different ages.
std::string Ages(int n) {
  // Row i has q1 = i % 2, age = 18 + i and q2 = (i / 2) % 2, so from four rows on both items hold
  // 0 and 1 while age holds n distinct codes, 18 to 17 + n.
  std::string text = "q1,age,q2\n";
  for (int i = 0; i < n; ++i) {
    text += std::to_string(i % 2) + "," + std::to_string(18 + i) + "," + std::to_string(i / 2 % 2) + "\n";
  }
  return text;
}

// A rejected input, the kind of error expected and its message, compared as a whole string.
struct Malformed {
  std::string text;
  InputOptions options;
  ErrorKind kind;
  std::string message;
};

TEST(DelimitedInputTest, MalformedFormsAreNamedByFileLineAndColumn) {
  const InputOptions plain;
  // The two kinds split the table: kUsage where an option contradicts itself or the file, as with
  // --coding x,x or --sep "|", and kData where the file's own content is at fault.
  const auto usage = ErrorKind::kUsage;
  const auto data = ErrorKind::kData;
  // The UTF-16 entry builds its string with an explicit length of 6 because the literal holds zero
  // bytes, at which a plain C string would end. Ages(300) with a limit of 254 changes the advice
  // at the end of the message, since 300 lies past the largest limit, and a limit of 255 is
  // refused as a usage error.
  const std::vector<Malformed> cases = {
      {"", plain, data, "t.csv: the file is empty (no rows)"},
      {"\xEF\xBB\xBF\n \n", plain, data, "t.csv: the file is empty (no rows)"},
      {"a,b\n", plain, data, "t.csv:1: the header is followed by no data rows"},
      {"a,b\n0,1\n1\n", plain, data,
       "t.csv:3: expected 2 fields separated by commas (as in the header), found 1"},
      {"0;1\n1;0;1\n", plain, data,
       "t.csv:2: expected 2 fields separated by semicolons (as in line 1), found 3"},
      // An empty cell that is not a missing code is no answer.
      {"a,b\n0,-9\n1,\n1,0\n", With([](auto& o) { o.missing_codes = {"-9"}; }), data,
       "t.csv:3:2: column \"b\": expected an answer or a missing code (\"-9\"), found an empty "
       "cell; an empty cell is not among the missing codes given with --missing-only: "
       "--missing-only ,-9 adds it"},
      {"a,b\n0,\n1,x\n", With([](auto& o) { o.missing_codes = {}; }), data,
       "t.csv:2:2: column \"b\": expected an answer, found an empty cell; an empty cell is not "
       "among the missing codes given with --missing-only: --missing-only , adds it"},
      // --coding reads its two codes and no other.
      {"a,b\n1,0\n", With([](auto& o) { o.coding = {{"1", "2"}}; }), data,
       "t.csv:2:2: column \"b\": expected \"1\" or \"2\" (--coding) or a missing code (\"\", "
       "\"NA\", \".\"), found \"0\""},
      {"a,b\n1,2\n2,1\n1,3\n", With([](auto& o) { o.coding = {{"1", "2"}}; }), data,
       "t.csv:4:2: column \"b\": expected \"1\" or \"2\" (--coding) or a missing code (\"\", "
       "\"NA\", \".\"), found \"3\"; the column holds 1, 2 and 3: if 3 marks a missing answer, "
       "--missing 3 adds it to the missing codes"},
      // Items with one category, or with too many to be answers.
      {"q1,q2,q3\n1,3,2\n2,3,1\n3,3,1\n", plain, data,
       "t.csv: column \"q2\" (column 2) holds one code only, \"3\": an item needs two answer "
       "categories at least; leave it out with --items q1,q3"},
      {"q1,q2\n1,0\n2,0\n0,0\n", plain, data,
       "t.csv: column \"q2\" (column 2) holds one code only, \"0\": an item needs two answer "
       "categories at least; leave it out with --items q1"},
      {Ages(67), plain, data,
       "t.csv: column \"age\" (column 2) holds 67 different codes, more than the 20 categories "
       "an item may have: so many codes look like a measure (an age, a count) or an identifier "
       "rather than the answers to an item; leave it out with --items q1,q2 (if it is an item, "
       "--max-categories 67 reads it)"},
      {Ages(30), With([](auto& o) { o.max_categories = 29; }), data,
       "t.csv: column \"age\" (column 2) holds 30 different codes, more than the 29 categories "
       "an item may have: so many codes look like a measure (an age, a count) or an identifier "
       "rather than the answers to an item; leave it out with --items q1,q2 (if it is an item, "
       "--max-categories 30 reads it)"},
      {Ages(300), With([](auto& o) { o.max_categories = 254; }), data,
       "t.csv: column \"age\" (column 2) holds 300 different codes, more than the 254 "
       "categories an item may have: so many codes look like a measure (an age, a count) or an "
       "identifier rather than the answers to an item; leave it out with --items q1,q2 (an item "
       "has at most 254 categories)"},
      {"a\n1\n2\n", With([](auto& o) { o.max_categories = 255; }), usage,
       "--max-categories 255: an item has 2 to 254 categories"},
      // --order names an item and lists each of its categories once.
      {"a,b\nx,1\ny,2\nz,1\n", With([](auto& o) { o.orders = {"a=z,y"}; }), usage,
       "--order a=...: the categories of \"a\" are x, y, z: list every one of them"},
      {"a,b\nx,1\ny,2\nz,1\n", With([](auto& o) { o.orders = {"a=z,y,w"}; }), usage,
       "--order a=...: the categories of \"a\" are x, y, z, not \"w\""},
      {"a,b\nx,1\ny,2\nz,1\n", With([](auto& o) { o.orders = {"a=z,y,z"}; }), usage,
       "--order a=...: the categories of \"a\" are x, y, z: \"z\" is given twice"},
      {"a,b\nx,1\ny,2\nz,1\n", With([](auto& o) { o.orders = {"c=1,2"}; }), usage,
       "--order \"c=1,2\": \"c\" is not an item"},
      {"a,b\nx,1\ny,2\nz,1\n", With([](auto& o) { o.orders = {"a"}; }), usage,
       "--order \"a\": expected an item and its categories in order, such as "
       "--order q1=never,sometimes,often (or items q1-q5=...)"},
      {"a,b,a\n0,1,1\n", plain, data,
       "t.csv:1: columns 1 and 3 are both named \"a\"; item names must differ"},
      {"a,b\n0,\n1,NA\n", plain, data,
       "t.csv: item \"b\" (column 2) is missing in every row; leave it out with --items"},
      {"id,a,b\nr1,1,\nr2,0,NA\n", With([](auto& o) { o.id_column = std::string("id"); }), data,
       "t.csv: item \"b\" (column 3) is missing in every row; leave it out with --items"},
      {"a,b,w\n1,,0\n0,1,0\n", With([](auto& o) { o.weight_column = std::string("w"); }), data,
       "t.csv: every kept row has the frequency weight 0; there is nothing to fit"},
      {"a,b,w\n1,,2\n0,1,0\n", With([](auto& o) { o.weight_column = std::string("w"); }), data,
       "t.csv: item \"b\" (column 2) is missing in every row of positive weight; leave it out "
       "with --items"},
      {"a,b\n,\nNA,NA\n", plain, data,
       "t.csv: every one of the 2 rows has every item missing; there is nothing to fit"},
      {"a,\"b\nc\"\n1,\"0\"x\n", plain, data,
       "t.csv:3:2: expected a separator or the end of the line after the closing quote, "
       "found \"x\""},
      {"a,b\n1,\"0\n1,1\n", plain, data,
       "t.csv:2:2: a quoted field is not closed before the end of the file"},
      {"a,w\n1,2\n0,-1\n", With([](auto& o) { o.weight_column = std::string("w"); }), data,
       "t.csv:3:2: column \"w\": expected a frequency weight (a number, 0 or more), found "
       "\"-1\""},
      {"a,w\n1,\n", With([](auto& o) { o.weight_column = std::string("w"); }), data,
       "t.csv:2:2: column \"w\": expected a frequency weight (a number, 0 or more), found an "
       "empty cell"},
      {"a,w\n1,many\n", With([](auto& o) { o.weight_column = std::string("2"); }), data,
       "t.csv:2:2: column \"w\": expected a frequency weight (a number, 0 or more), found "
       "\"many\""},
      {std::string("\xFF\xFE" "a\0,\0", 6), plain, data,
       "t.csv: the file is UTF-16 text; save it as UTF-8 (or plain ASCII) text"},
      {"id,a\n1,0\n", With([](auto& o) { o.id_column = std::string("key"); }), usage,
       "--id \"key\": no column has this name (columns: id, a)"},
      {"0,1\n1,0\n", With([](auto& o) { o.weight_column = std::string("3"); }), usage,
       "--weight 3: there is no column 3 (the file has 2 columns)"},
      {"0,1\n1,0\n", With([](auto& o) { o.header = false; o.id_column = std::string("id"); }), usage,
       "--id \"id\": the file has no header row, so columns are given by number (1 to 2)"},
      {"a,b,c\n0,1,1\n", With([](auto& o) { o.items = std::string("c-a"); }), usage,
       "--items \"c-a\": the range runs backwards (\"a\" comes before \"c\" in the file)"},
      {"a,b,c\n0,1,1\n", With([](auto& o) { o.items = std::string("a,b-c,2"); }), usage,
       "--items \"a,b-c,2\": column 2 (b) is chosen twice"},
      {"a,b,c\n0,1,1\n", With([](auto& o) { o.items = std::string("a,,b"); }), usage,
       "--items \"a,,b\": an empty name in the list"},
      {"a,b,c\n0,1,1\n", With([](auto& o) { o.items = std::string("a-d"); }), usage,
       "--items \"a-d\": \"d\" is not a column (columns: a, b, c)"},
      {"a,b,c\n0,1,1\n", With([](auto& o) { o.items = std::string("x-c"); }), usage,
       "--items \"x-c\": \"x\" is not a column (columns: a, b, c)"},
      {"0,1,1\n", With([](auto& o) { o.items = std::string("2-7"); }), usage,
       "--items \"2-7\": \"7\" is not a column; there is no column 7 (the file has 3 columns)"},
      {"a,b,c\n0,1,1\n", With([](auto& o) { o.items = std::string("a,b"); o.id_column = std::string("b"); }), usage,
       "--items a,b: column 2 (b) is the --id column"},
      {"a,a\n0,1\n", With([](auto& o) { o.id_column = std::string("a"); }), usage,
       "--id \"a\": two columns have this name (1 and 2); give the column number"},
      {"id\n1\n", With([](auto& o) { o.id_column = std::string("id"); }), data,
       "t.csv: no item columns (the file has 1 column, all taken by --id/--weight)"},
      {"a\n1\n", With([](auto& o) { o.coding = {{"x", "x"}}; }), usage,
       "--coding x,x: the two codes must differ"},
      {"a\n1\n", With([](auto& o) { o.coding = {{"1", "NA"}}; }), usage,
       "--coding 1,NA: \"NA\" is also a missing code"},
      // In a file of 0/1 items 0 and 1 are the answers, never missing.
      {"a,b\n0,1\n1,1\n", With([](auto& o) { o.missing_codes = {"0"}; }), usage,
       "--missing: 0 is a response and cannot be a missing code"},
      {"a\n0\n1\n", With([](auto& o) { o.missing_codes = {"NA", "1"}; }), usage,
       "--missing: 1 is a response and cannot be a missing code"},
      {"a\n1\n", With([](auto& o) { o.separator = '|'; }), usage,
       "--sep \"|\": the separator is a comma, a semicolon, a tab or a blank"},
  };
  // Only failure is asserted first; the kind and the full message are then compared exactly, so
  // any change of wording shows as a failed case.
  for (const Malformed& c : cases) {
    // These cases carry no name, so the input text identifies the failing one.
    SCOPED_TRACE(c.text);
    Result<Dataset> d = ParseDataset(c.text, "t.csv", c.options);
    ASSERT_FALSE(d.ok());
    // A wrong kind fails even when the message matches, since callers may treat usage and data
    // errors differently.
    EXPECT_EQ(d.error().kind, c.kind);
    EXPECT_EQ(d.error().message, c.message);
  }
}

// Each item's categories are the distinct codes in its column: numbers in
// increasing order, then text in byte order, or the --order given; the
// cells hold the categories' places in that order.  A file of 0/1 items
// keeps its codes and has no category lists.
TEST(DelimitedInputTest, ItemCategoriesAreTheCodesOfTheirColumnInOrder) {
  const InputOptions plain;
  // A local unnamed struct; categories stay empty for a file of 0/1 items, which keeps its codes.
  const struct {
    std::string text;
    InputOptions options;
    std::vector<std::vector<std::string>> categories;
    std::vector<std::string> rows;  // cells as digits, '.' for missing
  } cases[] = {
      // 0/1 items as ever, 1.0 and 0.0 included; an item with 1s only too.
      {"a,b,c\n0,1.0,1\n1,0.0,1\n", plain, {}, {"011", "101"}},
      // Numbers in numeric order (2 before 10), "1.0" the same as "1";
      // different codes first in different rows.
      {"a,b\n10,x\n2,y\n1.0,x\n1,NA\n", plain,
       {{"1", "2", "10"}, {"x", "y"}}, {"20", "11", "00", "0."}},
      // Text labels sorted, numbers before text; a category given once.
      {"q1,q2\nyes,1\nno,dk\nmaybe,2\nno,1\n", plain,
       {{"maybe", "no", "yes"}, {"1", "2", "dk"}}, {"20", "12", "01", "10"}},
      // A 0/1 item beside a four-category item: both listed, 0/1 kept.
      {"a,b\n1,4\n0,3\n1,2\n0,1\n", plain,
       {{"0", "1"}, {"1", "2", "3", "4"}}, {"13", "02", "11", "00"}},
      // Items coded 1/2 are two-category items; --coding still reads 0/1.
      {"a,b\n1,2\n2,1\n", plain, {{"1", "2"}, {"1", "2"}}, {"01", "10"}},
      {"a,b\n1,2\n2,1\n", With([](auto& o) { o.coding = {{"1", "2"}}; }), {}, {"01", "10"}},
      // --order decides the order, numbers matched by value.
      {"a,b\nlow,1\nhigh,2\nmid,3\n",
       With([](auto& o) { o.orders = {"a=low,mid,high", "b=3,1.0,2"}; }),
       {{"low", "mid", "high"}, {"3", "1", "2"}}, {"01", "22", "10"}},
      // --order in a file of 0/1 items: the others keep 0 and 1, also one
      // answered 1 only.
      {"a,b,c\n0,1,1\n1,0,1\n", With([](auto& o) { o.orders = {"a=1,0"}; }),
       {{"1", "0"}, {"0", "1"}, {"0", "1"}}, {"111", "001"}},
      // 0 read as missing beside answers 1 to 3 (--missing 0).
      {"a,b\n1,0\n0,2\n3,1\n", With([](auto& o) { o.missing_codes = {"", "0"}; }),
       {{"1", "3"}, {"1", "2"}}, {"0.", ".1", "10"}},
      // More than 20 categories with --max-categories.
      {Ages(25), With([](auto& o) { o.max_categories = 25; }), {}, {}},
  };
  // Worked example from the second case: column a holds 10, 2, 1.0 and 1, giving categories 1, 2,
  // 10, so its cells are 2, 1, 0, 0; column b gives x = 0, y = 1 and NA missing, hence rows "20",
  // "11", "00", "0.".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Dataset> d = ParseDataset(c.text, "t.csv", c.options);
    ASSERT_TRUE(d.ok()) << d.error().message;
    // Only the Ages(25) case leaves rows empty; its 25 categories cannot be shown as single
    // digits, so it is checked by counts.
    if (c.rows.empty()) {
      // Three columns, q1, age and q2, all read as items because --max-categories 25 admits age's
      // 25 codes; category lists exist because age is not a 0/1 item.
      ASSERT_EQ(d->categories.size(), 3u);
      EXPECT_EQ(d->categories[1].size(), 25u);
      // Ages 18 to 42 sorted as numbers put 42 at place 24, the last.
      EXPECT_EQ(d->categories[1][24], "42");
      // q1 alternates 0 and 1, so it has two categories.
      EXPECT_EQ(d->num_categories(0), 2);
      continue;
    }
    EXPECT_EQ(d->categories, c.categories);
    EXPECT_EQ(Rows(*d), c.rows);
  }
}

// A code apart from an item's other codes and rarer than each of them
// (9 beside answers 1 to 5) is read as a category with a warning that it
// may mark missing answers; a common one, or one next to the others, is not.
TEST(DelimitedInputTest, ARareCodeApartFromTheOthersIsNamedAsAPossibleMissingCode) {
  // Builds 40 rows in which q1 cycles through 1 to 5, eight times each, and q2 alternates 0 and 1,
  // then appends `times` rows whose q1 is the odd code.
  const auto file = [](const std::string& odd, int times) {
    std::string text = "q1,q2\n";
    for (int i = 0; i < 40; ++i) text += std::to_string(1 + i % 5) + "," + std::to_string(i % 2) + "\n";
    // The appended rows set q2 to 1, so only q1 gains a code.
    for (int i = 0; i < times; ++i) text += odd + ",1\n";
    return text;
  };
  // Counts for the cases below: 9 twice is 2 of 42 and rarer than each code's 8, so it warns; 7
  // eight times ties the others and does not; 6 once is rare but next to 5, and does not.
  const struct {
    std::string text;
    std::vector<std::string> warnings;
  } cases[] = {
      {file("9", 2),
       {"column \"q1\" (column 1): the code 9 (2 of 42 answers) lies apart from the other codes "
        "(1 to 5) and is read as a category of its own; if it marks a missing answer, --missing 9 "
        "reads it so"}},
      {file("-9", 1),
       {"column \"q1\" (column 1): the code -9 (1 of 41 answers) lies apart from the other codes "
        "(1 to 5) and is read as a category of its own; if it marks a missing answer, --missing "
        "-9 reads it so"}},
      {file("7", 8), {}},  // 8 of 48: as common as the answers
      {file("6", 1), {}},  // next to 5: a category
  };
  for (const auto& c : cases) {
    Result<Dataset> d = ParseDataset(c.text, "t.csv", InputOptions{});
    ASSERT_TRUE(d.ok()) << d.error().message;
    // An empty expected list means no warning at all.
    EXPECT_EQ(d->warnings, c.warnings);
  }
}

// --order orders one item, a list or a range of items (as --items takes
// them) with one list of categories; answers in words of an ordered scale
// left in alphabetical order get a warning naming --order.
TEST(DelimitedInputTest, OrderTakesListsAndRangesOfItems) {
  std::string text = "N1,N2,N3,x\n";
  const char* words[] = {"never", "sometimes", "often"};
  // Over twelve rows N1 = words[i % 3] and N2 = words[(i + 1) % 3] use each word four times, N3 =
  // words[i / 4 % 3] takes each word for four rows running, and x alternates 0 and 1.
  for (int i = 0; i < 12; ++i) {
    text += std::string(words[i % 3]) + "," + words[(i + 1) % 3] + "," + words[i / 4 % 3] + "," +
            std::to_string(i % 2) + "\n";
  }
  const std::vector<std::string> scale = {"never", "sometimes", "often"};
  const std::vector<std::string> reversed = {"often", "sometimes", "never"};
  // The words in byte order, the order used when no --order applies: "never" before "often" before
  // "sometimes".
  const std::vector<std::string> bytes = {"never", "often", "sometimes"};
  // x is a 0/1 item and keeps 0 and 1 in every case.
  const std::vector<std::string> binary = {"0", "1"};
  const std::string alphabetical =
      "items N1-N3: the answers (\"never\", \"often\", \"sometimes\") look like the points of "
      "an ordered scale but are ordered alphabetically, so the order of the output and the first "
      "(reference) category may not be the scale's; give the scale's order with --order "
      "N1-N3=FIRST,SECOND,...";
  struct Case {
    const char* name;
    std::vector<std::string> orders;
    std::vector<std::vector<std::string>> categories;
    std::vector<std::string> warnings;
  } cases[] = {
      {"a range", {"N1-N3=never,sometimes,often"}, {scale, scale, scale, binary}, {}},
      {"a list and an item",
       {"N1,N3=often,sometimes,never", "N2=never,sometimes,often"},
       {reversed, scale, reversed, binary},
       {}},
      {"R's range, in lower case", {"n1:n3=never , sometimes,often"}, {scale, scale, scale, binary}, {}},
      {"one item ordered, two left alphabetical", {"N2=never,sometimes,often"},
       {bytes, scale, bytes, binary},
       {"items N1,N3: the answers (\"never\", \"often\", \"sometimes\") look like the points "
        "of an ordered scale but are ordered alphabetically, so the order of the output and the "
        "first (reference) category may not be the scale's; give the scale's order with --order "
        "N1,N3=FIRST,SECOND,..."}},
      {"no order", {}, {bytes, bytes, bytes, binary}, {alphabetical}},
  };
  // Each case sets o.orders whole, so no order from one case reaches the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With captures c by reference; the lambda runs inside With before ParseDataset is called.
    Result<Dataset> d = ParseDataset(text, "t.csv", With([&](auto& o) { o.orders = c.orders; }));
    ASSERT_TRUE(d.ok()) << d.error().message;
    EXPECT_EQ(d->categories, c.categories);
    EXPECT_EQ(d->warnings, c.warnings);
  }
  // Words that are no scale, or numbered scale points, sort as they are.
  for (const std::string plain : {"a,b\nred,0\ngreen,1\nblue,0\n",
                                  "a,b\n1 never,0\n2 often,1\n3 always,0\n"}) {
    // Neither input may warn: the colour words are no scale, and the labels with leading numbers
    // already sort in the order of those numbers.
    Result<Dataset> d = ParseDataset(plain, "t.csv", {});
    ASSERT_TRUE(d.ok()) << d.error().message;
    EXPECT_EQ(d->warnings, std::vector<std::string>{}) << plain;
  }
  // Each wrong order is read with --items N1-N3, so x is a column but not an item, which is why
  // "N2-x" fails on x.
  const std::pair<std::vector<std::string>, std::string> wrong[] = {
      {{"N2-x=never,sometimes,often"},
       "--order \"N2-x=never,sometimes,often\": \"x\" is not an item"},
      {{"N1-N3=never,sometimes,often", "N2=never,sometimes,often"},
       "--order \"N2=never,sometimes,often\": the item \"N2\" is ordered twice"},
      {{"N1-N3=never,often"},
       "--order N1-N3=...: the categories of \"N1\" are never, often, sometimes: list every one "
       "of them"},
  };
  for (const auto& [orders, message] : wrong) {
    Result<Dataset> d = ParseDataset(text, "t.csv", With([&](auto& o) {
                                       o.orders = orders;
                                       o.items = "N1-N3";
                                     }));
    // On an unexpected success the expected message is printed to name the case.
    ASSERT_FALSE(d.ok()) << message;
    EXPECT_EQ(d.error().kind, ErrorKind::kUsage);
    // In the second case the range already orders N2, so ordering it again is refused; in the
    // third the list omits "sometimes", one of N1's categories.
    EXPECT_EQ(d.error().message, message);
  }
}

// Columns are named as the header names them, or in another case when only
// one name matches, and ranges are written a-b or as R writes them, a:b.
// A name that matches none is answered with the columns nearest to it when
// the file has too many to list, in their names as written (UTF-8 too).
TEST(DelimitedInputTest, ColumnNamesInAnotherCaseAndRangesAsRWritesThem) {
  const std::string text = "id,Q1,q2,Q3,größe\nr1,1,0,1,1\nr2,0,1,1,0\n";
  // "q1-q3" finds Q1 and Q3 in another case because each has one match; "Q1:Q3" is R's range form;
  // numbers and names mix in one list.
  const std::pair<std::string, std::vector<std::string>> read[] = {
      {"q1-q3", {"Q1", "q2", "Q3"}},
      {"Q1:Q3", {"Q1", "q2", "Q3"}},
      {"2:3,größe", {"Q1", "q2", "größe"}},
  };
  for (const auto& [items, names] : read) {
    Result<Dataset> d = ParseDataset(text, "t.csv", With([&](auto& o) {
                                       o.items = items;
                                       // "ID" finds the column "id" the same way, in another case.
                                       o.id_column = "ID";
                                     }));
    ASSERT_TRUE(d.ok()) << items << ": " << d.error().message;
    EXPECT_EQ(d->items, names) << items;
    EXPECT_EQ(d->row_ids, (std::vector<std::string>{"r1", "r2"}));
  }
  // Only ASCII letters change case; two names that differ in case only are
  // named exactly.
  const std::pair<std::string, std::string> unread[] = {
      {"GRÖßE", "--items \"GRÖßE\": no column has this name (columns: id, Q1, q2, Q3, größe)"},
      {"q", "--items \"q\": no column has this name (columns: id, Q1, q2, Q3, größe)"},
  };
  for (const auto& [items, message] : unread) {
    Result<Dataset> d = ParseDataset(text, "t.csv", With([&](auto& o) { o.items = items; }));
    ASSERT_FALSE(d.ok()) << items;
    EXPECT_EQ(d.error().message, message);
  }
  // With both "a" and "A" in the header, the exact name wins.
  Result<Dataset> exact = ParseDataset("a,A,b\n1,0,1\n0,1,1\n", "t.csv",
                                       With([](auto& o) { o.items = "A,b"; }));
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->items, (std::vector<std::string>{"A", "b"}));
  // "ab" matches both "Ab" and "aB" in another case; with two matches neither is taken.
  Result<Dataset> neither = ParseDataset("Ab,aB,c\n1,0,1\n0,1,1\n", "t.csv",
                                         With([](auto& o) { o.items = "ab,c"; }));
  ASSERT_FALSE(neither.ok());
  EXPECT_EQ(neither.error().message, "--items \"ab\": no column has this name (columns: Ab, aB, c)");
  // 26 columns: those nearest to the name, not the first twelve.
  std::string wide, row;
  // Header v_a to v_z; each row alternates 1 and 0, starting with 1 at v_a.
  for (char c = 'a'; c <= 'z'; ++c) {
    wide += std::string(wide.empty() ? "" : ",") + "v_" + c;
    row += std::string(row.empty() ? "" : ",") + (c % 2 ? "1" : "0");
  }
  wide += "\n" + row + "\n" + row + "\n";
  // "v_zz" is not a column; the message lists eight names, the closest, v_z, first and then the
  // rest in header order.
  Result<Dataset> far = ParseDataset(wide, "t.csv", With([](auto& o) { o.items = "v_x-v_zz"; }));
  ASSERT_FALSE(far.ok());
  EXPECT_EQ(far.error().message,
            "--items \"v_x-v_zz\": \"v_zz\" is not a column (the nearest of its 26 columns: v_z, "
            "v_a, v_b, v_c, v_d, v_e, v_f, v_g)");
  // A byte that is not UTF-8 is shown as its code.
  Result<Dataset> bad = ParseDataset("a,b\n1,0\n0,1\n", "t.csv",
                                     With([](auto& o) { o.items = "m\xC3\xA4n\xFF"; }));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message,
            "--items \"m\u00e4n\\xFF\": no column has this name (columns: a, b)");
}

// Without --items every column is an item; the --items list a message
// suggests leaves out those that look like covariates (names unlike the
// items' names, fractions, many more codes) and says so.  With --items the
// list keeps the columns chosen.
TEST(DelimitedInputTest, SuggestedItemListsLeaveOutColumnsThatLookLikeCovariates) {
  // Rows i = 0 to 29: A1, A2 and A3 are 1 + i % 6, 1 + i / 2 % 6 and 1 + i / 3 % 6, gender 1 + i %
  // 2, education 1 + i % 5 and age 18 + i, so only age exceeds 20 codes, with 30.
  std::string text = "A1,A2,A3,gender,education,age\n";
  for (int i = 0; i < 30; ++i) {
    text += std::to_string(1 + i % 6) + "," + std::to_string(1 + i / 2 % 6) + "," +
            std::to_string(1 + i / 3 % 6) + "," + std::to_string(1 + i % 2) + "," +
            std::to_string(1 + i % 5) + "," + std::to_string(18 + i) + "\n";
  }
  // The shared start of the messages below; only the suggested list and what follows it differ.
  const std::string head =
      "t.csv: column \"age\" (column 6) holds 30 different codes, more than the 20 categories an "
      "item may have: so many codes look like a measure (an age, a count) or an identifier "
      "rather than the answers to an item; leave it out with --items ";
  // With every column an item, the suggestion is A1-A3, leaving out age and also gender and
  // education, whose names are unlike A1 to A3.
  Result<Dataset> all = ParseDataset(text, "t.csv", {});
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error().message,
            head + "A1-A3 (if it is an item, --max-categories 30 reads it); gender and education "
                   "are left out of that list: they look like covariates rather than items "
                   "(--covariates gender,education reads them as such)");
  // With the items chosen, the suggestion only drops age from the chosen list; A1 to gender are
  // the first four columns, so they form one range.
  Result<Dataset> chosen =
      ParseDataset(text, "t.csv", With([](auto& o) { o.items = "A1-A3,gender,age"; }));
  ASSERT_FALSE(chosen.ok());
  EXPECT_EQ(chosen.error().message,
            head + "A1-gender (if it is an item, --max-categories 30 reads it)");
  // Names that do not end in numbers: a column of fractions is left out.
  Result<Dataset> fractions = ParseDataset(
      "math,reading,gpa,art\n1,0,2.5,x\n0,1,3.25,x\n1,1,3.5,x\n", "t.csv", {});
  ASSERT_FALSE(fractions.ok());
  EXPECT_EQ(fractions.error().message,
            "t.csv: column \"art\" (column 4) holds one code only, \"x\": an item needs two "
            "answer categories at least; leave it out with --items math-reading; gpa is left out "
            "of that list: it looks like a covariate rather than an item (--covariates gpa reads "
            "it as such)");
}

// R's write.csv and pandas' to_csv write the row labels as the first
// column under an empty header cell: distinct labels are the row id.
TEST(DelimitedInputTest, RowLabelsUnderAnEmptyHeaderCellAreTheId) {
  const std::string note =
      "the first column has no name and distinct values: read as the row id (use --id to "
      "choose another)";
  // items, ids and notes expected; notes stay empty when the first column is not taken as the id.
  struct Case {
    const char* name;
    std::string text;
    InputOptions options;
    std::vector<std::string> items, ids, notes;
  } cases[] = {
      {"R", "\"\",\"q1\",\"q2\"\n\"61617\",1,0\n\"61620\",NA,1\n\"7\",0,0\n", {},
       {"q1", "q2"}, {"61617", "61620", "7"}, {note}},
      {"pandas", ",q1,q2\n0,1,0\n1,0,1\n", {}, {"q1", "q2"}, {"0", "1"}, {note}},
      {"--items leaves the labels out", ",q1,q2\n0,1,0\n1,0,1\n",
       With([](auto& o) { o.items = std::string("q2"); }), {"q2"}, {"0", "1"}, {note}},
      {"labels that repeat are left out when --items leaves them out", ",q1,q2\n5,1,0\n5,0,1\n",
       With([](auto& o) { o.items = std::string("2-3"); }), {"q1", "q2"}, {}, {}},
      {"--items takes the column as an item", ",q1\n0,1\n1,0\n",
       With([](auto& o) { o.items = std::string("1-2"); }), {"column1", "q1"}, {}, {}},
      {"--id names another id", ",id,q1\n0,a,1\n1,b,0\n",
       With([](auto& o) { o.id_column = std::string("id"); o.items = std::string("q1"); }),
       {"q1"}, {"a", "b"}, {}},
  };
  // In the repeat case both rows carry 5, so the column is no id, and as --items 2-3 leaves it out
  // no error follows; with --items 1-2 it becomes an item named column1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Dataset> d = ParseDataset(c.text, "t.csv", c.options);
    ASSERT_TRUE(d.ok()) << d.error().message;
    EXPECT_EQ(d->items, c.items);
    EXPECT_EQ(d->row_ids, c.ids);
    EXPECT_EQ(d->notes, c.notes);
  }
  // Labels that repeat, or a row without one, are no row id; without
  // --items the message says how to choose.
  const std::pair<std::string, std::string> wrong[] = {
      {",q1,q2\n1,1,0\n2,0,1\n1,1,1\n",
       "t.csv:4:1: column 1 has no name and the value \"1\" again (as on line 2), so it is not "
       "read as the row id: choose the items with --items (--items 2-3 leaves it out, --items "
       "1-3 reads it as an item) or the id column with --id"},
      {",q1,q2\n1,1,0\n,0,1\n",
       "t.csv:3:1: column 1 has no name and an empty cell here, so it is not read as the row id: "
       "choose the items with --items (--items 2-3 leaves it out, --items 1-3 reads it as an "
       "item) or the id column with --id"},
  };
  for (const auto& [text, message] : wrong) {
    Result<Dataset> d = ParseDataset(text, "t.csv", {});
    ASSERT_FALSE(d.ok()) << text;
    // kData, since the file's first column, not an option, is at fault.
    EXPECT_EQ(d.error().kind, ErrorKind::kData);
    EXPECT_EQ(d.error().message, message);
  }
}

// One classic file and its expected reading; warnings are empty unless a case lists them.
struct Classic {
  const char* name;
  std::string text;
  InputOptions options;
  std::vector<std::string> items;
  std::vector<std::string> rows;
  std::vector<std::int64_t> lines;
  std::vector<std::string> warnings = {};
};

TEST(ClassicInputTest, AcceptedForms) {
  const InputOptions plain;
  // In the first case the nine parameters span two lines, "0 0 3 1 2" and "4 1E-10 100 0", so
  // NITEMS, the third, is 3 and N, the sixth, is 4, matching the four rows. In the --items case
  // the record "1010" gives item4 = 0, item2 = 0 and item3 = 1, hence "001".
  const std::vector<Classic> cases = {
      {"parameters over two lines, CR LF, no line end after the last record",
       "1\r\n0 0 3 1 2\r\n 4 1E-10 100 0\r\n(3I1)\r\n101\r\n010\r\n111\r\n000", plain,
       {"item1", "item2", "item3"}, {"101", "010", "111", "000"}, {5, 6, 7, 8}},
      {"skipped columns and wider fields", "1\n0 0 3 1 1 2 1E-10 10 0\n(1X,3I2)\nx 1 0 1\n  0 1 0\n",
       plain, {"item1", "item2", "item3"}, {"101", "010"}, {4, 5}},
      {"an examinee over two records", "1\n0 0 3 1 1 2 1E-10 10 0\n(2I1/I1)\n10\n1\n01\n0\n",
       plain, {"item1", "item2", "item3"}, {"101", "010"}, {4, 6}},
      {"--items among item1..itemN", "1\n0 0 4 1 1 2 1E-10 10 0\n(4I1)\n1010\n0111\n",
       With([](auto& o) { o.items = std::string("4,item2-item3"); }), {"item4", "item2", "item3"},
       {"001", "111"}, {4, 5}},
      {"short records, blank fields and records after N are read as the classic run reads them",
       "1\n0 0 3 1 1 3 1E-10 10 0\n(3I1)\n101\n1 1\n10\n111\n\n011\n", plain,
       {"item1", "item2", "item3"}, {"101", "101", "100"}, {4, 5, 6},
       {"1 examinee's records are shorter than the record format \"(3I1)\" (first: examinee 3, "
        "line 6); the columns they lack are read as 0, as the classic run reads them",
        "1 blank field read as 0, as the classic run reads them (first: examinee 2, item 2, "
        "line 5)",
        "the file holds 2 more records after the N = 3 examinees (first at line 7); they are "
        "not read"}},
  };
  // Worked example from the second case: the format (1X,3I2) skips one character and reads three
  // fields two characters wide, so "x 1 0 1" gives " 1", " 0", " 1", the row "101", and the x is
  // never read.
  for (const Classic& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Dataset> d = ParseDataset(c.text, "t.dat", c.options);
    ASSERT_TRUE(d.ok()) << d.error().message;
    // Checking the format keeps a case from passing by being read as delimited text.
    EXPECT_EQ(d->format, "classic");
    EXPECT_EQ(d->items, c.items);
    EXPECT_EQ(Rows(*d), c.rows);
    EXPECT_EQ(d->row_lines, c.lines);
    // Warnings are compared exactly, so the last case must give its three warnings and no others.
    EXPECT_EQ(d->warnings, c.warnings);
  }
}

TEST(ClassicInputTest, OnlyALine1OfOneFollowedByAFormatLineIsClassic) {
  // A one-column table whose first cell is 1, and a headerless table whose
  // first row starts with 1, are delimited text.
  for (const std::string text : {"1\n0\n1\n1\n0 0\n1\n0\n1\n1\n1\n1\n(\n",
                                 "1,0,1\n0 0 3 1 1 2 1E-10 10 0\n(3I1)\n"}) {
    Result<Dataset> d = ParseDataset(text, "t.csv", {});
    // A failure or a non-classic reading both pass; only a classic reading fails.
    ASSERT_FALSE(d.ok() && d->format == "classic") << text;
  }
  Result<Dataset> one = ParseDataset("1\n0\n1\n0\n", "t.csv", {});
  ASSERT_TRUE(one.ok()) << one.error().message;
  EXPECT_EQ(one->format, "delimited");
  EXPECT_EQ(Rows(*one), (std::vector<std::string>{"1", "0", "1", "0"}));
}

TEST(ClassicInputTest, MalformedFilesAreNamedByLine) {
  const InputOptions plain;
  const std::string params = "1\n0 0 3 1 1 2 1E-10 10 0\n";
  const std::vector<Malformed> cases = {
      {"1\n0 0 x 1 1 2 1E-10 10 0\n(3I1)\n101\n", plain, ErrorKind::kData,
       "t.dat:2: reading the parameter record (nine values after line 1): list-directed I/O "
       "syntax error"},
      {"1\n0 0 3 1 1\n(3I1)\n", plain, ErrorKind::kData,
       "t.dat:3: reading the parameter record (nine values after line 1): list-directed I/O "
       "syntax error"},
      {"1\n0 0 0 1 1 2 1E-10 10 0\n(3I1)\n", plain, ErrorKind::kData,
       "t.dat:2: NITEMS (the third run parameter) is 0; it must be 1 or more"},
      {"1\n0 0 3 1 1 -2 1E-10 10 0\n(3I1)\n", plain, ErrorKind::kData,
       "t.dat:2: N (the sixth run parameter) is -2; it must be 1 or more"},
      {"1\n0 0 2000000000 1 1 2 1E-10 10 0\n(3I1)\n101\n", plain, ErrorKind::kData,
       "t.dat:2: 1 examinee of NITEMS = 2000000000 items need 2000000000 fields, more than "
       "the file's 44 characters can hold; check NITEMS, N and the record format"},
      // 1040 characters hold at most 8 * 1040 + 100000 fields: 108 examinees.
      {"1\n0 0 1000 1 1 5000 1E-10 10 0\n(1000I1)\n" + std::string(1000, '\n'), plain,
       ErrorKind::kData,
       "t.dat:111: 109 examinees of NITEMS = 1000 items need 109000 fields, more than the "
       "file's 1040 characters can hold; check NITEMS, N and the record format"},
      {params + "3I1\n(3I1)\n", plain, ErrorKind::kData,
       "t.dat:3: expected the record format, e.g. (3I1), found \"3I1\""},
      {params + "(3Q1)\n101\n", plain, ErrorKind::kData,
       "t.dat:3: the record format \"(3Q1)\" has a syntax error at or near \"3Q1)\""},
      {params + "(3I1)\n101\n1a1\n", plain, ErrorKind::kData,
       "t.dat:5: reading the responses of examinee 2: input conversion error"},
      {params + "(3I1)\n101\n012\n", plain, ErrorKind::kData,
       "t.dat:5: examinee 2, item 3: expected 0 or 1, found 2"},
      {params + "(3I1)\n101\n", plain, ErrorKind::kData,
       "t.dat:5: the file ends after 1 examinee; its parameter record says N = 2"},
      {params + "(3I1)\n101\n011\n", With([](auto& o) { o.id_column = std::string("1"); }),
       ErrorKind::kUsage,
       "--id does not apply to t.dat: it is a classic zuk data file (NITEMS responses of 0 or "
       "1 per examinee, read by its record format)"},
      {params + "(3I1)\n101\n011\n", With([](auto& o) { o.items = std::string("item4"); }),
       ErrorKind::kUsage,
       "--items \"item4\": no column has this name (columns: item1, item2, item3)"},
  };
  // Every case is read under the name t.dat, which each message starts with.
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Dataset> d = ParseDataset(c.text, "t.dat", c.options);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().kind, c.kind);
    // Messages are compared whole, the line number and the classic run's wording included.
    EXPECT_EQ(d.error().message, c.message);
  }
}

// Each test gets a fresh directory under gtest's temporary directory, named with the process id so
// separate runs of the binary do not share it; TearDown removes it with all its files.
class InputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("input_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Writes in binary mode so the bytes, CR LF included, reach the file unchanged; the temporary
  // stream is closed at the end of the statement, before the path is returned.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(InputFileTest, AFileLargerThanTheWindowReadsAsTheSameTextInMemory) {
  // Over two 1 MiB blocks, with a quoted cell longer than a block, so that
  // records cross block ends and the window has to grow.
  std::string text = "id,a,b,c\n";
  // Each row is r, r % 2, NA and (r / 3) % 2, ending in CR LF; column b is NA in all of them.
  for (int r = 0; r < 150000; ++r) {
    text += std::to_string(r) + "," + std::to_string(r % 2) + ",NA," +
            std::to_string((r / 3) % 2) + "\r\n";
    // The extra record after row 70000 has a quoted id of 3 MiB, a = 1, b = 1 and an empty c; it
    // is the only row with an answer in b, so b is not missing in every row.
    if (r == 70000) text += "\"" + std::string(3 << 20, 'x') + "\",1,1,\n";
  }
  const std::string path = Write("big.csv", text);
  InputOptions options;
  options.id_column = "id";
  Result<Dataset> file = ReadDataset(path, options);
  ASSERT_TRUE(file.ok()) << file.error().message;
  // Passing the same path as the name keeps messages and warnings equal in both reads.
  Result<Dataset> memory = ParseDataset(text, path, options);
  ASSERT_TRUE(memory.ok()) << memory.error().message;
  ExpectSame(*file, *memory);
  // 150000 rows plus the one extra record.
  EXPECT_EQ(file->num_rows(), 150001u);
  EXPECT_EQ(file->row_lines.back(), 150002);
  // Index 70001 is the extra record, since rows 0 to 70000 come before it.
  EXPECT_EQ(file->row_ids[70001].size(), std::size_t{3} << 20);
}

TEST_F(InputFileTest, AFileThatCannotBeReadIsAnIoError) {
  Result<Dataset> missing = ReadDataset((dir_ / "nope.csv").string(), {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::kIo);
  // The message ends in the system's text for the failure; a file that does not exist fails at
  // opening.
  EXPECT_EQ(missing.error().message,
            "cannot open " + (dir_ / "nope.csv").string() + ": No such file or directory");

  // A directory fails at reading instead, as its message says.
  Result<Dataset> directory = ReadDataset(dir_.string(), {});
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().kind, ErrorKind::kIo);
  EXPECT_EQ(directory.error().message, "cannot read " + dir_.string() + ": Is a directory");
}

TEST(ExampleDataTest, ClassicLsat7TakesItsItemsAndExamineesFromTheFile) {
  // Default options: the file's own first lines make it classic and give the names item1 to item5.
  Result<Dataset> d = ReadDataset(kExamples + "lsat7.dat", {});
  ASSERT_TRUE(d.ok()) << d.error().message;
  // Counted from the file independently: 1000 records of 5 items, 32
  // distinct patterns, 3707 answers of 1.
  EXPECT_EQ(d->format, "classic");
  EXPECT_EQ(d->items, (std::vector<std::string>{"item1", "item2", "item3", "item4", "item5"}));
  EXPECT_EQ(d->num_rows(), 1000u);
  EXPECT_EQ(d->num_patterns(), 32u);
  EXPECT_EQ(d->missing_cells, 0u);
  EXPECT_TRUE(d->warnings.empty());
  // The first examinee has no 1s and the last all 1s.
  EXPECT_EQ(Rows(*d).front(), "00000");
  EXPECT_EQ(Rows(*d).back(), "11111");
  EXPECT_EQ(d->row_lines.front(), 4);
  // Each pattern's 1s times its weight; summed over the 32 patterns this must give the 3707 1s of
  // all 1000 rows.
  double ones = 0;
  for (std::size_t p = 0; p < d->num_patterns(); ++p) {
    for (const std::uint8_t c : d->pattern(p)) ones += c * d->weights[p];
  }
  EXPECT_EQ(ones, 3707.0);

  // The same, arriving a few bytes at a time into a small window (large
  // enough for the first three lines, which tell the layout).
  std::ifstream file(kExamples + "lsat7.dat", std::ios::binary);
  // The whole file is read into a string so the trickled copy sees the same bytes as ReadDataset.
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  TrickleSource trickle(text);
  // Default options here, so the layout must be found inside the 64-byte window.
  Result<Dataset> t = input::ReadSource(trickle, 64, "lsat7.dat", {});
  ASSERT_TRUE(t.ok()) << t.error().message;
  ExpectSame(*t, *d);
}

TEST(ExampleDataTest, SurveyWithMissingAnswersAndAnIdColumn) {
  InputOptions options;
  options.id_column = "id";
  Result<Dataset> d = ReadDataset(kExamples + "survey_missing.csv", options);
  ASSERT_TRUE(d.ok()) << d.error().message;
  // Counted from the file independently: 1500 rows, none with every item
  // missing, 791 missing cells (405 NA, 386 empty), 563 distinct patterns.
  EXPECT_EQ(d->items, (std::vector<std::string>{"q1", "q2", "q3", "q4", "q5", "q6", "q7", "q8"}));
  EXPECT_EQ(d->rows_read, 1500u);
  EXPECT_EQ(d->rows_dropped, 0u);
  EXPECT_EQ(d->num_rows(), 1500u);
  EXPECT_EQ(d->missing_cells, 791u);
  EXPECT_EQ(d->num_patterns(), 563u);
  // id_column records the chosen column's name.
  EXPECT_EQ(d->id_column, "id");
  EXPECT_EQ(d->row_ids.front(), "1000");
  EXPECT_EQ(d->row_ids.back(), "2499");
  // Rows come in file order; the first row has its fourth item missing.
  EXPECT_EQ(Rows(*d).front(), "001.0000");
  EXPECT_EQ(Rows(*d)[1], "0.000.01");
  // With no weight column the total weight equals the 1500 rows.
  EXPECT_DOUBLE_EQ(d->total_weight(), 1500.0);
}

}  // namespace
}  // namespace analysis
