// The pieces of the data reader shared by its source files: the input
// buffer, the two layouts' readers, and small text helpers.
#ifndef ZUK_ANALYSIS_INPUT_INTERNAL_H_
#define ZUK_ANALYSIS_INPUT_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/data/dataset.h"
#include "analysis/data/input.h"
#include "analysis/common/result.h"

namespace analysis::input {

// Where the bytes come from: a file or text in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to `n` bytes into `out`; returns how many (0 at the end).
  virtual Result<std::size_t> Read(char* out, std::size_t n) = 0;
  // The input's size in bytes, when known (else the largest value).
  virtual std::uint64_t Size() const { return UINT64_MAX; }
};

// Text in memory.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view text) : text_(text), size_(text.size()) {}
  Result<std::size_t> Read(char* out, std::size_t n) override;
  std::uint64_t Size() const override { return size_; }

 private:
  std::string_view text_;
  std::uint64_t size_;
};

// A window over the input that grows only when one record needs more room
// than the window holds.  Bytes before `begin()` have been consumed.
class Buffer {
 public:
  Buffer(ByteSource& source, std::size_t block);

  const char* data() const { return buf_.data(); }
  char* data() { return buf_.data(); }
  // The unconsumed bytes are [begin(), end()).
  std::size_t begin() const { return begin_; }
  std::size_t end() const { return end_; }
  std::string_view view() const {
    return std::string_view(buf_.data() + begin_, end_ - begin_);
  }
  bool at_eof() const { return eof_; }
  // The whole input's size when the source knows it, else the bytes read
  // so far.
  std::uint64_t size_bound() const {
    const std::uint64_t size = source_.Size();
    return size != UINT64_MAX ? size : read_;
  }
  void Consume(std::size_t n) { begin_ += n; }

  // Moves the unconsumed bytes to the front (doubling the window when they
  // fill it) and reads more.  Returns false when the input had no more.
  // Offsets relative to begin() stay valid.
  Result<bool> Fill();

 private:
  ByteSource& source_;
  std::vector<char> buf_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t read_ = 0;
  bool eof_ = false;
};

// Input is read in blocks of this size; the window grows only for a record
// longer than a block.
inline constexpr std::size_t kBlock = std::size_t{1} << 20;

// Reads a data set from `source` through a window of `block` bytes: tells
// the layout from the first block and hands over to its reader.
Result<Dataset> ReadSource(ByteSource& source, std::size_t block,
                           const std::string& path, const InputOptions& options);

// The readers of the two layouts.  `in` has been filled once; a byte-order
// mark has been consumed.
Result<Dataset> ReadDelimited(Buffer& in, const std::string& path,
                              const InputOptions& options);
Result<Dataset> ReadClassic(Buffer& in, const std::string& path,
                            const InputOptions& options);

// Whether the text at the start of the input is a classic zuk data file:
// line 1 holds the value 1 and nothing else, and one of the ten lines after
// it begins (after blanks) with the "(" of a record format.
bool LooksClassic(std::string_view start);

// Blanks (spaces and tabs) trimmed from both ends.
std::string_view Trim(std::string_view s);

// `s` in double quotes for messages: UTF-8 text as it is (a name such as
// "männlich" reads as written), control bytes and bytes that are not UTF-8
// shown as \xNN, cut after 40 characters.
std::string Quote(std::string_view s);

// Reads a decimal number (optional sign, digits, point, exponent); false
// when `s` is not one.  `decimal_comma` also takes "1,5" as 1.5.
bool ParseNumber(std::string_view s, bool decimal_comma, double* value);

// Looks up the columns named in `wanted` (a --items list: names, 1-based
// numbers and ranges of either, comma separated) among `names`.  `what` is
// the option for messages ("--items").  Names are tried first; a token of
// digits that names no column is a column number.  With `single`, it
// names one column and may not be a list or range.
Result<std::vector<std::size_t>> SelectColumns(
    std::string_view wanted, const std::vector<std::string>& names,
    std::string_view what, bool single);

// The item checks every layout ends with: an item without a single answer
// is an error.  `columns` gives each item's 1-based column in the file (0
// when the layout has none).
Status CheckItemsAnswered(const Dataset& data,
                          const std::vector<std::size_t>& columns);

}  // namespace analysis::input

#endif  // ZUK_ANALYSIS_INPUT_INTERNAL_H_
