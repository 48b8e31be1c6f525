// The plots and the report page, rendered from results documents: escaping
// of user text, the files and their order, independence from the thread
// count, the model table, the marked minima, and documents with figures
// missing or null.
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/report.h"

namespace analysis {
namespace {

using nlohmann::json;

json Fixture(const std::string& name) {
  const auto path = std::filesystem::path(__FILE__).parent_path() / "data" /
                    ("results-" + name + ".json");
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  return json::parse(in);
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

const ReportFile& File(const std::vector<ReportFile>& files,
                       const std::string& name) {
  for (const ReportFile& f : files) {
    if (f.name == name) return f;
  }
  ADD_FAILURE() << "no file " << name;
  static const ReportFile kNone;
  return kNone;
}

// The part of `html` from the element with id `id` to the end of its table.
std::string Table(const std::string& html, const std::string& id) {
  const auto start = html.find("<table id=\"" + id + "\"");
  if (start == std::string::npos) return "";
  return html.substr(start, html.find("</table>", start) - start);
}

TEST(EscapeXmlTest, MarkupBecomesEntitiesAndBadCharactersBecomeReplacements) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"plain q1", "plain q1"},
      {"a<b>&\"c\"'", "a&lt;b&gt;&amp;&quot;c&quot;&#39;"},
      {"]]>", "]]&gt;"},
      {"&amp;", "&amp;amp;"},
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      {std::string("nul\0x", 5), "nul" + r + "x"},
      {"bell\x07 esc\x1b del\x7f", "bell" + r + " esc" + r + " del" + r},
      {"F\xC3\xA9lix \xE2\x80\x93 \xF0\x9F\x98\x80", "F\xC3\xA9lix \xE2\x80\x93 \xF0\x9F\x98\x80"},
      {"lone \x80 continuation", "lone " + r + " continuation"},
      {"overlong \xC0\xAF slash", "overlong " + r + r + " slash"},
      {"surrogate \xED\xA0\x80", "surrogate " + r + r + r},
      {"beyond \xF4\x90\x80\x80", "beyond " + r + r + r + r},
      {"cut \xE2\x80", "cut " + r + r},
      {"noncharacter \xEF\xBF\xBE", "noncharacter " + r},
      {"latin-1 \xE9t\xE9", "latin-1 " + r + "t" + r},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeXml(c.in), c.out) << c.in;
  }
}

