// Formatted transfers in memory: records built from items under a format
// (WriteFormatted) and items read from records under a format
// (ReadFormatted).  Format control drives a context for each direction.
#include <algorithm>
#include <string>

#include "field_edit.h"
#include "fmtio/fmtio.h"
#include "format_compiler.h"
#include "format_control.h"

namespace fmtio {
namespace {

constexpr std::size_t kDiagnosticLength = 80;

int Compile(std::string_view text, CompiledFormat* format,
            FormatDiagnostic* diag) {
  std::size_t offset = 0;
  const int status = CompileFormat(text, format, &offset);
  if (status != kOk && diag != nullptr) {
    diag->near = std::string(text.substr(offset, kDiagnosticLength));
    diag->offset = offset;
  }
  return status;
}

// Builds output records: columns from 0, blank until written.
class OutputContext : public FormatContext {
 public:
  OutputContext(std::span<const Out> items, RecordSink& sink)
      : items_(items), sink_(sink) {}

  int Data(const DataEdit& edit) override {
    const Out& item = items_[next_++];
    field_.clear();
    int status = kOk;
    switch (item.kind) {
      case Out::Kind::kInt:
        status = EditIntegerOutput(edit, item.i, &field_);
        break;
      case Out::Kind::kReal:
        status = EditRealOutput(edit, item.d, &field_);
        break;
      case Out::Kind::kText:
        status = EditTextOutput(edit, item.s, &field_);
        break;
    }
    return status == kOk ? Put(field_) : status;
  }

  int NextRecord() override { return Emit(); }

  int Literal(std::string_view text) override { return Put(text); }

  int Position(Move move, std::int32_t n) override {
    const auto count = static_cast<std::size_t>(n);
    switch (move) {
      case Move::kSkip:
      case Move::kTabRight:
        if (count > kMaxRecordLength - pos_) return kErrRecordOverflow;
        pos_ += count;
        break;
      case Move::kTab:
        if (count - 1 > kMaxRecordLength) return kErrRecordOverflow;
        pos_ = count - 1;
        break;
      case Move::kTabLeft:
        pos_ = pos_ > count ? pos_ - count : 0;
        break;
    }
    return kOk;
  }

  // Hands over the record in progress and starts a blank one.
  int Emit() {
    int status = kOk;
    if (written_) {
      // A record is as long as its furthest written column; columns only
      // passed over after it are not part of it.
      status = sink_.Put(record_);
    } else {
      // Nothing written: as long as the position reached.
      record_.assign(pos_, ' ');
      status = sink_.Put(record_);
    }
    record_.clear();
    pos_ = 0;
    written_ = false;
    return status;
  }

 private:
  // Writes `text` at the current position, over whatever was there.
  int Put(std::string_view text) {
    if (text.empty()) return kOk;  // an empty literal or A field writes nothing
    if (text.size() > kMaxRecordLength - pos_) return kErrRecordOverflow;
    const std::size_t end = pos_ + text.size();
    if (record_.size() < end) record_.resize(end, ' ');
    std::copy(text.begin(), text.end(), record_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = end;
    written_ = true;
    return kOk;
  }

  std::span<const Out> items_;
  RecordSink& sink_;
  std::size_t next_ = 0;
  std::string record_;  // columns up to the furthest one written
  std::size_t pos_ = 0;  // current position, from 0; at most kMaxRecordLength
  bool written_ = false;
  std::string field_;
};

// Reads items from records.  Positions past the end of a record are
// allowed; fields there read as blanks.
class InputContext : public FormatContext {
 public:
  InputContext(std::span<const In> items, RecordSource& source, ReadNotes* notes)
      : items_(items), source_(source), notes_(notes) {}

  int NextRecord() override {
    pos_ = 0;
    const int status = source_.Next(&record_);
    if (status == kOk) ++record_number_;
    return status;
  }

