// analysis: a data set built from columns held in memory (a data frame's),
// for a caller that has its data already: a binding for another language.
//
// Every cell goes through the delimited reader's own row loop (table.h),
// so the cells are decoded, the columns checked and the errors worded as
// for a file of the same table: item categories (codes that are the same
// number are one category; numbers in increasing order, then text), the
// missing codes, rows with every item missing left out, an item with one
// category or too many refused, a number or a factor per covariate and
// distal outcome, frequency weights of 0 or more.  A message names the
// data as NAME:ROW:COLUMN, ROW counting the rows given from 1 and COLUMN
// the columns in the order items, id, weight, covariates, distal outcomes,
// from 1; the data set's row_lines are those row numbers.  The readers'
// hints name the command's options (--items, --missing) still.
#ifndef ZUK_ANALYSIS_DATA_COLUMNS_H_
#define ZUK_ANALYSIS_DATA_COLUMNS_H_

#include <optional>
#include <string>
#include <vector>

#include "analysis/common/result.h"
#include "analysis/data/dataset.h"

namespace analysis {

// One column: a value per row, as numbers or as text labels.
struct DataColumn {
  std::string name;  // unique among the columns, not empty
  // Numbers, NaN where the value is missing; or
  std::vector<double> numbers;
  // text labels (codes or words), with missing[r] true where row r's value
  // is missing (empty: none is); an empty label is missing too.
  std::vector<std::string> labels;
  std::vector<bool> missing;
  // A covariate or distal outcome whose values are categories (dummies
  // against the first level), not a number; a column of labels is read so
  // whether or not it says.
  bool factor = false;
  // An item's categories in order, the first the reference (a categorical
  // column's levels); empty: numbers in increasing order, then text in
  // byte order.  Every category of the item must be listed, none with a
  // comma in it.
  std::vector<std::string> order;

  bool text() const { return !labels.empty(); }
  std::size_t rows() const { return text() ? labels.size() : numbers.size(); }
};

struct DataColumns {
  std::string name = "data";  // names the data in messages and results.json
  std::vector<DataColumn> items;
  std::optional<DataColumn> id;      // labels each row (posteriors files)
  std::optional<DataColumn> weight;  // frequency weights
  std::vector<DataColumn> covariates;
  std::vector<DataColumn> distal;
  // Values that mean "missing" besides NaN and the rows marked missing,
  // written as a file would hold them (a number as its shortest form:
  // "-9", "99"); an empty label always is.
  std::vector<std::string> missing_codes{"NA", "."};
  int max_categories = 20;  // the most categories an item may have (2-254)
};

// The data set of `columns`.  Usage errors: no item, a column without a
// name or with another's, columns of different lengths, a column with both
// numbers and labels, an order that lists a label with a comma, and the
// options the file reader refuses; data errors: as the file reader's.
Result<Dataset> DatasetFromColumns(const DataColumns& columns);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_DATA_COLUMNS_H_
