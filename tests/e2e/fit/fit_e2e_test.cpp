// `zuk fit` end to end: the real binary in a scratch directory, its exit
// status, standard output and error, and the files of its output folder.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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
  ASSERT_EQ(r["warnings"].size(), 1u);
  EXPECT_NE(r["warnings"][0].get<std::string>().find("line 38"), std::string::npos);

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
  // Without --id the rows are the records' line numbers: 4 to 1003.
  std::vector<std::string> lines;
  for (int line = 4; line <= 1003; ++line) lines.push_back(std::to_string(line));
  CheckPosteriors(dir_ / "out/posteriors-2.csv", 2, "row", lines);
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
// an earlier run's results.
TEST_F(FitE2eTest, FailuresExitWithTheirStatusAndWriteNothing) {
  Copy(kSurvey, "survey.csv");
  Put("ragged.csv", "a,b,c\n1,0,1\n0,1\n");
  Put("bad.csv", "a,b,c\n1,0,1\n0,7,1\n");
  Put("empty.csv", "");
  Put("three.csv", "a,b\n1,0\n0,1\n1,1\n1,0\n");
  Put("file", "not a folder");
  fs::create_directory(dir_ / "out");
  Put("out/results.json", "earlier");
  struct Case {
    Args args;
    int status;
    std::string message;  // a part of standard error
  } cases[] = {
      {{"fit"}, 2, "zuk fit: no data file given"},
      {{"fit", "survey.csv", "--starts", "x"}, 2, "zuk fit: --starts: expected"},
      {{"fit", "survey.csv", "--classes", "3-21"}, 2, "zuk fit: --classes:"},
      {{"fit", "survey.csv", "--frobnicate"}, 2, "zuk fit: unknown option \"--frobnicate\""},
      {{"fit", "survey.csv", "--id", "nope"}, 2, "nope"},
      {{"fit", "three.csv", "--classes", "2-4"}, 2,
       "zuk fit: 4 classes are more than the data can identify: three.csv has 3 "
       "distinct response patterns"},
      {{"fit", "missing.csv"}, 1, "missing.csv: No such file or directory"},
      {{"fit", "ragged.csv"}, 1, "zuk fit: ragged.csv:3"},
      {{"fit", "bad.csv"}, 1, "zuk fit: bad.csv:3"},
      {{"fit", "empty.csv"}, 1, "zuk fit: empty.csv"},
      {{"fit", "survey.csv", "--id", "id", "--out", "file/sub"}, 1,
       "zuk fit: cannot use the output folder \"file/sub\" (at \"file\"): \"file\" is not a folder"},
  };
  for (Case& c : cases) {
    if (c.args.size() > 1 && c.args.end()[-2] != "--out") {
      c.args.insert(c.args.end(), {"--out", "out"});
    }
    const Outcome run = Zuk(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[1] << "\n" << run.err;
    EXPECT_TRUE(run.err.starts_with("zuk fit: ")) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos)
        << "expected: " << c.message << "\nfound: " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Read(dir_ / "out/results.json"), "earlier");
  }
  EXPECT_EQ(Tree(), (std::set<std::string>{"survey.csv", "ragged.csv", "bad.csv",
                                           "empty.csv", "three.csv", "file", "out",
                                           "out/results.json"}));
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

// Every key written is documented and every documented key is written.
TEST_F(FitE2eTest, ResultsHoldExactlyTheDocumentedKeys) {
  Copy(kPatterns, "patterns.csv");
  const Outcome run = Zuk({"fit", "patterns.csv", "--weight", "count", "--classes", "1-2",
                           "--starts", "4", "--bootstrap", "3", "--quiet", "--out", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json r = Results();
  const auto documented = DocumentedKeys(Read(EXAMPLES "/../docs/results-schema.md"));
  ASSERT_TRUE(documented.contains("models[]/bootstrap") && documented.contains("settings"));
  for (const auto& [place, keys] : documented) {
    const std::vector<const Json*> objects = ObjectsAt(r, place);
    EXPECT_FALSE(objects.empty()) << "no object at " << place;
    for (const Json* o : objects) {
      ASSERT_TRUE(o->is_object()) << place;
      std::string undocumented, unwritten;
      for (const auto& [key, value] : o->items()) {
        if (!keys.contains(key)) undocumented += " " + key;
      }
      for (const std::string& key : keys) {
        if (!o->contains(key)) unwritten += " " + key;
      }
      const std::string at = place.empty() ? "the top level" : place;
      EXPECT_EQ(undocumented, "") << "written at " << at << " but not documented";
      EXPECT_EQ(unwritten, "") << "documented at " << at << " but not written";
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

}  // namespace
