// The data reader's entry points: opening the file, telling the two layouts
// apart, and the helpers both layouts use (column lists, messages, numbers).
#include "analysis/data/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "analysis/data/internal/detection.h"
#include "analysis/data/internal/input_internal.h"
#include "analysis/data/names.h"

namespace analysis {
namespace input {
namespace {

// Reads a file with read(2), so that nothing is buffered twice.
class FileSource : public ByteSource {
 public:
  // The size is taken only for a regular file; a pipe or other stream keeps UINT64_MAX, which
  // Size() reports.
  FileSource(int fd, const std::string& path) : fd_(fd), path_(path) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
  }
  // The source owns fd and closes it when destroyed, which is why copying is deleted.
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Returns the count of bytes read, or 0 at end of file. A read interrupted by a signal (EINTR)
  // is retried; any other failure becomes an IoError naming the path and errno's text.
  Result<std::size_t> Read(char* out, std::size_t n) override {
    while (true) {
      const ssize_t got = ::read(fd_, out, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      return IoError("cannot read " + path_ + ": " +
                     std::generic_category().message(errno));
    }
  }
  std::uint64_t Size() const override { return size_; }

 private:
  int fd_;
  const std::string& path_;
  std::uint64_t size_ = UINT64_MAX;
};

// True only for a non-empty run of ASCII digits. SelectColumns uses it to tell column numbers from
// names.
bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

}  // namespace

// Reads until the buffer holds a block or the whole source, then refuses text whose first two
// bytes mark it as UTF-16 and skips a three-byte leading mark. The same buffer then goes to the
// classic or the delimited reader, as LooksClassic judges the start.
Result<Dataset> ReadSource(ByteSource& source, std::size_t block,
                           const std::string& path,
                           const InputOptions& options) {
  Buffer in(source, block);
  // Enough of the file to tell its layout: a block, or all of it.
  while (!in.at_eof() && in.end() - in.begin() < block) {
    Result<bool> more = in.Fill();
    if (!more.ok()) return more.error();
  }
  std::string_view start = in.view();
  if (start.size() >= 2 && ((start[0] == '\xFF' && start[1] == '\xFE') ||
                            (start[0] == '\xFE' && start[1] == '\xFF'))) {
    return DataError(path +
                     ": the file is UTF-16 text; save it as UTF-8 (or plain "
                     "ASCII) text");
  }
  // The mark is consumed from the buffer as well as from start, so the reader that follows never
  // sees it.
  if (start.substr(0, 3) == "\xEF\xBB\xBF") {
    in.Consume(3);
    start.remove_prefix(3);
  }
  // The buffer is passed on with what it already holds, so the chosen reader starts from the bytes
  // read for detection.
  if (LooksClassic(start)) return ReadClassic(in, path, options);
  return ReadDelimited(in, path, options);
}

// Copies up to n bytes and drops them from text_. It returns 0 once the text is used up, which
// Buffer takes as end of file.
Result<std::size_t> MemorySource::Read(char* out, std::size_t n) {
  const std::size_t k = std::min(n, text_.size());
  std::memcpy(out, text_.data(), k);
  text_.remove_prefix(k);
  return k;
}

Buffer::Buffer(ByteSource& source, std::size_t block)
    : source_(source), buf_(block) {}

// Slides the unread bytes [begin_, end_) to the front and doubles the buffer only when unread
// bytes fill it, then reads once into the free tail. Returns true when bytes were added and false
// at end of file, and on every later call. read_ counts every byte read.
Result<bool> Buffer::Fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
  Result<std::size_t> got = source_.Read(buf_.data() + end_, buf_.size() - end_);
  if (!got.ok()) return got.error();
  if (*got == 0) {
    eof_ = true;
    return false;
  }
  end_ += *got;
  read_ += *got;
  return true;
}

// Strips only spaces and tabs, at both ends; other bytes such as a carriage return stay.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

namespace {

// The length of the UTF-8 sequence at the start of `s` (2 to 4 bytes), or
// 0 when it is not a valid one (also for overlong forms and surrogates).
std::size_t Utf8Length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t n = 0;
  // Lead bytes C2-DF, E0-EF and F0-F4 start sequences of 2, 3 and 4 bytes; C0, C1 and bytes above
  // F4 never start one.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
  }
  // For these leads the second byte's range is narrowed: E0 needs A0 or more, ED at most 9F, F0 at
  // least 90, and F4 at most 8F.
  if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F) ||
      (c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F)) {
    return 0;
  }
  return n;
}

}  // namespace

