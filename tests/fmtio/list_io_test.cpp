// Tests of list-directed input (ReadList) and of the free-format console
// record (ListRecord).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fmtio/fmtio.h"

namespace fmtio {
namespace {

// The parameter record's shape: six integers, a double, two integers.
struct Params {
  // Each field starts at -7, a value no input here produces, so a test can tell an item that was
  // never assigned from one that was.
  std::int32_t v[8] = {-7, -7, -7, -7, -7, -7, -7, -7};
  double crit = -7.0;

  // The nine items follow the input order v[0] to v[5], then crit, then v[6] and v[7], so the
  // seventh value read goes to crit and v[6] and v[7] take the eighth and ninth.
  std::vector<In> Items() {
    return {In(v[0]), In(v[1]), In(v[2]), In(v[3]), In(v[4]),
            In(v[5]), In(crit), In(v[6]), In(v[7])};
  }
};

// The nine items are read list-directed from a StringSource over the records; the count of records
// the source handed out is reported only when consumed is not null.
int Read(std::vector<std::string> records, Params* p,
         std::size_t* consumed = nullptr) {
  // The records are moved into the source, so the caller's vector argument is not reused
  // afterwards.
  StringSource source(std::move(records));
  const std::vector<In> items = p->Items();
  const int status = ReadList(source, items);
  if (consumed != nullptr) *consumed = source.consumed();
  return status;
}

// Commas, blanks, tabs, record ends, empty records and a trailing slash all separate values alike,
// and text after the ninth value in its record is never looked at.
TEST(ReadListTest, SeparatorsGiveTheSameValues) {
  const std::vector<std::vector<std::string>> inputs = {
      {"0,0,10,1,3,500,.0001,1000,0"},
      {"0 0 10 1 3 500 .0001 1000 0"},
      {"  0 , 0 ,10,  1\t3\t500 , .0001 1000,0   this text is ignored"},
      {"0 0 10", "1 3", "", "500 .0001", "1000 0"},  // over several records
      {"0,0,10,1,3,", "500,.0001,1000,0/"},
  };
  for (const auto& records : inputs) {
    Params p;
    EXPECT_EQ(Read(records, &p), kOk) << records[0];
    // The eighth and ninth values, 1000 and 0, land in v[6] and v[7] because .0001 went to crit in
    // between.
    const std::int32_t expected[8] = {0, 0, 10, 1, 3, 500, 1000, 0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(p.v[k], expected[k]) << records[0];
    EXPECT_EQ(p.crit, 0.0001) << records[0];
  }
}

// E, e, D, d and q all mark an exponent; "1e-999" underflows to 0.0 rather than failing.
TEST(ReadListTest, RealNotations) {
  const std::pair<std::string_view, double> cases[] = {
      {".0001", 0.0001},  {"0.0001", 0.0001}, {"1E-4", 0.0001},
      {"1e-4", 0.0001},   {"1D-4", 0.0001},   {"1.0D-04", 0.0001},
      {"1q-4", 0.0001},   {"+7.8D-7", 7.8e-7}, {"-5", -5.0},
      {"5.", 5.0},        {"1E+2", 100.0},    {"1e-999", 0.0},
  };
  // Each case is a single record holding one value, read into d, which starts at -1.
  for (const auto& [text, value] : cases) {
    double d = -1;
    StringSource source({std::string(text)});
    const In items[] = {In(d)};
    EXPECT_EQ(ReadList(source, items), kOk) << text;
    EXPECT_EQ(d, value) << text;
  }
}

// An integer item takes a real value by truncation toward zero: "2.9" gives 2, "-2.9" gives -2,
// "-0.5" gives 0, and "2147483647.9" stays in range at 2147483647.
TEST(ReadListTest, IntegerValues) {
  const std::pair<std::string_view, std::int32_t> cases[] = {
      {"10.0", 10},        {"2.9", 2},         {"-2.9", -2},
      {"1E1", 10},         {"-0.5", 0},        {"+12", 12},
      {"2147483647", 2147483647},              {"-2147483648", INT32_MIN},
      {"0000000000000000000042", 42},          {"2147483647.9", 2147483647},
  };
  for (const auto& [text, value] : cases) {
    std::int32_t i = -1;
    StringSource source({std::string(text)});
    const In items[] = {In(i)};
    EXPECT_EQ(ReadList(source, items), kOk) << text;
    EXPECT_EQ(i, value) << text;
  }
}

// Values out of the int32 or double range give kErrConversion, while malformed text, logical and
// quoted values, and bad repeat counts give kErrListSyntax.
TEST(ReadListTest, BadValues) {
  const std::pair<std::string_view, int> int_cases[] = {
      {"2147483648", kErrConversion}, {"-2147483649", kErrConversion},
      {"3e9", kErrConversion},        {"1.2.3", kErrListSyntax},
      {"1E2E3", kErrListSyntax},      {"abc", kErrListSyntax},
      {"T", kErrListSyntax},          {"'x'", kErrListSyntax},
      {"1+2", kErrListSyntax},        {"1E", kErrListSyntax},
      {"1E+", kErrListSyntax},        {".", kErrListSyntax},
      {"-", kErrListSyntax},          {"*5", kErrListSyntax},
      {"0*5", kErrListSyntax},        {"2*x", kErrListSyntax},
      {"1.0+5", kErrListSyntax},      {"0x10", kErrListSyntax},
  };
  for (const auto& [text, status] : int_cases) {
    std::int32_t i = -1;
    StringSource source({std::string(text)});
    const In items[] = {In(i)};
    EXPECT_EQ(ReadList(source, items), status) << text;
    // A failed item is never assigned, so it keeps its -1.
    EXPECT_EQ(i, -1) << "assigned from " << text;
  }
  double d = -1;
  StringSource source({"1e999"});
  const In items[] = {In(d)};
  EXPECT_EQ(ReadList(source, items), kErrConversion);
  EXPECT_EQ(d, -1);
}

TEST(ReadListTest, ItemsBeforeAFailureKeepTheirValues) {
  Params p;
  // The read stops at "x", so the third item and all after it keep -7.
  EXPECT_EQ(Read({"1 2 x 4"}, &p), kErrListSyntax);
  EXPECT_EQ(p.v[0], 1);
  EXPECT_EQ(p.v[1], 2);
  EXPECT_EQ(p.v[2], -7);
}

// -7 marks a null value: "2*" gives two nulls, "9*1" fills all four items and drops the extra
// copies, and a slash ends the read, leaving the remaining items untouched.
TEST(ReadListTest, NullValuesRepeatsAndSlash) {
  struct Case {
    std::vector<std::string> records;
    std::int32_t expected[4];
  } cases[] = {
      {{"5,,7,8"}, {5, -7, 7, 8}},
      {{",5,6,7"}, {-7, 5, 6, 7}},     // a comma first: null value
      {{"1, ,3,4"}, {1, -7, 3, 4}},
      {{"1,", ",3,4"}, {1, -7, 3, 4}},  // the comma after a record end
      {{"1,", "2,3,4"}, {1, 2, 3, 4}},  // a record end alone is no null
      {{"2*7,8 9"}, {7, 7, 8, 9}},
      {{"2*,8,9"}, {-7, -7, 8, 9}},
      {{"3*", "4"}, {-7, -7, -7, 4}},
      {{"9*1"}, {1, 1, 1, 1}},         // more copies than items
      {{"1 2 / 3 4"}, {1, 2, -7, -7}},
      {{"1,2/"}, {1, 2, -7, -7}},
      {{"/", "1 2 3 4"}, {-7, -7, -7, -7}},
      {{"1 2,/"}, {1, 2, -7, -7}},
  };
  for (const Case& c : cases) {
    std::int32_t v[4] = {-7, -7, -7, -7};
    StringSource source(c.records);
    const In items[] = {In(v[0]), In(v[1]), In(v[2]), In(v[3])};
    EXPECT_EQ(ReadList(source, items), kOk) << c.records[0];
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(v[k], c.expected[k]) << c.records[0] << " item " << k;
    }
  }
}

TEST(ReadListTest, EndOfInputAndRestOfRecord) {
  Params p;
  // Input ends after four values, giving kEnd; v[3] is 4 and v[4] stays -7.
  EXPECT_EQ(Read({"1 2 3", "4"}, &p), kEnd);
  EXPECT_EQ(p.v[3], 4);  // values before the end are kept
  EXPECT_EQ(p.v[4], -7);

  // An empty source gives kEnd at once.
  EXPECT_EQ(Read({}, &p), kEnd);

  // The read stops at its last item: the rest of that record is ignored and
  // the next record is left for the next read.
  std::int32_t a = 0;
  std::int32_t b = 0;
  StringSource source({"1 2 3", "4 5"});
  const In two[] = {In(a), In(b)};
  EXPECT_EQ(ReadList(source, two), kOk);
  // Only the first record was taken, so the next read starts at "4 5" and a becomes 4.
  EXPECT_EQ(source.consumed(), 1u);
  const In one[] = {In(a)};
  EXPECT_EQ(ReadList(source, one), kOk);
  EXPECT_EQ(a, 4);
}

TEST(ReadListTest, SourceErrorAndTextItem) {
  class FailingSource : public RecordSource {
   public:
    int Next(std::string*) override { return kErrRead; }
  } failing;
  std::int32_t i = 0;
  const In items[] = {In(i)};
  // The source's own error code is returned unchanged.
  EXPECT_EQ(ReadList(failing, items), kErrRead);

  char text[4] = {'a', 'b', 'c', 'd'};
  StringSource source({"xyz"});
  const In text_items[] = {In::Text(text, 4)};
  // A text item is rejected by ReadList with kErrListSyntax.
  EXPECT_EQ(ReadList(source, text_items), kErrListSyntax);
}

TEST(ListRecordTest, ConsoleRecords) {
  // Text gets one leading blank; an integer is right-aligned in 12 columns, so 7 follows 11 blanks
  // and INT32_MIN fills 11 columns after one blank.
  EXPECT_EQ(ListRecord(Out("READING DATA")), " READING DATA");
  EXPECT_EQ(ListRecord(Out("    ITERATION")), "     ITERATION");
  EXPECT_EQ(ListRecord(Out(std::int32_t{7})), "           7");
  EXPECT_EQ(ListRecord(Out(std::int32_t{-12})), "         -12");
  EXPECT_EQ(ListRecord(Out(std::int32_t{INT32_MIN})), " -2147483648");
}

}  // namespace
}  // namespace fmtio
