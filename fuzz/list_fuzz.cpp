// Fuzz target: the list-directed reader on arbitrary records.
//
// Input: byte 0 and byte 1 pick the kinds of up to eight items (integer,
// real or text); every line of the rest is a record.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fmtio/fmtio.h"
#include "split_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned kinds = data[0] | (data[1] << 8);
  std::vector<std::string> records =
      SplitRecords(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));

  const std::size_t count = 1 + (kinds & 7);
  std::int32_t ints[8] = {};
  double reals[8] = {};
  char texts[8][9] = {};
  std::vector<fmtio::In> items;
  for (std::size_t k = 0; k < count; ++k) {
    switch ((kinds >> (3 + 2 * k)) & 3) {
      case 0:
      case 3: items.emplace_back(ints[k]); break;
      case 1: items.emplace_back(reals[k]); break;
      case 2:
        texts[k][8] = '\x7f';  // guard byte after the item
        items.push_back(fmtio::In::Text(texts[k], 8));
        break;
    }
  }
  fmtio::StringSource source(records);
  const int status = fmtio::ReadList(source, items);
  for (std::size_t k = 0; k < count; ++k) {
    if (((kinds >> (3 + 2 * k)) & 3) == 2 && texts[k][8] != '\x7f') __builtin_trap();
  }
  if (status != fmtio::kOk && status != fmtio::kEnd && status != fmtio::kErrListSyntax &&
      status != fmtio::kErrConversion && status != fmtio::kErrRead) {
    __builtin_trap();  // a status the reader does not document
  }
  return 0;
}
