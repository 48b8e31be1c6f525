// Tests of formatted transfers in memory: records written under a format,
// items read from records, and the first-examinee echo of the reference
// runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fmtio/fmtio.h"

namespace fmtio {
namespace {

std::string Show(const std::vector<std::string>& records) {
  std::string s;
  for (const std::string& r : records) s += "|" + r + "|\n";
  return s;
}

std::vector<Out> Ints(std::initializer_list<std::int32_t> values) {
  std::vector<Out> items;
  for (std::int32_t v : values) items.emplace_back(v);
  return items;
}

// ---------------------------------------------------------------------------
// Output.

struct WriteCase {
  std::string_view format;
  std::vector<Out> items;
  std::vector<std::string> records;
};

TEST(WriteFormattedTest, Records) {
  const WriteCase cases[] = {
      {"(10z1)", Ints({0, 0, 0, 0, 0, 1, 0, 0, 1, 0}), {"0000010010"}},
      {"(20I1)", Ints({1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0}),
       {"10110011110000111100"}},
      {"(10I1)", Ints({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5}),
       {"1234567890", "12345"}},
      // The 1X after the last item is run but adds no column.
      {"(2(4i1,1x))", Ints({1, 1, 0, 1, 1, 0}), {"1101 10"}},
      {"(2(4i1,1x))", Ints({1, 1, 0, 1, 1, 0, 1, 1}), {"1101 1011"}},
      {"(4I1,/,5I1)", Ints({1, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0}),
       {"1110", "10011", "00"}},
      {"(I1/I1)", Ints({1, 2}), {"1", "2"}},
      {"(6X, I4, 4X, F14.11)", {Out(std::int32_t{3}), Out(0.00123)},
       {"         3     0.00123000000"}},
      {"(' NITEMS EXCEEDS MAXITM (MAXITM=',I4,')')", Ints({50}),
       {" NITEMS EXCEEDS MAXITM (MAXITM=  50)"}},
      {"(' A=',I2,' B=',I2)", Ints({1}), {" A= 1 B="}},
      {"(//' TEXT')", {}, {"", "", " TEXT"}},
      {"(' PROGRAM: ZUK, VERSION=',F3.1)", {Out(2.0)},
       {" PROGRAM: ZUK, VERSION=2.0"}},
      {"(' ONLY TEXT')", {}, {" ONLY TEXT"}},
      {"()", {}, {""}},
      {"(/)", {}, {"", ""}},
      // Nothing written: the record is as long as the position reached.
      {"(5X)", {}, {"     "}},
      {"(I1,5X)", Ints({7}), {"7"}},
      {"('ab',TR3)", {}, {"ab"}},
      {"('ab',TR3,'c')", {}, {"ab   c"}},
      {"('ab',TR3,'')", {}, {"ab"}},  // an empty literal writes nothing
      {"('a',T5,'b')", {}, {"a   b"}},
      // Moves to the left, and later fields overwrite.
      {"('ABCDE',T2,'x')", {}, {"AxCDE"}},
      {"(I3,TL3,'-')", Ints({5}), {"- 5"}},
      {"('AB',TL5,'x')", {}, {"xB"}},
      {"(A5,A2,A)", {Out("ab"), Out("abcd"), Out("xyz")}, {"   ababxyz"}},
      // SP lasts for the rest of the write, across reversion; SS and S end it.
      {"(SP,I2,SS,I2,SP,I2,S,I2)", Ints({1, 1, 1, 1}), {"+1 1+1 1"}},
      {"(I2,SP)", Ints({1, 1}), {" 1", "+1"}},
      {"(G4.1,B4,O4,Z4)", Ints({-5, 5, 8, 255}), {"  -5 101  10  FF"}},
      {"(BN,BZ,2P,I3)", Ints({5}), {"  5"}},
      // Reversion with a colon stops before the literal.
      {"(I1,:,',')", Ints({1, 2, 3}), {"1,", "2,", "3"}},
  };
  for (const WriteCase& c : cases) {
    std::vector<std::string> records;
    EXPECT_EQ(FormatRecords(c.format, c.items, &records), kOk) << c.format;
    EXPECT_EQ(records, c.records) << c.format << " gave\n" << Show(records);
  }
}

TEST(WriteFormattedTest, Failures) {
  struct Case {
    std::string_view format;
    std::vector<Out> items;
    int status;
    std::vector<std::string> records;  // handed over before the failure
  } cases[] = {
      {"(I1/F5.1)", Ints({1, 2}), kErrTypeMismatch, {"1"}},
      {"(I3)", {Out("ab")}, kErrTypeMismatch, {}},
      {"(E9.2)", {Out(1.0)}, kErrTypeMismatch, {}},
      {"(5X)", Ints({1}), kErrFormatLoop, {}},
      {"(20I1", Ints({1}), kErrFormatSyntax, {}},
      {"(I1,1048576X,I1)", Ints({1, 2}), kErrRecordOverflow, {}},
      {"(I1/T1048578,I1)", Ints({1, 2}), kErrRecordOverflow, {"1"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> records;
    EXPECT_EQ(FormatRecords(c.format, c.items, &records), c.status)
        << c.format;
    EXPECT_EQ(records, c.records) << c.format << " gave\n" << Show(records);
  }
}

TEST(WriteFormattedTest, LongestRecord) {
  // Exactly kMaxRecordLength columns fit; one more does not.
  std::vector<std::string> records;
  const std::string big(kMaxRecordLength, 'x');
  const Out items[] = {Out(std::string_view(big))};
  EXPECT_EQ(FormatRecords("(A)", items, &records), kOk);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].size(), kMaxRecordLength);
  EXPECT_EQ(FormatRecords("(' ',A)", items, &records), kErrRecordOverflow);
  EXPECT_EQ(FormatRecords("(T1048576,I1)", Ints({4}), &records), kOk);
  EXPECT_EQ(records[0].size(), kMaxRecordLength);
}

TEST(WriteFormattedTest, ManyItemsInOneRecord) {
  // A record of a million fields is built in linear time.
  const std::vector<Out> items(1 << 20, Out(std::int32_t{1}));
  std::vector<std::string> records;
  ASSERT_EQ(FormatRecords("(1048576I1)", items, &records), kOk);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], std::string(1 << 20, '1'));
}

