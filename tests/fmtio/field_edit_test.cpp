// Tests of field editing: output fields for each descriptor and item type,
// input fields for integer and text items.
#include "field_edit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "fmtio/fmtio.h"
#include "format_compiler.h"

namespace fmtio {
namespace {

// Tests the field editors in field_edit.h, one table of cases per behaviour. On output,
// EditIntegerOutput, EditRealOutput and EditTextOutput each turn one value into a field under a
// DataEdit and append it to a string, returning kOk or kErrTypeMismatch. On input, TakeField first
// cuts a field from a record, and EditIntegerInput or EditTextInput then converts it. This helper
// builds the DataEdit for a descriptor kind, with kAbsent standing in for a width or digit count
// that was not written; modes are set on the result afterwards.
DataEdit Edit(DataKind kind, std::int32_t w = kAbsent,
              std::int32_t d = kAbsent) {
  DataEdit edit;
  edit.kind = kind;
  edit.w = w;
  edit.d = d;
  return edit;
}

// Reinterprets a 64-bit pattern as a double, so cases can name exact binary values such as
// negative zero and the least subnormal, which decimal literals cannot pin down.
double Bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// ---------------------------------------------------------------------------
// Output.

struct IntCase {
  DataEdit edit;
  std::int64_t value;
  std::string_view field;
};

TEST(IntegerOutputTest, Fields) {
  DataEdit plus3 = Edit(DataKind::kI, 3);
  // With SP the plus sign takes a column, so I3 holds at most two digits: 5 gives " +5" and 100
  // overflows to "***".
  plus3.modes.sign_plus = true;
  const IntCase cases[] = {
      {Edit(DataKind::kI, 4), -12, " -12"},
      {Edit(DataKind::kI, 5), 0, "    0"},
      {Edit(DataKind::kI, 1), 9, "9"},
      {Edit(DataKind::kI, 1), 12, "*"},
      {Edit(DataKind::kI, 1), -1, "*"},
      {Edit(DataKind::kI, 2), -1, "-1"},
      {Edit(DataKind::kI, 10), 2147483647, "2147483647"},
      {Edit(DataKind::kI, 11), -2147483648LL, "-2147483648"},
      {Edit(DataKind::kI, 10), -2147483648LL, "**********"},
      {Edit(DataKind::kI, 20), std::numeric_limits<std::int64_t>::min(),
       "-9223372036854775808"},
      {Edit(DataKind::kI), -2147483648LL, " -2147483648"},  // default I12
      // Iw.m: at least m digits; Iw.0 shows a zero as blanks.
      {Edit(DataKind::kI, 5, 3), 7, "  007"},
      {Edit(DataKind::kI, 5, 3), -7, " -007"},
      {Edit(DataKind::kI, 3, 3), -7, "***"},
      {Edit(DataKind::kI, 3, 0), 0, "   "},
      {Edit(DataKind::kI, 3, 0), 5, "  5"},
      {plus3, 5, " +5"},
      {plus3, 0, " +0"},
      {plus3, -5, " -5"},
      {plus3, 100, "***"},
      // G edits an integer as Iw.
      {Edit(DataKind::kG, 5), 42, "   42"},
      {Edit(DataKind::kG, 10, 3), -42, "       -42"},
      {Edit(DataKind::kG), 42, "          42"},
      // B, O, Z: digits of the 32-bit pattern.
      {Edit(DataKind::kZ, 1), 1, "1"},
      {Edit(DataKind::kZ, 1), 0, "0"},
      {Edit(DataKind::kZ, 4), 255, "  FF"},
      {Edit(DataKind::kZ, 4, 4), 255, "00FF"},
      {Edit(DataKind::kZ, 8), -1, "FFFFFFFF"},
      {Edit(DataKind::kZ), -1, " FFFFFFFF"},
      {Edit(DataKind::kZ, 4, 0), 0, "    "},
      {Edit(DataKind::kB, 8), 5, "     101"},
      {Edit(DataKind::kB, 2), 5, "**"},
      {Edit(DataKind::kB), -2147483648LL, " 10000000000000000000000000000000"},
      {Edit(DataKind::kO, 3), 8, " 10"},
      {Edit(DataKind::kO), -1, " 37777777777"},
  };
  for (const IntCase& c : cases) {
    // Starting from a marker shows that the editor appends to the string rather than replacing it.
    std::string out = "|";  // the field is appended after what is there
    ASSERT_EQ(EditIntegerOutput(c.edit, c.value, &out), kOk);
    EXPECT_EQ(out.substr(0, 1), "|");
    EXPECT_EQ(out.substr(1), c.field)
        << DataKindName(c.edit.kind) << c.edit.w << "." << c.edit.d << " of "
        << c.value;
  }
}

struct RealCase {
  std::int32_t w;
  std::int32_t d;
  double value;
  std::string_view field;
};

TEST(FixedOutputTest, Fields) {
  const RealCase cases[] = {
      {18, 6, -1234.5, "      -1234.500000"},
      {11, 8, 0.5, " 0.50000000"},
      {11, 8, -0.5, "-0.50000000"},
      {8, 6, 0.0001, "0.000100"},
      {8, 6, -0.0001, "-.000100"},
      {3, 1, 2.0, "2.0"},
      {2, 1, 2.0, "**"},
      {10, 8, 1.0, "1.00000000"},
      {12, 10, 10.5, "************"},
      {14, 11, 0.00123, " 0.00123000000"},
      {25, 1, 1e22, "10000000000000000000000.0"},
      // Fields of d + 3, d + 2 and d + 1 columns for a value below 1.
      {4, 1, -0.5, "-0.5"},
      {3, 1, 0.5, "0.5"},
      {3, 1, -0.5, "-.5"},
      {2, 1, 0.5, ".5"},
      {2, 1, -0.5, "**"},
      {3, 0, 0.3, " 0."},
      {1, 0, 0.3, "."},
      // Rounding that carries into a new integer digit.
      {8, 6, 0.999999999, "1.000000"},
      {7, 6, 0.999999999, "*******"},
      {4, 1, 9.96, "10.0"},
      // Exact halfway values go to the even digit.
      {5, 2, 0.125, " 0.12"},
      {5, 2, 0.375, " 0.38"},
      {11, 8, 0.728515625, " 0.72851562"},
      {4, 0, 2.5, "  2."},
      {4, 0, 3.5, "  4."},
      // The neighbours of 0.0005 round from their binary values.
      {5, 3, Bits(0x3f40624dd2f1a9fc), "0.001"},  // 0.0005000000000000000104
      {5, 3, Bits(0x3f40624dd2f1a9fb), "0.000"},  // 0.0004999999999999999020
      // A negative value rounding to zero keeps its sign; -0 has none.
      {18, 6, -1e-13, "         -0.000000"},
      {5, 2, Bits(0x8000000000000000), " 0.00"},  // -0
      {5, 2, 0.0, " 0.00"},
      {8, 2, Bits(0x0000000000000001), "    0.00"},  // least subnormal
  };
  for (const RealCase& c : cases) {
    std::string out;
    // Each case uses plain F with default modes, so the sign and scale behaviour here is the
    // default.
    ASSERT_EQ(EditRealOutput(Edit(DataKind::kF, c.w, c.d), c.value, &out), kOk);
    EXPECT_EQ(out, c.field) << "F" << c.w << "." << c.d << " of " << c.value;
  }
}

// The largest double has 309 integer digits; with the point that is 310 columns, so F320.0 leaves
// exactly 10 leading blanks.
TEST(FixedOutputTest, LargestDoubleAndWideFraction) {
  std::string out;
  ASSERT_EQ(EditRealOutput(Edit(DataKind::kF, 320, 0), 1.7976931348623157e308,
                           &out),
            kOk);
  ASSERT_EQ(out.size(), 320u);
  EXPECT_EQ(out.substr(0, 10), "          ");
  EXPECT_EQ(out.substr(10, 10), "1797693134");
  EXPECT_EQ(out.back(), '.');

  // A fraction longer than the exact expansion is padded with zeros.
  out.clear();
  // "0." plus 1100 fraction digits fills all 1102 columns. Searching from index 3 checks that
  // every digit after the 5 is a zero.
  ASSERT_EQ(EditRealOutput(Edit(DataKind::kF, 1102, 1100), 0.5, &out), kOk);
  EXPECT_EQ(out.substr(0, 5), "0.500");
  EXPECT_EQ(out.find_first_not_of('0', 3), std::string::npos);
}

// When "Infinity" and its sign do not fit, the editor falls back to "Inf". So -inf in 8 columns is
// "    -Inf", and any width below the shortest form is asterisks.
TEST(FixedOutputTest, NotANumberAndInfinity) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::int32_t w;
    bool plus;
    double value;
    std::string_view field;
  } cases[] = {
      {5, false, nan, "  NaN"},
      {3, false, nan, "NaN"},
      {2, false, nan, "**"},
      {10, false, inf, "  Infinity"},
      {10, false, -inf, " -Infinity"},
      {8, false, inf, "Infinity"},
      {8, false, -inf, "    -Inf"},
      {9, true, inf, "+Infinity"},
      {8, true, inf, "    +Inf"},
      {3, false, inf, "Inf"},
      {3, false, -inf, "***"},
      {2, false, inf, "**"},
  };
  for (const Case& c : cases) {
    // d is fixed at 2; it has no effect on the NaN and infinity fields expected here.
    DataEdit edit = Edit(DataKind::kF, c.w, 2);
    edit.modes.sign_plus = c.plus;
    std::string out;
    ASSERT_EQ(EditRealOutput(edit, c.value, &out), kOk);
    EXPECT_EQ(out, c.field) << "F" << c.w << ".2 plus=" << c.plus << " of "
                            << c.value;
  }
}

