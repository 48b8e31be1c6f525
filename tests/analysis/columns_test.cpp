// A data set built from columns in memory against the file of the same
// table: the same data set, the same refusals in the same words, and the
// same analysis to the last bit.
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/data/columns.h"
#include "analysis/data/input.h"
#include "analysis/output/results_json.h"
#include "analysis/pipeline/pipeline.h"
#include "engine_test_data.h"

namespace analysis {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

DataColumn Numbers(std::string name, std::vector<double> values) {
  DataColumn c;
  c.name = std::move(name);
  c.numbers = std::move(values);
  return c;
}

// Labels, "<NA>" marking a missing value.
DataColumn Labels(std::string name, const std::vector<std::string>& values) {
  DataColumn c;
  c.name = std::move(name);
  for (const std::string& v : values) {
    c.labels.push_back(v == "<NA>" ? std::string() : v);
    c.missing.push_back(v == "<NA>");
  }
  return c;
}

// Everything a data set holds about its rows and columns but where they
// came from (the file's lines, its layout).
void ExpectSameData(const Dataset& file, const Dataset& memory) {
  EXPECT_EQ(memory.items, file.items);
  EXPECT_EQ(memory.categories, file.categories);
  EXPECT_EQ(memory.cells, file.cells);
  EXPECT_EQ(memory.weights, file.weights);
  EXPECT_EQ(memory.row_pattern, file.row_pattern);
  EXPECT_EQ(memory.row_numbers, file.row_numbers);
  EXPECT_EQ(memory.row_ids, file.row_ids);
  EXPECT_EQ(memory.row_weights, file.row_weights);
  EXPECT_EQ(memory.id_column, file.id_column);
  EXPECT_EQ(memory.weight_column, file.weight_column);
  EXPECT_EQ(memory.rows_read, file.rows_read);
  EXPECT_EQ(memory.rows_dropped, file.rows_dropped);
  EXPECT_EQ(memory.missing_cells, file.missing_cells);
  EXPECT_EQ(memory.warnings, file.warnings);
  for (const auto& [a, b] : {std::pair{&file.covariates, &memory.covariates},
                             std::pair{&file.distal, &memory.distal}}) {
    ASSERT_EQ(b->size(), a->size());
    for (std::size_t i = 0; i < a->size(); ++i) {
      const ExtraColumn& x = (*a)[i];
      const ExtraColumn& y = (*b)[i];
      EXPECT_EQ(y.name, x.name);
      EXPECT_EQ(y.factor, x.factor);
      EXPECT_EQ(y.codes, x.codes);
      EXPECT_EQ(y.levels, x.levels);
      EXPECT_EQ(y.missing, x.missing);
      ASSERT_EQ(y.values.size(), x.values.size());
      for (std::size_t r = 0; r < x.values.size(); ++r) {
        EXPECT_TRUE(y.values[r] == x.values[r] || (std::isnan(y.values[r]) && std::isnan(x.values[r])))
            << x.name << " row " << r;
      }
    }
  }
  EXPECT_TRUE(memory.format.empty());
  EXPECT_EQ(memory.separator, 0);
}

// Each table as a file and as columns: the same data set.
TEST(DatasetFromColumnsTest, TheSameDataSetAsTheFileOfTheSameTable) {
  struct Case {
    const char* name;
    std::string text;  // the file
    InputOptions options;
    DataColumns columns;
  };
  std::vector<Case> cases;
  {
    // 0/1 items with missing answers, a row with every item missing, ids.
    Case c{"binary", "id,a,b,c\nr1,1,0,\nr2,,,NA\nr3,0,1,1\nr4,1.0,0,0\nr5,1,1,1\n", {}, {}};
    c.options.id_column = "id";
    c.columns.items = {Numbers("a", {1, NaN, 0, 1, 1}), Numbers("b", {0, NaN, 1, 0, 1}),
                       Labels("c", {"<NA>", "NA", "1", "0", "1"})};
    c.columns.id = Labels("id", {"r1", "r2", "r3", "r4", "r5"});
    cases.push_back(std::move(c));
  }
  {
    // Answers in words, one item ordered, a far code warned about.
    Case c{"words",
           "q1,q2\nnever,1\nsometimes,2\noften,2\nnever,3\n,1\nsometimes,3\noften,1\n"
           "never,2\noften,3\nnever,9\n",
           {}, {}};
    c.options.orders = {"q1=never,sometimes,often"};
    c.columns.items = {
        Labels("q1", {"never", "sometimes", "often", "never", "<NA>", "sometimes", "often",
                      "never", "often", "never"}),
        Numbers("q2", {1, 2, 2, 3, 1, 3, 1, 2, 3, 9})};
    c.columns.items[0].order = {"never", "sometimes", "often"};
    cases.push_back(std::move(c));
  }
  {
    // Codes 1-3 with -9 missing, frequency weights, a numeric and a factor
    // covariate, a numeric and a factor distal outcome with missing values.
    Case c{"roles",
           "i1,i2,w,x,g,z,v\n1,2,2,0.5,a,3.25,yes\n2,-9,1,-1.25,b,,no\n3,3,0,2,a,0.001,yes\n"
           "1,1,3,0.1,c,4,\n2,2,1.5,7,b,-2,no\n",
           {}, {}};
    c.options.weight_column = "w";
    c.options.missing_codes = {"", "NA", ".", "-9"};
    c.options.covariates = {{"x", false}, {"g", true}};
    c.options.distal = {{"z", false}, {"v", true}};
    c.columns.items = {Numbers("i1", {1, 2, 3, 1, 2}), Numbers("i2", {2, -9, 3, 1, 2})};
    c.columns.weight = Numbers("w", {2, 1, 0, 3, 1.5});
    c.columns.covariates = {Numbers("x", {0.5, -1.25, 2, 0.1, 7}),
                            Labels("g", {"a", "b", "a", "c", "b"})};
    c.columns.distal = {Numbers("z", {3.25, NaN, 1e-3, 4, -2}),
                        Labels("v", {"yes", "no", "yes", "<NA>", "no"})};
    c.columns.missing_codes = {"NA", ".", "-9"};
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Dataset> file = ParseDataset(c.text, "t.csv", c.options);
    ASSERT_TRUE(file.ok()) << file.error().message;
    const Result<Dataset> memory = DatasetFromColumns(c.columns);
    ASSERT_TRUE(memory.ok()) << memory.error().message;
    ExpectSameData(*file, *memory);
    EXPECT_EQ(memory->path, "data");
    // Row r of the columns is line r + 1 of the file (its header line 1):
    // the memory's "lines" count the rows.
    ASSERT_EQ(memory->row_lines.size(), file->row_lines.size());
    for (std::size_t r = 0; r < file->row_lines.size(); ++r) {
      EXPECT_EQ(memory->row_lines[r], file->row_lines[r] - 1);
    }
  }
}

// What the file reader refuses, refused in its words, the place the row
// and column of the columns given; and the refusals of columns that do not
// make a table.
TEST(DatasetFromColumnsTest, RefusalsInTheReadersWords) {
  struct Case {
    const char* name;
    DataColumns columns;
    ErrorKind kind;
    std::string message;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, DataColumns columns, ErrorKind kind, std::string message) {
    columns.name = "df";
    cases.push_back({name, std::move(columns), kind, std::move(message)});
  };
  DataColumns one_code;
  one_code.items = {Numbers("a", {1, 2, 1}), Labels("b", {"x", "x", "<NA>"})};
  add("an item of one category", one_code, ErrorKind::kData,
      "df: column \"b\" (column 2) holds one code only, \"x\": an item needs two answer "
      "categories at least; leave it out with --items a");
  DataColumns weight;
  weight.items = {Numbers("a", {1, 0, 1})};
  weight.weight = Numbers("w", {1, -2, 1});
  add("a negative weight", weight, ErrorKind::kData,
      "df:2:2: column \"w\": expected a frequency weight (a number, 0 or more), found \"-2\"");
  DataColumns infinite;
  infinite.items = {Numbers("a", {1, 0, 1})};
  infinite.covariates = {Numbers("x", {1, INFINITY, 3})};
  add("an infinite covariate", infinite, ErrorKind::kData,
      "df:2:2: --covariates column \"x\" holds \"inf\", not a number nor a missing code; to "
      "read it as categories, give it as --covariates x:factor");
  DataColumns unnamed;
  unnamed.items = {Numbers("a", {1, 0}), Numbers(" ", {0, 1})};
  add("no name", unnamed, ErrorKind::kUsage, "df: column 2 has no name");
  DataColumns twice;
  twice.items = {Numbers("a", {1, 0})};
  twice.distal = {Numbers("a ", {0, 1})};
  add("a name twice", twice, ErrorKind::kUsage,
      "df: columns 1 and 2 are both named \"a\"; column names must differ");
  DataColumns lengths;
  lengths.items = {Numbers("a", {1, 0}), Numbers("b", {0, 1, 1})};
  add("lengths", lengths, ErrorKind::kUsage, "df: column \"b\" has 3 rows, column \"a\" 2");
  DataColumns both;
  both.items = {Numbers("a", {1, 0})};
  both.items[0].labels = {"1", "0"};
  add("both kinds", both, ErrorKind::kUsage,
      "df: column \"a\" holds both numbers and labels; give one or the other");
  DataColumns comma;
  comma.items = {Labels("a", {"x,y", "z"})};
  comma.items[0].order = {"z", "x,y"};
  add("an order with a comma", comma, ErrorKind::kUsage,
      "df: column \"a\": the category \"x,y\" holds a comma, so its order cannot be given");
  DataColumns none;
  none.items = {Numbers("a", {})};
  add("no rows", none, ErrorKind::kData, "df: no rows");
  for (const Case& c : cases) {
    const Result<Dataset> d = DatasetFromColumns(c.columns);
    ASSERT_FALSE(d.ok()) << c.name;
    EXPECT_EQ(d.error().kind, c.kind) << c.name;
    EXPECT_EQ(d.error().message, c.message) << c.name;
  }

  // The file of the same table says the same, its lines one past the rows
  // (the header is line 1).
  InputOptions o;
  o.weight_column = "w";
  const Result<Dataset> file_weight = ParseDataset("a,w\n1,1\n0,-2\n1,1\n", "df", o);
  ASSERT_FALSE(file_weight.ok());
  EXPECT_EQ(file_weight.error().message,
            "df:3:2: column \"w\": expected a frequency weight (a number, 0 or more), found \"-2\"");
  InputOptions three;
  three.max_categories = 3;
  DataColumns many;
  many.name = "df";
  many.items = {Numbers("a", {1, 2, 3, 4}), Numbers("b", {0, 1, 0, 1})};
  many.max_categories = 3;
  const Result<Dataset> file_many = ParseDataset("a,b\n1,0\n2,1\n3,0\n4,1\n", "df", three);
  const Result<Dataset> memory_many = DatasetFromColumns(many);
  ASSERT_FALSE(file_many.ok());
  ASSERT_FALSE(memory_many.ok());
  EXPECT_NE(file_many.error().message.find("holds 4 different codes"), std::string::npos)
      << file_many.error().message;
  EXPECT_EQ(memory_many.error().message, file_many.error().message);

  // A column of labels is a factor whatever its flag says: "two" is a level.
  DataColumns labelled;
  labelled.items = {Numbers("a", {1, 0, 1})};
  labelled.covariates = {Labels("y", {"1", "two", "3"})};
  const Result<Dataset> factor = DatasetFromColumns(labelled);
  ASSERT_TRUE(factor.ok()) << factor.error().message;
  EXPECT_EQ(factor->covariates[0].levels, (std::vector<std::string>{"1", "3", "two"}));
}

// A line of a table without quotes, split at its commas.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  for (std::size_t start = 0;;) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// The columns of a table with a header and no quotes, by name.
std::vector<std::pair<std::string, std::vector<std::string>>> ReadTable(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::pair<std::string, std::vector<std::string>>> table;
  std::string line;
  std::getline(in, line);
  for (const std::string& name : Fields(line)) table.push_back({name, {}});
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = Fields(line);
    for (std::size_t c = 0; c < table.size(); ++c) table[c].second.push_back(cells.at(c));
  }
  return table;
}

