// The output folder (temporary files, renames, the check made before the
// fit) and the posteriors files.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/model/model.h"
#include "analysis/output/output.h"
#include "analysis/report/report.h"

namespace analysis {
namespace {

namespace fs = std::filesystem;

class OutputFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable char array
    // rather than a string literal; root_ then holds the real folder name.
    char pattern[] = "/tmp/zuk_output_test_XXXXXX";
    // An ASSERT in SetUp stops the test before its body runs, so no test runs against an unset
    // root_.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  // remove_all deletes the root and everything under it, including anything a stage left behind,
  // so a failing test cannot leak into the next one.
  void TearDown() override { fs::remove_all(root_); }

  // The temporary ofstream is flushed and closed at the end of this statement, so the file is
  // complete before the next line reads or checks it; an existing file is truncated.
  void Put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Reads the whole file through rdbuf; a missing file yields an empty string rather than an
  // error.
  static std::string Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Every entry under the root, as paths relative to it.
  std::set<std::string> Tree() const {
    // A sorted set makes comparisons independent of iteration order; folders appear as entries of
    // their own, e.g. "out" beside "out/results.json".
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      names.insert(fs::relative(e.path(), root_).string());
    }
    return names;
  }

  fs::path root_;
};

// A check of a folder three levels below nothing, and of the root with a trailing slash, must both
// succeed and leave only old.txt, so any folder the check makes is gone again afterwards.
TEST_F(OutputFolderTest, CheckCreatesNothingThatStays) {
  Put(root_ / "old.txt", "x");
  EXPECT_TRUE(CheckOutputFolder((root_ / "a/b/c").string()));
  EXPECT_TRUE(CheckOutputFolder(root_.string() + "/"));
  EXPECT_EQ(Tree(), (std::set<std::string>{"old.txt"}));
}

TEST_F(OutputFolderTest, CheckRejectsAPathThroughAFile) {
  Put(root_ / "file", "x");
  // Both the file itself and a path below it are refused, and each message must quote the file
  // that blocks the path, not the folder asked for.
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

// An earlier run's results.json: zuk's, listing `files`.
std::string Manifest(const std::vector<std::string>& files) {
  std::string list;
  // The first name gets a bare opening quote, later ones a comma first: {"a", "b"} gives "a", "b"
  // inside the brackets.
  for (const std::string& f : files) list += (list.empty() ? "\"" : ", \"") + f + "\"";
  return "{\"program\": \"zuk\", \"version\": \"0\", \"files\": [" + list + "]}\n";
}

// The stage writes are invisible under their names until Commit. The commit then replaces files
// the old manifest listed and removes listed ones this run did not write. Unlisted files stay.
TEST_F(OutputFolderTest, FilesAppearUnderTheirNamesOnlyAtCommit) {
  const fs::path dir = root_ / "out";
  fs::create_directory(dir);
  Put(dir / "results.json", Manifest({"results.json", "posteriors-7.csv"}));
  Put(dir / "posteriors-7.csv", "from an earlier run");
  Put(dir / "posteriors-5.csv", "not listed: the user's");
  Put(dir / "notes.txt", "the user's");
  {
    // Force is needed because results.json of an earlier run will be replaced; the plan test shows
    // the same folder refused without it.
    OutputStage stage(dir.string(), /*force=*/true);
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.Write("posteriors-2.csv", [](OutputWriter& w) {
      // 300000 lines of 11 bytes each give 3300000 bytes, the size checked after the commit.
      for (int i = 0; i < 300000; ++i) w.Append("0123456789\n");
    }));
    ASSERT_TRUE(stage.Write("results.json", "{}\n"));
    // Before Commit the earlier run's results.json is still in place, and the new posteriors file
    // does not exist under its name.
    EXPECT_EQ(Get(dir / "results.json"), Manifest({"results.json", "posteriors-7.csv"}));
    EXPECT_FALSE(fs::exists(dir / "posteriors-2.csv"));
    const Result<Replacement> r = stage.Commit();
    ASSERT_TRUE(r) << r.error().message;
    // Only results.json existed before and was written again, so only it is replaced.
    // posteriors-7.csv was listed by the old manifest and not written now, so it is removed.
    // posteriors-5.csv was never listed and is left.
    EXPECT_EQ(r->replaced, std::vector<std::string>{"results.json"});
    EXPECT_EQ(r->removed, std::vector<std::string>{"posteriors-7.csv"});
  }
  EXPECT_EQ(Get(dir / "results.json"), "{}\n");
  EXPECT_EQ(fs::file_size(dir / "posteriors-2.csv"), 300000u * 11);
  // No temporary file remains: the tree holds exactly the committed files and the user's.
  EXPECT_EQ(Tree(), (std::set<std::string>{"out", "out/results.json",
                                           "out/posteriors-2.csv",
                                           "out/posteriors-5.csv",
                                           "out/notes.txt"}));
}