TEST(WriteFormattedTest, SinkErrorEndsTheWrite) {
  class FailingSink : public RecordSink {
   public:
    int Put(std::string_view) override { return ++calls == 2 ? kErrWrite : kOk; }
    int calls = 0;
  } sink;
  EXPECT_EQ(WriteFormatted("(I1)", Ints({1, 2, 3}), sink), kErrWrite);
  EXPECT_EQ(sink.calls, 2);
}

TEST(WriteFormattedTest, SyntaxDiagnostic) {
  FormatDiagnostic diag;
  std::vector<std::string> records;
  EXPECT_EQ(FormatRecords("(I1,K2,I3)", Ints({1}), &records, &diag),
            kErrFormatSyntax);
  EXPECT_EQ(diag.near, "K2,I3)");
  EXPECT_TRUE(records.empty());

  // At most 80 characters of the rest of the text.
  const std::string text = "(I1," + std::string(100, 'K');
  EXPECT_EQ(FormatRecords(text, Ints({1}), &records, &diag), kErrFormatSyntax);
  EXPECT_EQ(diag.near, std::string(80, 'K'));
}

// ---------------------------------------------------------------------------
// Input.

struct ReadCase {
  std::string_view format;
  std::vector<std::string> records;
  std::vector<std::int32_t> values;
  std::size_t consumed;  // records taken from the source
  bool blank_zero = false;
};

