// The output folder (temporary files, renames, the check made before the
// fit) and the posteriors files.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/output.h"

namespace analysis {
namespace {

namespace fs = std::filesystem;

class OutputFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zuk_output_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  void Put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Every entry under the root, as paths relative to it.
  std::set<std::string> Tree() const {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      names.insert(fs::relative(e.path(), root_).string());
    }
    return names;
  }

  fs::path root_;
};

TEST_F(OutputFolderTest, CheckCreatesNothingThatStays) {
  Put(root_ / "old.txt", "x");
  EXPECT_TRUE(CheckOutputFolder((root_ / "a/b/c").string()));
  EXPECT_TRUE(CheckOutputFolder(root_.string() + "/"));
  EXPECT_EQ(Tree(), (std::set<std::string>{"old.txt"}));
}

TEST_F(OutputFolderTest, CheckRejectsAPathThroughAFile) {
  Put(root_ / "file", "x");
  for (const char* dir : {"file", "file/sub"}) {
    const Status s = CheckOutputFolder((root_ / dir).string());
    ASSERT_FALSE(s) << dir;
    EXPECT_EQ(s.error().kind, ErrorKind::kIo);
    const std::string named = '"' + (root_ / "file").string() + '"';
    EXPECT_NE(s.error().message.find(named), std::string::npos)
        << s.error().message;
  }
  EXPECT_EQ(Tree(), (std::set<std::string>{"file"}));
}

TEST_F(OutputFolderTest, FilesAppearUnderTheirNamesOnlyAtCommit) {
  const fs::path dir = root_ / "out";
  fs::create_directory(dir);
  Put(dir / "results.json", "old");
  Put(dir / "posteriors-7.csv", "from an earlier run");
  Put(dir / "posteriors-x.csv", "not ours");
  Put(dir / "notes.txt", "the user's");
  {
    OutputStage stage(dir.string());
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.Write("posteriors-2.csv", [](OutputWriter& w) {
      for (int i = 0; i < 300000; ++i) w.Append("0123456789\n");
    }));
    ASSERT_TRUE(stage.Write("results.json", "{}\n"));
    EXPECT_EQ(Get(dir / "results.json"), "old");
    EXPECT_FALSE(fs::exists(dir / "posteriors-2.csv"));
    ASSERT_TRUE(stage.Commit());
  }
  EXPECT_EQ(Get(dir / "results.json"), "{}\n");
  EXPECT_EQ(fs::file_size(dir / "posteriors-2.csv"), 300000u * 11);
  EXPECT_EQ(Tree(), (std::set<std::string>{"out", "out/results.json",
                                           "out/posteriors-2.csv",
                                           "out/posteriors-x.csv",
                                           "out/notes.txt"}));
}

TEST_F(OutputFolderTest, AStageNotCommittedLeavesTheFileSystemAsItWas) {
  Put(root_ / "keep.txt", "x");
  {
    OutputStage stage((root_ / "new/out").string());
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.Write("results.json", "{}"));
    EXPECT_EQ(Tree().size(), 4u) << "keep.txt, new, new/out, a temporary file";
  }
  EXPECT_EQ(Tree(), (std::set<std::string>{"keep.txt"}));
}

TEST(ShortestDoubleTest, ReadsBackTheSameDouble) {
  for (double x : {0.0, 1.0, 0.1, 1.0 / 3.0, 2.5e-300, 0.9999999999999999}) {
    EXPECT_EQ(std::strtod(ShortestDouble(x).c_str(), nullptr), x);
  }
  EXPECT_EQ(ShortestDouble(0.25), "0.25");
  EXPECT_EQ(ShortestDouble(1.0), "1");
}

// The lines a posteriors file holds for `data` under `m`.
std::vector<std::string> PosteriorLines(const Dataset& data,
                                        const Parameters& m) {
  char pattern[] = "/tmp/zuk_posteriors_test_XXXXXX";
  EXPECT_NE(::mkdtemp(pattern), nullptr);
  std::vector<std::string> lines;
  {
    OutputStage stage(pattern);
    EXPECT_TRUE(stage.Write("posteriors.csv", [&](OutputWriter& w) {
      WritePosteriors(data, m, w);
    }));
    EXPECT_TRUE(stage.Commit());
  }
  std::ifstream in(std::string(pattern) + "/posteriors.csv");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  fs::remove_all(pattern);
  return lines;
}

TEST(PosteriorsTest, OneLinePerKeptRowInInputOrder) {
  constexpr std::uint8_t M = kMissing;
  DatasetBuilder b({"a", "b"});
  b.KeepIds(true);
  b.AddRow(std::vector<std::uint8_t>{1, 1}, 2, "plain");
  b.AddRow(std::vector<std::uint8_t>{M, M}, 3, "dropped");
  b.AddRow(std::vector<std::uint8_t>{0, 0}, 4, "has, comma");
  b.AddRow(std::vector<std::uint8_t>{1, 1}, 5, "say \"hi\"");
  b.AddRow(std::vector<std::uint8_t>{M, 1}, 6, " padded");
  const Dataset data = std::move(b).Finish("ids.csv");
  Parameters m(2, 2);
  m.shares = {0.5, 0.5};
  m.probs = {0.2, 0.5,   // class 1
             0.8, 0.5};  // class 2: b tells the classes nothing
  std::vector<double> post;
  LogLikelihood(data, m, &post);
  const std::string p11 = ShortestDouble(post[0]) + "," + ShortestDouble(post[1]);
  const std::string p00 = ShortestDouble(post[2]) + "," + ShortestDouble(post[3]);
  const std::string p10 = ShortestDouble(post[4]) + "," + ShortestDouble(post[5]);
  EXPECT_EQ(PosteriorLines(data, m),
            (std::vector<std::string>{
                "id,modal,p1,p2",
                "plain,2," + p11,
                "\"has, comma\",1," + p00,
                "\"say \"\"hi\"\"\",2," + p11,
                "\" padded\",1," + p10,  // a tie goes to the lower class
            }));
  EXPECT_EQ(post[4], post[5]);
}

TEST(PosteriorsTest, WithoutIdsRowsAreLineNumbers) {
  DatasetBuilder b({"a"});
  b.AddRow(std::vector<std::uint8_t>{1}, 7);
  b.AddRow(std::vector<std::uint8_t>{0}, 9);
  const Dataset data = std::move(b).Finish("plain.csv");
  Parameters m(1, 1);
  m.shares = {1.0};
  m.probs = {0.5};
  EXPECT_EQ(PosteriorLines(data, m),
            (std::vector<std::string>{"row,modal,p1", "7,1,1", "9,1,1"}));
}

}  // namespace
}  // namespace analysis
