// The parameter checks: which lines a parameter set writes, in which order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "fmtio/fmtio.h"

namespace {

// One parameter set for CHKPAR: the values passed in, the result expected in PAROK, and the report
// lines expected.
struct Case {
  const char* what;
  int N, NITEMS, NLCMIN, NLCMAX, MEMSOL, LINE1;
  bool PAROK;
  // Expected lines without their line ends. The test adds "\r\n" for the report file and "\n" for
  // standard error. An empty list means CHKPAR writes nothing.
  std::vector<std::string> lines;  // report file lines, in order
};

// Within each case the lines are in the order CHKPAR must write them. A value too wide for its
// column is expected as "*": MEMSOL -1, and NLCMAX 12 with NLCMIN 13.
const Case kCases[] = {
    {"all valid at the limits", 5000, 50, 1, 5, 1, 1, true, {}},
    {"no examinees or items pass", 0, 0, 1, 1, 0, 1, true, {}},
    {"N and NITEMS too large", 6000, 60, 1, 2, 0, 1, false,
     {" N EXCEEDS MAX NUMBER OF EXAMINEES (MAXN=5000)",
      " NITEMS EXCEEDS MAXITM (MAXITM=  50)"}},
    {"NLCMIN 0", 10, 5, 0, 2, 0, 1, false, {" # OF LCS IN SOLUTION IS LESS THAN 1"}},
    {"NLCMIN 6, NLCMAX 6", 10, 5, 6, 6, 0, 1, false,
     {" # OF LCS IN SOLUTION EXCEEDS MAXLC (MAXLC=   5)"}},
    {"NLCMIN 6, NLCMAX 5", 10, 5, 6, 5, 0, 1, false, {" NLCMAX=5 IS LESS THAN NLCMIN=6"}},
    {"NLCMIN 3, NLCMAX 2", 10, 5, 3, 2, 0, 1, false, {" NLCMAX=2 IS LESS THAN NLCMIN=3"}},
    {"MEMSOL 2", 10, 5, 1, 2, 2, 1, false,
     {" MEMBERSHIP FILES REQUESTED FOR INVALID SOLUTION,2"}},
    {"MEMSOL -1 does not fit its column", 10, 5, 1, 2, -1, 1, false,
     {" MEMBERSHIP FILES REQUESTED FOR INVALID SOLUTION,*"}},
    {"NLCMAX 12 below NLCMIN 13", 10, 5, 13, 12, 0, 1, false,
     {" # OF LCS IN SOLUTION EXCEEDS MAXLC (MAXLC=   5)", " NLCMAX=* IS LESS THAN NLCMIN=*"}},
    {"line 1 of 2, parameters unread", 0, 0, 0, 0, 0, 2, false,
     {" # OF LCS IN SOLUTION IS LESS THAN 1", " LINE 1 SHOULD HAVE ONLY A 1; IT CONTAINED A 2"}},
    {"line 1 of 12", 10, 5, 1, 2, 0, 12, false,
     {" LINE 1 SHOULD HAVE ONLY A 1; IT CONTAINED A *"}},
    {"every check fails", 5001, 51, 0, 6, 3, -1, false,
     {" N EXCEEDS MAX NUMBER OF EXAMINEES (MAXN=5000)", " NITEMS EXCEEDS MAXITM (MAXITM=  50)",
      " # OF LCS IN SOLUTION IS LESS THAN 1",
      " # OF LCS IN SOLUTION EXCEEDS MAXLC (MAXLC=   5)",
      " MEMBERSHIP FILES REQUESTED FOR INVALID SOLUTION,3",
      " LINE 1 SHOULD HAVE ONLY A 1; IT CONTAINED A *"}},
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ChkparTest, WritesOneLinePerFailedCheckInOrder) {
  // A file of this test's own: the temporary directory is shared with every
  // other build's tests.
  std::string path = ::testing::TempDir() + "zuk_chkpar_test_XXXXXX";
  // mkstemp fills in the XXXXXX of path in place and creates the file. Only the name is needed, so
  // the descriptor is closed at once and unit 16 opens the file by path.
  const int fd = ::mkstemp(path.data());
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
  for (const Case& c : kCases) {
    // Unit 16 is opened again for each case. The comparison below expects the file to hold only
    // that case's lines.
    ASSERT_EQ(fmtio::Open(16, path, fmtio::Access::kWrite, true), fmtio::kOk);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const bool ok = driver::CHKPAR(c.N, c.NITEMS, c.NLCMIN, c.NLCMAX, c.MEMSOL, 16, c.LINE1);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    const std::string console = ::testing::internal::GetCapturedStdout();
    // The unit is closed before ReadFile so that the comparison sees everything CHKPAR wrote to
    // it.
    fmtio::Close(16);

    std::string expected;
    std::string expected_errors;
    for (const std::string& line : c.lines) {
      // For the "MEMSOL 2" case this gives " MEMBERSHIP FILES REQUESTED FOR INVALID
      // SOLUTION,2\r\n" for the file and the same line ending in "\n" for standard error.
      expected += line + "\r\n";
      expected_errors += line + "\n";
    }
    EXPECT_EQ(ok, c.PAROK) << c.what;
    EXPECT_EQ(ReadFile(path), expected) << c.what;
    // Every line ends the run, so each is on standard error too.
    EXPECT_EQ(errors, expected_errors) << c.what;
    // Only the line-1 message reaches the console.
    const std::string line1 = c.LINE1 != 1 ? c.lines.back() + "\n" : "";
    // When LINE1 is not 1, the console must show the last listed line, so each such case lists its
    // line-1 message last.
    EXPECT_EQ(console, line1) << c.what;
  }
  // This is reached only after every case; a failed ASSERT returns earlier and leaves the file
  // behind.
  std::remove(path.c_str());
}

}  // namespace