TEST(ReadFormattedTest, Values) {
  const ReadCase cases[] = {
      {"(20I1)", {"10110011110000111100"},
       {1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0}, 1},
      {"  (5X,10I1)   some words", {"abcde1234567890xyz"},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, 1},
      {"(10I1)", {"1234567890", "12345", "99999"},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5}, 2},
      {"(2(5I1,1X))", {"123459678901"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, 1},
      {"(I1/I1)", {"12", "34"}, {1, 3}, 2},
      {"(4I1,/,5I1)", {"1110", "10011", "01"},
       {1, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1}, 3},
      // Blank modes: the read's own, then BZ or BN in the format.
      {"(3I2)", {"1 0 1"}, {1, 0, 1}, 1},
      {"(BZ,3I2)", {"1 0 1"}, {10, 0, 10}, 1},
      {"(3I2)", {"1 0 1"}, {10, 0, 10}, 1, true},
      {"(BN,3I2)", {"1 0 1"}, {1, 0, 1}, 1, true},
      {"(3I5)", {"1,2,3"}, {1, 2, 3}, 1},
      {"(3I1)", {"1"}, {1, 0, 0}, 1},
      {"(I2,I2)", {""}, {0, 0}, 1},
      // Positions: literals skip, T/TL/TR move, beyond the end reads blanks.
      {"('ab',I1)", {"xy7"}, {7}, 1},
      {"(T3,I1,TL2,I1,TR1,I1)", {"12345"}, {3, 2, 4}, 1},
      {"(T10,I2)", {"1"}, {0}, 1},
      {"(2X,I1,X,I1)", {"ab1c2"}, {1, 2}, 1},
      // Control goes on after the last item up to a data descriptor: the
      // slash takes a record; a colon stops first.
      {"(I1,/)", {"1", "2", "3"}, {1}, 2},
      {"(I1,:,/)", {"1", "2", "3"}, {1}, 1},
      {"(I1,2X,/,I1)", {"1", "2", "3"}, {1}, 2},
      // More descriptors than items: the extra fields are ignored.
      {"(5I1)", {"12345"}, {1, 2}, 1},
      {"(I5)", {"12345"}, {}, 1},
      {"(Z2,B3,O2,G3.0)", {"ff10117 -4"}, {255, 5, 15, -4}, 1},
      {"(SP,2P,I2)", {"-3"}, {-3}, 1},
  };
  for (const ReadCase& c : cases) {
    std::vector<std::int32_t> values(c.values.size(), -99);
    std::vector<In> items;
    for (std::int32_t& v : values) items.emplace_back(v);
    StringSource source(c.records);
    EXPECT_EQ(ReadFormatted(c.format, source, items, c.blank_zero), kOk)
        << c.format << " of " << c.records[0];
    EXPECT_EQ(values, c.values) << c.format << " of " << c.records[0];
    EXPECT_EQ(source.consumed(), c.consumed) << c.format;
  }
}

TEST(ReadFormattedTest, Failures) {
  struct Case {
    std::string_view format;
    std::vector<std::string> records;
    int status;
    std::vector<std::int32_t> values;  // after the read, -99 = untouched
  } cases[] = {
      {"(2I2)", {"5 1."}, kErrConversion, {5, -99}},
      {"(I2)", {"1\t"}, kErrConversion, {-99}},
      {"(I10)", {"2147483648"}, kErrConversion, {-99}},
      {"(F5.1)", {"1.0"}, kErrTypeMismatch, {-99}},
      {"(I1,E5.1)", {"1 1.0"}, kErrTypeMismatch, {1, -99}},
      {"(5X)", {"123"}, kErrFormatLoop, {-99}},
      {"(20I1", {"123"}, kErrFormatSyntax, {-99}},
      {"(I1/I1)", {"1"}, kEnd, {1, -99}},
      {"(I1)", {}, kEnd, {-99}},
      {"(I1)", {"1"}, kEnd, {1, -99}},  // reversion needs a second record
  };
  for (const auto& c : cases) {
    std::vector<std::int32_t> values(c.values.size(), -99);
    std::vector<In> items;
    for (std::int32_t& v : values) items.emplace_back(v);
    StringSource source(c.records);
    EXPECT_EQ(ReadFormatted(c.format, source, items), c.status) << c.format;
    EXPECT_EQ(values, c.values) << c.format;
  }
}