// Quotes s for a message. Valid UTF-8 sequences are copied whole, and other control or non-ASCII
// bytes become \xHH; for example, a tab becomes \x09 and a lone byte C3 at the end becomes \xC3.
// At most 40 characters are shown, followed by ... when more remain.
std::string Quote(std::string_view s) {
  constexpr std::size_t kShown = 40;  // characters
  std::string out = "\"";
  std::size_t shown = 0;
  std::size_t i = 0;
  // shown counts characters, not bytes: a 3-byte sequence moves i by 3 and shown by 1.
  for (; i < s.size() && shown < kShown; ++shown) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c >= 0x80 ? Utf8Length(s.substr(i)) : 0;
    if (n > 0) {
      out.append(s.substr(i, n));
      i += n;
    } else if (c < 0x20 || c >= 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  if (i < s.size()) out += "...";
  out += '"';
  return out;
}

bool ParseNumber(std::string_view s, bool decimal_comma, double* value) {
  // One leading plus is dropped. Fields longer than 64 bytes are refused, so every accepted field
  // fits the local copy.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.size() > 64) return false;
  // from_chars also takes "inf" and "nan"; a number here starts with a
  // digit, a point or a minus sign followed by one of them.
  const char first = s[0] == '-' && s.size() > 1 ? s[1] : s[0];
  if (!((first >= '0' && first <= '9') || first == '.' || first == ',')) {
    return false;
  }
  char text[64];
  std::memcpy(text, s.data(), s.size());
  // With decimal_comma, commas become points only when the field has no point, so "1,5" reads as
  // 1.5 while "1,000.5" fails at its comma.
  if (decimal_comma && s.find('.') == std::string_view::npos) {
    std::replace(text, text + s.size(), ',', '.');
  }
  const auto [end, ec] = std::from_chars(text, text + s.size(), *value);
  // The whole field must be consumed; an out-of-range value also fails.
  return ec == std::errc() && end == text + s.size();
}

// Resolves a list of names, 1-based numbers and ranges (a-b or a:b) to 0-based indices in the
// order given, splitting at commas unless single is set; picking a column twice is refused.
Result<std::vector<std::size_t>> SelectColumns(
    std::string_view wanted, const std::vector<std::string>& names,
    std::string_view what, bool single) {
  const std::string opt(what);
  const bool named = std::any_of(names.begin(), names.end(),
                                 [](const std::string& n) { return !n.empty(); });
  // The column a token names, or an Error (npos-free).
  const auto resolve = [&](std::string_view token,
                           bool quiet) -> Result<std::size_t> {
    std::size_t found = names.size();
    for (std::size_t c = 0; c < names.size(); ++c) {
      if (names[c] != token) continue;
      if (found != names.size()) {
        return UsageError(opt + " " + Quote(token) + ": two columns have this name (" +
                          std::to_string(found + 1) + " and " + std::to_string(c + 1) +
                          "); give the column number");
      }
      found = c;
    }
    if (found != names.size()) return found;
    // The one name that differs in case only ("n1" for "N1").
    for (std::size_t c = 0; c < names.size() && !IsDigits(token); ++c) {
      if (names[c].empty() || Lowercase(names[c]) != Lowercase(token)) continue;
      if (found != names.size()) {
        found = names.size();
        break;
      }
      found = c;
    }
    if (found != names.size()) return found;
    // A digit token that no name matched is a column number: "3" gives index 2, while "0" and
    // anything past the last column are out of range.
    if (IsDigits(token)) {
      std::size_t k = 0;
      const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), k);
      if (ec == std::errc() && k >= 1 && k <= names.size()) return k - 1;
      if (quiet) return UsageError("");
      return UsageError(opt + " " + std::string(token) + ": there is no column " +
                        std::string(token) + " (the file has " +
                        std::to_string(names.size()) + " columns)");
    }
    if (quiet) return UsageError("");
    if (!named) {
      return UsageError(opt + " " + Quote(token) +
                        ": the file has no header row, so columns are given by "
                        "number (1 to " + std::to_string(names.size()) + ")");
    }
    // Every column of a small file; else those nearest to the name.
    constexpr std::size_t kListed = 12, kNearest = 8;
    std::string known;
    if (names.size() <= kListed) {
      for (std::size_t c = 0; c < names.size(); ++c) known += (c ? ", " : "") + names[c];
      known = "columns: " + known;
    } else {
      for (const std::size_t c : NearestNames(token, names, kNearest)) {
        known += (known.empty() ? "" : ", ") + names[c];
      }
      known = "the nearest of its " + std::to_string(names.size()) + " columns: " + known;
    }
    return UsageError(opt + " " + Quote(token) + ": no column has this name (" + known + ")");
  };

  std::vector<std::size_t> chosen;
  std::string_view rest = wanted;
  while (true) {
    // In single mode the whole text is one token, with no comma split and no range.
    const std::size_t comma = single ? std::string_view::npos : rest.find(',');
    const std::string_view token = Trim(rest.substr(0, comma));
    if (token.empty()) {
      return UsageError(opt + " " + Quote(wanted) + ": an empty name in the list");
    }
    Result<std::size_t> one = resolve(token, true);
    if (one.ok()) {
      chosen.push_back(*one);
    } else {
      // A range "a-b" (or R's "a:b"): split at the first "-" or ":" that
      // leaves a column on both sides (names may hold "-" themselves).
      bool ranged = false;
      // Each "-" or ":" is tried in turn, so "a-b-c" may split as "a" to "b-c" or as "a-b" to "c";
      // the first split where both sides resolve wins.
      for (std::size_t dash = token.find_first_of("-:");
           !single && dash != std::string_view::npos; dash = token.find_first_of("-:", dash + 1)) {
        const std::string_view a = Trim(token.substr(0, dash));
        const std::string_view b = Trim(token.substr(dash + 1));
        if (a.empty() || b.empty()) continue;
        Result<std::size_t> from = resolve(a, true);
        Result<std::size_t> to = resolve(b, true);
        if (!from.ok() || !to.ok()) continue;
        // A backward range is refused, not reversed.
        if (*from > *to) {
          return UsageError(opt + " " + Quote(token) + ": the range runs backwards (" +
                            Quote(b) + " comes before " + Quote(a) + " in the file)");
        }
        for (std::size_t c = *from; c <= *to; ++c) chosen.push_back(c);
        ranged = true;
        break;
      }
      if (!ranged) {
        // A range with one end that names a column: the other end is the
        // mistake ("q1-q9" when there is no q9).
        for (std::size_t dash = token.find_first_of("-:");
             !single && dash != std::string_view::npos;
             dash = token.find_first_of("-:", dash + 1)) {
          const std::string_view a = Trim(token.substr(0, dash));
          const std::string_view b = Trim(token.substr(dash + 1));
          if (a.empty() || b.empty()) continue;
          const bool has_a = resolve(a, true).ok();
          const bool has_b = resolve(b, true).ok();
          if (has_a == has_b) continue;
          const std::string_view end = has_a ? b : a;
          const std::string why = resolve(end, false).error().message;
          std::string detail = why.substr(why.find(": ") + 2);
          const std::string unnamed = "no column has this name ";
          if (detail.starts_with(unnamed)) {
            detail.erase(0, unnamed.size() - 1);  // keeps the blank
          } else {
            detail.insert(0, "; ");
          }
          return UsageError(opt + " " + Quote(token) + ": " + Quote(end) + " is not a column" +
                            detail);
        }
        // With no usable split, the whole token's own error is reported.
        Result<std::size_t> why = resolve(token, false);
        return why.ok() ? UsageError(opt + " " + Quote(token) + ": not a column")
                        : why.error();
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Repeats are found on a sorted copy, so chosen keeps the given order; for example, "1-3,2"
  // reports column 2 as chosen twice.
  std::vector<std::size_t> sorted = chosen;
  std::sort(sorted.begin(), sorted.end());
  const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
  if (twice != sorted.end()) {
    const std::string& n = names[*twice];
    return UsageError(opt + " " + Quote(wanted) + ": column " + std::to_string(*twice + 1) +
                      (n.empty() ? "" : " (" + n + ")") + " is chosen twice");
  }
  return chosen;
}

// Fails when no row was kept, when the kept weights sum to 0 or to NaN (which !(x > 0) also
// catches), or when an item has no answer in any pattern of positive weight. Only the first such
// item is named.
Status CheckItemsAnswered(const Dataset& data,
                          const std::vector<std::size_t>& columns) {
  if (data.num_rows() == 0) {
    return DataError(data.path + ": every one of the " + std::to_string(data.rows_read) +
                     " rows has every item missing; there is nothing to fit");
  }
  if (!(data.total_weight() > 0)) {
    return DataError(data.path + ": every kept row has the frequency weight 0; there is "
                                 "nothing to fit");
  }
  // An answer counts in a pattern of positive weight only: rows of weight 0
  // carry no information about the item.
  const std::size_t J = data.num_items();
  std::vector<char> answered(J, 0);
  std::size_t left = J;
  // Stops once every item has an answer; left counts the items still unanswered.
  for (std::size_t p = 0; p < data.num_patterns() && left > 0; ++p) {
    if (!(data.weights[p] > 0)) continue;
    for (std::size_t j = 0; j < J; ++j) {
      if (!answered[j] && data.cell(p, j) != kMissing) {
        answered[j] = 1;
        --left;
      }
    }
  }
  for (std::size_t j = 0; j < J; ++j) {
    if (answered[j]) continue;
    // columns[j] is printed as given, and 0 leaves the column out of the message.
    const std::string where =
        columns[j] > 0 ? " (column " + std::to_string(columns[j]) + ")" : std::string();
    // The wording depends on whether per-row weights were kept.
    const std::string rows =
        data.row_weights.empty() ? "every row" : "every row of positive weight";
    return DataError(data.path + ": item " + Quote(data.items[j]) + where + " is missing in " +
                     rows + "; leave it out with --items");
  }
  return {};
}

}  // namespace input

Result<Dataset> ReadDataset(const std::string& path,
                            const InputOptions& options) {
  // Opened read-only with close-on-exec; from here the FileSource owns the descriptor and closes
  // it on return.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return IoError("cannot open " + path + ": " +
                   std::generic_category().message(errno));
  }
  // FileSource keeps a reference to path, so path must outlive source.
  input::FileSource source(fd, path);
  return input::ReadSource(source, input::kBlock, path, options);
}

// Reads at most 65536 bytes from the start and asks LooksLikeTable about them, telling it whether
// that was the whole file. An open or read failure answers false.
bool ReadsAsDelimitedTable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  input::FileSource source(fd, path);
  std::string start(std::size_t{1} << 16, '\0');
  std::size_t got = 0;
  while (got < start.size()) {
    Result<std::size_t> n = source.Read(start.data() + got, start.size() - got);
    if (!n.ok()) return false;
    if (*n == 0) break;
    got += *n;
  }
  // Fewer bytes than the window means the file ended inside it; a file of exactly 65536 bytes
  // counts as incomplete.
  const bool complete = got < start.size();
  start.resize(got);
  return input::LooksLikeTable(start, complete);
}

Result<Dataset> ParseDataset(std::string_view text, const std::string& path,
                             const InputOptions& options) {
  input::MemorySource source(text);
  // A small text gets a small window (the fuzz target reads millions).
  const std::size_t block = std::clamp<std::size_t>(text.size() + 1, 64, input::kBlock);
  return input::ReadSource(source, block, path, options);
}

}  // namespace analysis
