// `zuk fit` end to end: the real binary in a scratch directory, its exit
// status, standard output and error, and the files of its output folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Args = std::vector<std::string>;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += c;
    }
  }
  cells.push_back(cell);
  return cells;
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

class FitE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zuk_fit_e2e_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& e : fs::recursive_directory_iterator(dir_, ec)) {
      if (e.is_directory()) {
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
      }
    }
    fs::remove_all(dir_, ec);
  }

  // Runs zuk with `args` in the scratch directory, as user `uid` when not
  // negative.
  Outcome Zuk(const Args& args, int uid = -1) {
    const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      const int in = ::open("/dev/null", O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      if (uid >= 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(125);
      std::vector<char*> argv = {const_cast<char*>(ZUK_BINARY)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(ZUK_BINARY, argv.data());
      ::_exit(127);
    }
    Outcome run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Read(out);
    run.err = Read(err);
    fs::remove(out);
    fs::remove(err);
    return run;
  }

  void Copy(const fs::path& from, const std::string& name) {
    fs::copy_file(from, dir_ / name, fs::copy_options::overwrite_existing);
  }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  Json Results(const std::string& out = "out") {
    return Json::parse(Read(dir_ / out / "results.json"));
  }
  // Every file under the scratch directory with its content (folders as
  // "/"), to show that a run changed nothing.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      files[fs::relative(e.path(), dir_).string()] =
          e.is_directory() ? std::string("/") : Read(e.path());
    }
    return files;
  }
  // Every entry under the scratch directory, relative to it.
  std::set<std::string> Tree() const {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      names.insert(fs::relative(e.path(), dir_).string());
    }
    return names;
  }

  fs::path dir_;
};

const std::string kSurvey = FIT_DATA "/survey.csv";
const std::string kPatterns = FIT_DATA "/lsat7-patterns.csv";
const std::string kLsat7 = EXAMPLES "/lsat7.dat";

// Checks posteriors-K.csv against the kept rows' labels: one line per row in
// input order, posteriors that sum to 1, the modal class their largest.
void CheckPosteriors(const fs::path& path, int K, const std::string& label,
                     const std::vector<std::string>& rows) {
  const std::vector<std::string> lines = Lines(Read(path));
  ASSERT_EQ(lines.size(), rows.size() + 1) << path;
  std::string header = label + ",modal";
  for (int k = 1; k <= K; ++k) header += ",p" + std::to_string(k);
  EXPECT_EQ(lines[0], header);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::vector<std::string> cells = SplitCsv(lines[r + 1]);
    ASSERT_EQ(cells.size(), std::size_t(K) + 2) << lines[r + 1];
    EXPECT_EQ(cells[0], rows[r]);
    double sum = 0.0, top = -1.0;
    int modal = 0;
    for (int k = 0; k < K; ++k) {
      const double p = std::stod(cells[2 + k]);
      sum += p;
      if (p > top) top = p, modal = k + 1;
    }
    EXPECT_NEAR(sum, 1.0, 1e-12) << lines[r + 1];
    EXPECT_EQ(std::stoi(cells[1]), modal) << lines[r + 1];
  }
}

// The files a run over the class counts 1..K writes, from the documented
// list (README.md, docs/results-schema.md).
std::set<std::string> RunFiles(int K) {
  std::set<std::string> files = {"results.json", "report.html", "criteria.svg"};
  for (int k = 1; k <= K; ++k) {
    for (const char* kind : {"posteriors-%d.csv", "profile-%d.svg", "classification-%d.svg"}) {
      char name[64];
      std::snprintf(name, sizeof name, kind, k);
      files.insert(name);
    }
  }
  return files;
}

std::set<std::string> Manifest(const Json& results) {
  std::set<std::string> files;
  for (const Json& f : results["files"]) files.insert(f.get<std::string>());
  return files;
}

// `--out .` in a folder of the user's own files: a file under one of the
// run's names is refused before the fit, the others are left alone.
TEST_F(FitE2eTest, FilesNotWrittenByZukAreNeverTouched) {
  Copy(kSurvey, "survey.csv");
  Put("posteriors-7.csv", "id,mine\n");
  Put("profile-12.svg", "<svg/>");
  Put("report.html", "<p>my own report</p>");
  const std::map<std::string, std::string> before = Snapshot();
  const Args fit = {"fit", "survey.csv", "--id", "id", "--classes", "1-2",
                    "--starts", "3", "--out", ".", "--quiet"};
  const Outcome refused = Zuk(fit);
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_EQ(refused.err,
            "zuk fit: the output folder \".\" holds a file that this run would write "
            "over and that no earlier zuk run there wrote (results.json lists the files "
            "of a zuk run): report.html; move it away or choose another output folder "
            "with --out\n");
  EXPECT_EQ(Snapshot(), before);

  fs::rename(dir_ / "report.html", dir_ / "my-report.html");
  const Outcome run = Zuk(fit);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::map<std::string, std::string> after = Snapshot();
  for (const auto& [name, content] : before) {
    const std::string now = name == "report.html" ? "my-report.html" : name;
    ASSERT_EQ(after.count(now), 1u) << now;
    EXPECT_EQ(after.at(now), content) << now;
  }
  EXPECT_EQ(Manifest(Results(".")), RunFiles(2));
  EXPECT_EQ(after.size(), before.size() + RunFiles(2).size());
}

// The data file is never written over nor removed, even inside --out and
// even when an earlier run there wrote it.
TEST_F(FitE2eTest, TheDataFileIsNeverTouched) {
  Copy(kSurvey, "posteriors-5.csv");
  const std::string data = Read(dir_ / "posteriors-5.csv");
  const Outcome run = Zuk({"fit", "posteriors-5.csv", "--id", "id", "--classes", "2",
                           "--starts", "3", "--out", ".", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Read(dir_ / "posteriors-5.csv") == data) << "the data file changed";
  EXPECT_EQ(Manifest(Results(".")).count("posteriors-2.csv"), 1u);

  const std::map<std::string, std::string> before = Snapshot();
  struct Case {
    Args args;
    std::string message;
  } cases[] = {
      {{"fit", "posteriors-5.csv", "--id", "id", "--classes", "5", "--out", ".", "--force"},
       "zuk fit: \"./posteriors-5.csv\" is this run's data file, and the run would write "
       "over it; choose another output folder with --out, or move the data file\n"},
      // posteriors-2.csv is the first run's: a run of 1 class would remove it.
      {{"fit", "posteriors-2.csv", "--classes", "1", "--out", ".", "--force"},
       "zuk fit: \"./posteriors-2.csv\" is this run's data file, and the run would remove "
       "it (an earlier run in \".\" wrote a file of that name); choose another output "
       "folder with --out, or move the data file\n"},
  };
  for (const Case& c : cases) {
    const Outcome refused = Zuk(c.args);
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(refused.err, c.message);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Snapshot(), before) << c.args[1];
  }
}

// Without --out a second run goes to a new numbered folder and says so;
// with --force it replaces the earlier run in zuk-fit instead.
TEST_F(FitE2eTest, ASecondRunWithoutOutGoesToANewFolder) {
  Copy(kSurvey, "survey.csv");
  const Args fit = {"fit", "survey.csv", "--id", "id", "--classes", "1-2", "--starts", "3"};
  ASSERT_EQ(Zuk(fit).status, 0);
  const std::string first = Read(dir_ / "zuk-fit/results.json");
  const std::set<std::string> tree = Tree();

  const Outcome second = Zuk(fit);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err,
            "zuk fit: \"zuk-fit\" holds an earlier run, so this run wrote to \"zuk-fit-2\" "
            "(--out chooses the folder; --force replaces an earlier run)\n");
  EXPECT_NE(second.out.find("\nWritten to zuk-fit-2: results.json"), std::string::npos)
      << second.out;
  EXPECT_EQ(Read(dir_ / "zuk-fit/results.json"), first);
  std::set<std::string> expected = tree;
  expected.insert("zuk-fit-2");
  for (const std::string& f : RunFiles(2)) expected.insert("zuk-fit-2/" + f);
  EXPECT_EQ(Tree(), expected);

  Args forced = fit;
  forced.insert(forced.end(), {"--classes", "1", "--force", "--quiet"});
  const Outcome third = Zuk(forced);
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(third.err,
            "zuk fit: replaced the earlier run in \"zuk-fit\": 6 files written over, 3 "
            "removed (posteriors-2.csv, profile-2.svg, classification-2.svg)\n");
  EXPECT_EQ(Manifest(Results("zuk-fit")), RunFiles(1));
  EXPECT_FALSE(fs::exists(dir_ / "zuk-fit-3"));
}

// With --out, a folder holding an earlier run is refused unless --force is
// given, which replaces that run's files and only those.
TEST_F(FitE2eTest, ASecondRunIntoItsFolderNeedsForce) {
  Copy(kSurvey, "survey.csv");
  const Args fit = {"fit", "survey.csv", "--id", "id", "--starts", "3", "--out", "out",
                    "--quiet", "--classes"};
  Args three = fit, two = fit;
  three.push_back("1-3");
  two.push_back("1-2");
  ASSERT_EQ(Zuk(three).status, 0);
  EXPECT_EQ(Manifest(Results()), RunFiles(3));
  Put("out/notes.txt", "mine");
  const std::map<std::string, std::string> before = Snapshot();

  const Outcome refused = Zuk(two);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "zuk fit: the output folder \"out\" holds an earlier zuk run (12 files); add "
            "--force to replace its files, or choose another output folder with --out\n");
  EXPECT_EQ(Snapshot(), before);

  two.push_back("--force");
  const Outcome run = Zuk(two);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "zuk fit: replaced the earlier run in \"out\": 9 files written over, 3 removed "
            "(posteriors-3.csv, profile-3.svg, classification-3.svg)\n");
  std::set<std::string> expected = RunFiles(2);
  EXPECT_EQ(Manifest(Results()), expected);
  expected.insert("notes.txt");
  std::set<std::string> in_out;
  for (const auto& e : fs::directory_iterator(dir_ / "out")) {
    in_out.insert(e.path().filename().string());
  }
  EXPECT_EQ(in_out, expected);
  EXPECT_EQ(Read(dir_ / "out/notes.txt"), "mine");
}

// Ctrl-C during a long run: the data line has already arrived through a
// pipe while the run goes on, and the run stops with status 130, says so,
// and leaves the output folder (here holding an earlier run) as it was.
TEST_F(FitE2eTest, InterruptStopsTheRunWithNothingWritten) {
  // 4000 rows of 16 items from four classes.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::string csv;
  for (int j = 1; j <= 16; ++j) csv += (j > 1 ? ",q" : "q") + std::to_string(j);
  csv += '\n';
  for (int r = 0; r < 4000; ++r) {
    const int k = r % 4;
    for (int j = 0; j < 16; ++j) {
      csv += j > 0 ? "," : "";
      csv += u(rng) < (((j + k) % 4 < 2) ? 0.8 : 0.2) ? '1' : '0';
    }
    csv += '\n';
  }
  Put("big.csv", csv);
  Copy(kSurvey, "survey.csv");
  ASSERT_EQ(Zuk({"fit", "survey.csv", "--id", "id", "--classes", "1", "--starts", "1",
                 "--out", "out", "--quiet"}).status, 0);
  const std::map<std::string, std::string> before = Snapshot();

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const fs::path err = dir_ / ".stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir_.c_str()) != 0) ::_exit(126);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(pipe_fds[1], 1);
    ::dup2(e, 2);
    ::close(pipe_fds[0]);
    // As a shell starts a command in the foreground (a test run in the
    // background would hand down SIGINT ignored, which zuk keeps so).
    ::signal(SIGINT, SIG_DFL);
    const char* argv[] = {ZUK_BINARY, "fit", "big.csv", "--classes", "1-8", "--starts",
                          "100000", "--threads", "2", "--out", "out", "--force", nullptr};
    ::execv(ZUK_BINARY, const_cast<char**>(argv));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // The data line, read while the run goes on (a generous limit, no timing).
  std::string line;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < give_up) {
    pollfd p = {pipe_fds[0], POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  const bool running = ::waitpid(pid, &status, WNOHANG) == 0;
  EXPECT_TRUE(running) << "the run ended before the test could interrupt it";
  EXPECT_TRUE(line.starts_with("big.csv: 4000 rows, 16 items, 0 missing answers, "))
      << "standard output before the run ended: " << line;
  if (running) {
    ::kill(pid, SIGINT);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limit) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the run did not stop after SIGINT";
        break;
      }
      ::usleep(20000);
    }
  }
  ::close(pipe_fds[0]);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(Read(err), "zuk fit: interrupted; nothing was written (the output folder "
                       "\"out\" is as it was before the run)\n");
  fs::remove(err);
  EXPECT_EQ(Snapshot(), before);
}

