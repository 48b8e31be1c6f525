// A test fixture with a scratch directory of its own for the file layer's
// tests; units 15 and 16 are closed and the directory removed after each test.
#ifndef ZUK_TESTS_FMTIO_SCRATCH_DIR_H_
#define ZUK_TESTS_FMTIO_SCRATCH_DIR_H_

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fmtio/fmtio.h"

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zuk_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    fmtio::Close(15);
    fmtio::Close(16);
    std::system(("chmod -R u+w " + dir_ + " && rm -rf " + dir_).c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& name) const {
    struct stat st;
    return ::stat(Path(name).c_str(), &st) == 0;
  }

  std::string dir_;
};

#endif  // ZUK_TESTS_FMTIO_SCRATCH_DIR_H_
