// Fuzz target: the format compiler and format control on an arbitrary format
// text, reading integer items and a text item from arbitrary records, then
// writing integer items under the same format.
//
// Input: byte 0 picks the item counts and the blank mode; the format text
// runs to the first line feed; every further line is an input record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fmtio/fmtio.h"
#include "split_records.h"

namespace {

// Output records are kept to a bounded count and size: a format such as
// "(2147483647/,I1)" asks for two thousand million records, which the layer
// writes as asked.
class BoundedSink : public fmtio::RecordSink {
 public:
  int Put(std::string_view record) override {
    if (record.size() > fmtio::kMaxRecordLength) __builtin_trap();
    if (++count_ > 4096) return fmtio::kErrWrite;
    return fmtio::kOk;
  }

 private:
  std::size_t count_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t control = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t nl = rest.find('\n');
  const std::string_view format = rest.substr(0, nl);
  std::vector<std::string> records;
  if (nl != std::string_view::npos) records = SplitRecords(rest.substr(nl + 1));

  const std::size_t int_count = 1 + (control & 7);
  const std::size_t text_length = (control >> 3) & 15;
  const bool blank_zero = (control & 0x80) != 0;

  std::int32_t values[8] = {};
  std::vector<char> text(text_length + 1, '\x7f');  // guard byte after the item
  std::vector<fmtio::In> items;
  for (std::size_t k = 0; k < int_count; ++k) items.emplace_back(values[k]);
  if (text_length > 0) items.push_back(fmtio::In::Text(text.data(), text_length));

  fmtio::StringSource source(records);
  fmtio::FormatDiagnostic diag;
  const int read = fmtio::ReadFormatted(format, source, items, blank_zero, &diag);
  if (text[text_length] != '\x7f') __builtin_trap();  // wrote past the item
  if (read == fmtio::kErrFormatSyntax && diag.near.size() > 80) __builtin_trap();
  if (source.consumed() > records.size()) __builtin_trap();

  // Output: the values read, and the extremes of the integer range.
  std::vector<fmtio::Out> out;
  for (std::size_t k = 0; k < int_count; ++k) out.emplace_back(values[k]);
  out.emplace_back(std::numeric_limits<std::int32_t>::min());
  out.emplace_back(std::numeric_limits<std::int64_t>::max());
  BoundedSink sink;
  fmtio::WriteFormatted(format, out, sink, &diag);
  return 0;
}