// Only a results.json that reads as zuk's, with a list of plain names that
// includes itself, vouches for the files it lists.
TEST_F(OutputFolderTest, OnlyZuksResultsJsonIsTrusted) {
  using Names = std::vector<std::string>;
  // A nullopt manifest means the file vouches for nothing, whether it is unreadable, foreign, not
  // listing itself, or has a name that is not a plain file name.
  struct Case {
    std::string content;
    std::optional<Names> manifest;
  } cases[] = {
      {Manifest({"results.json", "report.html"}), Names{"results.json", "report.html"}},
      {"", std::nullopt},
      {"{\"program\": \"zuk\", \"files\": [\"results.json\"", std::nullopt},  // cut short
      {"{\"program\": \"zuk\"}", std::nullopt},  // a run without a manifest
      {"{\"program\": \"other\", \"files\": [\"results.json\"]}", std::nullopt},
      {"[\"results.json\"]", std::nullopt},
      {Manifest({"report.html"}), std::nullopt},  // not listing itself
      {Manifest({"results.json", "../notes.txt"}), std::nullopt},
      {Manifest({"results.json", ".hidden"}), std::nullopt},
      {"{\"program\": \"zuk\", \"files\": [\"results.json\", 7]}", std::nullopt},
  };
  for (const Case& c : cases) {
    Put(root_ / "results.json", c.content);
    EXPECT_EQ(ReadManifest(root_.string()), c.manifest) << c.content;
  }
  // A missing results.json and a folder under that name both give no manifest.
  fs::remove(root_ / "results.json");
  EXPECT_EQ(ReadManifest(root_.string()), std::nullopt);
  fs::create_directory(root_ / "results.json");
  EXPECT_EQ(ReadManifest(root_.string()), std::nullopt);
}