// The covariates, three-step regression, distal outcomes and posteriors of
// covariates.csv from its columns: every figure of the file's run, bit for
// bit (the document differs in the data's path and layout only).
TEST(DatasetFromColumnsTest, TheAnalysisOfTheColumnsIsTheFilesToTheLastBit) {
  const std::string path = std::string(ZUK_TEST_DATA) + "/../fit/data/covariates.csv";
  InputOptions options;
  options.id_column = "id";
  options.items = "i1-i5";
  options.covariates = {{"x", false}, {"g", true}};
  options.distal = {{"z", false}, {"v", true}};
  const Result<Dataset> file = ReadDataset(path, options);
  ASSERT_TRUE(file.ok()) << file.error().message;

  DataColumns columns;
  for (const auto& [name, cells] : ReadTable(path)) {
    const auto numbers = [&cells = cells] {
      std::vector<double> values;
      for (const std::string& cell : cells) {
        values.push_back(cell.empty() || cell == "NA" ? NaN : std::stod(cell));
      }
      return values;
    };
    if (name.size() == 2 && name[0] == 'i' && name != "id") columns.items.push_back(Numbers(name, numbers()));
    if (name == "id") columns.id = Labels(name, cells);
    if (name == "x") columns.covariates.push_back(Numbers(name, numbers()));
    if (name == "g") columns.covariates.push_back(Labels(name, cells));
    if (name == "z") columns.distal.push_back(Numbers(name, numbers()));
    if (name == "v") columns.distal.push_back(Labels(name, cells));
  }
  ASSERT_EQ(columns.items.size(), 5u);
  ASSERT_EQ(columns.covariates.size(), 2u);
  ASSERT_EQ(columns.distal.size(), 2u);
  const Result<Dataset> memory = DatasetFromColumns(columns);
  ASSERT_TRUE(memory.ok()) << memory.error().message;
  ExpectSameData(*file, *memory);

  AnalysisSettings settings;
  settings.min_classes = 1;
  settings.max_classes = 3;
  settings.starts = 5;
  settings.threads = 2;
  settings.three_step = true;
  const Result<Analysis> a = RunAnalysis(*file, settings);
  const Result<Analysis> b = RunAnalysis(*memory, settings);
  ASSERT_TRUE(a.ok() && b.ok());
  nlohmann::ordered_json x = ResultsJson(*a, *file, {"fit"});
  nlohmann::ordered_json y = ResultsJson(*b, *memory, {"fit"});
  EXPECT_EQ(y["data"]["path"], "data");
  EXPECT_TRUE(y["data"]["separator"].is_null());
  for (const char* key : {"path", "format", "separator", "header"}) {
    x["data"].erase(key);
    y["data"].erase(key);
  }
  EXPECT_EQ(x.dump(), y.dump());
  ASSERT_FALSE(x["models"][1]["regression"].is_null());
  for (std::size_t m = 0; m < a->models.size(); ++m) {
    EXPECT_EQ(a->models[m].posteriors.probabilities, b->models[m].posteriors.probabilities);
  }
}

}  // namespace
}  // namespace analysis
