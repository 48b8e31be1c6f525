// The file layer: opens, records, line ends, status codes and fatal reports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fmtio/fmtio.h"
#include "scratch_dir.h"

namespace {

using fmtio::Access;
using fmtio::In;
using fmtio::Out;

using UnitsTest = ScratchDirTest;

TEST_F(UnitsTest, InputFileIsNeverCreated) {
  EXPECT_EQ(fmtio::Open(15, Path("missing.dat"), Access::kRead, true), fmtio::kErrNotFound);
  EXPECT_FALSE(Exists("missing.dat"));
  EXPECT_EQ(fmtio::ErrorLine(fmtio::kErrNotFound, 15),
            "kelvo: severe (29): file not found, unit 15, file " + Path("missing.dat"));
}

TEST_F(UnitsTest, DirectoryIsNotADataFile) {
  ::mkdir(Path("sub").c_str(), 0755);
  EXPECT_EQ(fmtio::Open(15, Path("sub"), Access::kRead, true), fmtio::kErrOpenFailure);
}

// The file has four LF ends, so there are four records: "12" (its CR LF end is dropped), "3\r4",
// an empty record, and then "last", which has no LF.
TEST_F(UnitsTest, RecordsEndAtLfWithOrWithoutCr) {
  // CR LF and LF read the same records; a CR elsewhere is data; the text
  // after the last LF is not a record.
  Put("d.dat", "12\r\n3\r4\n\nlast");
  ASSERT_EQ(fmtio::Open(15, Path("d.dat"), Access::kRead, true), fmtio::kOk);
  char text[4];
  // Each A4 read fills the four characters with blanks past the record's end, so "12" becomes "12
  // " and the empty record becomes four blanks.
  const char* expected[] = {"12  ", "3\r4 ", "    "};
  for (const char* want : expected) {
    In items[] = {In::Text(text, 4)};
    ASSERT_EQ(fmtio::Read(15, "(A4)", items, fmtio::kReturnAll), fmtio::kOk);
    EXPECT_EQ(std::string(text, 4), want);
  }
  In items[] = {In::Text(text, 4)};
  // Only "last" is left, and it has no LF, so this read reports end; RecordNumber counts the
  // record it tried to read, 4.
  EXPECT_EQ(fmtio::Read(15, "(A4)", items, fmtio::kReturnAll), fmtio::kEnd);
  EXPECT_EQ(fmtio::RecordNumber(15), 4);
}

TEST_F(UnitsTest, RecordNumberOfAFailedRead) {
  Put("d.dat", "1\n2\nx\n");
  ASSERT_EQ(fmtio::Open(15, Path("d.dat"), Access::kRead, true), fmtio::kOk);
  std::int32_t v = 0;
  In items[] = {In(v)};
  ASSERT_EQ(fmtio::Read(15, "(I1)", items, fmtio::kReturnAll), fmtio::kOk);
  ASSERT_EQ(fmtio::Read(15, "(I1)", items, fmtio::kReturnAll), fmtio::kOk);
  EXPECT_EQ(v, 2);
  // The third record "x" fails the I1 conversion, and the record number stays on that record, 3.
  EXPECT_EQ(fmtio::Read(15, "(I1)", items, fmtio::kReturnAll), fmtio::kErrConversion);
  EXPECT_EQ(fmtio::RecordNumber(15), 3);
}

// The header is record 1, so "1 1" is record 2 and "1" is record 3.
TEST_F(UnitsTest, ReadNotesNameLinesOfTheFile) {
  Put("d.dat", "header\n1 1\n1\n");
  ASSERT_EQ(fmtio::Open(15, Path("d.dat"), Access::kRead, true), fmtio::kOk);
  char text[6];
  In head[] = {In::Text(text, sizeof text)};
  ASSERT_EQ(fmtio::Read(15, "(A6)", head, fmtio::kReturnAll), fmtio::kOk);
  std::int32_t v[5] = {};
  In items[] = {In(v[0]), In(v[1]), In(v[2]), In(v[3]), In(v[4])};
  fmtio::ReadNotes notes;
  // Three I1 fields over "1 1" read '1', ' ' and '1', so one field is blank and the first blank is
  // field 2. After the slash, record 3 is too short for the two I1 fields, so it counts as a short
  // record.
  ASSERT_EQ(fmtio::Read(15, "(3I1/2I1)", items, fmtio::kReturnAll, &notes), fmtio::kOk);
  EXPECT_EQ(notes.blank_fields, 1);
  EXPECT_EQ(notes.first_blank, 2u);
  EXPECT_EQ(notes.first_blank_record, 2);
  EXPECT_EQ(notes.short_records, 1);
  EXPECT_EQ(notes.first_short_record, 3);
}

// ReadRecord returns a record without its line end; TextAfterLastLineEnd stays empty until end of
// file is met, and after that it holds the tail that had no LF.
TEST_F(UnitsTest, WholeRecordsAndTheTextAfterTheLastLineEnd) {
  Put("d.dat", "a b\n  \nno line end");
  ASSERT_EQ(fmtio::Open(15, Path("d.dat"), Access::kRead, true), fmtio::kOk);
  std::string record;
  ASSERT_EQ(fmtio::ReadRecord(15, &record, fmtio::kReturnAll), fmtio::kOk);
  EXPECT_EQ(record, "a b");
  EXPECT_EQ(fmtio::TextAfterLastLineEnd(15), "");  // records are still to come
  ASSERT_EQ(fmtio::ReadRecord(15, &record, fmtio::kReturnAll), fmtio::kOk);
  EXPECT_EQ(record, "  ");
  EXPECT_EQ(fmtio::ReadRecord(15, &record, fmtio::kReturnAll), fmtio::kEnd);
  EXPECT_EQ(fmtio::RecordNumber(15), 3);
  EXPECT_EQ(fmtio::TextAfterLastLineEnd(15), "no line end");

  Put("e.dat", "1\n");
  // Unit 15 is opened again on another file without a Close first, and the open succeeds.
  ASSERT_EQ(fmtio::Open(15, Path("e.dat"), Access::kRead, true), fmtio::kOk);
  ASSERT_EQ(fmtio::ReadRecord(15, &record, fmtio::kReturnAll), fmtio::kOk);
  EXPECT_EQ(fmtio::ReadRecord(15, &record, fmtio::kReturnAll), fmtio::kEnd);
  // A file that ends with an LF leaves nothing after its last line end.
  EXPECT_EQ(fmtio::TextAfterLastLineEnd(15), "");
}

// Remove takes files away; directories, and every name of the file a unit is
// connected to, stay.
TEST_F(UnitsTest, RemoveLeavesDirectoriesAndConnectedFiles) {
  Put("old.out", "earlier run\r\n");
  ::mkdir(Path("dir.out").c_str(), 0755);
  Put("data.dat", "1\n");
  // link.out is a second name for the file that unit 15 will hold open.
  ASSERT_EQ(::link(Path("data.dat").c_str(), Path("link.out").c_str()), 0);
  ASSERT_EQ(::symlink(Path("data.dat").c_str(), Path("sym.out").c_str()), 0);
  ASSERT_EQ(fmtio::Open(15, Path("data.dat"), Access::kRead, true), fmtio::kOk);
  // Every name returns kOk: the plain file, the directory, the hard link to the connected file,
  // the symlink and a name that does not exist.
  for (const char* name : {"old.out", "dir.out", "link.out", "sym.out", "missing.out"}) {
    EXPECT_EQ(fmtio::Remove(17, Path(name)), fmtio::kOk) << name;
  }
  EXPECT_FALSE(Exists("old.out"));
  EXPECT_TRUE(Exists("dir.out"));
  // The hard link is a name of the connected file, so it is kept.
  EXPECT_TRUE(Exists("link.out"));
  EXPECT_FALSE(Exists("sym.out"));  // the link goes, the file it names stays
  EXPECT_EQ(Get("data.dat"), "1\n");
  // The unit given to Remove keeps the last path it was handed, even though no file was there.
  EXPECT_EQ(fmtio::FullPath(17), Path("missing.out"));
}

TEST_F(UnitsTest, LongLineIsReadWhole) {
  // Three MiB of blanks with a 7 in the last column; the list-directed read finds the value only
  // if it reads the whole line.
  std::string line(3 * 1024 * 1024, ' ');
  line[line.size() - 1] = '7';
  Put("d.dat", line + "\n");
  ASSERT_EQ(fmtio::Open(15, Path("d.dat"), Access::kRead, true), fmtio::kOk);
  std::int32_t v = 0;
  In items[] = {In(v)};
  EXPECT_EQ(fmtio::ReadList(15, items, fmtio::kReturnAll), fmtio::kOk);
  EXPECT_EQ(v, 7);
}

TEST_F(UnitsTest, OutputRecordsEndWithCrLfAndReplaceOldContent) {
  Put("r.out", std::string(5000, 'x'));
  ASSERT_EQ(fmtio::Open(16, Path("r.out"), Access::kWrite, true), fmtio::kOk);
  const Out items[] = {std::int32_t{42}};
  // The literal ' A  ' and I3 of 42 (" 42") form the first record, the slash ends it, and the
  // format's end writes a second, empty record; each record ends with CR LF.
  fmtio::Write(16, "(' A  ',I3/)", items);
  fmtio::Close(16);
  // None of the 5000 x's are left, so opening for write truncated the old file rather than writing
  // over its start.
  EXPECT_EQ(Get("r.out"), " A   42\r\n\r\n");
}

TEST_F(UnitsTest, OutputFileIsEmptiedAtOpen) {
  Put("r.out", "earlier run\r\n");
  ASSERT_EQ(fmtio::Open(16, Path("r.out"), Access::kWrite, true), fmtio::kOk);
  fmtio::Close(16);
  EXPECT_EQ(Get("r.out"), "");
}

TEST_F(UnitsTest, BlankNameTakesArgumentsThenAsks) {
  Put("a.dat", "1\n");
  // An empty name at Open takes the next value given to SetArguments, with the blanks around it
  // removed.
  fmtio::SetArguments({"  " + Path("a.dat") + "  "});
  EXPECT_EQ(fmtio::Open(15, "", Access::kRead, true), fmtio::kOk);
  EXPECT_EQ(fmtio::FullPath(15), Path("a.dat"));
  fmtio::Close(15);
}

using UnitsDeathTest = UnitsTest;

// Root writes to any file, so the run that meets the read-only report drops
// to an ordinary user first (in the death test's own process).
bool BecomeOrdinaryUser() {
  // A process that is not root already meets the read-only check.
  if (::geteuid() != 0) return true;
  // The group is set first, because a process that has already given up root can no longer change
  // its group.
  return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

TEST_F(UnitsDeathTest, ReadOnlyReportFailsAtFirstWrite) {
  Put("r.out", "kept\r\n");
  ::chmod(Path("r.out").c_str(), 0444);
  ::chmod(dir_.c_str(), 0755);
  // Exit code 100 tells a failure to drop root apart from the expected report, whose code is 47.
  // The Open passes false, and the failure only shows at the first Write.
  EXPECT_EXIT(
      {
        if (!BecomeOrdinaryUser()) std::exit(100);
        fmtio::Open(16, Path("r.out"), Access::kWrite, false);
        fmtio::Write(16, "('x')", {});
      },
      ::testing::ExitedWithCode(47),
      "kelvo: severe \\(47\\): write to READONLY file, unit 16, file " + Path("r.out"));
  // This runs in the parent process: the failed write left the file as it was.
  EXPECT_EQ(Get("r.out"), "kept\r\n");
}

TEST_F(UnitsDeathTest, EndOfFileWithoutReturnIsFatal) {
  Put("d.dat", "");
  // With kFatal, end of file on an empty file ends the process with code 24, and the report line
  // ends with CR LF.
  EXPECT_EXIT(
      {
        fmtio::Open(15, Path("d.dat"), Access::kRead, false);
        char text[28];
        In items[] = {In::Text(text, 28)};
        fmtio::Read(15, "(A28)", items, fmtio::kFatal);
      },
      ::testing::ExitedWithCode(24),
      "kelvo: severe \\(24\\): end-of-file during read, unit 15, file " + Path("d.dat") + "\r\n");
}

TEST_F(UnitsDeathTest, FatalErrorKeepsWhatWasWritten) {
  Put("d.dat", "");
  EXPECT_EXIT(
      {
        fmtio::Open(16, Path("r.out"), Access::kWrite, false);
        fmtio::Write(16, "('before')", {});
        fmtio::Open(15, Path("d.dat"), Access::kRead, false);
        std::int32_t v;
        In items[] = {In(v)};
        fmtio::ReadList(15, items, fmtio::kFatal);
      },
      ::testing::ExitedWithCode(24), "end-of-file during read");
  // The record written before the fatal read is in the file with its CR LF, so a fatal exit still
  // writes out what an output unit holds.
  EXPECT_EQ(Get("r.out"), "before\r\n");
}

TEST_F(UnitsDeathTest, MalformedFormatWritesInfoLineFirst) {
  Put("d.dat", "1\n");
  // Y is not a format code; an info line points at the text from Y on, and only then comes the
  // severe report with code 62.
  EXPECT_EXIT(
      {
        fmtio::Open(15, Path("d.dat"), Access::kRead, false);
        std::int32_t v;
        In items[] = {In(v)};
        fmtio::Read(15, "(I1,Y)", items, fmtio::kFatal);
      },
      ::testing::ExitedWithCode(62),
      "kelvo: info \\(58\\): format syntax error at or near Y\\)\r\n"
      "kelvo: severe \\(62\\): syntax error in format, unit 15");
}

TEST(MathDeathTest, LogOfZeroAndNegative) {
  // log of zero and of a negative number, and exp overflow, each exit with code 3 but with their
  // own message numbers; the anchors require the first message to be the whole of stderr, framed
  // by CR LF.
  EXPECT_EXIT(fmtio::Log(0.0), ::testing::ExitedWithCode(3),
              "^\r\nrun-time error M6202: MATH\r\n- log: SING error\r\n$");
  EXPECT_EXIT(fmtio::Log(-1.0), ::testing::ExitedWithCode(3),
              "run-time error M6201: MATH\r\n- log: DOMAIN error");
  EXPECT_EXIT(fmtio::Exp(1000.0), ::testing::ExitedWithCode(3),
              "run-time error M6203: MATH\r\n- exp: OVERFLOW error");
}

TEST(MathTest, UnderflowIsSilent) {
  // exp of a large negative number underflows to zero without exiting, and log of 1 is zero.
  EXPECT_EQ(fmtio::Exp(-1000.0), 0.0);
  EXPECT_EQ(fmtio::Log(1.0), 0.0);
}

}  // namespace