// Items of two categories that are not 0/1: codes 1/2, words ordered
// with --order, beside a 0/1 item.  results.json lists each item's
// categories in order and the summary shows one line per category; with
// one class the probabilities are the answers' shares: 10 of 40 rows
// answer 1, 8 of 40 "often", 20 of 40 1.
TEST_F(FitE2eTest, TwoCategoryItemsAreListedWithTheirLabels) {
  std::string text = "a,words,yes\n";
  for (int i = 0; i < 40; ++i) {
    text += std::string(i % 4 == 0 ? "1" : "2") + "," + (i % 5 == 0 ? "often" : "never") + "," +
            std::to_string(i % 2) + "\n";
  }
  Put("cats.csv", text);
  const Outcome run = Zuk({"fit", "cats.csv", "--classes", "1", "--starts", "2", "--order",
                           "words=often,never", "--out", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json r = Results();
  EXPECT_EQ(r["data"]["categories"],
            Json::parse(R"([["1","2"],["often","never"],["0","1"]])"));
  const Json& p = r["models"][0]["category_probabilities"][0];
  const double expected[3][2] = {{0.25, 0.75}, {0.2, 0.8}, {0.5, 0.5}};
  for (int j = 0; j < 3; ++j) {
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(p[j][c].get<double>(), expected[j][c], 1e-9);
  }
  for (const char* line : {"  a      1      0.2500", "         2      0.7500", "  words  often  0.2000",
                           "         never  0.8000", "  yes    0      0.5000"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
}

// The upper tail of chi-squared on n degrees of freedom (n a whole number),
// in closed form: for even n, e^(-x/2) sum_{i<n/2} (x/2)^i / i!; for odd n,
// erfc(sqrt(x/2)) + e^(-x/2) sqrt(2x/pi) sum_{r<(n-1)/2} x^r / (3 5 .. (2r+1)).
double ChiSquaredUpperTail(double x, int n) {
  if (n % 2 == 0) {
    double term = 1.0, sum = 0.0;
    for (int i = 0; i < n / 2; ++i) {
      sum += term;
      term *= (x / 2.0) / (i + 1);
    }
    return std::exp(-x / 2.0) * sum;
  }
  double term = 1.0, sum = 0.0;
  for (int r = 0; r < (n - 1) / 2; ++r) {
    sum += term;
    term *= x / (2.0 * r + 3.0);
  }
  const double pi = 3.14159265358979323846;
  return std::erfc(std::sqrt(x / 2.0)) + std::exp(-x / 2.0) * std::sqrt(2.0 * x / pi) * sum;
}

// gss82's four items (3, 2, 2, 3 categories) written as words whose byte
// order is not the codes' order, put back in the codes' order with --order:
// the run's figures are poLCA's for the coded file (its best of 100 starts,
// tests/analysis/peers/gss82.txt): log-likelihood, shares, every category
// probability and its standard error, G-squared and X-squared with their
// p-values, and each pair's bivariate residual with its df and p-value.
TEST_F(FitE2eTest, ItemsOfThreeCategoriesAsWordsGivePoLcasFigures) {
  const char* words[4][3] = {{"good", "depends", "waste"},
                             {"mostly_true", "not_true", ""},
                             {"good", "fair_poor", ""},
                             {"interested", "cooperative", "impatient"}};
  const std::vector<int> categories = {3, 2, 2, 3};
  std::string text;
  {
    std::istringstream in(Read(PEERS "/gss82.csv"));
    std::string line;
    std::getline(in, line);
    text = line + "\n";
    while (std::getline(in, line)) {
      const std::vector<std::string> cells = SplitCsv(line);
      ASSERT_EQ(cells.size(), 5u);
      text += cells[0];
      for (int j = 0; j < 4; ++j) text += std::string(",") + words[j][std::stoi(cells[j + 1]) - 1];
      text += "\n";
    }
  }
  Put("gss82.csv", text);
  const Outcome run = Zuk({"fit", "gss82.csv", "--id", "id", "--classes", "1-2", "--starts", "20",
                           "--order", "PURPOSE=good,depends,waste", "--order",
                           "ACCURACY=mostly_true,not_true", "--order", "UNDERSTA=good,fair_poor",
                           "--order", "COOPERAT=interested,cooperative,impatient", "--out", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json r = Results();
  for (int j = 0; j < 4; ++j) {
    for (int c = 0; c < categories[j]; ++c) EXPECT_EQ(r["data"]["categories"][j][c], words[j][c]);
  }

  // The peer's lines: "fit K LL v ... G2 v X2 v ...", "share K k v se s",
  // "theta K k j c v se s", "bvr K a b v"; classes, items and categories
  // from 1.
  std::map<std::string, double> peer;
  {
    std::istringstream in(Read(PEERS "/gss82.txt"));
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line);
      std::vector<std::string> t;
      for (std::string w; f >> w;) t.push_back(w);
      if (t.empty() || t[0] == "#") continue;
      if (t[0] == "fit") {
        for (std::size_t i = 2; i + 1 < t.size(); i += 2) {
          if (t[i] != "entropy" || t[i + 1] != "NA") peer["fit " + t[1] + " " + t[i]] = std::stod(t[i + 1]);
        }
      } else if (t[0] == "share") {
        peer["share " + t[1] + " " + t[2]] = std::stod(t[3]);
        peer["share_se " + t[1] + " " + t[2]] = std::stod(t[5]);
      } else if (t[0] == "theta") {
        const std::string key = t[1] + " " + t[2] + " " + t[3] + " " + t[4];
        peer["theta " + key] = std::stod(t[5]);
        peer["theta_se " + key] = std::stod(t[7]);
      } else if (t[0] == "bvr") {
        peer["bvr " + t[1] + " " + t[2] + " " + t[3]] = std::stod(t[4]);
      }
    }
  }
  auto Peer = [&](const std::string& key) {
    EXPECT_TRUE(peer.count(key)) << key;
    return peer[key];
  };
  for (int K = 1; K <= 2; ++K) {
    SCOPED_TRACE("K = " + std::to_string(K));
    const std::string k = std::to_string(K);
    const Json& m = r["models"][K - 1];
    ASSERT_EQ(m["classes"], K);
    EXPECT_GE(m["loglik"].get<double>(), Peer("fit " + k + " LL") - 1e-6);
    EXPECT_NEAR(m["loglik"].get<double>(), Peer("fit " + k + " LL"), 1e-6);
    EXPECT_EQ(m["npar"], Peer("fit " + k + " npar"));
    EXPECT_EQ(m["df"], Peer("fit " + k + " df"));
    EXPECT_NEAR(m["bic"].get<double>(), Peer("fit " + k + " bic"), 1e-5);
    const double g2 = Peer("fit " + k + " G2"), x2 = Peer("fit " + k + " X2");
    const int df = m["df"].get<int>();
    EXPECT_NEAR(m["g2"].get<double>(), g2, 1e-4);
    EXPECT_NEAR(m["x2"].get<double>(), x2, 1e-4);
    const double g2_p = ChiSquaredUpperTail(m["g2"].get<double>(), df);
    const double x2_p = ChiSquaredUpperTail(m["x2"].get<double>(), df);
    EXPECT_NEAR(m["g2_p"].get<double>(), g2_p, 1e-300 + 1e-9 * g2_p);
    EXPECT_NEAR(m["x2_p"].get<double>(), x2_p, 1e-300 + 1e-9 * x2_p);
    for (int c = 1; c <= K; ++c) {
      const std::string kc = k + " " + std::to_string(c);
      EXPECT_NEAR(m["shares"][c - 1].get<double>(), Peer("share " + kc), 1e-4);
      if (K > 1) {
        EXPECT_NEAR(m["shares_se"][c - 1].get<double>(), Peer("share_se " + kc),
                    0.01 * Peer("share_se " + kc));
      }
      for (int j = 1; j <= 4; ++j) {
        for (int v = 1; v <= categories[j - 1]; ++v) {
          const std::string key = kc + " " + std::to_string(j) + " " + std::to_string(v);
          EXPECT_NEAR(m["category_probabilities"][c - 1][j - 1][v - 1].get<double>(),
                      Peer("theta " + key), 1e-4) << key;
          EXPECT_NEAR(m["category_probabilities_se"][c - 1][j - 1][v - 1].get<double>(),
                      Peer("theta_se " + key), 0.01 * Peer("theta_se " + key)) << key;
        }
      }
    }
    ASSERT_EQ(m["bvr"].size(), 6u);
    for (const Json& pair : m["bvr"]) {
      const int a = pair["items"][0], b = pair["items"][1];
      const double value = Peer("bvr " + k + " " + std::to_string(a) + " " + std::to_string(b));
      const int pair_df = (categories[a - 1] - 1) * (categories[b - 1] - 1);
      EXPECT_NEAR(pair["value"].get<double>(), value, 1e-4) << a << "," << b;
      EXPECT_EQ(pair["df"], pair_df);
      // The p-value of the run's own residual (the peer's differs in its
      // sixth digit, which moves p by up to 5e-6).
      const double p = ChiSquaredUpperTail(pair["value"].get<double>(), pair_df);
      EXPECT_NEAR(pair["p"].get<double>(), p, 1e-12 + 1e-9 * p);
      EXPECT_EQ(pair["large"], p < 0.05);
    }
  }
  // The summary names the categories by their words.
  EXPECT_NE(run.out.find("waste"), std::string::npos) << run.out;
}

TEST_F(FitE2eTest, CsvWithIdsAndMissingAnswers) {
  Copy(kSurvey, "survey.csv");
  const Outcome run = Zuk({"fit", "survey.csv", "--id", "id", "--classes", "1-3",
                       "--starts", "8", "--out", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const Json r = Results();
  const Outcome version = Zuk({"--version"});
  EXPECT_EQ("zuk " + r["version"].get<std::string>() + "\n", version.out);
  EXPECT_EQ(r["command"], Json({"fit", "survey.csv", "--id", "id", "--classes",
                                "1-3", "--starts", "8", "--out", "out"}));
  const Json& d = r["data"];
  EXPECT_EQ(d["rows_read"], 240);
  EXPECT_EQ(d["rows"], 239);
  EXPECT_EQ(d["rows_dropped"], 1);
  EXPECT_EQ(d["missing_cells"], 48);
  EXPECT_EQ(d["distinct_patterns"], 84);
  EXPECT_EQ(d["items"], Json({"q1", "q2", "q3", "q4", "q5", "q6"}));
  EXPECT_EQ(d["id_column"], "id");
  ASSERT_EQ(r["models"].size(), 3u);
  for (int K = 1; K <= 3; ++K) {
    const Json& m = r["models"][K - 1];
    EXPECT_EQ(m["classes"], K);
    EXPECT_EQ(m["starts"]["total"], 8);
    EXPECT_EQ(m["starts"]["logliks"].size(), 8u);
    EXPECT_EQ(m["starts"]["logliks"][0], m["loglik"]);
    EXPECT_EQ(m["probabilities"].size(), std::size_t(K));
  }
  // The data were drawn from three classes.
  EXPECT_EQ(r["best_by_bic"], 3);
  // The dropped row, and 3 classes being the largest fitted.
  ASSERT_EQ(r["warnings"].size(), 2u);
  EXPECT_NE(r["warnings"][0].get<std::string>().find("line 38"), std::string::npos);
  EXPECT_EQ(r["warnings"][1], "the lowest BIC is at 3 classes, the largest fitted: fit more "
                              "classes (--classes 1-6) to see whether BIC keeps falling");

  // Posteriors: every respondent but R037 (who answered nothing), in order.
  std::vector<std::string> ids;
  for (const std::string& line : Lines(Read(dir_ / "survey.csv"))) {
    const std::string id = SplitCsv(line)[0];
    if (id != "id" && id != "R037") ids.push_back(id);
  }
  for (int K = 1; K <= 3; ++K) {
    CheckPosteriors(dir_ / "out" / ("posteriors-" + std::to_string(K) + ".csv"),
                    K, "id", ids);
  }
  EXPECT_NE(Read(dir_ / "out/posteriors-2.csv").find("\n\"Smith, J\","),
            std::string::npos);

  // The figures beyond the estimates, and the modal classes of the
  // posteriors files counted as the diagnostics count them.
  for (int K = 1; K <= 3; ++K) {
    const Json& m = r["models"][K - 1];
    EXPECT_EQ(m["shares_se"].size(), std::size_t(K));
    EXPECT_EQ(m["probabilities_se"].size(), std::size_t(K));
    EXPECT_EQ(m["bvr"].size(), 15u) << "six items, fifteen pairs";
    EXPECT_EQ(m["entropy"].is_null(), K == 1);
    EXPECT_TRUE(m["g2"].is_null()) << "missing answers: no pattern test";
    std::vector<double> modal(K, 0.0);
    for (const std::string& line :
         Lines(Read(dir_ / "out" / ("posteriors-" + std::to_string(K) + ".csv")))) {
      const std::vector<std::string> cells = SplitCsv(line);
      if (cells[1] != "modal") modal[std::stoi(cells[1]) - 1] += 1.0;
    }
    EXPECT_EQ(m["modal_counts"], Json(modal)) << K;
  }

  // The summary: one table row per class count, the chosen model, the
  // dropped row among the warnings, and no line wider than 100 columns.
  for (const std::string& line : Lines(run.out)) EXPECT_LE(line.size(), 100u) << line;
  EXPECT_NE(run.out.find("The model with the lowest BIC: 3 classes"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("standard errors in parentheses"), std::string::npos);
  EXPECT_NE(run.out.find("\nWarnings:\n- 1 row has every item missing"),
            std::string::npos)
      << run.out;
}

TEST_F(FitE2eTest, ClassicDataFile) {
  Copy(kLsat7, "lsat7.dat");
  const Outcome run = Zuk({"fit", "lsat7.dat", "--classes", "1-2", "--starts", "4",
                       "--out", "out", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json r = Results();
  EXPECT_EQ(r["data"]["format"], "classic");
  EXPECT_EQ(r["data"]["rows"], 1000);
  EXPECT_EQ(r["data"]["items"].size(), 5u);
  // Without --id the rows are the records' numbers, 1 to 1000 (on lines 4
  // to 1003 of the file).
  EXPECT_EQ(r["data"]["row_label"], "row_number");
  std::vector<std::string> rows;
  for (int row = 1; row <= 1000; ++row) rows.push_back(std::to_string(row));
  CheckPosteriors(dir_ / "out/posteriors-2.csv", 2, "row", rows);
}

// Without --id, the row column of posteriors-K.csv counts the data rows
// from 1, as R and pandas number them: a row left out still counts, a header
// line does not, and without a header the first line is row 1.
TEST_F(FitE2eTest, PosteriorRowsAreDataRowNumbers) {
  Copy(kSurvey, "survey.csv");
  const Outcome run = Zuk({"fit", "survey.csv", "--items", "q1-q6", "--classes", "1",
                           "--starts", "1", "--out", "out", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Results()["data"]["row_label"], "row_number");
  // survey.csv's 37th data row (R037) has no answer and is left out.
  std::vector<std::string> rows;
  for (int row = 1; row <= 240; ++row) {
    if (row != 37) rows.push_back(std::to_string(row));
  }
  CheckPosteriors(dir_ / "out/posteriors-1.csv", 1, "row", rows);

  Put("bare.csv", "1,0\n0,0\n\n1,1\n");  // a blank line is no row
  const Outcome bare = Zuk({"fit", "bare.csv", "--no-header", "--classes", "1",
                            "--starts", "1", "--out", "bare", "--quiet"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  CheckPosteriors(dir_ / "bare/posteriors-1.csv", 1, "row", {"1", "2", "3"});

  const Outcome ids = Zuk({"fit", "survey.csv", "--id", "id", "--classes", "1",
                           "--starts", "1", "--out", "ids", "--quiet"});
  ASSERT_EQ(ids.status, 0) << ids.err;
  EXPECT_EQ(Results("ids")["data"]["row_label"], "id");
}

// A table of response patterns with counts fits exactly as the rows it
// stands for.
TEST_F(FitE2eTest, FrequencyWeightsCountAsRows) {
  Copy(kLsat7, "lsat7.dat");
  Copy(kPatterns, "patterns.csv");
  const Args fit = {"--classes", "1-3", "--starts", "10", "--quiet"};
  Args rows = {"fit", "lsat7.dat", "--out", "rows"};
  Args table = {"fit", "patterns.csv", "--weight", "count", "--out", "table"};
  rows.insert(rows.end(), fit.begin(), fit.end());
  table.insert(table.end(), fit.begin(), fit.end());
  ASSERT_EQ(Zuk(rows).status, 0);
  const Outcome run = Zuk(table);
  ASSERT_EQ(run.status, 0) << run.err;
  const Json a = Results("rows"), b = Results("table");
  EXPECT_EQ(b["data"]["rows"], 32);
  EXPECT_EQ(b["data"]["total_weight"], 1000.0);
  EXPECT_EQ(b["data"]["weight_column"], "count");
  for (std::size_t i = 0; i < 3; ++i) {
    const Json& x = a["models"][i];
    const Json& y = b["models"][i];
    EXPECT_NEAR(x["loglik"].get<double>(), y["loglik"].get<double>(), 1e-8) << i;
    EXPECT_NEAR(x["bic"].get<double>(), y["bic"].get<double>(), 1e-8) << i;
    for (std::size_t k = 0; k <= i; ++k) {
      EXPECT_NEAR(x["shares"][k].get<double>(), y["shares"][k].get<double>(), 1e-6);
    }
  }
  EXPECT_EQ(Lines(Read(dir_ / "table/posteriors-3.csv")).size(), 33u);
}

TEST_F(FitE2eTest, ThreadCountChangesNoResultBootstrapIncluded) {
  Copy(kSurvey, "survey.csv");
  const Args common = {"fit", "survey.csv", "--id", "id", "--classes", "1-4",
                       "--starts", "12", "--bootstrap", "10", "--quiet", "--out"};
  Args one = common, three = common;
  one.insert(one.end(), {"one", "--threads", "1"});
  three.insert(three.end(), {"three", "--threads", "3"});
  ASSERT_EQ(Zuk(one).status, 0);
  ASSERT_EQ(Zuk(three).status, 0);

  std::string a = Read(dir_ / "one/results.json");
  std::string b = Read(dir_ / "three/results.json");
  Json ja = Json::parse(a), jb = Json::parse(b);
  EXPECT_EQ(ja["settings"]["threads"], 1);
  EXPECT_EQ(jb["settings"]["threads"], 3);
  for (const Json& m : ja["models"]) {
    EXPECT_EQ(m["bootstrap"]["replicates"], 10);
    EXPECT_EQ(m["bootstrap"]["blrt_p"].is_null(), m["classes"] == 1);
  }
  // Byte for byte once the two entries that record the invocation are cut.
  for (std::string* text : {&a, &b}) {
    const std::size_t command = text->find("\"command\": [");
    ASSERT_NE(command, std::string::npos);
    text->erase(command, text->find(']', command) - command);
    const std::size_t threads = text->find("\"threads\": ");
    ASSERT_NE(threads, std::string::npos);
    text->erase(threads, text->find(',', threads) - threads);
  }
  EXPECT_EQ(a, b);
  for (int K = 1; K <= 4; ++K) {
    const std::string name = "posteriors-" + std::to_string(K) + ".csv";
    EXPECT_EQ(Read(dir_ / "one" / name), Read(dir_ / "three" / name)) << name;
  }
}

bool HasWarning(const Json& r, const std::string& part) {
  for (const Json& w : r["warnings"]) {
    if (w.get<std::string>().find(part) != std::string::npos) return true;
  }
  return false;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// lsat7's BIC falls from 1 to 2 classes and rises at 3 (poLCA: 5521.36,
// 5396.58, 5421.74); the recommendation at the top of the range asks for
// more classes, everywhere the run reports.
TEST_F(FitE2eTest, LowestBicAtTheLargestClassCountAsksForMoreClasses) {
  Copy(kLsat7, "lsat7.dat");
  const std::string more =
      "the lowest BIC is at 2 classes, the largest fitted: fit more classes "
      "(--classes 1-5) to see whether BIC keeps falling";
  const Outcome top = Zuk({"fit", "lsat7.dat", "--classes", "1-2", "--starts", "4",
                           "--out", "out"});
  ASSERT_EQ(top.status, 0) << top.err;
  EXPECT_EQ(Results()["best_by_bic"], 2);
  EXPECT_TRUE(HasWarning(Results(), more));
  EXPECT_NE(top.out.find("fit more classes"), std::string::npos) << top.out;
  EXPECT_NE(Read(dir_ / "out/report.html").find("id=\"more-classes\">The lowest BIC is at 2"),
            std::string::npos);
  const Outcome wider = Zuk({"fit", "lsat7.dat", "--classes", "1-3", "--starts", "4",
                             "--out", "wider", "--quiet"});
  ASSERT_EQ(wider.status, 0) << wider.err;
  EXPECT_EQ(Results("wider")["best_by_bic"], 2);
  EXPECT_FALSE(HasWarning(Results("wider"), "fit more classes"));
}

// lsat7: BIC prefers 2 classes, but poLCA's G-squared 34.68 on 20 df gives
// p 0.022 (X-squared 34.97: p 0.020), and 100 bootstrap replicates reject
// the 2-class model (p 0.010) and prefer 3 classes (BLRT p 0.030), the
// figures a user reported; the summary and the report say so beside the
// recommendation.
TEST_F(FitE2eTest, FitTestsThatRejectTheRecommendationAreNamedBesideIt) {
  Copy(kLsat7, "lsat7.dat");
  const Outcome run = Zuk({"fit", "lsat7.dat", "--classes", "2-3", "--starts", "10",
                           "--bootstrap", "100", "--out", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string sentence =
      "BIC prefers 2 classes, but the G-squared test rejects it (p 0.022), the X-squared "
      "test rejects it (p 0.020), the bootstrap G-squared test rejects it (p 0.010) and "
      "the BLRT prefers 3 classes over 2 (p 0.030); see 'Choosing the number of classes' "
      "in docs/analysis.md.";
  // The summary's lines joined again where it wrapped them.
  std::string out;
  for (std::size_t i = 0; i < run.out.size(); ++i) {
    if (run.out.compare(i, 3, "\n  ") == 0) {
      out += ' ';
      i += 2;
    } else {
      out += run.out[i];
    }
  }
  const std::string note = "\nNote: " + sentence + "\n";
  EXPECT_NE(out.find(note), std::string::npos) << run.out;
  std::string html;
  for (const char c : sentence) {
    if (c == '\'') {
      html += "&#39;";
    } else {
      html += c;
    }
  }
  EXPECT_NE(Read(dir_ / "out/report.html").find(html), std::string::npos);
}

// One item: only its 1-class model is identified (2 classes: 3 parameters
// for 2 response patterns, df = 2 - 3 - 1 = -2); the run warns and never
// recommends the larger model.
TEST_F(FitE2eTest, OneItemMarksEveryLargerModelNotIdentified) {
  Put("one.csv", "q1,q2\n0,1\n1,1\n1,0\n0,0\n1,1\n1,0\n");
  const Outcome run = Zuk({"fit", "one.csv", "--items", "q1", "--classes", "1-2",
                           "--starts", "3", "--out", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json r = Results();
  EXPECT_EQ(r["best_by_bic"], 1);
  EXPECT_EQ(r["models"][0]["identified"], true);
  EXPECT_EQ(r["models"][1]["identified"], false);
  EXPECT_EQ(r["models"][1]["df"], -2);
  EXPECT_TRUE(r["models"][1]["not_identified"].get<std::string>().starts_with("df = -2 < 0"));
  EXPECT_TRUE(r["models"][1]["probabilities_se"].is_null() ||
              r["models"][1]["probabilities_se"][0][0].is_null());
  EXPECT_TRUE(HasWarning(r, "one item: a latent class model of a single item is identified "
                            "only with 1 class"));
  EXPECT_NE(run.out.find("ident"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" NO"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("The model with the lowest BIC: 1 class"), std::string::npos)
      << run.out;
  const std::string page = Read(dir_ / "out/report.html");
  EXPECT_NE(page.find("<tr class=\"noid\"><th scope=\"row\">2</th>"), std::string::npos);
}

// 25 items and 200 rows: 2^25 cells, more than 1000 per row, so df and the
// asymptotic p-values do not apply; the reason is given once, df is a long
// dash in the report, and no figure has a negative zero.
TEST_F(FitE2eTest, DfDoesNotApplyWhenNoDataCouldFillTheTable) {
  std::string csv;
  for (int j = 1; j <= 25; ++j) {
    if (j > 1) csv += ',';
    csv += 'q';
    csv += std::to_string(j);
  }
  csv += "\n";
  std::uint32_t state = 12345;  // a fixed pseudo-random fill: distinct rows
  for (int r = 0; r < 200; ++r) {
    for (int j = 0; j < 25; ++j) {
      state = state * 1664525u + 1013904223u;
      if (j > 0) csv += ',';
      csv += (state >> 16) % 3 == 0 ? '1' : '0';
    }
    csv += "\n";
  }
  Put("wide.csv", csv);
  const Outcome run = Zuk({"fit", "wide.csv", "--classes", "1-2", "--starts", "3",
                           "--out", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json r = Results();
  for (const Json& m : r["models"]) {
    EXPECT_TRUE(m["df"].is_null());
    EXPECT_TRUE(m["g2_p"].is_null());
    EXPECT_TRUE(m["g2"].is_number());
  }
  EXPECT_TRUE(HasWarning(r, "df is not applicable (shown as \u2014): the table of response "
                            "patterns has 2^25 = 33554432 cells, more than 1000 times the N"));
  EXPECT_FALSE(HasWarning(r, "sparse table"));
  const std::string page = Read(dir_ / "out/report.html");
  EXPECT_EQ(Count(page, "df is not applicable"), 1u);
  EXPECT_GE(Count(page, "title=\"not applicable (see the warnings)\">\u2014<"), 2u);
  EXPECT_NE(run.out.find("df and the asymptotic p-values are not applicable"), std::string::npos)
      << run.out;
  for (const std::string& file : {Read(dir_ / "out/results.json"), page, run.out}) {
    EXPECT_EQ(file.find("-0.00"), std::string::npos);
  }
}

// With missing answers the fit tests are not computed: the report says why
// once and offers only the bootstrap test that applies.
TEST_F(FitE2eTest, ReportWithMissingAnswersSaysOnceWhyThereAreNoFitTests) {
  Copy(kSurvey, "survey.csv");
  const Outcome run = Zuk({"fit", "survey.csv", "--id", "id", "--classes", "1-3",
                           "--starts", "4", "--out", "out", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_GT(Results()["data"]["missing_cells"].get<int>(), 0);
  const std::string page = Read(dir_ / "out/report.html");
  EXPECT_EQ(Count(page, "G-squared and X-squared are not computed"), 1u);
  EXPECT_EQ(page.find("bootstrap p-values for G-squared"), std::string::npos);
  EXPECT_EQ(page.find("<table id=\"fit-tests\""), std::string::npos);
}

TEST_F(FitE2eTest, QuietPrintsNothingAndHelpPrintsTheOptions) {
  Copy(kSurvey, "survey.csv");
  const Outcome quiet = Zuk({"fit", "survey.csv", "--id", "id", "--classes", "2",
                         "--starts", "3", "--quiet"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(fs::exists(dir_ / "zuk-fit/results.json")) << "the default folder";
  EXPECT_TRUE(fs::exists(dir_ / "zuk-fit/posteriors-2.csv"));

  const Outcome help = Zuk({"fit", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: zuk fit FILE [OPTIONS]\n")) << help.out;
  EXPECT_EQ(help.err, "");
}

// A data file named "fit" is the classic run's when given as ./fit.
TEST_F(FitE2eTest, ClassicRunOfAFileNamedFit) {
  Copy(EXAMPLES "/values.dat", "fit");
  const Outcome run = Zuk({"./fit"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir_ / "ZUK2.OUT"));
  EXPECT_FALSE(fs::exists(dir_ / "zuk-fit"));
}

// A run that fails leaves the output folder as it was: here one that holds
// an earlier run, which --force would let the run replace.
TEST_F(FitE2eTest, FailuresExitWithTheirStatusAndWriteNothing) {
  Copy(kSurvey, "survey.csv");
  Put("ragged.csv", "a,b,c\n1,0,1\n0,1\n");
  Put("bad.csv", "a,b,c\n1,0,1\n0,7\n");
  Put("empty.csv", "");
  Put("three.csv", "a,b\n1,0\n0,1\n1,1\n1,0\n");
  Put("file", "not a folder");
  ASSERT_EQ(Zuk({"fit", "survey.csv", "--id", "id", "--classes", "1", "--starts", "1",
                 "--out", "out", "--quiet"}).status, 0);
  const std::map<std::string, std::string> before = Snapshot();
  struct Case {
    Args args;
    int status;
    std::string message;  // a part of standard error
    std::string out;      // standard output: the data line once the data are read
  } cases[] = {
      {{"fit"}, 2, "zuk fit: no data file given", ""},
      {{"fit", "survey.csv", "--starts", "x"}, 2, "zuk fit: --starts: expected", ""},
      {{"fit", "survey.csv", "--classes", "3-21"}, 2,
       "zuk fit: --classes \"3-21\": a class count is at most 20", ""},
      {{"fit", "survey.csv", "--frobnicate"}, 2, "zuk fit: unknown option --frobnicate", ""},
      {{"fit", "survey.csv", "--id", "nope"}, 2, "nope", ""},
      {{"fit", "three.csv", "--classes", "2-4"}, 2,
       "zuk fit: 4 classes are more than the data can identify: three.csv has 3 "
       "distinct response patterns",
       "three.csv: 4 rows, 2 items, 0 missing answers, 3 distinct patterns\n"},
      {{"fit", "missing.csv"}, 1, "missing.csv: No such file or directory", ""},
      {{"fit", "ragged.csv"}, 1, "zuk fit: ragged.csv:3", ""},
      {{"fit", "bad.csv"}, 1, "zuk fit: bad.csv:3", ""},
      {{"fit", "empty.csv"}, 1, "zuk fit: empty.csv", ""},
      {{"fit", "survey.csv", "--id", "id", "--out", "file/sub"}, 1,
       "zuk fit: cannot use the output folder \"file/sub\" (at \"file\"): \"file\" is not a folder", ""},
  };
  for (Case& c : cases) {
    if (c.args.size() > 1 && c.args.end()[-2] != "--out") {
      c.args.insert(c.args.end(), {"--out", "out", "--force"});
    }
    const Outcome run = Zuk(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[1] << "\n" << run.err;
    EXPECT_TRUE(run.err.starts_with("zuk fit: ")) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos)
        << "expected: " << c.message << "\nfound: " << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(Snapshot(), before) << c.args[1];
  }
}

// The keys of results.json as docs/results-schema.md lists them, by place:
// "" (the top level), "data", "models[]", "models[]/starts", ...  A section
// titled with a key (`data`, `models[]`) lists that object's keys; a dotted
// key (`bootstrap.g2_p`) is a key of a nested object; an object's row that
// names keys in its meaning lists that object's keys.
std::map<std::string, std::set<std::string>> DocumentedKeys(const std::string& doc) {
  std::map<std::string, std::set<std::string>> keys;
  const std::regex quoted("`([^`]*)`");
  const std::regex identifier("[a-z_0-9]+");
  std::optional<std::string> section;
  for (const std::string& line : Lines(doc)) {
    if (line.starts_with("## ")) {
      const std::string title = line.substr(3);
      section = title == "Top level" ? std::optional<std::string>("")
                : title.starts_with("`") ? std::optional<std::string>(
                                                title.substr(1, title.size() - 2))
                                          : std::nullopt;
      continue;
    }
    if (!section || !line.starts_with("| `")) continue;
    std::vector<std::string> cells;
    std::istringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
    if (cells.size() < 3) continue;
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(cells[0].begin(), cells[0].end(), quoted);
         it != std::sregex_iterator(); ++it) {
      names.push_back((*it)[1]);
    }
    for (const std::string& name : names) {
      const auto dot = name.find('.');
      if (dot == std::string::npos) {
        keys[*section].insert(name);
      } else {
        keys[*section].insert(name.substr(0, dot));
        keys[*section + "/" + name.substr(0, dot)].insert(name.substr(dot + 1));
      }
    }
    if (names.size() == 1 && cells[1].find("object") != std::string::npos) {
      for (auto it = std::sregex_iterator(cells[2].begin(), cells[2].end(), quoted);
           it != std::sregex_iterator(); ++it) {
        const std::string word = (*it)[1];
        if (std::regex_match(word, identifier)) keys[*section + "/" + names[0]].insert(word);
      }
    }
  }
  return keys;
}

// The objects at a place of the document ("models[]/starts"): every element
// of an array on the way.
std::vector<const Json*> ObjectsAt(const Json& doc, const std::string& place) {
  std::vector<const Json*> at = {&doc};
  std::istringstream parts(place);
  for (std::string part; std::getline(parts, part, '/');) {
    if (part.ends_with("[]")) part.resize(part.size() - 2);
    std::vector<const Json*> next;
    for (const Json* j : at) {
      if (!j->contains(part)) continue;
      const Json& v = (*j)[part];
      if (v.is_array()) {
        for (const Json& e : v) next.push_back(&e);
      } else {
        next.push_back(&v);
      }
    }
    at = next;
  }
  return at;
}

// Every key written is documented and every documented key is written: in
// a run without covariates (which has none of their keys) and in one with
// covariates and distal outcomes.
TEST_F(FitE2eTest, ResultsHoldExactlyTheDocumentedKeys) {
  Copy(kPatterns, "patterns.csv");
  Copy(FIT_DATA "/covariates.csv", "covariates.csv");
  const auto documented = DocumentedKeys(Read(EXAMPLES "/../docs/results-schema.md"));
  ASSERT_TRUE(documented.contains("models[]/bootstrap") && documented.contains("settings") &&
              documented.contains("models[]/regression") &&
              documented.contains("models[]/distal[]/classes"));
  // The keys of a run with covariates or distal outcomes only.
  const std::map<std::string, std::set<std::string>> structural = {
      {"settings", {"covariates", "distal", "regression_method", "correction", "assignment"}},
      {"models[]", {"regression", "distal"}}};
  for (const bool covariates : {false, true}) {
    const Outcome run =
        covariates
            ? Zuk({"fit", "covariates.csv", "--id", "id", "--items", "i1-i5", "--covariates",
                   "x,g:factor", "--three-step", "--distal", "z,v:factor", "--classes", "1-2",
                   "--starts", "3", "--bootstrap", "3", "--quiet", "--out", "out2"})
            : Zuk({"fit", "patterns.csv", "--weight", "count", "--classes", "1-2", "--starts",
                   "4", "--bootstrap", "3", "--quiet", "--out", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json r = Results(covariates ? "out2" : "out");
    for (const auto& [place, keys] : documented) {
      const bool only_structural =
          place.starts_with("models[]/regression") || place.starts_with("models[]/distal");
      std::vector<const Json*> objects;
      for (const Json* o : ObjectsAt(r, place)) {
        if (!o->is_null()) objects.push_back(o);
      }
      if (only_structural && !covariates) {
        EXPECT_TRUE(objects.empty()) << place << " in a run without covariates";
        continue;
      }
      EXPECT_FALSE(objects.empty()) << "no object at " << place << (covariates ? " (covariates)" : "");
      for (const Json* o : objects) {
        ASSERT_TRUE(o->is_object()) << place;
        std::string undocumented, unwritten;
        for (const auto& [key, value] : o->items()) {
          if (!keys.contains(key)) undocumented += " " + key;
        }
        for (const std::string& key : keys) {
          const bool optional = !covariates && structural.contains(place) &&
                                structural.at(place).contains(key);
          if (!o->contains(key) && !optional) unwritten += " " + key;
          if (o->contains(key) && optional) undocumented += " " + key + " (without covariates)";
        }
        const std::string at = place.empty() ? "the top level" : place;
        EXPECT_EQ(undocumented, "") << "written at " << at << " but not documented";
        EXPECT_EQ(unwritten, "") << "documented at " << at << " but not written";
      }
    }
  }
}

// An ordinary user's folder that cannot be written: checked before the fit.
TEST_F(FitE2eTest, UnwritableOutputFolder) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run zuk as another user";
  Copy(kSurvey, "survey.csv");
  fs::create_directory(dir_ / "locked");
  fs::permissions(dir_, fs::perms::all);
  fs::permissions(dir_ / "survey.csv", fs::perms::all);
  fs::permissions(dir_ / "locked", fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::others_read | fs::perms::others_exec);
  for (const char* out : {"locked", "locked/new"}) {
    const Outcome run = Zuk({"fit", "survey.csv", "--id", "id", "--out", out}, 65534);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(run.err.starts_with("zuk fit: ")) << run.err;
    EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "locked"));
}

// R's write.csv and pandas' to_csv write row labels under an empty first
// header cell: they label the posteriors as an --id column would, and
// standard error says so.  --missing adds to the default missing codes.
TEST_F(FitE2eTest, ExportsOfRAndPandasAndExtraMissingCodes) {
  // survey.csv's answers under R's and pandas' row labels, and with -9
  // for some NA.
  const std::vector<std::string> lines = Lines(Read(kSurvey));
  std::string r = "\"\",\"q1\",\"q2\",\"q3\",\"q4\",\"q5\",\"q6\"\n";
  std::string pandas = ",q1,q2,q3,q4,q5,q6\n";
  std::string coded = lines[0] + "\n";
  std::vector<std::string> r_labels, pandas_labels;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string answers =
        line.substr(line[0] == '"' ? line.find('"', 1) + 1 : line.find(','));
    if (line.starts_with("R037,")) continue;  // the row with every item missing
    r_labels.push_back(std::to_string(1000 + 3 * i));
    pandas_labels.push_back(std::to_string(pandas_labels.size()));
    r += "\"" + r_labels.back() + "\"" + answers + "\n";
    pandas += pandas_labels.back() + answers + "\n";
    std::string row = line;
    if (i % 2 == 0 && row.find("NA") != std::string::npos) row.replace(row.find("NA"), 2, "-9");
    coded += row + "\n";
  }
  Put("r.csv", r);
  Put("pandas.csv", pandas);
  Put("coded.csv", coded);
  ASSERT_NE(coded.find("-9"), std::string::npos);
  const std::string note =
      "zuk fit: the first column has no name and distinct values: read as the row id (use "
      "--id to choose another)\n";
  for (const auto& [file, labels] : {std::pair{"r.csv", r_labels}, {"pandas.csv", pandas_labels}}) {
    const std::string out = std::string("out-") + file;
    const Outcome run = Zuk({"fit", file, "--classes", "2", "--starts", "3", "--out", out});
    ASSERT_EQ(run.status, 0) << file << "\n" << run.err;
    EXPECT_EQ(run.err, note) << file;
    CheckPosteriors(dir_ / out / "posteriors-2.csv", 2, "id", labels);
    EXPECT_EQ(Results(out)["data"]["items"].size(), 6u);
    EXPECT_EQ(Results(out)["data"]["row_label"], "id") << file;
  }

  // The same fit with -9 in place of some NA, once -9 is a missing code.
  const Args fit = {"--id", "id", "--classes", "2", "--starts", "3", "--quiet"};
  Args plain = {"fit", "survey.csv", "--out", "plain"}, extra = {"fit", "coded.csv", "--missing", "-9", "--out", "extra"};
  plain.insert(plain.end(), fit.begin(), fit.end());
  extra.insert(extra.end(), fit.begin(), fit.end());
  Copy(kSurvey, "survey.csv");
  ASSERT_EQ(Zuk(plain).status, 0);
  const Outcome run = Zuk(extra);
  ASSERT_EQ(run.status, 0) << run.err;
  const Json a = Results("plain"), b = Results("extra");
  EXPECT_EQ(b["data"]["missing_cells"], a["data"]["missing_cells"]);
  ASSERT_EQ(b["models"].size(), 1u);
  EXPECT_EQ(b["models"][0]["loglik"], a["models"][0]["loglik"]);
}

// Mistakes on the command line and in the choice of columns: each message
// says what is wrong and what would work.
TEST_F(FitE2eTest, MistakesGetMessagesThatSayWhatWouldWork) {
  Copy(kSurvey, "survey.csv");
  std::string ages = "q1,age,q2,q3\n";
  for (int i = 0; i < 40; ++i) {
    ages += std::to_string(i % 2) + "," + std::to_string(20 + i) + "," + std::to_string(i / 2 % 2) +
            "," + std::to_string(i / 4 % 2) + "\n";
  }
  Put("ages.csv", ages);
  Put("one.csv", "q1,q2,q3\nyes,3,a\nno,3,b\nyes,3,a\n");
  std::string wide = "A1,A2,A3,A4,gender,education,age\n";
  for (int i = 0; i < 40; ++i) {
    wide += std::to_string(1 + i % 4) + "," + std::to_string(1 + i / 2 % 4) + "," +
            std::to_string(1 + i / 3 % 4) + "," + std::to_string(1 + i / 5 % 4) + "," +
            std::to_string(1 + i % 2) + "," + std::to_string(1 + i % 5) + "," +
            std::to_string(20 + i) + "\n";
  }
  Put("wide.csv", wide);
  const struct {
    Args args;
    int status;
    std::string message;  // a line of standard error
  } cases[] = {
      {{"fit", "survey.csv", "--id", "id", "--clases", "2-3"}, 2,
       "zuk fit: unknown option --clases; did you mean --classes?"},
      {{"fit", "survey.csv", "--id", "id", "--quite"}, 2,
       "zuk fit: unknown option --quite; did you mean --quiet?"},
      {{"fit", "survey.csv", "--id", "id", "--classes", "2:4"}, 2,
       "zuk fit: --classes \"2:4\": a range is written with a dash: 2-4"},
      {{"fit", "survey.csv", "--id", "id", "--items", "q1-q9"}, 2,
       "zuk fit: --items \"q1-q9\": \"q9\" is not a column (columns: id, q1, q2, q3, q4, q5, q6)"},
      {{"fit", "ages.csv"}, 1,
       "zuk fit: ages.csv: column \"age\" (column 2) holds 40 different codes, more than the 20 "
       "categories an item may have: so many codes look like a measure (an age, a count) or an "
       "identifier rather than the answers to an item; leave it out with --items q1,q2-q3 (if it "
       "is an item, --max-categories 40 reads it)"},
      {{"fit", "one.csv"}, 1,
       "zuk fit: one.csv: column \"q2\" (column 2) holds one code only, \"3\": an item needs two "
       "answer categories at least; leave it out with --items q1,q3"},
      {{"fit", "one.csv", "--order", "q1=yes,maybe"}, 2,
       "zuk fit: --order q1=...: the categories of \"q1\" are no, yes, not \"maybe\""},
      {{"fit", "ages.csv", "--max-categories", "300"}, 2,
       "zuk fit: --max-categories: expected a whole number from 2 to 254, found \"300\""},
      // Names from other programs, short options and words after the file.
      {{"fit", "survey.csv", "--id", "id", "-k", "3"}, 2,
       "zuk fit: unknown option -k: zuk fit's options are long names with two dashes; did you "
       "mean --classes?"},
      {{"fit", "survey.csv", "--nrep", "10"}, 2,
       "zuk fit: unknown option --nrep; did you mean --starts (poLCA's nrep)?"},
      {{"fit", "survey.csv", "--n_components", "3"}, 2,
       "zuk fit: unknown option --n_components; did you mean --classes (StepMix's "
       "n_components)?"},
      {{"fit", "survey.csv", "q1", "q2", "q3"}, 2,
       "zuk fit: unexpected arguments \"q1\", \"q2\", \"q3\" after the data file "
       "\"survey.csv\": one data file is read per run; to choose the items, give them as "
       "--items q1,q2,q3"},
      // Without --items, the list that leaves out an age leaves out the
      // other columns that look like covariates too.
      {{"fit", "ages.csv", "--items", "Q1:q3"}, 1,
       "zuk fit: ages.csv: column \"age\" (column 2) holds 40 different codes, more than the 20 "
       "categories an item may have: so many codes look like a measure (an age, a count) or an "
       "identifier rather than the answers to an item; leave it out with --items q1,q2-q3 (if it "
       "is an item, --max-categories 40 reads it)"},
      {{"fit", "wide.csv"}, 1,
       "zuk fit: wide.csv: column \"age\" (column 7) holds 40 different codes, more than the 20 "
       "categories an item may have: so many codes look like a measure (an age, a count) or an "
       "identifier rather than the answers to an item; leave it out with --items A1-A4 (if it "
       "is an item, --max-categories 40 reads it); gender and education are left out of that "
       "list: they look like covariates rather than items (--covariates gender,education reads "
       "them as such)"},
  };
  for (const auto& c : cases) {
    const Outcome run = Zuk(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(("\n" + run.err).find("\n" + c.message + "\n"), std::string::npos)
        << "expected: " << c.message << "\nfound: " << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "zuk-fit"));
  }
  // The command the hint gives works.
  const Outcome fixed = Zuk({"fit", "ages.csv", "--items", "q1,q2-q3", "--classes", "1",
                             "--quiet"});
  EXPECT_EQ(fixed.status, 0) << fixed.err;
}

// README.md's walkthrough: its command, run as written from the
// repository's root, prints the console excerpt the README shows.  The
// failure shows the whole output, to paste into the README when the
// summary changes on purpose.
TEST_F(FitE2eTest, ReadmeWalkthroughPrintsItsExcerpt) {
#ifdef ZUK_SANITIZED
  // A check of the README's text against the program's output, made in the
  // optimised build: unoptimised, the walkthrough's run takes minutes.
  GTEST_SKIP() << "the README's excerpt is checked in the optimised build";
#endif
  const std::string readme = Read(README);
  const std::string lead = "zuk fits 1 to 6 classes, each from 50 starts, and prints:\n\n```\n";
  const std::size_t begin = readme.find(lead);
  ASSERT_NE(begin, std::string::npos) << "README.md has no walkthrough excerpt";
  const std::size_t from = begin + lead.size();
  const std::size_t to = readme.find("```\n", from);
  ASSERT_NE(to, std::string::npos);
  const std::string excerpt = readme.substr(from, to - from);
  // The command: the walkthrough's last `build/zuk fit` line before it.
  const std::size_t command = readme.rfind("\nbuild/zuk fit ", begin);
  ASSERT_NE(command, std::string::npos);
  std::istringstream words(readme.substr(command + 1, readme.find('\n', command + 1) - command - 1));
  Args args;
  for (std::string word; words >> word;) args.push_back(word);
  args.erase(args.begin());  // build/zuk
  // The files it reads, at the same place under the scratch directory.
  const fs::path root = fs::path(README).parent_path();
  for (const std::string& arg : args) {
    if (arg.find('/') != std::string::npos && fs::is_regular_file(root / arg)) {
      fs::create_directories((dir_ / arg).parent_path());
      fs::copy_file(root / arg, dir_ / arg);
    }
  }
  const Outcome run = Zuk(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, excerpt) << "README.md's excerpt differs from what the walkthrough's "
                                 "command prints, which is:\n" << run.out;
}

}  // namespace

namespace {

const std::string kCovariates = FIT_DATA "/covariates.csv";

// The rows of covariates.csv as columns by name (make_data.py says what
// they hold: item i1 is the class, 0 for class 1, 1 for class 2).
std::map<std::string, std::vector<std::string>> CovariateColumns() {
  const std::vector<std::string> lines = Lines(Read(kCovariates));
  const std::vector<std::string> names = SplitCsv(lines[0]);
  std::map<std::string, std::vector<std::string>> columns;
  for (std::size_t r = 1; r < lines.size(); ++r) {
    const std::vector<std::string> cells = SplitCsv(lines[r]);
    for (std::size_t c = 0; c < names.size(); ++c) columns[names[c]].push_back(cells[c]);
  }
  return columns;
}

const Json& Model(const Json& results, int K) {
  for (const Json& m : results["models"]) {
    if (m["classes"].get<int>() == K) return m;
  }
  static const Json none;
  return none;
}

}  // namespace

// Item i1 tells the two classes apart exactly, so step 1's posteriors are 0
// and 1 and every figure has a closed form over the file's rows: the
// three-step regression on a 0/1 covariate is the saturated logit of the
// counts, a distal outcome's class means are plain means.
TEST_F(FitE2eTest, ThreeStepRegressionAndDistalOutcomesOfExactClasses) {
  Copy(kCovariates, "covariates.csv");
  const Outcome run =
      Zuk({"fit", "covariates.csv", "--id", "id", "--items", "i1-i5", "--covariates", "x",
           "--three-step", "--distal", "z,v:factor", "--classes", "1-2", "--starts", "5",
           "--out", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("zuk fit: 5 rows have a covariate missing and are left out of the "
                         "class regression"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("zuk fit: 2 rows have the distal outcome z missing"),
            std::string::npos);
  const Json r = Results();
  EXPECT_EQ(r["settings"]["covariates"], Json({"x"}));
  EXPECT_EQ(r["settings"]["distal"], Json({"z", "v:factor"}));
  EXPECT_EQ(r["settings"]["regression_method"], "three-step");
  EXPECT_EQ(r["settings"]["correction"], "ml");
  EXPECT_EQ(r["settings"]["assignment"], "modal");
  EXPECT_TRUE(Model(r, 1)["regression"].is_null());
  EXPECT_EQ(Model(r, 1)["distal"], Json::array());

  // Counts and sums per class (i1) from the file.
  const auto cols = CovariateColumns();
  double n[2][2] = {{0, 0}, {0, 0}};  // [class][x]
  std::vector<double> z[2];
  double yes[2] = {0, 0}, rows[2] = {0, 0};
  for (std::size_t i = 0; i < cols.at("i1").size(); ++i) {
    const int k = cols.at("i1")[i] == "1";
    if (cols.at("x")[i] != "NA") n[k][cols.at("x")[i] == "1"] += 1;
    if (!cols.at("z")[i].empty()) z[k].push_back(std::stod(cols.at("z")[i]));
    yes[k] += cols.at("v")[i] == "yes";
    rows[k] += 1;
  }
  ASSERT_EQ(rows[0], 65);  // class 1, the larger
  const Json& m = Model(r, 2);
  EXPECT_NEAR(m["shares"][0].get<double>(), 65.0 / 105, 1e-8);

  const Json& reg = m["regression"];
  ASSERT_TRUE(reg.is_object()) << m["warnings"];
  EXPECT_EQ(reg["method"], "three-step");
  EXPECT_EQ(reg["correction"], "ml");
  EXPECT_EQ(reg["assignment"], "modal");
  EXPECT_EQ(reg["rows_used"], 100);
  EXPECT_EQ(reg["rows_left_out"], 5);
  EXPECT_EQ(reg["predictors"], Json({"intercept", "x"}));
  EXPECT_NEAR(reg["predictor_means"][1].get<double>(), (n[0][1] + n[1][1]) / 100, 1e-12);
  const double b[2] = {std::log(n[1][0] / n[0][0]),
                       std::log(n[1][1] / n[0][1]) - std::log(n[1][0] / n[0][0])};
  const double se[2] = {std::sqrt(1 / n[0][0] + 1 / n[1][0]),
                        std::sqrt(1 / n[0][0] + 1 / n[1][0] + 1 / n[0][1] + 1 / n[1][1])};
  ASSERT_EQ(reg["coefficients"].size(), 2u);
  for (int p = 0; p < 2; ++p) {
    const Json& c = reg["coefficients"][p];
    EXPECT_EQ(c["class"], 2);
    const double zv = b[p] / se[p];
    EXPECT_NEAR(c["estimate"].get<double>(), b[p], 1e-6) << p;
    EXPECT_NEAR(c["se"].get<double>(), se[p], 1e-6) << p;
    EXPECT_NEAR(c["z"].get<double>(), zv, 1e-5) << p;
    EXPECT_NEAR(c["p"].get<double>(), std::erfc(std::fabs(zv) / std::sqrt(2.0)), 1e-6) << p;
    EXPECT_NEAR(c["odds_ratio"].get<double>(), std::exp(b[p]), 1e-6) << p;
  }
  ASSERT_EQ(reg["tests"].size(), 1u);
  EXPECT_EQ(reg["tests"][0]["df"], 1);
  const double w = b[1] * b[1] / (se[1] * se[1]);
  EXPECT_NEAR(reg["tests"][0]["statistic"].get<double>(), w, 1e-5);
  EXPECT_NEAR(reg["tests"][0]["p"].get<double>(), std::erfc(std::sqrt(w / 2)), 1e-6);
  EXPECT_FALSE(reg["separation"].get<bool>());
  EXPECT_FALSE(reg.contains("bootstrap")) << "only with --bootstrap";

  // z: class means, SDs (divisor n) and sandwich SEs sqrt(sum (z - mean)^2) / n.
  const Json& dz = m["distal"][0];
  EXPECT_EQ(dz["name"], "z");
  EXPECT_EQ(dz["rows_used"], 103);
  EXPECT_EQ(dz["rows_missing"], 2);
  double mean[2], mse[2];
  for (int k = 0; k < 2; ++k) {
    double sum = 0, ss = 0;
    for (double v : z[k]) sum += v;
    mean[k] = sum / z[k].size();
    for (double v : z[k]) ss += (v - mean[k]) * (v - mean[k]);
    mse[k] = std::sqrt(ss) / z[k].size();
    const Json& c = dz["classes"][k];
    EXPECT_NEAR(c["mean"].get<double>(), mean[k], 1e-7) << k;
    EXPECT_NEAR(c["sd"].get<double>(), std::sqrt(ss / z[k].size()), 1e-7) << k;
    EXPECT_NEAR(c["mean_se"].get<double>(), mse[k], 1e-7) << k;
  }
  const double wz = std::pow(mean[0] - mean[1], 2) / (mse[0] * mse[0] + mse[1] * mse[1]);
  EXPECT_NEAR(dz["overall"]["statistic"].get<double>(), wz, 1e-5 * wz);
  EXPECT_EQ(dz["overall"]["df"], 1);
  EXPECT_EQ(dz["pairs"][0]["classes"], Json({1, 2}));
  // v: the share of "yes" per class, SE sqrt(p (1 - p) / n).
  const Json& dv = m["distal"][1];
  EXPECT_EQ(dv["kind"], "categorical");
  EXPECT_EQ(dv["categories"], Json({"no", "yes"}));
  for (int k = 0; k < 2; ++k) {
    const double p = yes[k] / rows[k];
    EXPECT_NEAR(dv["classes"][k]["proportions"][1].get<double>(), p, 1e-7) << k;
    EXPECT_NEAR(dv["classes"][k]["proportions_se"][1].get<double>(),
                std::sqrt(p * (1 - p) / rows[k]), 1e-7)
        << k;
  }

  // The summary shows the recommended model's coefficients and tests.
  char line[160];
  EXPECT_NE(run.out.find("Class regression (three-step, ML correction, modal assignment; 100 "
                         "rows, 5 left out for a missing covariate), log-odds against class 1:"),
            std::string::npos)
      << run.out;
  std::snprintf(line, sizeof line, "%.4f  %.4f", b[1], se[1]);
  EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  std::snprintf(line, sizeof line, "x: W = %.2f, df 1", w);
  EXPECT_NE(run.out.find(line), std::string::npos) << line;
  std::snprintf(line, sizeof line, "%.4f", std::exp(b[1]));
  EXPECT_NE(run.out.find(line), std::string::npos) << line;
  EXPECT_NE(run.out.find("Distal outcome z (BCH, modal assignment; 103 rows, 2 missing):"),
            std::string::npos);
  std::snprintf(line, sizeof line, "1  %.4f  %.4f", mean[0], mse[0]);
  EXPECT_NE(run.out.find(line), std::string::npos) << line;
  std::snprintf(line, sizeof line, "%.4f (%.4f)", yes[1] / rows[1],
                std::sqrt(yes[1] / rows[1] * (1 - yes[1] / rows[1]) / rows[1]));
  EXPECT_NE(run.out.find(line), std::string::npos) << line;

  // The plot of the 2-class regression has a file of its own, in the
  // manifest; the model of one class has none.
  EXPECT_TRUE(fs::is_regular_file(dir_ / "out" / "regression-2.svg"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "regression-1.svg"));
  EXPECT_EQ(Manifest(r).count("regression-2.svg"), 1u);
  EXPECT_NE(run.out.find("classification-K.svg, regression-K.svg (K >= 2)"), std::string::npos)
      << run.out;

  // Distal outcomes alone, assigned in proportion to exact posteriors: the
  // same means, and no regression.
  const Outcome alone = Zuk({"fit", "covariates.csv", "--id", "id", "--items", "i1-i5",
                             "--distal", "z", "--assignment", "proportional", "--classes", "2",
                             "--starts", "5", "--out", "alone", "--quiet"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_FALSE(fs::exists(dir_ / "alone" / "regression-2.svg")) << "no regression, no plot";
  const Json a = Results("alone");
  EXPECT_EQ(a["settings"]["regression_method"], nullptr);
  EXPECT_EQ(a["settings"]["assignment"], "proportional");
  const Json& am = Model(a, 2);
  EXPECT_TRUE(am["regression"].is_null());
  EXPECT_EQ(am["distal"][0]["assignment"], "proportional");
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(am["distal"][0]["classes"][k]["mean"].get<double>(), mean[k], 1e-7) << k;
  }

  // The regression and the outcomes do not depend on the thread count.
  Json by_threads[2];
  for (int t = 1; t <= 2; ++t) {
    const std::string out = "threads" + std::to_string(t);
    ASSERT_EQ(Zuk({"fit", "covariates.csv", "--id", "id", "--items", "i1-i5", "--covariates",
                   "x,g:factor", "--three-step", "--distal", "z,v:factor", "--classes", "1-3",
                   "--starts", "5", "--threads", std::to_string(t), "--out", out, "--quiet"})
                  .status,
              0);
    by_threads[t - 1] = Results(out);
    by_threads[t - 1].erase("command");
    by_threads[t - 1]["settings"].erase("threads");
    by_threads[t - 1].erase("files");
  }
  EXPECT_EQ(by_threads[0], by_threads[1]);
}

// With --three-step, --bootstrap adds replicates of all three steps: the
// spread of every coefficient and distal estimate in results.json, beside
// the standard errors of step 3 alone in the summary and the report, the
// same for every thread count.  (Its figures are pinned to closed forms in
// three_step_bootstrap_test.cpp.)
TEST_F(FitE2eTest, ThreeStepBootstrapOfAllThreeSteps) {
  Copy(kCovariates, "covariates.csv");
  constexpr int kB = 40;
  Json by_threads[2];
  Outcome run;
  for (int t = 1; t <= 2; ++t) {
    const std::string out = "threads" + std::to_string(t);
    run = Zuk({"fit", "covariates.csv", "--id", "id", "--items", "i1-i5", "--covariates",
               "x,g:factor", "--three-step", "--distal", "z,v:factor", "--classes", "1-3",
               "--starts", "5", "--bootstrap", std::to_string(kB), "--threads",
               std::to_string(t), "--out", out});
    ASSERT_EQ(run.status, 0) << run.err;
    by_threads[t - 1] = Results(out);
    by_threads[t - 1].erase("command");
    by_threads[t - 1]["settings"].erase("threads");
    by_threads[t - 1].erase("files");
  }
  EXPECT_EQ(by_threads[0], by_threads[1]);
  const Json& r = by_threads[0];
  EXPECT_TRUE(Model(r, 1)["regression"].is_null());
  for (int K = 2; K <= 3; ++K) {
    const Json& m = Model(r, K);
    EXPECT_EQ(m["bootstrap"]["replicates"], kB) << "the parametric bootstrap stays";
    const Json& reg = m["regression"];
    ASSERT_TRUE(reg.is_object()) << m["warnings"];
    const Json& boot = reg["bootstrap"];
    EXPECT_EQ(boot["replicates"], kB);
    const int used = boot["used"].get<int>(), failed = boot["failed"].get<int>(),
              separated = boot["separated"].get<int>();
    EXPECT_EQ(used + failed + separated, kB) << K;
    EXPECT_EQ(boot["notes"].size(), std::size_t(failed > 0) + (separated > 0) + (used < 2)) << K;
    ASSERT_EQ(boot["coefficients"].size(), reg["coefficients"].size());
    ASSERT_GE(used, 2) << K;
    for (std::size_t i = 0; i < reg["coefficients"].size(); ++i) {
      const Json& c = reg["coefficients"][i];
      const Json& b = boot["coefficients"][i];
      EXPECT_EQ(b["class"], c["class"]);
      EXPECT_EQ(b["predictor"], c["predictor"]);
      EXPECT_GT(b["se"].get<double>(), 0.0) << K << " " << i;
      EXPECT_LT(b["lower"].get<double>(), b["upper"].get<double>()) << K << " " << i;
    }
    ASSERT_EQ(m["distal"].size(), 2u);
    for (const Json& d : m["distal"]) {
      EXPECT_EQ(d["bootstrap"]["replicates"], kB);
      EXPECT_EQ(d["bootstrap"]["classes"].size(), std::size_t(K));
    }
  }

  // The summary (of the recommended model) puts the bootstrap SE beside
  // the other; the report adds its columns and says which includes step 1.
  const Json& reg = Model(r, r["best_by_bic"].get<int>())["regression"];
  char line[96];
  std::snprintf(line, sizeof line, "%.4f  %.4f   %.4f", reg["coefficients"][1]["estimate"].get<double>(),
                reg["coefficients"][1]["se"].get<double>(),
                reg["bootstrap"]["coefficients"][1]["se"].get<double>());
  EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  EXPECT_NE(run.out.find("boot SE and boot 95% (percentile interval) come from " +
                         std::to_string(reg["bootstrap"]["used"].get<int>()) + " of 40"),
            std::string::npos)
      << run.out;
  // The numeric distal outcome's row: mean, SE, SD, SE, then the
  // bootstrap SE of the mean.
  const Json& dz = Model(r, r["best_by_bic"].get<int>())["distal"][0];
  std::string row = "\n      1";
  for (const char* key : {"mean", "mean_se", "sd", "sd_se"}) {
    std::snprintf(line, sizeof line, "  %.4f", dz["classes"][0][key].get<double>());
    row += line;
  }
  std::snprintf(line, sizeof line, "%.4f\n", dz["bootstrap"]["classes"][0]["mean_se"].get<double>());
  const std::size_t at = run.out.find(row);
  ASSERT_NE(at, std::string::npos) << row << "\n" << run.out;
  const std::size_t end = run.out.find('\n', at + 1);
  EXPECT_TRUE(run.out.substr(at, end + 1 - at).ends_with(" " + std::string(line))) << line;
  // The categorical one: each share's bootstrap SE in brackets.
  const Json& dv = Model(r, r["best_by_bic"].get<int>())["distal"][1];
  std::snprintf(line, sizeof line, "%.4f (%.4f) [%.4f]",
                dv["classes"][0]["proportions"][1].get<double>(),
                dv["classes"][0]["proportions_se"][1].get<double>(),
                dv["bootstrap"]["classes"][0]["proportions_se"][1].get<double>());
  EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;

  const std::string page = Read(dir_ / "threads2/report.html");
  EXPECT_NE(page.find("<th scope=\"col\">Bootstrap SE</th>"), std::string::npos);
  EXPECT_NE(page.find("<th scope=\"col\">Bootstrap SE of the mean</th>"), std::string::npos);
  const Json& b1 = reg["bootstrap"]["coefficients"][1];
  std::snprintf(line, sizeof line,
                "<td class=\"num\">%.3f</td><td class=\"num\">%.3f</td><td class=\"num\">%.3f to "
                "%.3f</td>",
                reg["coefficients"][1]["se"].get<double>(), b1["se"].get<double>(),
                b1["lower"].get<double>(), b1["upper"].get<double>());
  EXPECT_NE(page.find(line), std::string::npos) << line;
  EXPECT_NE(page.find("The <em>bootstrap SE</em> includes it"), std::string::npos);
}

// Covariates that cannot be used stop the run before the fit with a message
// that names them and writes nothing; those that can be used with doubts
// give a warning and finite figures.
TEST_F(FitE2eTest, CovariatesThatCannotBeUsedOrAreDoubtful) {
  Copy(kCovariates, "covariates.csv");
  const Args common = {"fit", "covariates.csv", "--id", "id", "--items", "i1-i5",
                       "--classes", "2", "--starts", "3", "--out", "out"};
  const auto with = [&](const Args& more) {
    Args args = common;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const std::map<std::string, std::string> before = Snapshot();
  struct Refused {
    Args more;
    int status;
    std::string message;
  } refused[] = {
      {{"--covariates", "g", "--three-step"}, 1,
       "--covariates column \"g\" holds \"a\", not a number nor a missing code; to read it as "
       "categories, give it as --covariates g:factor"},
      {{"--covariates", "c", "--three-step"}, 1,
       "covariate c has the value 5 in every row used (105)"},
      {{"--covariates", "nope", "--three-step"}, 2, "--covariates \"nope\": no column has this name"},
      {{"--distal", "i1"}, 2, "column 2 (i1) is a distal outcome (--distal)"},
      {{"--covariates", "x:fator", "--three-step"}, 2,
       "--covariates \"x:fator\": expected NAME or NAME:factor"},
      {{"--covariates", "x", "--three-step", "mle"}, 2,
       "--three-step: expected ml, bch or none"},
      {{"--covariates", "x", "--three-step", "--assignment", "soft"}, 2,
       "--assignment: expected modal or proportional, found \"soft\""},
      {{"--three-step"}, 2, "--three-step: there are no covariates"},
      {{"--covariates", "x", "--bootstrap", "5"}, 2,
       "--bootstrap is not available for a one-step class regression"},
  };
  for (const Refused& c : refused) {
    const Outcome run = Zuk(with(c.more));
    EXPECT_EQ(run.status, c.status) << c.more[1] << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos)
        << "expected: " << c.message << "\nfound: " << run.err;
    EXPECT_EQ(Snapshot(), before) << c.more[1];
  }

  // Both run off: a level seen in one row is separated by its dummy, and s
  // is i1, the class itself.  The run ends with warnings and finite
  // coefficients where the fit stopped.
  struct Doubtful {
    Args more;
    std::string warning;
  } doubtful[] = {
      // poLCA would fit a level seen once; so does zuk, saying why to doubt it.
      {{"--covariates", "g1:factor,x", "--three-step", "bch"},
       "class regression: covariate g1: level rare is seen in one row only"},
      {{"--covariates", "s", "--three-step"}, "the covariates separate the classes"},
      // In one step the coefficients run off inside EM; it stops all the same.
      {{"--covariates", "s"}, "the covariates separate the classes"},
  };
  for (const Doubtful& c : doubtful) {
    const Outcome run = Zuk(with(c.more));
    ASSERT_EQ(run.status, 0) << c.more[1] << "\n" << run.err;
    const Json m = Model(Results(), 2);
    std::string warnings;
    for (const Json& w : m["warnings"]) warnings += w.get<std::string>() + "\n";
    EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
    const Json& reg = m["regression"];
    ASSERT_TRUE(reg.is_object()) << warnings;
    EXPECT_TRUE(reg["separation"].get<bool>());
    for (const Json& k : reg["coefficients"]) {
      EXPECT_TRUE(k["estimate"].is_number()) << k;
    }
    fs::remove_all(dir_ / "out");
  }
}

// One step (the regression inside EM) on cheating_gpa.csv (4 items coded
// 1/2, GPA the covariate, 4 rows without it) against poLCA's latent class
// regression, best of 100 starts (tests/analysis/peers/cheating_gpa.txt):
// the log-likelihood, the coefficients and their standard errors, the mean
// priors reported as the shares, and the Wald test of GPA, which with one
// coefficient is (b / se)^2 of poLCA's figures.
TEST_F(FitE2eTest, OneStepRegressionMatchesPoLCA) {
  Copy(FIT_DATA "/cheating_gpa.csv", "cheating.csv");
  const Outcome run = Zuk({"fit", "cheating.csv", "--id", "id", "--covariates", "GPA",
                           "--classes", "1-2", "--starts", "30", "--out", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("zuk fit: 4 rows have a covariate missing and are left out of the fit"),
            std::string::npos)
      << run.err;
  const Json r = Results();
  EXPECT_EQ(r["settings"]["regression_method"], "one-step");
  EXPECT_TRUE(Model(r, 1)["regression"].is_null());
  const Json& m = Model(r, 2);
  EXPECT_NEAR(m["loglik"].get<double>(), -429.6383843518, 1e-6);
  EXPECT_NEAR(m["shares"][0].get<double>(), 0.8218940756, 1e-5);
  EXPECT_NEAR(m["shares"][1].get<double>(), 0.1781059244, 1e-5);
  EXPECT_TRUE(m["g2"].is_null());
  EXPECT_TRUE(m["bvr"].is_null());
  const Json& reg = m["regression"];
  ASSERT_TRUE(reg.is_object()) << m["warnings"];
  EXPECT_EQ(reg["method"], "one-step");
  EXPECT_TRUE(reg["correction"].is_null());
  EXPECT_EQ(reg["rows_used"], 315);
  EXPECT_EQ(reg["rows_left_out"], 4);
  const double b[2] = {0.1134241994, -0.8424845110}, se[2] = {0.5099164523, 0.2813146744};
  ASSERT_EQ(reg["coefficients"].size(), 2u);
  for (int p = 0; p < 2; ++p) {
    const Json& c = reg["coefficients"][p];
    EXPECT_EQ(c["class"], 2);
    EXPECT_NEAR(c["estimate"].get<double>(), b[p], 1e-3) << p;
    EXPECT_NEAR(c["se"].get<double>(), se[p], 0.02 * se[p]) << p;
  }
  const double w = b[1] * b[1] / (se[1] * se[1]);
  ASSERT_EQ(reg["tests"].size(), 1u);
  EXPECT_EQ(reg["tests"][0]["covariate"], "GPA");
  EXPECT_EQ(reg["tests"][0]["df"], 1);
  EXPECT_NEAR(reg["tests"][0]["statistic"].get<double>(), w, 0.05 * w);
  EXPECT_FALSE(reg["separation"].get<bool>());
  // The summary shows poLCA's coefficient and standard error of GPA.
  EXPECT_NE(run.out.find("Class regression (one-step; 315 rows, 4 left out for a missing "
                         "covariate), log-odds against class 1:"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("-0.8425  0.2813"), std::string::npos) << run.out;
  // posteriors-2.csv has a line per row used, after its header.
  const std::string post = Read(dir_ / "out" / "posteriors-2.csv");
  EXPECT_EQ(std::count(post.begin(), post.end(), '\n'), 316);
}

// A missing code read as data is the worst silent error: an outcome's -9s
// pull its class means down and make a Wald test significant.  Items i1-i4
// tell three classes apart exactly (patterns 0000, 1100, 1111 for 150, 100
// and 50 rows), so a distal outcome's class means are plain means, their
// standard errors sqrt(sum (x - mean)^2) / n, and the Wald test of equal
// means is d' (C V C')^-1 d with d = C m, C the differences of neighbouring
// classes and V diagonal: all computed here from the file.  -9 codes a
// missing education in 38 rows: zuk warns and names --missing -9, which
// reads the file exactly as the one whose -9 cells are empty.  The same
// code gets the same warning in a factor covariate (where it would be the
// reference level) and among an item's answers in words.
TEST_F(FitE2eTest, AMissingCodeIsNamedInEveryColumnAndReadAsMissingWithTheOption) {
  std::string coded = "id,i1,i2,i3,i4,education,mood\n", emptied = coded;
  const int sizes[] = {150, 100, 50};
  std::vector<double> education[3];
  int row = 0, coded_rows = 0;
  for (int k = 0; k < 3; ++k) {
    for (int t = 0; t < sizes[k]; ++t, ++row) {
      const std::string a = k >= 1 ? "1" : "0", b = k >= 2 ? "1" : "0";
      const int value = k + 1 + t % 3 + (t % 7 == 0 ? 1 : 0);
      const bool gone = t % 8 == 3;
      const char* mood[] = {"low", "fair", "good", "fair"};
      const std::string cells = "R" + std::to_string(row) + "," + a + "," + a + "," + b + "," + b;
      coded += cells + "," + (gone ? "-9" : std::to_string(value)) + "," +
               (t == 5 ? "-9" : mood[t % 4]) + "\n";
      emptied += cells + "," + (gone ? "" : std::to_string(value)) + "," +
                 (t == 5 ? "" : mood[t % 4]) + "\n";
      coded_rows += gone;
      if (!gone) education[k].push_back(value);
    }
  }
  ASSERT_EQ(coded_rows, 38);
  Put("coded.csv", coded);
  Put("emptied.csv", emptied);
  const Args common = {"--id", "id", "--items", "i1-i4", "--distal", "education", "--classes",
                       "3", "--starts", "10", "--quiet"};
  const auto run = [&](const std::string& file, const std::string& out, Args more) {
    Args args = {"fit", file, "--out", out};
    args.insert(args.end(), common.begin(), common.end());
    args.insert(args.end(), more.begin(), more.end());
    const Outcome o = Zuk(args);
    EXPECT_EQ(o.status, 0) << o.err;
    return Results(out);
  };
  const Json as_data = run("coded.csv", "as_data", {});
  EXPECT_EQ(as_data["warnings"],
            Json({"--distal column \"education\" (column 6): the code -9 (38 of 300 rows) lies "
                  "apart from the other values (1 to 6) and is read as a number; if it marks a "
                  "missing value, --missing -9 reads it so"}));
  const Json minus9 = run("coded.csv", "minus9", {"--missing", "-9"});
  const Json blank = run("emptied.csv", "blank", {});
  EXPECT_EQ(minus9["warnings"], Json::array());
  const Json& d = Model(minus9, 3)["distal"][0];
  EXPECT_EQ(d, Model(blank, 3)["distal"][0]);
  EXPECT_EQ(d["rows_missing"], 38);
  EXPECT_EQ(Model(as_data, 3)["distal"][0]["rows_missing"], 0);

  // The classes in the order of the fit: by their answers to i1 and i3.
  const Json& m = Model(minus9, 3);
  double mean[3], var[3];
  for (int c = 0; c < 3; ++c) {
    const int k = static_cast<int>(std::lround(m["probabilities"][c][0].get<double>() +
                                               m["probabilities"][c][2].get<double>()));
    ASSERT_NEAR(m["shares"][c].get<double>(), sizes[k] / 300.0, 1e-9) << "classes not exact";
    const std::vector<double>& x = education[k];
    double sum = 0, ss = 0;
    for (const double v : x) sum += v;
    mean[c] = sum / x.size();
    for (const double v : x) ss += (v - mean[c]) * (v - mean[c]);
    var[c] = ss / (static_cast<double>(x.size()) * x.size());
    EXPECT_NEAR(d["classes"][c]["mean"].get<double>(), mean[c], 1e-9) << c;
    EXPECT_NEAR(d["classes"][c]["mean_se"].get<double>(), std::sqrt(var[c]), 1e-9) << c;
  }
  // W = d' S^-1 d, S = C V C' = [[v1 + v2, -v2], [-v2, v2 + v3]].
  const double step1 = mean[0] - mean[1], step2 = mean[1] - mean[2];
  const double s11 = var[0] + var[1], s22 = var[1] + var[2], s12 = -var[1];
  const double w = (step1 * step1 * s22 - 2 * step1 * step2 * s12 + step2 * step2 * s11) /
                   (s11 * s22 - s12 * s12);
  EXPECT_EQ(d["overall"]["df"], 2);
  EXPECT_NEAR(d["overall"]["statistic"].get<double>(), w, 1e-9 * w);
  EXPECT_NEAR(d["overall"]["p"].get<double>(), std::exp(-w / 2), 1e-6 * std::exp(-w / 2));
  // Read as data, the -9s give other means: the figures the warning is for.
  EXPECT_GT(std::fabs(Model(as_data, 3)["distal"][0]["classes"][0]["mean"].get<double>() -
                      d["classes"][0]["mean"].get<double>()),
            1.0);

  // A factor covariate and an item in words.
  const struct {
    Args args;
    std::string warning;
  } others[] = {
      {{"--covariates", "education:factor", "--three-step"},
       "--covariates column \"education\" (column 6): the code -9 (38 of 300 rows) lies apart "
       "from the other codes (1 to 6) and is read as a level of its own, the first: the "
       "reference level every other level is compared with; if it marks a missing value, "
       "--missing -9 reads it so"},
      {{"--items", "i1-i4,mood"},
       "column \"mood\" (column 7): the code -9 (3 of 300 answers) is a number among answers in "
       "words and is read as a category of its own; if it marks a missing answer, --missing -9 "
       "reads it so"},
  };
  int n = 0;
  for (const auto& c : others) {
    const std::string out = "other" + std::to_string(n++);
    Args args = {"fit", "coded.csv", "--id", "id", "--items", "i1-i4", "--classes", "2",
                 "--starts", "3", "--quiet", "--out", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = Zuk(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const Json warnings = Results(out)["warnings"];
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), Json(c.warning)), warnings.end())
        << warnings;
  }
}

// `zuk FILE` without `fit`: the classic run reads FILE as ever, and when it
// fails on a table of delimited text, or is given options of `zuk fit`,
// standard error adds the `zuk fit` command to run; a run that stopped at
// line 1 of such a file leaves no ZUK2.OUT.  A classic data file that fails
// at line 1 keeps its report, as the classic cases do.
TEST_F(FitE2eTest, AClassicRunOfATableOrWithFitOptionsPointsToZukFit) {
  Copy(kSurvey, "survey.csv");
  Copy(kLsat7, "lsat7.dat");
  Put("table.csv", "0,1,1\n1,0,1\n");
  Put("bad.dat", "x\n");
  const struct {
    Args args;
    int status;
    std::string err;  // standard error, whole
    bool report;      // ZUK2.OUT left
  } cases[] = {
      {{"survey.csv", "--items", "q1-q5"}, 1,
       " DATA FILE ERROR AT LINE 1 READING LINE 1: list-directed I/O syntax error\n"
       "zuk: survey.csv is a table of delimited text, which the analysis mode reads: zuk fit "
       "survey.csv --items q1-q5\n",
       false},
      {{"table.csv"}, 1,
       " # OF LCS IN SOLUTION IS LESS THAN 1\n LINE 1 SHOULD HAVE ONLY A 1; IT CONTAINED A 0\n"
       "zuk: table.csv is a table of delimited text, which the analysis mode reads: zuk fit "
       "table.csv\n",
       false},
      {{"bad.dat", "--classes", "2-3", "--order", "q1=very low,low"}, 1,
       " DATA FILE ERROR AT LINE 1 READING LINE 1: list-directed I/O syntax error\n"
       "zuk: --classes and --order are options of the analysis mode, which the classic run does "
       "not read: zuk fit bad.dat --classes 2-3 --order 'q1=very low,low'\n",
       false},
      {{"bad.dat"}, 1, " DATA FILE ERROR AT LINE 1 READING LINE 1: list-directed I/O syntax error\n",
       true},
  };
  for (const auto& c : cases) {
    const Outcome run = Zuk(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(fs::exists(dir_ / "ZUK2.OUT"), c.report) << c.args[0];
    fs::remove(dir_ / "ZUK2.OUT");
  }
  // A classic file fits as ever, with the options named after the run.
  const Outcome plain = Zuk({"lsat7.dat"});
  ASSERT_EQ(plain.status, 0);
  const std::string report = Read(dir_ / "ZUK2.OUT");
  const Outcome options = Zuk({"lsat7.dat", "--classes", "3"});
  ASSERT_EQ(options.status, 0);
  EXPECT_EQ(options.out, plain.out);
  EXPECT_EQ(Read(dir_ / "ZUK2.OUT"), report);
  EXPECT_EQ(options.err, plain.err +
                             "zuk: --classes is an option of the analysis mode, which the classic "
                             "run does not read: zuk fit lsat7.dat --classes 3\n");
}