// Fields read other than the record seems to hold them: a field that
// reaches past its record's end counts itself and its record (once); a field
// inside the record with nothing but blanks (a comma may end it) counts
// itself.
TEST(ReadFormattedTest, NotesOfShortRecordsAndBlankFields) {
  struct Want {
    std::size_t short_fields, first_short;
    long short_records, first_short_record;
    std::size_t blank_fields, first_blank;
    long first_blank_record;
  };
  struct Case {
    std::string_view format;
    std::vector<std::string> records;
    std::size_t items;
    Want want;
  } cases[] = {
      {"(5I1)", {"10110"}, 5, {0, 0, 0, 0, 0, 0, 0}},
      {"(5I1)", {"10 1"}, 5, {1, 5, 1, 1, 1, 3, 1}},
      {"(3I1/2I1)", {"1 1", "1"}, 5, {1, 5, 1, 2, 1, 2, 1}},
      {"(2I1)", {"1", "1", "11"}, 6, {2, 2, 2, 1, 0, 0, 0}},  // reversion: two short records
      {"(I2,I2,I2)", {"1,,3 "}, 3, {0, 0, 0, 0, 1, 2, 1}},
      {"(I2,I2)", {"1  "}, 2, {1, 2, 1, 1, 0, 0, 0}},        // the second field ends past it
      {"(T10,2I1)", {"11"}, 2, {2, 1, 1, 1, 0, 0, 0}},
      {"(2X,'ab',I1)", {"    7"}, 1, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> values(c.items, -99);
    std::vector<In> items;
    for (std::int32_t& v : values) items.emplace_back(v);
    StringSource source(c.records);
    ReadNotes notes;
    notes.short_fields = notes.short_records = notes.blank_fields = 9;  // started afresh
    ASSERT_EQ(ReadFormatted(c.format, source, items, false, nullptr, &notes), kOk) << c.format;
    EXPECT_EQ(notes.short_fields, c.want.short_fields) << c.format;
    EXPECT_EQ(notes.first_short, c.want.first_short) << c.format;
    EXPECT_EQ(notes.short_records, c.want.short_records) << c.format;
    EXPECT_EQ(notes.first_short_record, c.want.first_short_record) << c.format;
    EXPECT_EQ(notes.blank_fields, c.want.blank_fields) << c.format;
    EXPECT_EQ(notes.first_blank, c.want.first_blank) << c.format;
    EXPECT_EQ(notes.first_blank_record, c.want.first_blank_record) << c.format;
  }
}

TEST(ReadFormattedTest, SyntaxErrorTakesNoRecord) {
  StringSource source({"1"});
  std::int32_t v = 0;
  const In items[] = {In(v)};
  FormatDiagnostic diag;
  const std::string ifmt = "(20I1                       ";  // 28 columns
  EXPECT_EQ(ReadFormatted(ifmt, source, items, false, &diag), kErrFormatSyntax);
  EXPECT_EQ(source.consumed(), 0u);
  EXPECT_EQ(diag.near, "");  // the text ended before its ")"
  EXPECT_EQ(diag.offset, ifmt.size());
  EXPECT_EQ(CheckFormat(ifmt), kErrFormatSyntax);

  FormatDiagnostic where;
  EXPECT_EQ(CheckFormat("(5I1,K2)", &where), kErrFormatSyntax);
  EXPECT_EQ(where.offset, 5u);
  EXPECT_EQ(where.near, "K2)");
  EXPECT_EQ(CheckFormat("(5I1)"), kOk);
}

TEST(ReadFormattedTest, SourceErrorIsReturned) {
  class FailingSource : public RecordSource {
   public:
    int Next(std::string* record) override {
      if (calls++ == 0) {
        record->assign(1, '1');
        return kOk;
      }
      return kErrRead;
    }
    int calls = 0;
  } source;
  std::int32_t a = 0;
  std::int32_t b = 0;
  const In items[] = {In(a), In(b)};
  EXPECT_EQ(ReadFormatted("(I1)", source, items), kErrRead);
  EXPECT_EQ(a, 1);
}

TEST(ReadFormattedTest, EachReadStartsANewRecord) {
  StringSource source({"12", "34"});
  std::int32_t v = 0;
  const In items[] = {In(v)};
  ASSERT_EQ(ReadFormatted("(I1)", source, items), kOk);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(ReadFormatted("(I1)", source, items), kOk);
  EXPECT_EQ(v, 3);
}

TEST(ReadFormattedTest, TextItems) {
  char ifmt[28];
  const In items[] = {In::Text(ifmt, sizeof ifmt)};
  StringSource source({"   (27I3)   ! data", "(10I1) and a comment that runs past 28"});
  ASSERT_EQ(ReadFormatted("(A28)", source, items), kOk);
  EXPECT_EQ(std::string(ifmt, 28), "   (27I3)   ! data          ");
  ASSERT_EQ(ReadFormatted("(A28)", source, items), kOk);
  EXPECT_EQ(std::string(ifmt, 28), "(10I1) and a comment that ru");

  StringSource other({"12"});
  EXPECT_EQ(ReadFormatted("(I2)", other, items), kErrTypeMismatch);

  double d = 0;
  const In real[] = {In(d)};
  StringSource third({"1.5"});
  EXPECT_EQ(ReadFormatted("(F3.1)", third, real), kErrTypeMismatch);
}

TEST(ReadFormattedTest, LongRecord) {
  // A record of a million one-column fields is read in linear time.
  const std::size_t n = std::size_t{1} << 20;
  std::string record(n, '0');
  record[n - 1] = '7';
  std::vector<std::int32_t> values(n, -1);
  std::vector<In> items;
  items.reserve(n);
  for (std::int32_t& v : values) items.emplace_back(v);
  StringSource source({record});
  ASSERT_EQ(ReadFormatted("(1048576I1)", source, items), kOk);
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[n - 1], 7);
}

