// The solution block's lines and the classification of the membership files,
// from a solution built by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/estimation.h"
#include "fmtio/fmtio.h"
#include "report/report.h"

namespace {

// A new empty file of the caller's own in the temporary directory: tests run
// in parallel, and the directory is shared with every other build's tests.
std::string NewTempFile() {
  std::string path = ::testing::TempDir() + "zuk_report_test_XXXXXX";
  // mkstemp creates a unique file and writes the chosen name into the XXXXXX in place, which is
  // why the string's own buffer is passed.
  const int fd = ::mkstemp(path.data());
  EXPECT_GE(fd, 0) << path;
  // Only the descriptor is closed; the empty file stays, for fmtio to open by name.
  if (fd >= 0) ::close(fd);
  return path;
}

// Splits the file at CR LF and flags any text after the last CR LF; a lone LF stays inside its
// line.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::vector<std::string> lines;
  const std::string text = s.str();
  std::size_t start = 0;
  // For "a\r\nb\r\n" this gives "a" and "b", and start ends at 6, the text's size.
  for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
    lines.push_back(text.substr(start, at - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

class SolutionBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_.DIFF = 0.0000002508;
    m_.LL = -12345.678901;
    m_.MIXNEW(1) = 0.25;
    m_.MIXNEW(2) = 0.75;
    m_.THETANEW(1, 1) = 0.728515625;  // halfway at 8 decimals: to even
    m_.THETANEW(1, 2) = 1.0;
    m_.THETANEW(2, 1) = 0.0;
    // Expected in the block as 0.12345678.
    m_.THETANEW(2, 2) = 0.123456785;
    s_.NPAR = 5;
    s_.GSQR(2) = 1.5;
    s_.AIC(2) = 24701.357802;
    s_.BIC(2) = 24720.5;
  }
  // Writes one solution block with the given DF into a fresh file, returns its lines and removes
  // the file, so each case starts from an empty file.
  std::vector<std::string> Write(std::int64_t DF) {
    s_.DF = DF;
    const std::string path = NewTempFile();
    EXPECT_EQ(fmtio::Open(16, path, fmtio::Access::kWrite, true), fmtio::kOk);
    report::WriteSolutionBlock(16, m_, s_, 2, 2);
    fmtio::Close(16);
    std::vector<std::string> lines = Lines(path);
    std::remove(path.c_str());
    return lines;
  }

  estimation::Model m_;
  estimation::FitStatistics s_;
};

TEST_F(SolutionBlockTest, NegativeDegreesOfFreedomAreLeftOut) {
  const std::vector<std::string> expected = {
      "--------------------------------------------------",
      "",
      " SOLUTION FOR 2 LCS",
      " CONVERGENCE ATTAINED AT 0.0000002508",
      " FINAL THETA VALUES:",
      "      LC #1 MIXTURE PARAMETER 0.25000000",
      "      LC #2 MIXTURE PARAMETER 0.75000000",
      " FINAL CONDITIONAL PROBABILITIES:",
      "",
      "",
      "     LC ITEM     CONDITIONAL P",
      "      1   1         0.72851562",
      "      1   2         1.00000000",
      "",
      "",
      "     LC ITEM     CONDITIONAL P",
      "      2   1         0.00000000",
      "      2   2         0.12345678",
      "",
      " LOG LIKELIHOOD      -12345.678901",
      " G SQR           1.500000",
      " AIC       24701.357802 WITH     5 INDEPENDENT PARAMETERS",
      " BIC       24720.500000",
  };
  // With a negative DF, the log-likelihood line has no DF part.
  EXPECT_EQ(Write(-2), expected);
}

TEST_F(SolutionBlockTest, DegreesOfFreedomShownFromZeroAndStarredPastTenDigits) {
  const struct {
    std::int64_t DF;
    const char* line;
  } cases[] = {
      {0, " LOG LIKELIHOOD      -12345.678901  'DF'          0"},
      {4294967295LL, " LOG LIKELIHOOD      -12345.678901  'DF' 4294967295"},
      {(std::int64_t{1} << 50) - 255, " LOG LIKELIHOOD      -12345.678901  'DF' **********"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines = Write(c.DF);
    // Lines[19] is the log-likelihood line of the 23-line block.
    ASSERT_EQ(lines.size(), 23u);
    // 4294967295 fits the ten-digit field; 2^50-255 has sixteen digits, so it shows as ten stars.
    EXPECT_EQ(lines[19], c.line) << "DF " << c.DF;
  }
}

TEST(ClassifyTest, HighestPosteriorWinsAndTiesGoToTheHigherClass) {
  estimation::Model m;
  const double post[4][3] = {
      {0.5, 0.5, 0.0},    // tie between 1 and 2: class 2
      {0.2, 0.3, 0.5},    // plain maximum: class 3
      {0.6, 0.2, 0.2},    // first class keeps it
      {0.4, 0.2, 0.4},    // tie between 1 and 3: class 3
  };
  for (int i = 1; i <= 4; ++i) {
    // POST is indexed from 1, by class and then by case.
    for (int k = 1; k <= 3; ++k) m.POST(k, i) = post[i - 1][k - 1];
  }
  std::int32_t MEMB[4] = {};
  report::Classify(m, 4, 3, MEMB);
  // Each case gets the class with the highest posterior, and a tie goes to the higher class
  // number.
  EXPECT_EQ(std::vector<std::int32_t>(MEMB, MEMB + 4), (std::vector<std::int32_t>{2, 3, 1, 3}));
}

}  // namespace