TEST(RenderReportTest, WritesPlotsOfEveryModelThenTheCriteriaAndThePage) {
  const auto files = RenderReport(Fixture("survey"));
  std::vector<std::string> names;
  for (const ReportFile& f : files) names.push_back(f.name);
  const std::vector<std::string> expected = {
      "profile-1.svg", "classification-1.svg", "profile-2.svg",
      "classification-2.svg", "profile-3.svg", "classification-3.svg",
      "profile-4.svg", "classification-4.svg", "profile-5.svg",
      "classification-5.svg", "criteria.svg", "report.html"};
  EXPECT_EQ(names, expected);
  for (const ReportFile& f : files) {
    if (f.name.ends_with(".svg")) {
      EXPECT_TRUE(f.content.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "))
          << f.name;
      EXPECT_TRUE(f.content.ends_with("</svg>\n")) << f.name;
      EXPECT_NE(f.content.find("<title>"), std::string::npos) << f.name;
    }
  }
}

TEST(RenderReportTest, UserTextIsEscapedInEveryFile) {
  const json results = Fixture("hostile");
  const auto files = RenderReport(results);
  for (const ReportFile& f : files) {
    for (const char* raw : {"<pathologist>", "E]]>", "\"C\"", "<carcinoma>",
                            "<b>markup</b>", "<i>", "\x01"}) {
      EXPECT_EQ(f.content.find(raw), std::string::npos) << f.name << ": " << raw;
    }
  }
  const std::string& page = File(files, "report.html").content;
  EXPECT_NE(page.find("A &lt;pathologist&gt;"), std::string::npos);
  EXPECT_NE(page.find("H&amp;amp;"), std::string::npos);
  EXPECT_NE(page.find("a warning with &lt;b&gt;markup&lt;/b&gt; &amp; &quot;quotes&quot;"),
            std::string::npos);
  EXPECT_NE(page.find("Standard errors: the model is &lt;i&gt;not identified&lt;/i&gt;"),
            std::string::npos);
  // The shell quoting of the path is shown escaped too.
  EXPECT_NE(page.find("zuk fit &#39;data/&lt;carcinoma&gt; &amp; &quot;co&quot;.csv&#39;"),
            std::string::npos);
  const std::string& profile = File(files, "profile-2.svg").content;
  EXPECT_NE(profile.find("E]]&gt;"), std::string::npos);
  EXPECT_NE(profile.find("G\xEF\xBF\xBD\xC2\xA0\xF0\x9F\x98\x80"), std::string::npos);
}

TEST(RenderReportTest, NothingIsLoadedFromElsewhere) {
  for (const char* fixture : {"survey", "hostile"}) {
    for (const ReportFile& f : RenderReport(Fixture(fixture))) {
      for (const char* ref : {"<script", "src=", "href=", "url(", "@import",
                              "<link", "<img", "<iframe", "https:"}) {
        EXPECT_EQ(f.content.find(ref), std::string::npos)
            << fixture << " " << f.name << ": " << ref;
      }
      // The SVG namespace is a name, not a request; nothing else is a URL.
      EXPECT_EQ(Occurrences(f.content, "http:"),
                Occurrences(f.content, "xmlns=\"http://www.w3.org/2000/svg\""))
          << fixture << " " << f.name;
    }
  }
}

TEST(RenderReportTest, TheThreadCountChangesNoFile) {
  json one = Fixture("survey");
  json many = one;
  one["settings"]["threads"] = 1;
  one["command"] = {"fit", "examples/survey_missing.csv", "--threads", "1", "--id", "id"};
  many["settings"]["threads"] = 16;
  many["command"] = {"fit", "examples/survey_missing.csv", "--threads=16", "--id", "id"};
  json none = many;
  none["command"] = {"fit", "examples/survey_missing.csv", "--id", "id"};
  const auto a = RenderReport(one);
  const auto b = RenderReport(many);
  const auto c = RenderReport(none);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), c.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].name, b[i].name);
    EXPECT_TRUE(a[i].content == b[i].content) << a[i].name;
    EXPECT_TRUE(a[i].content == c[i].content) << a[i].name;
  }
  EXPECT_NE(File(a, "report.html").content.find(
                "zuk fit examples/survey_missing.csv --id id</code>"),
            std::string::npos);
}

TEST(RenderReportTest, ModelTableHasOneRowPerClassCountAndMarksTheChoice) {
  for (const char* fixture : {"survey", "hostile"}) {
    const json results = Fixture(fixture);
    const std::string page = File(RenderReport(results), "report.html").content;
    const std::string table = Table(page, "models");
    EXPECT_EQ(Occurrences(table, "<tr"), results["models"].size() + 1) << fixture;
    EXPECT_EQ(Occurrences(table, "<tr class=\"best\">"), 1u) << fixture;
    const std::string best = std::to_string(results["best_by_bic"].get<int>());
    EXPECT_NE(table.find("<tr class=\"best\"><th scope=\"row\">" + best + " "),
              std::string::npos)
        << fixture;
    EXPECT_NE(page.find("<h2 id=\"recommended\">Recommended model: " + best + " classes</h2>"),
              std::string::npos)
        << fixture;
  }
  // survey: the 3-class model has the lowest AIC, BIC, SABIC and CAIC.
  const std::string table =
      Table(File(RenderReport(Fixture("survey")), "report.html").content, "models");
  EXPECT_EQ(Occurrences(table, "class=\"num low\""), 4u);
  EXPECT_NE(table.find("<td class=\"num low\" title=\"lowest\">13361.64</td>"), std::string::npos);
}

// A document with only what the comparison needs: criteria of four models,
// CAIC missing.
json Criteria(const std::vector<std::vector<double>>& aic_bic) {
  json results = {{"models", json::array()}, {"best_by_bic", 2}};
  int k = 1;
  for (const auto& row : aic_bic) {
    results["models"].push_back({{"classes", k++}, {"aic", row[0]}, {"bic", row[1]},
                                 {"sabic", row[0] + 1.0}, {"caic", nullptr}});
  }
  return results;
}

