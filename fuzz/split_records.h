// Splits a fuzz input into the records a RecordSource hands out: one per
// line feed, the text after the last line feed a record of its own.
#ifndef ZUK_FUZZ_SPLIT_RECORDS_H_
#define ZUK_FUZZ_SPLIT_RECORDS_H_

#include <string>
#include <string_view>
#include <vector>

inline std::vector<std::string> SplitRecords(std::string_view body) {
  std::vector<std::string> records;
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    records.emplace_back(body.substr(0, end));
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return records;
}

#endif  // ZUK_FUZZ_SPLIT_RECORDS_H_
