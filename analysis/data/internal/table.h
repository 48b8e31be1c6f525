// A table's records turned into a data set, whoever holds them: the
// records of a delimited file (RecordReader, records.h) or columns held in
// memory (ColumnRecords, column_records.h).  One row loop for both, so the
// cells are decoded, the columns checked and the messages worded the same.
#ifndef ZUK_ANALYSIS_DATA_TABLE_H_
#define ZUK_ANALYSIS_DATA_TABLE_H_

#include <string>

#include "analysis/common/result.h"
#include "analysis/data/dataset.h"
#include "analysis/data/input.h"
#include "analysis/data/internal/decoding.h"

namespace analysis::input {

// Reads every record of `records` (the column names first when `header`)
// into a data set as the options say.  `Records` gives Result<bool>
// Next() (false at the end), size() (the current record's fields),
// field(c) (a view valid until Next()) and line() (where the current
// record is, for messages).  `separator` is the table's (numbers take a
// decimal comma unless it is a comma).  Instantiated for RecordReader and
// ColumnRecords.
template <class Records>
Result<Dataset> ReadRecords(Records& records, char separator, bool header,
                            const CellDecoder& decoder, const std::string& path,
                            const InputOptions& options);

}  // namespace analysis::input

#endif  // ZUK_ANALYSIS_DATA_TABLE_H_