// ---------------------------------------------------------------------------
// The reference runs: the first examinee read under the format line of each
// data file and written back under it gives the report's echo lines.

std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class VectorSource : public RecordSource {
 public:
  VectorSource(const std::vector<std::string>& lines) : lines_(lines) {}
  int Next(std::string* record) override {
    if (next_ >= lines_.size()) return kEnd;
    *record = lines_[next_++];
    return kOk;
  }

 private:
  const std::vector<std::string>& lines_;
  std::size_t next_ = 0;
};

TEST(ReferenceRunTest, FirstObservationEcho) {
  namespace fs = std::filesystem;
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(ZUK_TEST_DATA)) {
    const fs::path input = entry.path() / "input.dat";
    const fs::path report = entry.path() / "ZUK2.OUT";
    if (!fs::exists(input) || !fs::exists(report)) continue;
    const std::vector<std::string> out = Lines(report);
    std::size_t echo = 0;
    while (echo < out.size() && out[echo] != " FIRST OBSERVATION READ:") ++echo;
    // A report that ends at the heading is of a run that ended there (its
    // echo would not fit a record); the case itself checks it.
    if (echo + 1 >= out.size()) continue;
    SCOPED_TRACE(entry.path().filename().string());

    // Line 1, the nine parameters, the format line, the first examinee.
    const std::vector<std::string> lines = Lines(input);
    VectorSource source(lines);
    std::int32_t line1 = 0;
    ASSERT_EQ(ReadList(source, std::vector<In>{In(line1)}), kOk);
    std::int32_t p[8] = {};
    double crit = 0;
    const std::vector<In> params = {In(p[0]), In(p[1]), In(p[2]),
                                    In(p[3]), In(p[4]), In(p[5]),
                                    In(crit), In(p[6]), In(p[7])};
    ASSERT_EQ(ReadList(source, params), kOk);
    const std::int32_t nitems = p[2];
    const std::int32_t n = p[5];
    char ifmt[28];
    ASSERT_EQ(ReadFormatted("(A28)", source, std::vector<In>{In::Text(ifmt, 28)}),
              kOk);
    const std::string_view format(ifmt, 28);
    std::vector<std::int32_t> y(static_cast<std::size_t>(nitems), 0);
    std::vector<In> items;
    for (std::int32_t& v : y) items.emplace_back(v);
    if (n > 0) {
      ASSERT_EQ(ReadFormatted(format, source, items), kOk) << format;
    }

    std::vector<Out> outs;
    for (std::int32_t v : y) outs.emplace_back(v);
    std::vector<std::string> records;
    ASSERT_EQ(FormatRecords(format, outs, &records), kOk) << format;
    ASSERT_LE(echo + 1 + records.size(), out.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
      EXPECT_EQ(records[k], out[echo + 1 + k]) << format << " record " << k;
    }
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no reference runs in " << ZUK_TEST_DATA;
}

}  // namespace
}  // namespace fmtio