  int Data(const DataEdit& edit) override {
    const In& item = items_[next_++];
    std::size_t advance = 0;
    int status = kOk;
    switch (item.kind) {
      case In::Kind::kInt: {
        const Field field = TakeField(record_, pos_, IntegerWidth(edit),
                                      /*comma_ends=*/true, &advance);
        std::int32_t value = 0;
        status = EditIntegerInput(edit, field, &value);
        if (status == kOk) *item.i = value;
        if (notes_ != nullptr) Note(field);
        break;
      }
      case In::Kind::kText: {
        // A comma does not end an A field.
        const std::size_t width =
            edit.w == kAbsent ? item.n : static_cast<std::size_t>(edit.w);
        const Field field = TakeField(record_, pos_, width,
                                      /*comma_ends=*/false, &advance);
        status = EditTextInput(edit, field, item.s, item.n);
        break;
      }
      case In::Kind::kReal:
        // Formatted reads of real items are not part of this program.
        status = kErrTypeMismatch;
        break;
    }
    pos_ += advance;
    return status;
  }

  // A literal on input passes over as many characters as it holds.
  int Literal(std::string_view text) override {
    pos_ += text.size();
    return kOk;
  }

  int Position(Move move, std::int32_t n) override {
    const auto count = static_cast<std::size_t>(n);
    switch (move) {
      case Move::kSkip:
      case Move::kTabRight: pos_ += count; break;
      case Move::kTab: pos_ = count - 1; break;
      case Move::kTabLeft: pos_ = pos_ > count ? pos_ - count : 0; break;
    }
    return kOk;
  }

 private:
  // Counts the field of item next_ (from 1) in the notes: one that reaches
  // past the record's end (and its record, once), or one inside the record
  // that holds only blanks.
  void Note(const Field& field) {
    if (field.pad > 0) {
      if (notes_->short_fields++ == 0) notes_->first_short = next_;
      if (noted_short_ != record_number_) {
        noted_short_ = record_number_;
        if (notes_->short_records++ == 0) notes_->first_short_record = record_number_;
      }
    } else if (field.chars.find_first_not_of(' ') == std::string_view::npos) {
      if (notes_->blank_fields++ == 0) {
        notes_->first_blank = next_;
        notes_->first_blank_record = record_number_;
      }
    }
  }

  std::span<const In> items_;
  RecordSource& source_;
  ReadNotes* notes_;
  std::size_t next_ = 0;
  std::string record_;
  std::size_t pos_ = 0;
  long record_number_ = 0;  // of record_, from 1 within the read
  long noted_short_ = 0;    // the last record counted as short
};

class VectorSink : public RecordSink {
 public:
  explicit VectorSink(std::vector<std::string>* records) : records_(records) {}
  int Put(std::string_view record) override {
    records_->emplace_back(record);
    return kOk;
  }

 private:
  std::vector<std::string>* records_;
};

}  // namespace

int StringSource::Next(std::string* record) {
  if (next_ >= records_.size()) return kEnd;
  *record = records_[next_++];
  return kOk;
}

int CheckFormat(std::string_view format, FormatDiagnostic* diag) {
  CompiledFormat compiled;
  return Compile(format, &compiled, diag);
}

int ReadFormatted(std::string_view format, RecordSource& source,
                  std::span<const In> items, bool blank_zero,
                  FormatDiagnostic* diag, ReadNotes* notes) {
  if (notes != nullptr) *notes = ReadNotes{};
  CompiledFormat compiled;
  if (int s = Compile(format, &compiled, diag); s != kOk) return s;
  InputContext context(items, source, notes);
  // Every read begins with a new record.
  if (int s = context.NextRecord(); s != kOk) return s;
  Modes modes;
  modes.blank_zero = blank_zero;
  return RunFormat(compiled, items.size(), modes, context);
}

int WriteFormatted(std::string_view format, std::span<const Out> items,
                   RecordSink& sink, FormatDiagnostic* diag) {
  CompiledFormat compiled;
  if (int s = Compile(format, &compiled, diag); s != kOk) return s;
  OutputContext context(items, sink);
  if (int s = RunFormat(compiled, items.size(), Modes{}, context); s != kOk) {
    return s;
  }
  return context.Emit();
}

int FormatRecords(std::string_view format, std::span<const Out> items,
                  std::vector<std::string>* records, FormatDiagnostic* diag) {
  records->clear();
  VectorSink sink(records);
  return WriteFormatted(format, items, sink, diag);
}

}  // namespace fmtio