TEST(FixedOutputTest, SignPlusAndScaleFactor) {
  struct Case {
    std::int32_t w;
    std::int32_t d;
    bool plus;
    std::int32_t scale;
    double value;
    std::string_view field;
  } cases[] = {
      {5, 1, true, 0, 1.5, " +1.5"},
      {4, 1, true, 0, 0.5, "+0.5"},
      {3, 1, true, 0, 0.5, "+.5"},
      {5, 1, true, 0, 0.0, "  0.0"},  // zero is written without a sign
      {8, 2, false, 2, 1.2345, "  123.45"},
      {8, 3, false, -1, 12.5, "   1.250"},
      {5, 0, false, -2, 149.5, "   1."},   // 1.495: one rounding, not two
      {5, 0, false, -2, 150.0, "   2."},   // 1.5: tie to even
      {5, 0, false, -2, 250.0, "   2."},   // 2.5: tie to even
      {6, 3, false, -3, 0.5, " 0.000"},   // 0.0005 exactly: tie, even 0
      {6, 3, false, -3, 1.5, " 0.002"},   // 0.0015 exactly: tie, even 2
      {7, 1, false, 3, -0.0125, "  -12.5"},
      {6, 2, false, -5, 1.0, "  0.00"},
  };
  for (const Case& c : cases) {
    DataEdit edit = Edit(DataKind::kF, c.w, c.d);
    edit.modes.sign_plus = c.plus;
    edit.modes.scale = c.scale;
    std::string out;
    ASSERT_EQ(EditRealOutput(edit, c.value, &out), kOk);
    EXPECT_EQ(out, c.field) << c.scale << "PF" << c.w << "." << c.d
                            << " plus=" << c.plus << " of " << c.value;
  }
}

