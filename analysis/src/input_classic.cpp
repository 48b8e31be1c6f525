// Classic zuk data files: line 1, the parameter record, the record format
// and the response records.
#include "input_internal.h"

namespace analysis::input {
namespace {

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
  (void)in;
  (void)options;
  return DataError(path + ": classic zuk data files are not read by zuk fit yet");
}

}  // namespace analysis::input
