// Classic zuk data files: line 1, the parameter record, the record format
// and the response records, read by fmtio's in-memory layer just as the
// classic run reads them (list-directed parameters, the format's first 28
// columns, one formatted read per examinee, blank fields as 0).
#include <optional>

#include "fmtio/fmtio.h"
#include "analysis/data/internal/input_internal.h"

namespace analysis::input {
namespace {

// A classic file may hold at most this many fields per character, beyond a
// first allowance (a record of I1 fields holds one per character).
constexpr std::uint64_t kFieldsPerCharacter = 8;
constexpr std::uint64_t kFieldsSlack = 100000;

// The next line of `text` from `*pos` (without its line end).
std::string_view NextLine(std::string_view text, std::size_t* pos) {
  const std::size_t start = *pos;
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  *pos = end < text.size() ? end + 1 : end;
  std::string_view line = text.substr(start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Hands out the lines of the input as records, as the classic run's file
// layer does: a record ends at LF, a CR just before it is dropped.  Unlike
// the file layer, text after the last LF is a record too.
class LineSource : public fmtio::RecordSource {
 public:
  explicit LineSource(Buffer& in) : in_(in) {}

  int Next(std::string* record) override {
    while (true) {
      const std::string_view v = in_.view();
      const std::size_t lf = v.find('\n');
      if (lf == std::string_view::npos && !in_.at_eof()) {
        Result<bool> more = in_.Fill();
        if (!more.ok()) {
          error_ = more.error();
          return fmtio::kErrRead;
        }
        continue;
      }
      if (v.empty()) return fmtio::kEnd;
      const std::size_t end = lf == std::string_view::npos ? v.size() : lf;
      std::string_view line = v.substr(0, end);
      if (!line.empty() && line.back() == '\r' && lf != std::string_view::npos) {
        line.remove_suffix(1);
      }
      record->assign(line);
      in_.Consume(lf == std::string_view::npos ? end : end + 1);
      ++line_;
      return fmtio::kOk;
    }
  }

  // The line of the last record handed out (0 before the first).
  std::int64_t line() const { return line_; }
  // The read error behind a kErrRead, if any.
  const std::optional<Error>& error() const { return error_; }

 private:
  Buffer& in_;
  std::int64_t line_ = 0;
  std::optional<Error> error_;
};

// Options that have no meaning for a classic file are refused rather than
// ignored.
Status CheckClassicOptions(const InputOptions& options, const std::string& path) {
  const auto refuse = [&](const std::string& option) {
    return UsageError(option + " does not apply to " + path +
                      ": it is a classic zuk data file (NITEMS responses of 0 or 1 "
                      "per examinee, read by its record format)");
  };
  if (options.separator) return refuse("--sep");
  if (options.header) return refuse(*options.header ? "--header" : "--no-header");
  if (!options.id_column.empty()) return refuse("--id");
  if (!options.weight_column.empty()) return refuse("--weight");
  if (options.coding) return refuse("--coding");
  if (!options.covariates.empty()) return refuse("--covariates");
  if (!options.distal.empty()) return refuse("--distal");
  return {};
}

}  // namespace

bool LooksClassic(std::string_view start) {
  std::size_t pos = 0;
  if (Trim(NextLine(start, &pos)) != "1") return false;
  for (int k = 0; k < 10 && pos < start.size(); ++k) {
    const std::string_view line = Trim(NextLine(start, &pos));
    if (!line.empty() && line.front() == '(') return true;
  }
  return false;
}

Result<Dataset> ReadClassic(Buffer& in, const std::string& path,
                            const InputOptions& options) {
  if (Status s = CheckClassicOptions(options, path); !s.ok()) return s.error();
  LineSource source(in);
  // A message about the data file's line `line`.
  const auto at = [&](std::int64_t line, const std::string& what) {
    return DataError(path + ":" + std::to_string(line) + ": " + what);
  };
  const auto read_failure = [&](int status, const std::string& what) -> Error {
    if (status == fmtio::kErrRead && source.error()) return *source.error();
    const int err = status == fmtio::kEnd ? fmtio::kErrEndOfFile : status;
    return at(source.line() + (status == fmtio::kEnd ? 1 : 0),
              what + ": " + std::string(fmtio::ErrorText(err)));
  };

  // Line 1 holds 1 (LooksClassic has seen it).
  std::string record;
  source.Next(&record);

  // The nine run parameters, list-directed over one or more lines.
  std::int32_t skip1 = 0, skip2 = 0, nitems = 0, nlcmin = 0, nlcmax = 0, n = 0;
  std::int32_t maxit = 0, memsol = 0;
  double crit = 0;
  const fmtio::In params[] = {fmtio::In(skip1),  fmtio::In(skip2),  fmtio::In(nitems),
                              fmtio::In(nlcmin), fmtio::In(nlcmax), fmtio::In(n),
                              fmtio::In(crit),   fmtio::In(maxit),  fmtio::In(memsol)};
  if (int s = fmtio::ReadList(source, params); s != fmtio::kOk) {
    return read_failure(s, "reading the parameter record (nine values after line 1)");
  }
  const std::int64_t params_end = source.line();
  if (nitems < 1) {
    return at(params_end, "NITEMS (the third run parameter) is " + std::to_string(nitems) +
                              "; it must be 1 or more");
  }
  if (n < 1) {
    return at(params_end, "N (the sixth run parameter) is " + std::to_string(n) +
                              "; it must be 1 or more");
  }
  // The fields the format reads come from the records' characters.  A file
  // with far more fields than characters has lost its records or carries a
  // damaged NITEMS or N; refusing it bounds the memory and time a few bytes
  // can ask for.
  const auto too_many_fields = [&](std::int64_t examinees) -> std::optional<Error> {
    const std::uint64_t fields = static_cast<std::uint64_t>(examinees) *
                                 static_cast<std::uint64_t>(nitems);
    const std::uint64_t size = in.size_bound();
    if (fields <= kFieldsPerCharacter * size + kFieldsSlack) return std::nullopt;
    return at(source.line(), std::to_string(examinees) + " examinee" + (examinees > 1 ? "s" : "") +
                                 " of NITEMS = " + std::to_string(nitems) + " items need " +
                                 std::to_string(fields) + " fields, more than the file's " +
                                 std::to_string(size) +
                                 " characters can hold; check NITEMS, N and the record format");
  };
  if (std::optional<Error> e = too_many_fields(1)) return *e;

  // The record format: the first 28 columns of the next line.
  if (int s = source.Next(&record); s != fmtio::kOk) {
    return read_failure(s, "reading the record format after the parameter record");
  }
  const std::int64_t format_line = source.line();
  if (Trim(record).empty() || Trim(record).front() != '(') {
    return at(format_line, "expected the record format, e.g. (" + std::to_string(nitems) +
                               "I1), found " + Quote(record));
  }
  const std::string format = record.substr(0, 28);

  // The items --items keeps, among item1..itemNITEMS.
  std::vector<std::string> names(static_cast<std::size_t>(nitems));
  for (std::size_t j = 0; j < names.size(); ++j) names[j] = "item" + std::to_string(j + 1);
  std::vector<std::size_t> items;
  if (options.items.empty()) {
    items.resize(names.size());
    for (std::size_t j = 0; j < items.size(); ++j) items[j] = j;
  } else {
    Result<std::vector<std::size_t>> chosen = SelectColumns(options.items, names, "--items", false);
    if (!chosen.ok()) return chosen.error();
    items = std::move(*chosen);
  }
  std::vector<std::string> item_names;
  for (const std::size_t j : items) item_names.push_back(names[j]);

  // The responses: one formatted read per examinee.
  std::vector<std::int32_t> values(names.size(), 0);
  std::vector<fmtio::In> targets;
  targets.reserve(values.size());
  for (std::int32_t& v : values) targets.emplace_back(v);
  DatasetBuilder builder(item_names);
  std::vector<std::uint8_t> row(items.size());
  std::size_t short_examinees = 0, blank_fields = 0;
  std::string first_short, first_blank;
  for (std::int32_t i = 1; i <= n; ++i) {
    if (std::optional<Error> e = too_many_fields(i)) return *e;
    const std::int64_t first = source.line() + 1;
    fmtio::FormatDiagnostic diag;
    fmtio::ReadNotes notes;
    const int s = fmtio::ReadFormatted(format, source, targets, false, &diag, &notes);
    if (s == fmtio::kEnd) {
      return at(first, "the file ends after " + std::to_string(i - 1) + " examinee" +
                           (i - 1 == 1 ? "" : "s") + "; its parameter record says N = " +
                           std::to_string(n));
    }
    if (s == fmtio::kErrFormatSyntax) {
      return at(format_line, "the record format " + Quote(Trim(format)) +
                                 " has a syntax error at or near " + Quote(diag.near));
    }
    if (s != fmtio::kOk) {
      return read_failure(s, "reading the responses of examinee " + std::to_string(i));
    }
    for (std::size_t j = 0; j < values.size(); ++j) {
      if (values[j] == 0 || values[j] == 1) continue;
      return at(first, "examinee " + std::to_string(i) + ", item " + std::to_string(j + 1) +
                           ": expected 0 or 1, found " + std::to_string(values[j]));
    }
    if (notes.short_fields > 0 && short_examinees++ == 0) {
      first_short = "examinee " + std::to_string(i) + ", line " + std::to_string(first);
    }
    if (notes.blank_fields > 0) {
      if (blank_fields == 0) {
        first_blank = "examinee " + std::to_string(i) + ", item " +
                      std::to_string(notes.first_blank) + ", line " + std::to_string(first);
      }
      blank_fields += notes.blank_fields;
    }
    for (std::size_t j = 0; j < items.size(); ++j) {
      row[j] = static_cast<std::uint8_t>(values[items[j]]);
    }
    builder.AddRow(row, first);
  }

  // Records after the N examinees are not read; blank lines do not count.
  std::size_t extra = 0;
  std::int64_t first_extra = 0;
  while (true) {
    const int s = source.Next(&record);
    if (s == fmtio::kEnd) break;
    if (s != fmtio::kOk) return read_failure(s, "reading past the last examinee");
    if (Trim(record).empty()) continue;
    if (extra++ == 0) first_extra = source.line();
  }

  Dataset data = std::move(builder).Finish(path);
  data.format = "classic";
  if (short_examinees > 0) {
    data.warnings.push_back(
        std::to_string(short_examinees) + (short_examinees > 1 ? " examinees'" : " examinee's") +
        " records are shorter than the record format " + Quote(Trim(format)) + " (first: " +
        first_short + "); the columns they lack are read as 0, as the classic run reads them");
  }
  if (blank_fields > 0) {
    data.warnings.push_back(std::to_string(blank_fields) + " blank field" +
                            (blank_fields > 1 ? "s" : "") +
                            " read as 0, as the classic run reads them (first: " + first_blank +
                            ")");
  }
  if (extra > 0) {
    data.warnings.push_back("the file holds " + std::to_string(extra) + " more record" +
                            (extra > 1 ? "s" : "") + " after the N = " + std::to_string(n) +
                            " examinees (first at line " + std::to_string(first_extra) +
                            "); they are not read");
  }
  return data;
}

}  // namespace analysis::input