TEST(CriteriaSvgTest, NamesAndRingsTheMinimumOfEachCriterion) {
  const std::string svg = CriteriaSvg(
      Criteria({{500.0, 520.0}, {480.0, 505.0}, {470.0, 510.0}, {460.0, 512.0}}));
  EXPECT_NE(svg.find(">AIC (lowest at 4)<"), std::string::npos);
  EXPECT_NE(svg.find(">BIC (lowest at 2)<"), std::string::npos);
  EXPECT_NE(svg.find(">SABIC (lowest at 4)<"), std::string::npos);
  EXPECT_NE(svg.find(">CAIC (not available)<"), std::string::npos);
  EXPECT_NE(svg.find("<title>lowest BIC: 505.00 at 2 classes</title>"), std::string::npos);
  EXPECT_NE(svg.find("<title>lowest AIC: 460.00 at 4 classes</title>"), std::string::npos);
  EXPECT_EQ(Occurrences(svg, "<title>lowest "), 3u);
}

TEST(ProfileSvgTest, IntervalBarsOnlyWhereAStandardErrorExists) {
  json results = {{"data", {{"items", {"x", "y", "z"}}}}};
  json model = {{"classes", 2},
                {"shares", {0.6, 0.4}},
                {"probabilities", {{0.9, 0.5, 1.0}, {0.1, 0.5, 0.2}}},
                {"probabilities_se", {{0.02, 0.05, nullptr}, {0.03, nullptr, 0.04}}}};
  const std::string with = ProfileSvg(results, model);
  model.erase("probabilities_se");
  const std::string without = ProfileSvg(results, model);
  // Each bar is drawn as three lines of stroke width 1.3 (bar and caps).
  EXPECT_EQ(Occurrences(with, "stroke-width=\"1.3\""), 4u * 3u);
  EXPECT_EQ(Occurrences(without, "stroke-width=\"1.3\""), 0u);
  for (const std::string* svg : {&with, &without}) {
    EXPECT_NE(svg->find(">Class 1 (60.0%)<"), std::string::npos);
    EXPECT_NE(svg->find(">Class 2 (40.0%)<"), std::string::npos);
    EXPECT_EQ(Occurrences(*svg, "<path d=\"M"), 2u + 2u);  // lines and legend samples
    for (const char* item : {">x<", ">y<", ">z<"}) {
      EXPECT_NE(svg->find(item), std::string::npos) << item;
    }
  }
}

// The probability axis read back from the picture: each point sits at the
// height of the axis label of its value (1.0 at the top), above its item's
// label.
TEST(ProfileSvgTest, PointsSitAtTheHeightOfTheirValueOnTheAxis) {
  const json results = {{"data", {{"items", {"x", "y", "z"}}}}};
  const std::vector<std::vector<double>> p = {{0.8, 0.2, 0.6}, {0.4, 1.0, 0.0}};
  const json model = {{"classes", 2}, {"shares", {0.5, 0.5}}, {"probabilities", p}};
  const std::string svg = ProfileSvg(results, model);

  const std::regex text(
      "<text x=\"([0-9.]+)\" y=\"([0-9.]+)\" font-size=\"13\" text-anchor=\"(end|middle)\""
      "[^>]*>([^<]*)</text>");
  std::map<std::string, double> tick_y, item_x;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text);
       it != std::sregex_iterator(); ++it) {
    if ((*it)[3] == "end") tick_y[(*it)[4]] = std::stod((*it)[2]);
    if ((*it)[3] == "middle") item_x[(*it)[4]] = std::stod((*it)[1]);
  }
  ASSERT_EQ(tick_y.size(), 6u);
  ASSERT_EQ(item_x.size(), 3u);
  const auto nearest_tick = [&](double y) {
    std::string best;
    for (const auto& [label, ty] : tick_y) {
      if (best.empty() || std::abs(ty - y) < std::abs(tick_y[best] - y)) best = label;
    }
    return best;
  };
  const std::regex path("<path d=\"M([^\"]*)\"");
  auto line = std::sregex_iterator(svg.begin(), svg.end(), path);
  for (std::size_t k = 0; k < p.size(); ++k, ++line) {
    ASSERT_NE(line, std::sregex_iterator());
    std::istringstream d(std::regex_replace((*line)[1].str(), std::regex("L"), " "));
    for (std::size_t j = 0; j < 3; ++j) {
      double x = 0, y = 0;
      ASSERT_TRUE(d >> x >> y);
      char want[8];
      std::snprintf(want, sizeof want, "%.1f", p[k][j]);
      EXPECT_EQ(nearest_tick(y), want) << "class " << k + 1 << ", item " << j + 1;
      EXPECT_NEAR(x, item_x[std::string(1, "xyz"[j])], 6.0);
    }
  }
  EXPECT_LT(tick_y["1.0"], tick_y["0.0"]);
}

