// A data set from columns in memory, read by the delimited reader's row
// loop.
#include "analysis/data/columns.h"

#include <algorithm>

#include "analysis/data/internal/column_records.h"
#include "analysis/data/internal/decoding.h"
#include "analysis/data/internal/input_internal.h"
#include "analysis/data/internal/table.h"

namespace analysis {

// Checks what only columns held in memory can get wrong, turns their roles into the InputOptions a
// comma-separated file with a header would take, and reads them through input::ReadRecords, so
// decoding and messages are the file reader's.
Result<Dataset> DatasetFromColumns(const DataColumns& given) {
  using input::Quote;
  using input::Trim;
  if (given.items.empty()) return UsageError(given.name + ": no item columns");
  // The table's columns: the items, then the id, the weight, the
  // covariates and the distal outcomes.
  std::vector<const DataColumn*> columns;
  // front() below is the first item, which exists because items was checked non-empty above.
  for (const DataColumn& c : given.items) columns.push_back(&c);
  if (given.id) columns.push_back(&*given.id);
  if (given.weight) columns.push_back(&*given.weight);
  for (const DataColumn& c : given.covariates) columns.push_back(&c);
  for (const DataColumn& c : given.distal) columns.push_back(&c);

  const std::size_t rows = columns.front()->rows();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const DataColumn& col = *columns[c];
    const std::string which = "column " + std::to_string(c + 1);
    const std::string_view name = Trim(col.name);
    if (name.empty()) return UsageError(given.name + ": " + which + " has no name");
    // Each trimmed name is compared with every earlier one, so " q1" after "q1" is reported as a
    // clash, with both column numbers.
    for (std::size_t d = 0; d < c; ++d) {
      if (Trim(columns[d]->name) == name) {
        return UsageError(given.name + ": columns " + std::to_string(d + 1) + " and " +
                          std::to_string(c + 1) + " are both named " + Quote(name) +
                          "; column names must differ");
      }
    }
    // text() means labels are given; a column carrying labels may not also carry numbers.
    if (col.text() && !col.numbers.empty()) {
      return UsageError(given.name + ": column " + Quote(name) +
                        " holds both numbers and labels; give one or the other");
    }
    // Missing marks need labels and must match them one to one: 3 labels take 3 marks. Marks on a
    // number column are refused.
    if (!col.missing.empty() && (!col.text() || col.missing.size() != col.labels.size())) {
      return UsageError(given.name + ": column " + Quote(name) +
                        ": its missing marks are not one per label");
    }
    if (col.rows() != rows) {
      return UsageError(given.name + ": column " + Quote(name) + " has " +
                        std::to_string(col.rows()) + " rows, column " +
                        Quote(Trim(columns.front()->name)) + " " + std::to_string(rows));
    }
  }
  // Tested after the loop, which has already made every column's length equal to the first's.
  if (rows == 0) return DataError(given.name + ": no rows");

  InputOptions options;
  options.separator = ',';
  options.header = true;
  // Every column not given another role is an item: the items come first.
  if (given.id) options.id_column = std::string(Trim(given.id->name));
  if (given.weight) options.weight_column = std::string(Trim(given.weight->name));
  for (const DataColumn& c : given.covariates) {
    // A covariate or distal column of labels is always read as a factor, whatever its flag says.
    options.covariates.push_back({std::string(Trim(c.name)), c.factor || c.text()});
  }
  for (const DataColumn& c : given.distal) {
    options.distal.push_back({std::string(Trim(c.name)), c.factor || c.text()});
  }
  // The empty code leads, so an empty label is always missing; each given code is added once, and
  // repeats are dropped.
  options.missing_codes = {""};
  for (const std::string& code : given.missing_codes) {
    if (std::find(options.missing_codes.begin(), options.missing_codes.end(), code) ==
        options.missing_codes.end()) {
      options.missing_codes.push_back(code);
    }
  }
  options.max_categories = given.max_categories;
  for (const DataColumn& item : given.items) {
    if (item.order.empty()) continue;
    // Each order becomes "name=a,b,c": an item q1 ordered {"no","yes"} gives "q1=no,yes", which is
    // why a category holding a comma cannot be passed.
    std::string order = std::string(Trim(item.name)) + "=";
    for (std::size_t i = 0; i < item.order.size(); ++i) {
      if (item.order[i].find(',') != std::string::npos) {
        return UsageError(given.name + ": column " + Quote(Trim(item.name)) +
                          ": the category " + Quote(item.order[i]) +
                          " holds a comma, so its order cannot be given");
      }
      order += (i ? "," : "") + item.order[i];
    }
    options.orders.push_back(std::move(order));
  }
  // The built options go through the file reader's own checks, and their error is returned before
  // any cell is read.
  if (Status s = input::CheckOptions(options); !s.ok()) return s.error();

  input::ColumnRecords records(std::move(columns), rows);
  Result<Dataset> data =
      input::ReadRecords(records, ',', true, input::CellDecoder(options), given.name, options);
  if (!data.ok()) return data.error();
  // Built in memory: no file layout.
  data->format.clear();
  data->separator = 0;
  data->header = false;
  return data;
}

}  // namespace analysis