// What a run may do in a named folder: write beside anything, replace an
// earlier run's files with force only, and never touch another file or
// its own data file.  A refusal changes nothing.
TEST_F(OutputFolderTest, PlanRefusesToReplaceWhatNoRunWroteOrTheDataFile) {
  // One list of run file names shared by every case, so only the folder contents, force and data
  // file vary.
  const std::vector<std::string> names = RunFileNames(1, 2, ReportFileNames(1, 2));
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> files;  // in out/
    bool force;
    std::string input;    // the data file, relative to the root
    std::string refusal;  // a part of the message; empty: allowed
  } cases[] = {
      {"a new folder", {}, false, "", ""},
      {"files beside ours", {{"data.csv", "x"}, {"posteriors-7.csv", "x"}}, false,
       "out/data.csv", ""},
      {"a file of ours not from zuk", {{"report.html", "mine"}, {"posteriors-7.csv", "x"}},
       true, "", "holds a file that this run would write over and that no earlier zuk "
                 "run there wrote (results.json lists the files of a zuk run): report.html;"},
      {"results.json not from zuk", {{"results.json", "{}"}, {"profile-2.svg", "x"}}, true,
       "", "holds 2 files that this run would write over and that no earlier zuk run "
           "there wrote (results.json lists the files of a zuk run): results.json, "
           "profile-2.svg; move them away"},
      {"a listed name that is not a file",
       {{"results.json", Manifest({"results.json", "report.html"})}, {"report.html/", ""}},
       true, "", "would write over and that no earlier zuk run there wrote (results.json "
                 "lists the files of a zuk run): report.html"},
      {"an earlier run", {{"results.json", Manifest({"results.json", "posteriors-3.csv"})},
                          {"posteriors-3.csv", "x"}},
       false, "", "holds an earlier zuk run (2 files); add --force to replace its files"},
      {"an earlier run, forced", {{"results.json", Manifest({"results.json", "posteriors-3.csv"})},
                                  {"posteriors-3.csv", "x"}},
       true, "", ""},
      {"the data file written over",
       {{"results.json", Manifest({"results.json", "posteriors-2.csv"})},
        {"posteriors-2.csv", "x"}},
       true, "out/posteriors-2.csv",
       "out/posteriors-2.csv\" is this run's data file, and the run would write over it; "
       "choose another output folder with --out"},
      {"the data file removed",
       {{"results.json", Manifest({"results.json", "posteriors-3.csv"})},
        {"posteriors-3.csv", "x"}},
       true, "out/posteriors-3.csv",
       "is this run's data file, and the run would remove it"},
      {"the data file not from zuk", {{"posteriors-1.csv", "x"}}, false,
       "out/posteriors-1.csv", "is this run's data file, and the run would write over it"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "out");
    fs::create_directory(root_ / "out");
    for (const auto& [name, content] : c.files) {
      // A trailing slash marks a folder to create, used to put a folder under a name the manifest
      // lists.
      if (name.ends_with("/")) {
        fs::create_directory(root_ / "out" / name);
      } else {
        Put(root_ / "out" / name, content);
      }
    }
    // The snapshot taken before planning must equal the tree after it, whether the plan succeeds
    // or refuses.
    const std::set<std::string> before = Tree();
    OutputRequest request;
    request.dir = (root_ / "out").string();
    request.force = c.force;
    request.names = names;
    // An empty input leaves request.input unset, as for a run whose data file is outside the
    // folder.
    if (!c.input.empty()) request.input = (root_ / c.input).string();
    const Result<OutputPlan> plan = PlanOutput(request);
    EXPECT_EQ(Tree(), before) << c.what;
    if (c.refusal.empty()) {
      ASSERT_TRUE(plan) << c.what << ": " << plan.error().message;
      EXPECT_EQ(plan->dir, request.dir) << c.what;
      // Without numbering the named folder is used as given, so nothing is passed over.
      EXPECT_EQ(plan->passed_over, "") << c.what;
      continue;
    }
    ASSERT_FALSE(plan) << c.what;
    EXPECT_EQ(plan.error().kind, ErrorKind::kIo) << c.what;
    EXPECT_NE(plan.error().message.find(c.refusal), std::string::npos)
        << c.what << "\nexpected: " << c.refusal << "\nfound: " << plan.error().message;
  }
}

// The default folder is used only when it holds nothing; else the first
// numbered one that holds nothing.
TEST_F(OutputFolderTest, TheDefaultFolderGivesWayWhenItHoldsAnything) {
  const std::string base = (root_ / "zuk-fit").string();
  OutputRequest request;
  request.dir = base;
  // Numbering lets planning move on to base-2, base-3 and so on when the base folder is not empty.
  request.numbered = true;
  request.names = RunFileNames(1, 1, ReportFileNames(1, 1));
  struct Step {
    std::string make;  // made before planning
    std::string dir, passed_over;
  } steps[] = {
      {"", base, ""},
      {"zuk-fit/", base, ""},  // empty: used
      {"zuk-fit/notes.txt", base + "-2", base},
      {"zuk-fit-2", base + "-3", base},  // a file, not a folder
      {"zuk-fit-3/", base + "-3", base},
      {"zuk-fit-3/results.json", base + "-4", base},
  };
  // Steps build on each other since nothing is removed. notes.txt makes the base non-empty, giving
  // -2. A plain file named zuk-fit-2 is skipped, giving -3. An empty zuk-fit-3 folder is used. Its
  // results.json then pushes the choice to -4. The passed-over folder stays the base throughout.
  for (const Step& s : steps) {
    if (s.make.ends_with("/")) {
      fs::create_directory(root_ / s.make);
    } else if (!s.make.empty()) {
      Put(root_ / s.make, "x");
    }
    const Result<OutputPlan> plan = PlanOutput(request);
    ASSERT_TRUE(plan) << s.make << ": " << plan.error().message;
    EXPECT_EQ(plan->dir, s.dir) << s.make;
    EXPECT_EQ(plan->passed_over, s.passed_over) << s.make;
  }
}