TEST(ProfileSvgTest, ManyItemsStayWithinAWidthAndAreLabelledSparsely) {
  const int J = 400;
  json items = json::array();
  json row = json::array();
  for (int j = 0; j < J; ++j) {
    items.push_back("question_number_" + std::to_string(j + 1) + "_of_the_survey");
    row.push_back(0.5);
  }
  const json results = {{"data", {{"items", items}}}};
  const json model = {{"classes", 1}, {"shares", {1.0}}, {"probabilities", {row}}};
  const std::string svg = ProfileSvg(results, model);
  const auto at = svg.find("width=\"");
  const double width = std::stod(svg.substr(at + 7));
  EXPECT_LT(width, 1800.0);
  // Labels are rotated and thinned out; each keeps its full name as a title.
  const std::size_t labels = Occurrences(svg, "rotate(-45)");
  EXPECT_GT(labels, 20u);
  EXPECT_LT(labels, 200u);
  EXPECT_EQ(Occurrences(svg, "<title>question_number_"), labels);
  EXPECT_NE(svg.find(">question_number_1_of_th\xE2\x80\xA6<"), std::string::npos)
      << "names longer than 24 characters are shortened";
}

TEST(ClassificationSvgTest, CellsShowTheMatrixAndRowsWithoutMembersAreMarked) {
  const json model = {{"classes", 3},
                      {"avepp", {{0.91, 0.06, 0.03}, {nullptr, nullptr, nullptr}, {0.1, 0.2, 0.7}}},
                      {"modal_counts", {120, 0, 30.5}}};
  const std::string svg = ClassificationSvg(model);
  EXPECT_NE(svg.find(">0.91<"), std::string::npos);
  EXPECT_NE(svg.find(">0.70<"), std::string::npos);
  EXPECT_NE(svg.find("most likely class 2, class 3: not available"), std::string::npos);
  EXPECT_NE(svg.find(">Class 1 (n = 120)<"), std::string::npos);
  EXPECT_NE(svg.find(">Class 3 (n = 30.5)<"), std::string::npos);
  EXPECT_EQ(Occurrences(svg, "fill=\"#eeeeee\""), 3u);
}

TEST(RenderReportTest, DocumentsWithFiguresMissingStillRender) {
  // Each is rendered without throwing into plots and a page that say what
  // is not available.
  const std::vector<json> documents = {
      json::object(),
      json::array(),
      {{"models", json::array()}},
      {{"models", "not a list"}, {"data", 7}, {"settings", nullptr}},
      {{"models", {{{"classes", 2}}}}, {"best_by_bic", 2}},
      {{"models", {{{"classes", 2},
                    {"loglik", nullptr},
                    {"shares", {nullptr, 0.5}},
                    {"probabilities", {{0.5}, "x"}},
                    {"avepp", {{1.0}}},
                    {"bvr", {{{"items", {1, 9}}, {"value", 5.0}}, {{"items", "x"}}}},
                    {"bootstrap", {{"replicates", 10}}},
                    {"starts", 3}}}},
       {"best_by_bic", 2},
       {"command", {"fit", 3, "--threads"}}},
  };
  for (const json& d : documents) {
    const auto files = RenderReport(d);
    ASSERT_GE(files.size(), 2u) << d.dump();
    EXPECT_EQ(files[files.size() - 2].name, "criteria.svg");
    const std::string& page = files.back().content;
    EXPECT_TRUE(page.ends_with("</html>\n")) << d.dump();
    EXPECT_EQ(Occurrences(page, "<h2 id="), Occurrences(page, "</h2>"));
  }
  const std::string empty = RenderReport(json::object()).back().content;
  EXPECT_NE(empty.find("No model was fitted"), std::string::npos);
  const std::string partial = RenderReport(documents[4]).back().content;
  EXPECT_NE(partial.find("Bivariate residuals were not computed"), std::string::npos);
  EXPECT_NE(Table(partial, "models").find("title=\"not available\""), std::string::npos);
}

}  // namespace
}  // namespace analysis
