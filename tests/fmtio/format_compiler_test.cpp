// Tests of the format compiler through its item dump (which compiles again
// to the same items), and of the error offsets of malformed formats.
#include "format_compiler.h"

#include <gtest/gtest.h>

#include <string>

#include "fmtio/fmtio.h"

namespace fmtio {
namespace {

struct DumpCase {
  std::string_view text;
  std::string_view dump;
};

// The dump of a compiled format is a format text that compiles again to the
// very same items: every field of every item, the literals, the reversion
// point and whether there are data descriptors.
void ExpectDumpCompilesAgain(std::string_view text) {
  CompiledFormat first;
  std::size_t offset = 0;
  ASSERT_EQ(CompileFormat(text, &first, &offset), kOk) << text;
  const std::string dump = Dump(first);
  CompiledFormat again;
  ASSERT_EQ(CompileFormat(dump, &again, &offset), kOk)
      << text << " dumps as " << dump << ", which fails at offset " << offset;
  ASSERT_EQ(again.items.size(), first.items.size()) << text << " -> " << dump;
  for (std::size_t i = 0; i < first.items.size(); ++i) {
    const FormatItem& a = first.items[i];
    const FormatItem& b = again.items[i];
    SCOPED_TRACE(testing::Message() << text << " -> " << dump << ", item " << i);
    EXPECT_EQ(b.kind, a.kind);
    EXPECT_EQ(b.data, a.data);
    EXPECT_EQ(b.symbol, a.symbol);
    EXPECT_EQ(b.r, a.r);
    EXPECT_EQ(b.w, a.w);
    EXPECT_EQ(b.d, a.d);
    EXPECT_EQ(b.e, a.e);
    EXPECT_EQ(b.match, a.match);
    if (a.kind == ItemKind::kLiteral) {
      EXPECT_EQ(again.LiteralText(b), first.LiteralText(a));
    } else {
      EXPECT_EQ(b.n, a.n);
      EXPECT_EQ(b.offset, a.offset);
    }
  }
  EXPECT_EQ(again.reversion, first.reversion) << text << " -> " << dump;
  EXPECT_EQ(again.has_data, first.has_data) << text << " -> " << dump;
}

TEST(FormatCompilerTest, CompilesToItems) {
  const DumpCase cases[] = {
      {"(10I1)", "(10I1)"},
      {"()", "()"},
      {"  (5X,10I1)   some words", "(5X,10I1)"},
      {"(i1,1x,4(7i1)) responses", "(I1,1X,4(7I1))"},
      {"(2(4i1,1x))", "(2(4I1,1X))"},
      {"(4I1,/,5I1)", "(4I1,/,5I1)"},
      {"(I1/I1)", "(I1,/,I1)"},
      {"(//' TEXT')", "(/,/,' TEXT')"},
      {"(3/)", "(3/)"},
      {"(I5:' X')", "(I5,:,' X')"},
      {"(6X, I4, 4X, F14.11)", "(6X,I4,4X,F14.11)"},
      // Blanks are ignored outside literals, inside numbers too.
      {"( 1 0 I 1 2 . 3 )", "(10I12.3)"},
      {"(A,A28,L,L2)", "(A,A28,L,L2)"},
      {"(B,B8,B8.4,O,O5.2,Z,Z4,Z4.4)", "(B,B8,B8.4,O,O5.2,Z,Z4,Z4.4)"},
      {"(I,I5,I5.0)", "(I,I5,I5.0)"},
      {"(D,D11.3,E,E9.2,E9.2E3,EN,EN12.3,ES12.3E2)",
       "(D,D11.3,E,E9.2,E9.2E3,EN,EN12.3,ES12.3E2)"},
      {"(F,F8.6,G,G10.3,G10.3E2)", "(F,F8.6,G,G10.3,G10.3E2)"},
      {"(X,T10,TL2,TR3)", "(1X,T10,TL2,TR3)"},
      {"(BN,BZ,S,SP,SS)", "(BN,BZ,S,SP,SS)"},
      {"(2P,-1P,+3P,1PF8.2)", "(2P,-1P,3P,1P,F8.2)"},
      {"('it''s',\"say \"\"hi\"\"\")", "('it''s','say \"hi\"')"},
      {"('',2H a)", "('',' a')"},
      {"(3H,)(,A1)", "(',)(',A1)"},
      {"(Q,$,\\)", "(Q,$,\\)"},
      // Commas may be left out next to a slash or a colon.
      {"(I1/I2:I3)", "(I1,/,I2,:,I3)"},
      {"(2(3(I1)))", "(2(3(I1)))"},
      {"((((((((I1))))))))", "((((((((I1))))))))"},
      {"(2147483647I1)", "(2147483647I1)"},
  };
  for (const DumpCase& c : cases) {
    CompiledFormat format;
    std::size_t offset = 99;
    ASSERT_EQ(CompileFormat(c.text, &format, &offset), kOk) << c.text;
    EXPECT_EQ(Dump(format), c.dump) << c.text;
    ExpectDumpCompilesAgain(c.text);
  }
}

TEST(FormatCompilerTest, ReversionPointIsLastTopLevelGroup) {
  struct Case {
    std::string_view text;
    std::size_t reversion;  // item index
    bool has_data;
  } cases[] = {
      {"(10I1)", 1, true},
      {"(I1,2(I2),3(I3,(I4)))", 5, true},  // "3(" is item 5
      {"(2(I1,(I2)),I3)", 1, true},
      {"(5X)", 1, false},
      {"('A',2('B'))", 2, false},
  };
  for (const Case& c : cases) {
    CompiledFormat format;
    std::size_t offset = 0;
    ASSERT_EQ(CompileFormat(c.text, &format, &offset), kOk) << c.text;
    EXPECT_EQ(format.reversion, c.reversion) << c.text << ": " << Dump(format);
    EXPECT_EQ(format.has_data, c.has_data) << c.text;
    ExpectDumpCompilesAgain(c.text);
  }
}

TEST(FormatCompilerTest, GroupsKnowTheirMatch) {
  CompiledFormat format;
  std::size_t offset = 0;
  ASSERT_EQ(CompileFormat("(2(I1,3(I2)),I3)", &format, &offset), kOk);
  // (2(I1,3(I2)),I3): items ( 2( I1 3( I2 ) ) I3 )
  EXPECT_EQ(format.items[0].match, 8u);
  EXPECT_EQ(format.items[8].match, 0u);
  EXPECT_EQ(format.items[1].match, 6u);
  EXPECT_EQ(format.items[6].match, 1u);
  EXPECT_EQ(format.items[3].match, 5u);
  ExpectDumpCompilesAgain("(2(I1,3(I2)),I3)");
}

struct BadCase {
  std::string_view text;
  std::size_t offset;  // of the offending character
};

TEST(FormatCompilerTest, MalformedFormatsGiveOffset) {
  const BadCase cases[] = {
      {"", 0},                        // no "("
      {"   I5)", 3},                  // no "("
      {"(20I1", 5},                   // text ends before ")"
      {"(20I1 ", 6},
      {"(2(I1)", 6},
      {"(I1,K2)", 4},                 // unknown letter
      {"(I1I2)", 3},                  // missing comma
      {"(2(I1)I2)", 6},
      {"('A'I2)", 4},
      {"(I1,)", 4},                   // comma before ")"
      {"(,I1)", 1},
      {"(I1,,I2)", 4},
      {"(2(),I1)", 3},                // empty group
      {"(I1,5)", 4},                  // number where none belongs
      {"(I1,5:)", 4},
      {"(3'AB')", 1},
      {"(2T5)", 1},
      {"(2BN)", 1},
      {"(0I1)", 1},                   // zero repeat count
      {"(0(I1))", 1},
      {"(0/)", 1},
      {"(0X)", 1},
      {"(I0)", 2},                    // zero width
      {"(T0)", 2},
      {"(T)", 2},                     // T needs a column
      {"(TL)", 3},
      {"(P)", 1},                     // P needs a scale factor
      {"(-I1)", 1},                   // a sign only before P
      {"(F8)", 3},                    // F needs .d
      {"(E10)", 4},
      {"(D11.)", 5},
      {"(I5.)", 4},
      {"(E10.3E)", 7},
      {"(H)", 1},
      {"(0HA)", 1},
      {"(5HAB)", 6},                  // Hollerith runs past the end
      {"('AB)", 5},                   // unterminated literal
      {"(A5.2)", 3},
      {"(F10.3E2)", 6},
      // Nine levels of parentheses: the ninth "(" is the offender.
      {"(((((((((I1)))))))))", 8},
      // Counts beyond the 32-bit range and absurd widths.
      {"(2147483648I1)", 1},
      {"(99999999999999999999X)", 1},
      {"(I2147483648)", 2},
      {"(I1048577)", 2},
      {"(F10.1048577)", 5},
      {"(T4294967297)", 2},
      {"(3000000000P)", 1},
  };
  for (const BadCase& c : cases) {
    CompiledFormat format;
    std::size_t offset = 999;
    EXPECT_EQ(CompileFormat(c.text, &format, &offset), kErrFormatSyntax)
        << c.text << " compiled to " << Dump(format);
    EXPECT_EQ(offset, c.offset) << c.text;
  }
}

TEST(FormatCompilerTest, LargestCountsCompile) {
  CompiledFormat format;
  std::size_t offset = 0;
  ASSERT_EQ(CompileFormat("(2147483647X,-2147483647P,I1048576,T2147483647)",
                          &format, &offset),
            kOk);
  EXPECT_EQ(Dump(format), "(2147483647X,-2147483647P,I1048576,T2147483647)");
  ExpectDumpCompilesAgain("(2147483647X,-2147483647P,I1048576,T2147483647)");
}

}  // namespace
}  // namespace fmtio