// A file that appears under one of the run's names during the run is
// another's: the commit refuses and leaves it, and the folder, as they are.
TEST_F(OutputFolderTest, CommitChecksAgainAndNeverReplacesAnotherFile) {
  const fs::path dir = root_ / "out";
  fs::create_directory(dir);
  OutputStage stage(dir.string());
  ASSERT_TRUE(stage.Open());
  ASSERT_TRUE(stage.Write("posteriors-2.csv", "a,b\n"));
  ASSERT_TRUE(stage.Write("results.json", "{}\n"));
  // Another writer creates results.json between the stage's writes and its commit.
  Put(dir / "results.json", "appeared meanwhile");
  const Result<Replacement> r = stage.Commit();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("results.json"), std::string::npos) << r.error().message;
  EXPECT_EQ(Get(dir / "results.json"), "appeared meanwhile");
  // The refusal is whole: posteriors-2.csv, which had no rival, is not committed either.
  EXPECT_FALSE(fs::exists(dir / "posteriors-2.csv"));
}

TEST_F(OutputFolderTest, AStageNotCommittedLeavesTheFileSystemAsItWas) {
  Put(root_ / "keep.txt", "x");
  {
    OutputStage stage((root_ / "new/out").string());
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.Write("results.json", "{}"));
    // Open makes both missing folders and Write puts a temporary file in out. Destroying the stage
    // uncommitted removes all three, leaving keep.txt alone.
    EXPECT_EQ(Tree().size(), 4u) << "keep.txt, new, new/out, a temporary file";
  }
  EXPECT_EQ(Tree(), (std::set<std::string>{"keep.txt"}));
}

TEST(ShortestDoubleTest, ReadsBackTheSameDouble) {
  for (double x : {0.0, 1.0, 0.1, 1.0 / 3.0, 2.5e-300, 0.9999999999999999}) {
    EXPECT_EQ(std::strtod(ShortestDouble(x).c_str(), nullptr), x);
  }
  // The exact strings show no trailing zeros and no decimal point for a whole number.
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
      // Posteriors are computed from m, mapped to classes, and streamed into the stage's writer.
      WritePosteriors(data, ClassPosteriorsOf(m.classes, ComputePosteriors(data, m).posteriors), w);
    }));
    EXPECT_TRUE(stage.Commit());
  }
  std::ifstream in(std::string(pattern) + "/posteriors.csv");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The folder is removed only after the lines are read, since the committed file lives in it.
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
  // In class 1, item a is 1 with probability 0.2, and 0.8 in class 2. b is 0.5 in both, so b
  // cannot move a row's posteriors.
  m.probs = {0.2, 0.5,   // class 1
             0.8, 0.5};  // class 2: b tells the classes nothing
  std::vector<double> post;
  // post holds two values per distinct answer pattern in the order the expected lines use them:
  // 0-1 for {1,1}, 2-3 for {0,0}, 4-5 for {M,1}. For {1,1} the joints are 0.5*0.2*0.5=0.05 and
  // 0.5*0.8*0.5=0.2, giving 0.2 and 0.8. For {M,1} only b counts, giving 0.5 each.
  LogLikelihood(data, m, &post);
  const std::string p11 = ShortestDouble(post[0]) + "," + ShortestDouble(post[1]);
  const std::string p00 = ShortestDouble(post[2]) + "," + ShortestDouble(post[3]);
  const std::string p10 = ShortestDouble(post[4]) + "," + ShortestDouble(post[5]);
  // The all-missing row has no line. Fields with a comma, a quote or a leading space are quoted,
  // with inner quotes doubled. "plain" and "say hi" share the pattern {1,1} and so its posteriors.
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

// Without ids a row is labelled by its number among the data rows, from 1:
// rows left out (every item missing) are counted, lines are not.
TEST(PosteriorsTest, WithoutIdsRowsAreNumberedFromOne) {
  DatasetBuilder b({"a"});
  b.AddRow(std::vector<std::uint8_t>{1}, 7);
  b.AddRow(std::vector<std::uint8_t>{kMissing}, 8);
  b.AddRow(std::vector<std::uint8_t>{0}, 12);
  const Dataset data = std::move(b).Finish("plain.csv");
  Parameters m(1, 1);
  m.shares = {1.0};
  m.probs = {0.5};
  // The second row is dropped yet counted, so the kept rows are 1 and 3; the numbers 7, 8 and 12
  // passed to AddRow do not appear. With one class every posterior is 1 and the modal class is 1.
  EXPECT_EQ(PosteriorLines(data, m),
            (std::vector<std::string>{"row,modal,p1", "1,1,1", "3,1,1"}));
}

}  // namespace
}  // namespace analysis
