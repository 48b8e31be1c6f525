// Tests of format control with a context that records every action as a
// token: no records, no field editing.
#include "format_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmtio/fmtio.h"
#include "format_compiler.h"

namespace fmtio {
namespace {

// Records "I4", "F14.11", "/", "'text'", "X3", "T10", "TL2", "TR3"; a data
// token carries "+" under SP, "z" under BZ and "kP" for a scale factor.
class RecordingContext : public FormatContext {
 public:
  int Data(const DataEdit& edit) override {
    std::string t(DataKindName(edit.kind));
    if (edit.w != kAbsent) t += std::to_string(edit.w);
    if (edit.d != kAbsent) t += '.' + std::to_string(edit.d);
    if (edit.modes.sign_plus) t += '+';
    if (edit.modes.blank_zero) t += 'z';
    if (edit.modes.scale != 0) t += std::to_string(edit.modes.scale) + 'P';
    tokens.push_back(t);
    return fail_data_at-- == 0 ? kErrTypeMismatch : kOk;
  }
  int NextRecord() override {
    tokens.push_back("/");
    return kOk;
  }
  int Literal(std::string_view text) override {
    std::string t(1, '\'');
    t.append(text);
    t += '\'';
    tokens.push_back(t);
    return kOk;
  }
  int Position(Move move, std::int32_t n) override {
    static constexpr const char* kNames[] = {"X", "T", "TL", "TR"};
    ++moves;
    if (keep_moves) {
      tokens.push_back(kNames[static_cast<int>(move)] + std::to_string(n));
    }
    return kOk;
  }

  std::vector<std::string> tokens;
  int fail_data_at = -1;  // index of a Data call that fails
  bool keep_moves = true;
  std::uint64_t moves = 0;
};

std::string Join(const std::vector<std::string>& tokens) {
  std::string s;
  for (const std::string& t : tokens) {
    if (!s.empty()) s += ' ';
    s += t;
  }
  return s;
}

struct WalkCase {
  std::string_view format;
  std::size_t items;
  std::string_view tokens;
};

int Walk(std::string_view text, std::size_t items, RecordingContext* context,
         Modes modes = {}) {
  CompiledFormat format;
  std::size_t offset = 0;
  EXPECT_EQ(CompileFormat(text, &format, &offset), kOk) << text;
  return RunFormat(format, items, modes, *context);
}

TEST(FormatControlTest, Walks) {
  const WalkCase cases[] = {
      // Reversion to the beginning when there is no group.
      {"(4I1,/,5I1)", 11, "I1 I1 I1 I1 / I1 I1 I1 I1 I1 / I1 I1"},
      {"(10I1)", 15, "I1 I1 I1 I1 I1 I1 I1 I1 I1 I1 / I1 I1 I1 I1 I1"},
      {"(I1/I1)", 2, "I1 / I1"},
      // A repeated data descriptor stops in the middle when items run out.
      {"(3(9I1,2X))", 20,
       "I1 I1 I1 I1 I1 I1 I1 I1 I1 X2 I1 I1 I1 I1 I1 I1 I1 I1 I1 X2 I1 I1"},
      // After the last item, control goes on up to the next data descriptor:
      // the 1X after the fourth item is run, the one after the sixth not.
      {"(2(4I1,1X))", 6, "I1 I1 I1 I1 X1 I1 I1"},
      {"(' NITEMS=',I4,')')", 1, "' NITEMS=' I4 ')'"},
      {"('A',I1,'B',I1,'C')", 1, "'A' I1 'B'"},
      {"(I1,'A'/'B')", 1, "I1 'A' / 'B'"},
      // A colon stops when the items are used up; literals after it are not
      // written.
      {"(I1,:,' more')", 1, "I1"},
      {"(I1,:,' more')", 2, "I1 ' more' / I1"},
      // Reversion to the last top-level group, with its repeat count; the
      // items before it are not repeated.
      {"(I2,2(I3,I4))", 7, "I2 I3 I4 I3 I4 / I3 I4"},
      {"(I2,2(I3,(I4)),I5)", 8, "I2 I3 I4 I3 I4 I5 / I3 I4"},
      {"(I1,2(I2),(I3))", 6, "I1 I2 I2 I3 / I3 / I3"},
      // Nested group repeat counts multiply.
      {"(2(2(I1),'x'))", 4, "I1 I1 'x' I1 I1 'x'"},
      // Slash with a repeat count, leading slashes, a write of no items.
      {"(//' TEXT')", 0, "/ / ' TEXT'"},
      {"(3/)", 0, "/ / /"},
      {"('only text')", 0, "'only text'"},
      {"(I5)", 0, ""},
      {"()", 0, ""},
      // Positioning items.
      {"(T10,I1,TL2,I1,TR3,X,2X,I1)", 3, "T10 I1 TL2 I1 TR3 X1 X2 I1"},
      // Modes travel with each data descriptor; reversion keeps them.
      {"(I1,SP,I1,SS,I1,S,BZ,I1,BN,I1)", 5, "I1 I1+ I1 I1z I1"},
      {"(I1,SP,I1)", 3, "I1 I1+ / I1+"},
      {"(2P,F8.2,I1)", 2, "F8.22P I12P"},
      // Q, $ and \ are accepted and do nothing.
      {"(Q,I1,$,\\)", 1, "I1"},
  };
  for (const WalkCase& c : cases) {
    RecordingContext context;
    EXPECT_EQ(Walk(c.format, c.items, &context), kOk) << c.format;
    EXPECT_EQ(Join(context.tokens), c.tokens)
        << c.format << " with " << c.items << " items";
  }
}

TEST(FormatControlTest, StartingBlankModeTravels) {
  RecordingContext context;
  Modes modes;
  modes.blank_zero = true;
  EXPECT_EQ(Walk("(I1,BN,I1)", 2, &context, modes), kOk);
  EXPECT_EQ(Join(context.tokens), "I1z I1");
}

TEST(FormatControlTest, NoDataDescriptorWhileItemsRemainIsALoop) {
  const std::string_view formats[] = {"(5X)", "('A')", "()", "(2(/))"};
  for (std::string_view f : formats) {
    RecordingContext context;
    EXPECT_EQ(Walk(f, 1, &context), kErrFormatLoop) << f;
    // One pass is made before the loop is seen; never a second one.
    EXPECT_LE(context.tokens.size(), 2u) << f;
  }
}

TEST(FormatControlTest, EndlessControlRepeatIsALoop) {
  RecordingContext context;
  context.keep_moves = false;
  EXPECT_EQ(Walk("(2147483647(2147483647(TL1)))", 0, &context),
            kErrFormatLoop);
  EXPECT_GT(context.moves, 1000u);
  EXPECT_LE(context.moves, kMaxIdleSteps);
}

TEST(FormatControlTest, ContextErrorEndsTheWalk) {
  RecordingContext context;
  context.fail_data_at = 1;
  EXPECT_EQ(Walk("(3I1,'after')", 3, &context), kErrTypeMismatch);
  EXPECT_EQ(Join(context.tokens), "I1 I1");
}

}  // namespace
}  // namespace fmtio
