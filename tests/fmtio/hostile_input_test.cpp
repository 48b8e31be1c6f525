// The file layer under hostile input: records far longer than a read chunk
// mixed with short ones, and output records past the longest one allowed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fmtio/fmtio.h"
#include "scratch_dir.h"

namespace {

using fmtio::Access;
using fmtio::In;
using fmtio::Out;

using HostileInputTest = ScratchDirTest;

TEST_F(HostileInputTest, LongAndShortRecordsKeepTheirBoundaries) {
  // Lines longer than a read chunk (64 KiB), lines ending just before and
  // after a chunk boundary, CR LF ends, an empty line; each record must come
  // back whole and in order, whatever part of it was searched before.
  std::vector<std::string> lines = {
      "a", std::string(200000, 'b') + "B", "c", std::string(65533, 'd') + "D",
      "",  std::string(65536, 'e') + "E", "f", std::string(3 << 20, 'g') + "G",
      "h\r"};
  std::string file;
  for (const std::string& line : lines) file += line + "\n";
  Put("d.dat", file + "tail without a line end");
  ASSERT_EQ(fmtio::Open(15, Path("d.dat"), Access::kRead, true), fmtio::kOk);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string line = lines[k];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first and the last character of each record, the last by tab.
    char first = '?';
    char last = '?';
    In items[] = {In::Text(&first, 1), In::Text(&last, 1)};
    const std::string format =
        "(A1,T" + std::to_string(line.empty() ? 1 : line.size()) + ",A1)";
    ASSERT_EQ(fmtio::Read(15, format, items, fmtio::kReturnAll), fmtio::kOk) << "line " << k + 1;
    EXPECT_EQ(first, line.empty() ? ' ' : line.front()) << "line " << k + 1;
    EXPECT_EQ(last, line.empty() ? ' ' : line.back()) << "line " << k + 1;
    EXPECT_EQ(fmtio::RecordNumber(15), static_cast<long>(k + 1));
  }
  char c;
  In items[] = {In::Text(&c, 1)};
  EXPECT_EQ(fmtio::Read(15, "(A1)", items, fmtio::kReturnAll), fmtio::kEnd);
  EXPECT_EQ(fmtio::RecordNumber(15), static_cast<long>(lines.size() + 1));
}

TEST_F(HostileInputTest, ValueAfterMegabytesOfBlanksOnLaterLine) {
  // A list-directed read whose values are spread over two huge records.
  Put("d.dat", std::string(5 << 20, ' ') + "11\r\n" + std::string(2 << 20, '\t') + ",22 \n");
  ASSERT_EQ(fmtio::Open(15, Path("d.dat"), Access::kRead, true), fmtio::kOk);
  std::int32_t a = 0, b = 0, c = 5;
  In items[] = {In(a), In(b), In(c)};
  EXPECT_EQ(fmtio::ReadList(15, items, fmtio::kReturnAll), fmtio::kEnd);
  EXPECT_EQ(a, 11);
  EXPECT_EQ(b, 22);
  EXPECT_EQ(c, 5);
  EXPECT_EQ(fmtio::RecordNumber(15), 3);
}

TEST(FormatLoopTest, ReversionToAPartWithoutDataIsALoop) {
  // Format reversion goes back to the last group opened at the top level; if
  // no data descriptor follows that point, a further pass transfers nothing
  // and would go on for ever (writing records, or reading the input to its
  // end).  A reversion that does reach a data descriptor goes on.
  struct Case {
    const char* format;
    int items;
    int status;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"(I1,(1X))", 2, fmtio::kErrFormatLoop, {"1"}},
      {"(2I1,1111(X),T10)", 6, fmtio::kErrFormatLoop, {"12"}},
      {"(I1,2('a'),/)", 3, fmtio::kErrFormatLoop, {"1aa", "", "aa"}},
      {"(I1,(I1))", 4, fmtio::kOk, {"12", "3", "4"}},
      {"(I1,(1X),I1)", 5, fmtio::kOk, {"1 2", " 3", " 4", " 5"}},
  };
  for (const Case& c : cases) {
    std::vector<Out> items;
    for (int k = 1; k <= c.items; ++k) items.emplace_back(std::int32_t{k});
    std::vector<std::string> records;
    EXPECT_EQ(fmtio::FormatRecords(c.format, items, &records), c.status) << c.format;
    EXPECT_EQ(records, c.records) << c.format;
  }

  // Reading: the loop is reported at the record where the empty pass ended,
  // not at the end of the input.
  std::int32_t a = 0, b = 0;
  In items[] = {In(a), In(b)};
  fmtio::StringSource source({"1", "2", "3", "4"});
  EXPECT_EQ(fmtio::ReadFormatted("(I1,(1X))", source, items), fmtio::kErrFormatLoop);
  EXPECT_EQ(source.consumed(), 2u);
  EXPECT_EQ(a, 1);
}

TEST(FormatLoopTest, HugeRepeatsOfGroupsThatChangeNothingRunOnce) {
  // A group of mode items repeated a thousand million times has the effect
  // of one pass; it must not take a thousand million steps.  A group that
  // moves the position is not collapsed: past a million idle steps it is a
  // loop.
  struct Case {
    const char* format;
    int status;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"(I1,1111111112(\\,SP,BZ,:),T4,I2)", fmtio::kOk, {"1  +2", "   +3"}},
      {"(I1,2147483647(2147483647(S)),I1)", fmtio::kOk, {"12", "3"}},
      {"(I1,2147483647(TL1),I1)", fmtio::kErrFormatLoop, {}},
  };
  for (const Case& c : cases) {
    const Out items[] = {std::int32_t{1}, std::int32_t{2}, std::int32_t{3}};
    std::vector<std::string> records;
    EXPECT_EQ(fmtio::FormatRecords(c.format, items, &records), c.status) << c.format;
    EXPECT_EQ(records, c.records) << c.format;
  }
}

using HostileInputDeathTest = HostileInputTest;

TEST_F(HostileInputDeathTest, OverlongOutputRecordIsFatal66) {
  // Through the unit: the records before the failing write are kept, the
  // failing record is not written at all.
  EXPECT_EXIT(
      {
        fmtio::Open(16, Path("r.out"), Access::kWrite, false);
        fmtio::Write(16, "('kept')", {});
        const Out items[] = {std::int32_t{7}};
        fmtio::Write(16, "('x',1048575X,I1)", items);
      },
      ::testing::ExitedWithCode(66),
      "kelvo: severe \\(66\\): output statement overflows record, unit 16, file " +
          Path("r.out") + "\r\n$");
  EXPECT_EQ(Get("r.out"), "kept\r\n");
}

TEST_F(HostileInputTest, LongestOutputRecordFitsThroughTheUnit) {
  ASSERT_EQ(fmtio::Open(16, Path("r.out"), Access::kWrite, true), fmtio::kOk);
  const Out items[] = {std::int32_t{7}};
  fmtio::Write(16, "('x',1048574X,I1)", items);
  fmtio::Close(16);
  const std::string bytes = Get("r.out");
  ASSERT_EQ(bytes.size(), fmtio::kMaxRecordLength + 2);
  EXPECT_EQ(bytes.substr(bytes.size() - 3), "7\r\n");
}

}  // namespace
