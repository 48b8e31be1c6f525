// Delimited text: the columns the options choose, and the rows turned into
// response patterns.  Records and fields are split in records.h, the
// separator and header told in detection.h, cells decoded in decoding.h.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include "analysis/data/internal/categories.h"
#include "analysis/data/internal/column_records.h"
#include "analysis/data/internal/decoding.h"
#include "analysis/data/internal/detection.h"
#include "analysis/data/internal/extra_columns.h"
#include "analysis/data/internal/input_internal.h"
#include "analysis/data/internal/records.h"
#include "analysis/data/internal/table.h"

namespace analysis::input {

namespace {

// The columns of a delimited file and the roles the options give them.
struct Columns {
  // One entry per column; without a header every entry stays the empty string, since only the
  // header branch of ChooseColumns fills it.
  std::vector<std::string> names;       // the header's names, or empty
  std::optional<std::size_t> id_col;    // 0-based
  std::optional<std::size_t> weight_col;
  std::vector<std::size_t> items;       // the item columns, 0-based
  std::vector<std::string> item_names;  // one per item
  // Filled last in ChooseColumns: the header name, overwritten by the item name for item columns,
  // and "id" or "weight" for those columns when there is no header.
  std::vector<std::string> shown;       // per column: its name for messages
  // Set only when the first header cell is empty, the options give column 1 no role and it is not
  // among the items; ReadRecords may still drop it if its values repeat.
  bool row_labels = false;              // column 1 holds row labels read as the id
  std::vector<std::size_t> covariates;  // per --covariates entry, 0-based
  std::vector<std::size_t> distal;      // per --distal entry, 0-based
};

// The columns of --covariates or --distal (`option`): each names one column,
// none the id or weight column.
Result<std::vector<std::size_t>> ChooseExtraColumns(const std::vector<ColumnRequest>& requests,
                                                    const std::vector<std::string>& names,
                                                    const std::string& option,
                                                    std::optional<std::size_t> id_col,
                                                    std::optional<std::size_t> weight_col) {
  // Columns in request order, so entry i matches request i of the option.
  std::vector<std::size_t> chosen;
  for (const ColumnRequest& r : requests) {
    // Only the first column of the selection is used for each request.
    Result<std::vector<std::size_t>> c = SelectColumns(r.name, names, option, true);
    if (!c.ok()) return c.error();
    const std::size_t col = c->front();
    // An empty optional compares unequal to any index, so an absent id or weight column never
    // matches here.
    if (col == id_col || col == weight_col) {
      return UsageError(option + " " + Quote(r.name) + ": the column is the " +
                        (col == id_col ? "--id" : "--weight") + " column");
    }
    // Only repeats within this option are caught; a column in both --covariates and --distal is
    // checked by ChooseColumns.
    if (std::find(chosen.begin(), chosen.end(), col) != chosen.end()) {
      return UsageError(option + " " + Quote(r.name) + ": the column is named twice");
    }
    chosen.push_back(col);
  }
  return chosen;
}

// Chooses the id, weight and item columns from the options and the first
// record the reader holds (its fields are the column names when `header`).
template <class Records>
Result<Columns> ChooseColumns(const Records& reader, bool header,
                              const InputOptions& options, const std::string& path) {
  // The column count is fixed by this first record; ReadRecords refuses later rows with any other
  // count.
  const std::size_t columns = reader.size();
  const std::int64_t first_line = reader.line();
  // Column names: the header's, or none.
  Columns out;
  std::vector<std::string>& names = out.names;
  names.resize(columns);
  // R's write.csv and pandas' to_csv write the row labels as a first column
  // under an empty header cell.
  const bool unnamed_first = header && columns > 1 && reader.field(0).empty();
  // unnamed_first was taken from the raw field, before empty header cells are renamed; e.g. an
  // empty third cell becomes "column3", so every name is non-empty.
  if (header) {
    for (std::size_t c = 0; c < columns; ++c) {
      names[c] = std::string(reader.field(c));
      if (names[c].empty()) names[c] = "column" + std::to_string(c + 1);
    }
  }

  // The columns the options choose.
  std::optional<std::size_t>& id_col = out.id_col;
  std::optional<std::size_t>& weight_col = out.weight_col;
  // Without a header all names are empty, so the id, weight and extra columns are chosen from
  // those empty names.
  if (!options.id_column.empty()) {
    Result<std::vector<std::size_t>> c = SelectColumns(options.id_column, names, "--id", true);
    if (!c.ok()) return c.error();
    id_col = c->front();
  }
  if (!options.weight_column.empty()) {
    Result<std::vector<std::size_t>> c =
        SelectColumns(options.weight_column, names, "--weight", true);
    if (!c.ok()) return c.error();
    weight_col = c->front();
    // Both are optionals: with no --id, id_col is empty and never equals a set weight_col.
    if (weight_col == id_col) {
      return UsageError("--weight " + options.weight_column +
                        ": the column is the --id column too");
    }
  }
  // Covariates and distal outcomes: never items, nor each other.
  Result<std::vector<std::size_t>> covariates =
      ChooseExtraColumns(options.covariates, names, "--covariates", id_col, weight_col);
  if (!covariates.ok()) return covariates.error();
  out.covariates = std::move(*covariates);
  Result<std::vector<std::size_t>> distal =
      ChooseExtraColumns(options.distal, names, "--distal", id_col, weight_col);
  if (!distal.ok()) return distal.error();
  out.distal = std::move(*distal);
  // Overlap between the two options is refused here; overlaps within each were refused by
  // ChooseExtraColumns.
  for (std::size_t d = 0; d < out.distal.size(); ++d) {
    if (std::find(out.covariates.begin(), out.covariates.end(), out.distal[d]) !=
        out.covariates.end()) {
      return UsageError("--distal " + Quote(options.distal[d].name) +
                        ": the column is a covariate too (--covariates); an outcome of the "
                        "classes cannot also predict them");
    }
  }
  // True when column c is a covariate or distal outcome; a linear search over both lists.
  const auto extra = [&out](std::size_t c) {
    return std::find(out.covariates.begin(), out.covariates.end(), c) != out.covariates.end() ||
           std::find(out.distal.begin(), out.distal.end(), c) != out.distal.end();
  };
  // Row labels are the id unless the options give the column a role.
  const bool labels_wanted =
      unnamed_first && !id_col && weight_col != std::size_t{0} && !extra(0);
  // labels_wanted: weight_col != 0 also holds when there is no weight column. Example: header
  // ",q1,q2,w" with --weight w leaves column 0 for labels and items 1 and 2.
  std::vector<std::size_t>& items = out.items;
  // Default items: every column with no other role, in column order.
  if (options.items.empty()) {
    for (std::size_t c = 0; c < columns; ++c) {
      if (c != id_col && c != weight_col && !extra(c) && !(labels_wanted && c == 0)) {
        items.push_back(c);
      }
    }
    // Reached when the file has no column left over, e.g. one column used as --id.
    if (items.empty()) {
      return DataError(path + ": no item columns (the file has " + std::to_string(columns) +
                       " column" + (columns > 1 ? "s" : "") + ", all taken by --id/--weight)");
    }
  } else {
    // An explicit list may include column 0; the label column then becomes an item, not the id.
    Result<std::vector<std::size_t>> c = SelectColumns(options.items, names, "--items", false);
    if (!c.ok()) return c.error();
    items = std::move(*c);
    for (const std::size_t col : items) {
      if (col == id_col || col == weight_col) {
        return UsageError("--items " + options.items + ": column " + std::to_string(col + 1) +
                          (header ? " (" + names[col] + ")" : std::string()) +
                          " is the " + (col == id_col ? "--id" : "--weight") + " column");
      }
      if (extra(col)) {
        const bool covariate = std::find(out.covariates.begin(), out.covariates.end(), col) !=
                               out.covariates.end();
        return UsageError("--items " + options.items + ": column " + std::to_string(col + 1) +
                          (header ? " (" + names[col] + ")" : std::string()) + " is " +
                          (covariate ? "a covariate (--covariates)"
                                     : "a distal outcome (--distal)") +
                          "; a column is an item or " +
                          (covariate ? "a covariate" : "an outcome") + ", not both");
      }
    }
  }
  // Example: header ",a,b" with --items 1-3 takes column 0 as an item, so there are no row labels
  // and no id.
  out.row_labels =
      labels_wanted && std::find(items.begin(), items.end(), std::size_t{0}) == items.end();
  // From here column 0 is the id, so ReadRecords keeps its cells as row ids.
  if (out.row_labels) id_col = 0;
  // Without a header, items are named by their position among the items, not by column number:
  // item columns 2 and 5 become item1 and item2.
  const std::size_t J = items.size();
  std::vector<std::string>& item_names = out.item_names;
  item_names.resize(J);
  for (std::size_t j = 0; j < J; ++j) {
    item_names[j] = header ? names[items[j]] : "item" + std::to_string(j + 1);
    // Pairwise check over the names so far; duplicates can come only from header names, since the
    // generated names differ.
    for (std::size_t k = 0; k < j; ++k) {
      if (item_names[k] == item_names[j]) {
        return DataError(path + ":" + std::to_string(first_line) + ": columns " +
                         std::to_string(items[k] + 1) + " and " + std::to_string(items[j] + 1) +
                         " are both named " + Quote(item_names[j]) +
                         "; item names must differ");
      }
    }
  }
  // Column names for messages: the header's, else the item names.
  std::vector<std::string>& shown = out.shown;
  // Empty for columns with no role when there is no header.
  shown.resize(columns);
  for (std::size_t c = 0; c < columns; ++c) shown[c] = header ? names[c] : "";
  for (std::size_t j = 0; j < J; ++j) shown[items[j]] = item_names[j];
  if (id_col && !header) shown[*id_col] = "id";
  if (weight_col && !header) shown[*weight_col] = "weight";

  return out;
}

}  // namespace

Result<Dataset> ReadDelimited(Buffer& in, const std::string& path,
                              const InputOptions& options) {
  // Options are checked before any detection or reading.
  if (Status s = CheckOptions(options); !s.ok()) return s.error();
  const CellDecoder decoder(options);

  // Detection looks at the start of the window (the first block).
  const std::string_view sample = in.view().substr(0, std::size_t{1} << 16);
  // complete tells detection the 64 KiB sample is the whole file, so its last record is not cut
  // off.
  const bool complete = in.at_eof() && sample.size() == in.view().size();
  const char sep = options.separator ? *options.separator
                                     : DetectSeparator(SampleRecords(sample, complete));
  bool header = false;
  // An explicit --header or --no-header wins; otherwise NamesAColumn on any column option forces a
  // header, and only then is it detected from the sample.
  if (options.header) {
    header = *options.header;
  } else if (NamesAColumn(options.id_column) || NamesAColumn(options.items) ||
             NamesAColumn(options.weight_column) ||
             std::any_of(options.covariates.begin(), options.covariates.end(),
                         [](const ColumnRequest& r) { return NamesAColumn(r.name); }) ||
             std::any_of(options.distal.begin(), options.distal.end(),
                         [](const ColumnRequest& r) { return NamesAColumn(r.name); })) {
    header = true;
  } else {
    Result<bool> detected = DetectHeader(sample, complete, sep, decoder, path);
    if (!detected.ok()) return detected.error();
    header = *detected;
  }

  // The sample was only viewed, not consumed, so the reader starts from the file's first record.
  RecordReader reader(in, sep, path);
  return ReadRecords(reader, sep, header, decoder, path, options);
}

template <class Records>
Result<Dataset> ReadRecords(Records& reader, char sep, bool header, const CellDecoder& decoder,
                            const std::string& path, const InputOptions& options) {
  // false means not even one record was found.
  Result<bool> got = reader.Next();
  if (!got.ok()) return got.error();
  if (!*got) return DataError(path + ": the file is empty (no rows)");

  const std::size_t columns = reader.size();
  const std::int64_t first_line = reader.line();
  Result<Columns> chosen = ChooseColumns(reader, header, options, path);
  if (!chosen.ok()) return chosen.error();
  const std::vector<std::string>& names = chosen->names;
  // Not const: it is reset when the row labels turn out not to be distinct.
  std::optional<std::size_t> id_col = chosen->id_col;
  const std::optional<std::size_t> weight_col = chosen->weight_col;
  const std::vector<std::size_t>& items = chosen->items;
  const std::vector<std::string>& item_names = chosen->item_names;
  const std::vector<std::string>& shown = chosen->shown;
  const bool row_labels = chosen->row_labels;
  const std::size_t J = items.size();

  // The covariates' and distal outcomes' values, per kept row.
  const auto column_name = [&](std::size_t c) {
    // Names used by the extra columns' messages when there is no header: "column" and the 1-based
    // number.
    return header ? names[c] : "column" + std::to_string(c + 1);
  };
  // Covariates are added before distal outcomes; the split after reading relies on this order.
  std::vector<ExtraColumnReader> extras;
  for (std::size_t i = 0; i < chosen->covariates.size(); ++i) {
    extras.emplace_back(options.covariates[i], column_name(chosen->covariates[i]),
                        chosen->covariates[i], "--covariates", sep != ',',
                        decoder.missing_codes());
  }
  for (std::size_t i = 0; i < chosen->distal.size(); ++i) {
    extras.emplace_back(options.distal[i], column_name(chosen->distal[i]), chosen->distal[i],
                        "--distal", sep != ',', decoder.missing_codes());
  }

  DatasetBuilder builder(item_names);
  builder.KeepIds(id_col.has_value());
  builder.KeepWeights(weight_col.has_value());
  std::vector<std::uint8_t> row(J);
  // Per item, the codes seen, gathered for the message about a bad cell.
  std::vector<ColumnCodes> codes(J);
  // Without --coding, each item's codes are its categories.
  const bool by_category = !options.coding;
  // Built only without --coding; with it the decoder alone maps cells.
  std::vector<ItemCodes> categories(by_category ? J : 0);
  // An item with more codes than --max-categories: reading goes on without
  // keeping rows, to count them.
  bool too_many = false;
  // The first cell that is neither a response nor a missing code.  Reading
  // goes on without keeping rows, to learn each column's codes.
  std::optional<std::pair<std::string, std::string>> bad;  // where, cell
  // Index among the items of the first bad cell's item.
  std::size_t bad_item = 0;
  std::int64_t rows = 0;
  const std::string expected_from =
      header ? "the header" : "line " + std::to_string(first_line);
  // The row labels seen so far, with their lines, while they are distinct.
  std::unordered_map<std::string, std::int64_t> labels;
  // Starts true only when column 1 is taken as row labels; it turns false at the first empty or
  // repeated label.
  bool labels_distinct = row_labels;

  // With a header the first record holds names, so data starts at the next one; without, it is
  // data.
  if (header) got = reader.Next();
  for (; got.ok() && *got; got = reader.Next()) {
    const std::int64_t line = reader.line();
    std::optional<Error> row_error;
    // A wrong field count skips the cell loop; the error is returned after the bad-cell check
    // below.
    if (reader.size() != columns) {
      row_error = DataError(path + ":" + std::to_string(line) + ": expected " +
                            std::to_string(columns) + " fields separated by " +
                            SeparatorName(sep) + " (as in " + expected_from + "), found " +
                            std::to_string(reader.size()));
    }
    for (std::size_t j = 0; j < J && !row_error; ++j) {
      const std::string_view cell = reader.field(items[j]);
      if (by_category) {
        // kInvalid means either an unknown cell or an item over --max-categories; over() tells the
        // two apart.
        const std::uint8_t code =
            categories[j].Decode(cell, decoder, options.max_categories, line);
        row[j] = code;
        if (code != kInvalid) continue;
        // Over the limit: later rows are still read, only to count the item's categories for the
        // message.
        if (categories[j].over()) {
          too_many = true;
          continue;
        }
      }
      // With by_category this is always kInvalid, so such cells fall through to the bad-cell path.
      const std::uint8_t code = by_category ? kInvalid : decoder.Decode(cell);
      ColumnCodes& cc = codes[j];
      if (code != kInvalid) {
        // Records, as a bitmask, which non-missing codes this column has produced.
        if (!IsMissing(code)) cc.seen |= static_cast<std::uint8_t>(1u << code);
        row[j] = code;
        continue;
      }
      // A failing CheckCellText is returned at once only when no bad cell came before it;
      // otherwise the first bad cell is what gets reported.
      if (Status s = CheckCellText(cell, path, line, items[j] + 1, shown[items[j]]);
          !s.ok() && !bad) {
        return s.error();
      }
      // Every bad cell's text is collected, not just the first, so the message can list each
      // column's codes.
      cc.Add(Trim(cell));
      // Only the first bad cell's place (path:line:column) and text are kept.
      if (!bad) {
        bad.emplace(path + ":" + std::to_string(line) + ":" + std::to_string(items[j] + 1),
                    std::string(cell));
        bad_item = j;
      }
    }
    // Rows without a weight column count once.
    double weight = 1.0;
    // Weights are parsed only for rows that may be kept; after a bad cell or an over-limit item,
    // rows are only scanned.
    if (!row_error && weight_col && !bad && !too_many) {
      const std::string_view cell = Trim(reader.field(*weight_col));
      // !(weight >= 0) refuses negatives and NaN, isfinite refuses infinity: "-1", "nan" and "inf"
      // fail, "0" passes.
      if (!ParseNumber(cell, sep != ',', &weight) || !(weight >= 0) || !std::isfinite(weight)) {
        row_error = DataError(path + ":" + std::to_string(line) + ":" +
                              std::to_string(*weight_col + 1) + ": column " +
                              Quote(shown[*weight_col]) +
                              ": expected a frequency weight (a number, 0 or more), found " +
                              (cell.empty() ? "an empty cell" : Quote(cell)));
      }
    }
    if (row_error) {
      // A field-count or weight error after a bad cell stops reading; the bad cell is reported.
      if (bad) break;  // the bad cell came first
      return *row_error;
    }
    // Checked on every row, even while only codes are gathered.
    if (labels_distinct) {
      const std::string_view label = Trim(reader.field(0));
      const auto [seen, added] = labels.emplace(std::string(label), line);
      if (label.empty() || !added) {
        // Taken before clear() frees the map entry behind seen; it shadows the outer first_line.
        const std::int64_t first_line = added ? 0 : seen->second;  // before the map goes
        labels_distinct = false;
        labels.clear();
        // With default items, column 1 has no role at all, so it must be refused; with --items it
        // is just left out after reading.
        if (options.items.empty()) {
          const std::string last = std::to_string(columns);
          return DataError(
              path + ":" + std::to_string(line) + ":1: column 1 has no name and " +
              (label.empty() ? std::string("an empty cell here")
                             : "the value " + Quote(label) + " again (as on line " +
                                   std::to_string(first_line) + ")") +
              ", so it is not read as the row id: choose the items with --items (--items 2-" +
              last + " leaves it out, --items 1-" + last +
              " reads it as an item) or the id column with --id");
        }
      }
    }
    if (bad || too_many) continue;  // only the codes are gathered now
    // Caps the kept rows at 4294967294 so they fit a 32-bit index.
    if (++rows > std::numeric_limits<std::uint32_t>::max() - 1) {
      return DataError(path + ":" + std::to_string(line) +
                       ": more rows than this reader can index (4294967294)");
    }
    // AddRow reports whether the row was kept; the extra columns take values only for kept rows,
    // so they stay one value per kept row.
    const bool kept = builder.AddRow(
        row, line, id_col ? std::string(reader.field(*id_col)) : std::string(), weight);
    if (!kept) continue;
    for (ExtraColumnReader& e : extras) {
      // column() is 1-based; fields are 0-based.
      const std::size_t col = static_cast<std::size_t>(e.column()) - 1;
      if (Status s = e.Add(reader.field(col), path, line); !s.ok()) return s.error();
    }
  }
  // A read error ends the loop with got not ok.
  if (!got.ok()) return got.error();
  std::vector<std::size_t> item_columns(J);
  for (std::size_t j = 0; j < J; ++j) item_columns[j] = items[j] + 1;
  // A bad cell outranks too many categories, since its message covers the whole file's codes.
  if (too_many && !bad) {
    return DataError(TooManyCategoriesMessage(path, categories, item_names, item_columns, names,
                                              options.max_categories, options.items.empty()));
  }
  if (bad) {
    std::vector<std::size_t> keep;
    for (std::size_t j = 0; j < J; ++j) {
      // Only item columns whose codes are all readable go into the suggestion; sorted into column
      // order for the message.
      if (codes[j].clean()) keep.push_back(items[j]);
    }
    std::sort(keep.begin(), keep.end());
    return DataError(CellMessage(bad->first, item_names[bad_item], bad->second, bad_item, codes,
                                 decoder, keep, names, options.items.empty()));
  }

  Dataset data = std::move(builder).Finish(path);
  // A file whose only record is the header.
  if (data.rows_read == 0) {
    return DataError(path + ":" + std::to_string(first_line) +
                     ": the header is followed by no data rows");
  }
  data.format = "delimited";
  data.separator = sep;
  data.header = header;
  // With --items and repeated or empty labels, column 1 is neither id nor item, so its ids are
  // dropped.
  if (row_labels && !labels_distinct) {
    // Not labels, and not chosen by --items: the column is left out.
    data.row_ids.clear();
    id_col.reset();
  } else if (row_labels) {
    data.notes.push_back(
        "the first column has no name and distinct values: read as the row id (use --id "
        "to choose another)");
  }
  // The first covariates.size() readers are covariates, the rest distal outcomes, by their
  // construction order.
  for (std::size_t i = 0; i < extras.size(); ++i) {
    (i < chosen->covariates.size() ? data.covariates : data.distal)
        .push_back(std::move(extras[i]).Finish(&data.warnings));
  }
  if (id_col) data.id_column = shown[*id_col];
  if (weight_col) data.weight_column = shown[*weight_col];
  // Runs after the ids, weights and extras are in place, on the finished dataset.
  if (Status s = CheckItemsAnswered(data, item_columns); !s.ok()) return s.error();
  if (by_category) {
    if (Status s = SetCategories(data, categories, options.orders, item_columns, names,
                                 decoder.missing_codes(), options.items.empty());
        !s.ok()) {
      return s.error();
    }
    // Any code may mean missing, but in a file of 0/1 items 0 and 1 are
    // the answers: reading one of them as missing would leave every item
    // answered by the other alone.
    if (data.categories.empty()) {
      for (const char* code : {"0", "1"}) {
        if (std::find(options.missing_codes.begin(), options.missing_codes.end(), code) !=
            options.missing_codes.end()) {
          return UsageError(std::string("--missing: ") + code +
                            " is a response and cannot be a missing code");
        }
      }
    }
  }
  return data;
}

// ReadRecords is a template defined in this file, so the two record sources it is used with are
// instantiated here for callers in other files.
template Result<Dataset> ReadRecords(RecordReader&, char, bool, const CellDecoder&,
                                     const std::string&, const InputOptions&);
template Result<Dataset> ReadRecords(ColumnRecords&, char, bool, const CellDecoder&,
                                     const std::string&, const InputOptions&);

}  // namespace analysis::input