// A is right-justified when w exceeds the text, "ab" in A5 is "   ab". When w is shorter, the
// leftmost w characters are kept. With no width, the field is exactly as long as the text, empty
// included.
TEST(TextOutputTest, Fields) {
  struct Case {
    DataEdit edit;
    std::string_view text;
    std::string_view field;
  } cases[] = {
      {Edit(DataKind::kA, 28), "(20I1)                      ",
       "(20I1)                      "},
      {Edit(DataKind::kA, 5), "ab", "   ab"},
      {Edit(DataKind::kA, 2), "abcd", "ab"},
      {Edit(DataKind::kA), "xyz", "xyz"},
      {Edit(DataKind::kA), "", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_EQ(EditTextOutput(c.edit, c.text, &out), kOk);
    EXPECT_EQ(out, c.field) << "A" << c.edit.w << " of '" << c.text << "'";
  }
}

// Only I, G, B, O and Z take an integer, per these tables. Every other kind is refused before
// anything is written, so out stays empty.
TEST(OutputMismatchTest, DescriptorNotSuitingItem) {
  for (DataKind k : {DataKind::kD, DataKind::kE, DataKind::kEN, DataKind::kES,
                     DataKind::kF, DataKind::kA, DataKind::kL}) {
    std::string out;
    EXPECT_EQ(EditIntegerOutput(Edit(k, 8, 2), 1, &out), kErrTypeMismatch)
        << DataKindName(k) << " for an integer";
    EXPECT_TRUE(out.empty());
  }
  for (DataKind k : {DataKind::kI, DataKind::kF, DataKind::kZ, DataKind::kG}) {
    std::string out;
    EXPECT_EQ(EditTextOutput(Edit(k, 8, 2), "x", &out), kErrTypeMismatch)
        << DataKindName(k) << " for a text";
  }
  for (DataKind k : {DataKind::kI, DataKind::kE, DataKind::kA}) {
    std::string out;
    EXPECT_EQ(EditRealOutput(Edit(k, 8, 2), 1.0, &out), kErrTypeMismatch)
        << DataKindName(k) << " for a real";
  }
}

// ---------------------------------------------------------------------------
// Input.

TEST(TakeFieldTest, PaddingAndComma) {
  std::size_t advance = 0;
  // The arguments are the record, the start column, the width, whether a comma ends the field, and
  // the columns consumed. Column 1 with width 3 of "12345" is "234".
  Field f = TakeField("12345", 1, 3, true, &advance);
  EXPECT_EQ(f.chars, "234");
  EXPECT_EQ(f.pad, 0u);
  EXPECT_EQ(advance, 3u);

  // Columns the record lacks are not invented as characters. They are counted in pad, and advance
  // still covers the full width.
  f = TakeField("12", 1, 3, true, &advance);  // short record
  EXPECT_EQ(f.chars, "2");
  EXPECT_EQ(f.pad, 2u);
  EXPECT_EQ(advance, 3u);

  f = TakeField("12", 7, 3, true, &advance);  // beyond the record
  EXPECT_EQ(f.chars, "");
  EXPECT_EQ(f.pad, 3u);

  // The comma is consumed along with the single character before it, so advance is 2 while chars
  // is "1".
  f = TakeField("1,2,3", 0, 5, true, &advance);  // comma ends the field
  EXPECT_EQ(f.chars, "1");
  EXPECT_EQ(f.pad, 0u);
  EXPECT_EQ(advance, 2u);

  f = TakeField("1,2,3", 0, 5, false, &advance);  // not for A
  EXPECT_EQ(f.chars, "1,2,3");
  EXPECT_EQ(advance, 5u);
}

// value is compared only when status is kOk; on failure the target must keep its earlier contents.
struct IntInCase {
  std::string_view record;
  std::int32_t w;
  DataKind kind;
  bool blank_zero;
  int status;
  std::int32_t value;
};

// Under BN, embedded and trailing blanks are ignored. Under BZ, blanks after the first digit,
// padding included, count as zeros, so "1" in I5 BZ is 10000. Likewise "2" in I12 BZ is 2 times 10
// to the 11, beyond 32 bits, and fails.
TEST(IntegerInputTest, Fields) {
  const IntInCase cases[] = {
      {"1 2", 3, DataKind::kI, false, kOk, 12},
      {"1 2", 3, DataKind::kI, true, kOk, 102},
      {"12 ", 3, DataKind::kI, true, kOk, 120},
      {"12", 3, DataKind::kI, true, kOk, 120},  // padding counts under BZ
      {"12", 3, DataKind::kI, false, kOk, 12},
      {"  7", 3, DataKind::kI, true, kOk, 7},   // leading blanks never count
      {"", 3, DataKind::kI, false, kOk, 0},
      {"   ", 3, DataKind::kI, true, kOk, 0},
      {"-", 1, DataKind::kI, false, kOk, 0},
      {" + ", 3, DataKind::kI, true, kOk, 0},
      {"-12", 3, DataKind::kI, false, kOk, -12},
      {"+12", 3, DataKind::kI, false, kOk, 12},
      {"1.", 2, DataKind::kI, false, kErrConversion, 0},
      {"1a", 2, DataKind::kI, false, kErrConversion, 0},
      {"+-1", 3, DataKind::kI, false, kErrConversion, 0},
      {"1-", 2, DataKind::kI, false, kErrConversion, 0},
      {"1\t", 2, DataKind::kI, false, kErrConversion, 0},
      {"\t1", 2, DataKind::kI, false, kErrConversion, 0},
      {"2147483647", 10, DataKind::kI, false, kOk, 2147483647},
      {"2147483648", 10, DataKind::kI, false, kErrConversion, 0},
      {"-2147483648", 11, DataKind::kI, false, kOk, INT32_MIN},
      {"-2147483649", 11, DataKind::kI, false, kErrConversion, 0},
      {"000000000000000000001", 21, DataKind::kI, false, kOk, 1},
      {"99999999999999999999", 20, DataKind::kI, false, kErrConversion, 0},
      {"2", 12, DataKind::kI, true, kErrConversion, 0},  // 2 * 10^11
      {"1", 5, DataKind::kI, true, kOk, 10000},
      {"42", 2, DataKind::kG, false, kOk, 42},
      {"ff", 2, DataKind::kZ, false, kOk, 255},
      {"f f", 3, DataKind::kZ, false, kOk, 255},
      {"f f", 3, DataKind::kZ, true, kOk, 0xF0F},
      {"FFFFFFFF", 8, DataKind::kZ, false, kOk, -1},
      {"100000000", 9, DataKind::kZ, false, kErrConversion, 0},
      {"G", 1, DataKind::kZ, false, kErrConversion, 0},
      {"-1", 2, DataKind::kZ, false, kErrConversion, 0},
      {"101", 3, DataKind::kB, false, kOk, 5},
      {"2", 1, DataKind::kB, false, kErrConversion, 0},
      {"777", 3, DataKind::kO, false, kOk, 511},
      {"8", 1, DataKind::kO, false, kErrConversion, 0},
  };
  for (const IntInCase& c : cases) {
    DataEdit edit = Edit(c.kind, c.w);
    edit.modes.blank_zero = c.blank_zero;
    std::size_t advance = 0;
    // Numeric input lets a comma end the field, as a list-directed style record would.
    const Field field = TakeField(c.record, 0, static_cast<std::size_t>(c.w),
                                  true, &advance);
    // Seeding -99 catches an editor that writes a partial value before reporting an error.
    std::int32_t value = -99;
    EXPECT_EQ(EditIntegerInput(edit, field, &value), c.status)
        << DataKindName(c.kind) << c.w << (c.blank_zero ? " BZ" : " BN")
        << " of '" << c.record << "'";
    if (c.status == kOk) {
      EXPECT_EQ(value, c.value) << "'" << c.record << "'";
    } else {
      EXPECT_EQ(value, -99) << "assigned on failure: '" << c.record << "'";
    }
  }
}

TEST(IntegerInputTest, RealAndOtherDescriptorsMismatch) {
  for (DataKind k : {DataKind::kD, DataKind::kE, DataKind::kEN, DataKind::kES,
                     DataKind::kF, DataKind::kA, DataKind::kL}) {
    std::int32_t value = -99;
    // A real or text descriptor on an integer target fails with a type mismatch and leaves the
    // target untouched, however valid the digits are.
    EXPECT_EQ(EditIntegerInput(Edit(k, 3, 1), Field{"123", 0}, &value),
              kErrTypeMismatch)
        << DataKindName(k);
    EXPECT_EQ(value, -99);
  }
}

// If w is below n, the w field characters are followed by n minus w blanks. Otherwise the
// rightmost n characters of the field are kept. Padding is applied first, so "AB" in A5 into 4
// characters is "B   ".
TEST(TextInputTest, Fields) {
  struct Case {
    std::string_view record;
    std::int32_t w;
    std::size_t n;
    std::string_view text;
  } cases[] = {
      {"ABCDE", 3, 5, "ABC  "},   // w < n: w characters, then blanks
      {"ABCDE", 5, 3, "CDE"},     // w >= n: the rightmost n
      {"AB", 5, 5, "AB   "},      // short record padded first
      {"AB", 5, 4, "B   "},
      {"(5X,10I1) and some words here and more", 28, 28,
       "(5X,10I1) and some words her"},
      {"A,B", 3, 3, "A,B"},       // a comma does not end an A field
  };
  for (const auto& c : cases) {
    std::size_t advance = 0;
    const Field field =
        TakeField(c.record, 0, static_cast<std::size_t>(c.w), false, &advance);
    // Prefilling with '?' makes any character the editor failed to write visible in the
    // comparison.
    std::string text(c.n, '?');
    ASSERT_EQ(EditTextInput(Edit(DataKind::kA, c.w), field, text.data(), c.n),
              kOk);
    EXPECT_EQ(text, c.text) << "A" << c.w << " into " << c.n << " of '"
                            << c.record << "'";
  }
  char text[2] = {'?', '?'};
  // An integer descriptor on a text target is refused with a type mismatch.
  EXPECT_EQ(EditTextInput(Edit(DataKind::kI, 2), Field{"12", 0}, text, 2),
            kErrTypeMismatch);
}

}  // namespace
}  // namespace fmtio
