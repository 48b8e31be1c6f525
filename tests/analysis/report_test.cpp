// The plots and the report page, rendered from results documents: escaping
// of user text, the files and their order, independence from the thread
// count, the model table, the marked minima, and documents with figures
// missing or null.
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/report/report.h"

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
  // What the command checks in the output folder before the fit.
  EXPECT_EQ(ReportFileNames(1, 5), expected);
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

// A document of items with three categories each, made by hand.
json CategoryDocument() {
  json results = json::parse(R"({"data": {"items": ["q1", "q2"],
      "categories": [["agree", "neutral", "disagree"], ["agree", "neutral", "disagree"]]},
      "models": [{"classes": 2, "shares": [0.6, 0.4], "probabilities": [[null, null], [null, null]],
      "category_probabilities": [[[0.5, 0.25, 0.25], [0.2, 0.3, 0.5]],
                                 [[0.1, 0.1, 0.8], [0.6, 0.375, 0.025]]]}],
      "best_by_bic": 2})");
  return results;
}

// The category profile read back from the picture: in each class's panel
// every segment is as tall as its probability on the panel's axis (0.0 to
// 1.0 labels), stacked in category order from the bottom; categories get
// darker in order (also in greyscale); the shared labels make the legend.
TEST(CategoryProfileSvgTest, SegmentsStackTheCategoryProbabilitiesOnTheAxis) {
  const json doc = CategoryDocument();
  const std::string svg = CategoryProfileSvg(doc, doc["models"][0]);
  const auto axis_y = [&](const char* label, int panel) {
    const std::regex re(std::string("<text x=\"[0-9.]+\" y=\"([0-9.]+)\" [^>]*>") + label + "<");
    auto it = std::sregex_iterator(svg.begin(), svg.end(), re);
    for (int i = 0; i < panel; ++i) ++it;
    return std::stod((*it)[1]) - 4.0;  // the label sits 4 px under its line
  };
  const auto segment = [&](const std::string& title) {
    const std::regex re("<title>" + title + "</title>\n<rect x=\"[0-9.]+\" y=\"([0-9.]+)\" "
                        "width=\"[0-9.]+\" height=\"([0-9.]+)\" fill=\"#([0-9a-f]{6})\"");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(svg, m, re)) << title;
    return std::tuple<double, double, std::string>(std::stod(m[1]), std::stod(m[2]), m[3]);
  };
  const struct {
    std::string title;
    int panel;
    double below, p;  // the probability of the categories below, its own
  } cases[] = {
      {"q1 = agree, class 1: 0.500", 0, 0.0, 0.5},
      {"q1 = neutral, class 1: 0.250", 0, 0.5, 0.25},
      {"q1 = disagree, class 1: 0.250", 0, 0.75, 0.25},
      {"q2 = neutral, class 2: 0.375", 1, 0.6, 0.375},
      {"q2 = disagree, class 2: 0.025", 1, 0.975, 0.025},
  };
  for (const auto& c : cases) {
    const double zero = axis_y("0.0", c.panel), one = axis_y("1.0", c.panel);
    const auto [y, h, fill] = segment(c.title);
    EXPECT_NEAR(h, c.p * (zero - one), 0.011) << c.title;
    EXPECT_NEAR(y, zero - (c.below + c.p) * (zero - one), 0.011) << c.title;
  }
  // Lightness (Rec. 601 luma) falls with the category's place.
  double last = 256.0;
  for (const char* label : {"agree", "neutral", "disagree"}) {
    const std::string fill = std::get<2>(segment(std::string("q1 = ") + label + ", class 1: [0-9.]+"));
    const auto channel = [&](int i) { return std::stoi(fill.substr(2 * i, 2), nullptr, 16); };
    const double luma = 0.299 * channel(0) + 0.587 * channel(1) + 0.114 * channel(2);
    EXPECT_LT(luma, last) << label;
    last = luma;
  }
  EXPECT_NE(svg.find(">disagree</text>"), std::string::npos);  // the legend
  EXPECT_NE(svg.find(">Class 1 (60.0%)<"), std::string::npos);
}

// The page and profile-K.svg of a run over such items: the category plot,
// how to read it, and the table of every category's probability.
TEST(RenderReportTest, ItemsWithCategoriesGetTheCategoryProfileAndTable) {
  const json doc = CategoryDocument();
  const std::vector<ReportFile> files = RenderReport(doc);
  EXPECT_NE(File(files, "profile-2.svg").content.find("Category profile, 2 classes"),
            std::string::npos);
  const std::string& page = File(files, "report.html").content;
  EXPECT_NE(page.find("each segment as tall as the probability"), std::string::npos);
  const std::string table = Table(page, "estimates");
  for (const char* cell : {">disagree<", ">0.375<", ">0.025<", ">0.800<"}) {
    EXPECT_NE(table.find(cell), std::string::npos) << cell;
  }
  // The head, the shares, and two items of three categories.
  EXPECT_EQ(Occurrences(table, "<tr>"), 1u + 1u + 6u);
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
      // A regression and distal outcomes of the wrong shapes, in the
      // recommended model and in another.
      {{"models",
        {{{"classes", 2},
          {"regression",
           {{"predictors", "x"},
            {"predictor_means", {1}},
            {"coefficients", {1, {{"class", "2"}}, {{"class", 2}, {"predictor", 3}}}},
            {"covariates", {{{"name", "a"}, {"min", 0}, {"max", 1}}, 5}},
            {"tests", {{{"df", "1"}}}}}},
          {"distal", {7, {{"kind", "categorical"}, {"categories", {"u"}},
                          {"classes", {{{"proportions", 3}}, 4}}, {"pairs", {{{"classes", "1"}}}},
                          {"overall", 2}}}}},
         {{"classes", 3}, {"regression", "x"}, {"distal", {nullptr}}}}},
       {"best_by_bic", 2}},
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
  const std::string shapes = RenderReport(documents[5]).back().content;
  EXPECT_NE(shapes.find("No plot: the regression has no numeric covariate"), std::string::npos);
  EXPECT_NE(shapes.find("<h2 id=\"distal\">"), std::string::npos);
  const std::string partial = RenderReport(documents[4]).back().content;
  EXPECT_NE(partial.find("Bivariate residuals were not computed"), std::string::npos);
  EXPECT_NE(Table(partial, "models").find("title=\"not available\""), std::string::npos);
}

// Each cell of the item heat map is filled with its value's colour at its
// item's row and its class's column.  The colours are the scale's stops,
// worked out by hand: #f7fbff at 0, #c6dbef at 0.25, #6baed6 at 0.5,
// #2171b5 at 0.75, #08306b at 1, and halfway between the first two at
// 0.125 (222.5, 235, 247: #dfebf7).
TEST(ItemHeatmapSvgTest, EachCellHasItsValuesColourAtItsItemAndClass) {
  const json results = {{"data", {{"items", {"x", "y", "z"}}}}};
  const json model = {{"classes", 2},
                      {"shares", {0.75, 0.25}},
                      {"probabilities", {{0.0, 0.5, 1.0}, {0.125, 0.75, 0.25}}}};
  const std::string svg = ItemHeatmapSvg(results, model);
  struct Cell {
    const char* item;
    int k;
    const char* value;
    const char* colour;
  };
  const Cell cells[] = {{"x", 1, "0.000", "#f7fbff"}, {"y", 1, "0.500", "#6baed6"},
                        {"z", 1, "1.000", "#08306b"}, {"x", 2, "0.125", "#dfebf7"},
                        {"y", 2, "0.750", "#2171b5"}, {"z", 2, "0.250", "#c6dbef"}};
  std::vector<double> xs, ys;
  for (const Cell& c : cells) {
    const std::string title = "<title>" + std::string(c.item) + ", class " +
                              std::to_string(c.k) + ": " + c.value + "</title>";
    const auto at = svg.find(title);
    ASSERT_NE(at, std::string::npos) << title;
    const std::string rect = svg.substr(at, svg.find("/>", at) - at);
    EXPECT_NE(rect.find("fill=\"" + std::string(c.colour) + "\""), std::string::npos)
        << rect;
    xs.push_back(std::stod(rect.substr(rect.find(" x=\"") + 4)));
    ys.push_back(std::stod(rect.substr(rect.find(" y=\"") + 4)));
  }
  // Class 1's column left of class 2's; items x, y, z from the top, evenly.
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(xs[j], xs[0]);
    EXPECT_GT(xs[3 + j], xs[j]);
    EXPECT_EQ(ys[3 + j], ys[j]);
  }
  EXPECT_GT(ys[1], ys[0]);
  EXPECT_DOUBLE_EQ(ys[2] - ys[1], ys[1] - ys[0]);
  // Values are labelled; white on the dark cells.
  EXPECT_NE(svg.find("fill=\"#ffffff\">1.00<"), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#111111\">0.00<"), std::string::npos);
  EXPECT_NE(svg.find(">75.0%<"), std::string::npos) << "the class's share heads it";
  // The scale: 1.0 above 0.0.
  const auto label_y = [&](const std::string& label) {
    const auto at = svg.rfind("\">" + label + "</text>");
    const auto y = svg.rfind(" y=\"", at);
    return std::stod(svg.substr(y + 4));
  };
  EXPECT_LT(label_y("1.0"), label_y("0.0"));
}

// A hand-made run of three models: 2 recommended, 3 not identified.
json ThreeModels() {
  json models = json::array();
  for (int K = 1; K <= 3; ++K) {
    json probs = json::array();
    json se = json::array();
    for (int k = 0; k < K; ++k) {
      probs.push_back({0.5, 0.25});
      se.push_back({0.0625, nullptr});
    }
    json shares = json::array();
    for (int k = 0; k < K; ++k) shares.push_back(1.0 / K);
    models.push_back({{"classes", K},
                      {"bic", 100.0 - K},
                      {"identified", K != 3},
                      {"not_identified", K == 3 ? json("df = -1 < 0") : json(nullptr)},
                      {"shares", shares},
                      {"probabilities", probs},
                      {"probabilities_se", se},
                      {"modal_counts", shares},
                      {"avepp", json::array()}});
  }
  models[1]["g2_p"] = 0.022;
  models[2]["bootstrap"] = {{"replicates", 100}, {"blrt_lr", 7.5}, {"blrt_p", 0.03}};
  return {{"data", {{"items", {"a", "b"}}, {"missing_cells", 0}}},
          {"models", models},
          {"best_by_bic", 2},
          {"warnings", json::array()}};
}

TEST(RenderReportTest, SaysWhatSpeaksAgainstTheRecommendationAndMarksModelsNotIdentified) {
  const std::string page = RenderReport(ThreeModels()).back().content;
  EXPECT_NE(page.find("BIC prefers 2 classes, but the G-squared test rejects it (p 0.022) "
                      "and the BLRT prefers 3 classes over 2 (p 0.030); see &#39;Choosing "
                      "the number of classes&#39; in docs/analysis.md."),
            std::string::npos);
  EXPECT_NE(page.find("recommended: <strong>2 classes</strong> (lowest BIC among the "
                      "identified models)"),
            std::string::npos);
  const std::string table = Table(page, "models");
  EXPECT_EQ(Occurrences(table, "<tr class=\"noid\">"), 1u);
  EXPECT_NE(table.find("<tr class=\"noid\"><th scope=\"row\">3</th>"), std::string::npos);
  EXPECT_EQ(Occurrences(table, ">not identified</span>"), 1u);
  EXPECT_NE(page.find("<p class=\"flag\">Not identified: df = -1 &lt; 0.</p>"),
            std::string::npos);

  // No recommendation when no model is identified.
  json none = ThreeModels();
  for (json& m : none["models"]) m["identified"] = false;
  none["best_by_bic"] = nullptr;
  const std::string no = RenderReport(none).back().content;
  EXPECT_NE(no.find("No model is recommended: none of the models fitted is identified"),
            std::string::npos);
  EXPECT_EQ(no.find("id=\"objection\""), std::string::npos);

  // The warning that more classes may fit better is repeated beside it.
  json top = ThreeModels();
  top["models"][2]["identified"] = true;
  top["best_by_bic"] = 3;
  top["warnings"] = {"the lowest BIC is at 3 classes, the largest fitted: fit more "
                     "classes (--classes 1-6) to see whether BIC keeps falling"};
  const std::string more = RenderReport(top).back().content;
  EXPECT_NE(more.find("<p class=\"flag\" id=\"more-classes\">The lowest BIC is at 3 "
                      "classes, the largest fitted"),
            std::string::npos);
}

// Every model other than the recommended one has its own folded tables;
// each probability is shaded with its value's colour (0.5: #6baed6,
// 0.25: #c6dbef) and keeps its standard error.
TEST(RenderReportTest, EveryOtherModelHasItsTablesFoldedAndShaded) {
  const std::string page = RenderReport(ThreeModels()).back().content;
  EXPECT_EQ(page.find("<details id=\"model-2\">"), std::string::npos);
  for (int K : {1, 3}) {
    const std::string k = std::to_string(K);
    EXPECT_NE(page.find("<details id=\"model-" + k + "\">"), std::string::npos) << K;
    const std::string estimates = Table(page, "estimates-" + k);
    EXPECT_EQ(Occurrences(estimates, "<tr"), 4u) << "header, share, two items";
    EXPECT_EQ(Occurrences(estimates, "style=\"background:#6baed6\">0.500 "
                                     "<span class=\"se\">(0.062)</span>"),
              static_cast<std::size_t>(K));
    EXPECT_EQ(Occurrences(estimates, "style=\"background:#c6dbef\">0.250"),
              static_cast<std::size_t>(K));
    EXPECT_EQ(Occurrences(Table(page, "classes-" + k), "<tr"), static_cast<std::size_t>(K) + 1);
  }
  EXPECT_NE(Table(page, "estimates").find("background:#6baed6"), std::string::npos);
}

TEST(RenderReportTest, ManyClassesShowTheProfileAsAHeatMap) {
  json doc = ThreeModels();
  json probs = json::array();
  for (int k = 0; k < kHeatmapClasses; ++k) probs.push_back({0.5, 0.25});
  doc["models"][1]["classes"] = kHeatmapClasses;
  doc["models"][1]["probabilities"] = probs;
  doc["best_by_bic"] = kHeatmapClasses;
  const std::string page = RenderReport(doc).back().content;
  EXPECT_NE(page.find("Item probabilities of the " + std::to_string(kHeatmapClasses) +
                      " classes as a heat map"),
            std::string::npos);
  EXPECT_NE(page.find("Item profiles of the 1 class "), std::string::npos);
}

// With missing answers there is no G-squared: the reason is said once, no
// table of dashes, and the bootstrap offered is the BLRT alone.
TEST(RenderReportTest, FitSectionWithMissingAnswersSaysOnceWhyThereAreNoTests) {
  const std::string note =
      "G-squared and X-squared are not computed: with missing responses a statistic";
  json doc = ThreeModels();
  doc["data"]["missing_cells"] = 12;
  for (json& m : doc["models"]) {
    m["g2_p"] = nullptr;
    m["bootstrap"] = nullptr;
    m["fit_notes"] = {note + " over the complete rows alone is not a valid test"};
  }
  const std::string without = RenderReport(doc).back().content;
  EXPECT_EQ(Occurrences(without, note), 1u);
  EXPECT_EQ(Table(without, "fit-tests"), "");
  EXPECT_NE(without.find("<code>--bootstrap 200</code> to get the bootstrap likelihood-ratio test"),
            std::string::npos);
  EXPECT_EQ(without.find("bootstrap p-values for G-squared"), std::string::npos);

  doc["models"][2]["bootstrap"] = {{"replicates", 100}, {"g2_p", nullptr},
                                   {"blrt_lr", 7.5}, {"blrt_p", 0.03}};
  const std::string with = RenderReport(doc).back().content;
  const std::string table = Table(with, "fit-tests");
  EXPECT_NE(table.find("BLRT p"), std::string::npos);
  EXPECT_EQ(table.find("G-squared"), std::string::npos);
  EXPECT_EQ(Occurrences(table, "<tr"), 4u);
}

TEST(RenderReportTest, DfThatDoesNotApplyIsALongDashWithTheReasonOnce) {
  json doc = ThreeModels();
  doc["warnings"] = {"df is not applicable (shown as \u2014): the table of response "
                     "patterns has 2^25 = 33554432 cells"};
  for (json& m : doc["models"]) {
    m["df"] = nullptr;
    m["g2"] = 10.0;
    m["g2_p"] = nullptr;
  }
  const std::string page = RenderReport(doc).back().content;
  const std::string dash = "title=\"not applicable (see the warnings)\">\u2014<";
  EXPECT_EQ(Occurrences(Table(page, "models"), dash), 3u);
  EXPECT_EQ(Occurrences(Table(page, "fit-tests"), dash), 9u) << "df and both p-values";
  EXPECT_EQ(Occurrences(page, "df is not applicable"), 1u);
}


// results-covariates.json: the survey run with a three-step regression on
// age (20 to 60) and a factor gender (levels f, <m>) and two distal
// outcomes in every model.  The recommended 3-class model's coefficients
// against class 1, (intercept, age, gender=<m>), are (-1, 0.05, 0.3) for
// class 2 and (2, -0.06, -0.4) for class 3; the design columns' means are
// (1, 43.2, 0.4).  Its age row of class 2 has no odds ratio in the file.
json CovariateRun() { return Fixture("covariates"); }

// P(class | eta) for the linear predictors of classes 2 and 3 (class 1's
// is 0), worked out here apart from the code.
std::vector<double> Softmax3(double eta2, double eta3) {
  const double total = 1.0 + std::exp(eta2) + std::exp(eta3);
  return {1.0 / total, std::exp(eta2) / total, std::exp(eta3) / total};
}

// Each class's curve read back through the plot's own axes: the tick
// labels give pixel-to-value maps; the curve's ends sit at age 20 and 60
// and its middle at 40, each at the height of the hand-computed softmax
// with gender at its mean 0.4 (eta2 = -1 + 0.05 age + 0.3 * 0.4, eta3 =
// 2 - 0.06 age - 0.4 * 0.4).
TEST(ClassProbabilitySvgTest, CurvesAreTheRegressionsSoftmaxOnThePlotsAxes) {
  const json results = CovariateRun();
  const std::string svg = ClassProbabilitySvg(results["models"][2]);
  ASSERT_FALSE(svg.empty());
  const std::regex text(
      "<text x=\"([0-9.]+)\" y=\"([0-9.]+)\" font-size=\"13\" text-anchor=\"(end|middle)\""
      "[^>]*>([^<]*)</text>");
  std::vector<std::pair<double, double>> y_ticks, x_ticks;  // (pixel, value)
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text);
       it != std::sregex_iterator(); ++it) {
    const double value = std::stod((*it)[4]);
    if ((*it)[3] == "end") y_ticks.push_back({std::stod((*it)[2]) - 4.0, value});
    if ((*it)[3] == "middle") x_ticks.push_back({std::stod((*it)[1]), value});
  }
  ASSERT_EQ(y_ticks.size(), 6u);
  ASSERT_GE(x_ticks.size(), 3u);
  // The probability axis runs from 0 to 1, the bottom up.
  EXPECT_EQ(y_ticks.front().second, 0.0);
  EXPECT_EQ(y_ticks.back().second, 1.0);
  EXPECT_GT(y_ticks.front().first, y_ticks.back().first);
  // The x ticks are round values within the range 20..60.
  EXPECT_GE(x_ticks.front().second, 20.0);
  EXPECT_LE(x_ticks.back().second, 60.0);
  const auto linear = [](const std::vector<std::pair<double, double>>& t, double pixel) {
    const auto& [p0, v0] = t.front();
    const auto& [p1, v1] = t.back();
    return v0 + (pixel - p0) * (v1 - v0) / (p1 - p0);
  };
  EXPECT_NE(svg.find(">age</text>"), std::string::npos) << "x axis title";
  EXPECT_NE(svg.find(">P(class)</text>"), std::string::npos) << "y axis title";
  EXPECT_NE(svg.find(">Class 1 (reference)</text>"), std::string::npos) << "legend";

  const double ages[] = {20.0, 40.0, 60.0};
  std::vector<std::vector<double>> expected;
  for (const double a : ages) {
    expected.push_back(Softmax3(-1.0 + 0.05 * a + 0.3 * 0.4, 2.0 - 0.06 * a - 0.4 * 0.4));
  }
  std::vector<std::string> dashes;
  for (int k = 0; k < 3; ++k) {
    const std::regex curve("<title>Class " + std::to_string(k + 1) +
                           "</title>\n<path d=\"M([^\"]*)\"[^>]*?(stroke-dasharray=\"([^\"]*)\")?/>");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, curve)) << "class " << k + 1;
    dashes.push_back(m[3]);
    std::istringstream d(std::regex_replace(m[1].str(), std::regex("L"), " "));
    std::vector<std::pair<double, double>> pts;
    for (double x = 0, y = 0; d >> x >> y;) pts.push_back({x, y});
    ASSERT_EQ(pts.size(), 121u) << "a smooth curve";
    const std::size_t at[] = {0, 60, 120};
    for (int i = 0; i < 3; ++i) {
      const auto [x, y] = pts[at[i]];
      EXPECT_NEAR(linear(x_ticks, x), ages[i], 0.01) << "class " << k + 1;
      EXPECT_NEAR(linear(y_ticks, y), expected[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)],
                  1e-4)
          << "class " << k + 1 << " at age " << ages[i];
    }
  }
  // Told apart without colour: each class its own dash pattern.
  EXPECT_NE(dashes[0], dashes[1]);
  EXPECT_NE(dashes[1], dashes[2]);
  EXPECT_NE(dashes[0], dashes[2]);
  EXPECT_EQ(svg.find("<m>"), std::string::npos) << "user text is escaped";
}

// A regression on factors alone: a point per level of the first, the
// others' dummies at their means.  With (0.5, -1) for class 2 against 1 on
// (intercept, g=b) and h's dummy at 0.25 with 0.4: P(2 | a) is
// logistic(0.5 + 0.1), P(2 | b) logistic(0.5 - 1 + 0.1).
TEST(ClassProbabilitySvgTest, FactorsAloneGetAPointPerLevelAndNoRegressionNoPlot) {
  const json model = json::parse(R"({"classes": 2, "regression": {
      "covariates": [{"name": "g", "kind": "factor", "levels": ["a", "b"]},
                     {"name": "h", "kind": "factor", "levels": ["x", "y"]}],
      "predictors": ["intercept", "g=b", "h=y"], "predictor_means": [1, 0.5, 0.25],
      "coefficients": [{"class": 2, "predictor": "intercept", "estimate": 0.5},
                       {"class": 2, "predictor": "g=b", "estimate": -1},
                       {"class": 2, "predictor": "h=y", "estimate": 0.4}]}})");
  const std::string svg = ClassProbabilitySvg(model);
  const auto logistic = [](double e) { return 1.0 / (1.0 + std::exp(-e)); };
  char want[96];
  std::snprintf(want, sizeof want, "<title>class 2 at g = a: %.3f</title>", logistic(0.6));
  EXPECT_NE(svg.find(want), std::string::npos) << want;
  std::snprintf(want, sizeof want, "<title>class 2 at g = b: %.3f</title>", logistic(-0.4));
  EXPECT_NE(svg.find(want), std::string::npos) << want;
  std::snprintf(want, sizeof want, "<title>class 1 at g = b: %.3f</title>", 1.0 - logistic(-0.4));
  EXPECT_NE(svg.find(want), std::string::npos) << want;
  EXPECT_EQ(Occurrences(svg, "<title>class "), 4u) << "two classes at two levels";
  EXPECT_NE(svg.find("the other covariates at their means"), std::string::npos);

  json broken = model;
  broken["regression"]["coefficients"].erase(2);
  for (const json& m : {json{{"classes", 2}}, json{{"classes", 1}, {"regression", nullptr}}, broken}) {
    EXPECT_EQ(ClassProbabilitySvg(m), "") << m.dump();
  }
}

// A run with covariates writes each regression's plot (K >= 2) to a file
// of its own beside the other plots, the same drawing as the page inlines;
// a model whose regression is missing gets a file that says why.
TEST(RenderReportTest, RegressionPlotsHaveFilesOfTheirOwn) {
  json results = CovariateRun();
  results["models"][1]["regression"] = nullptr;  // K = 2: its regression failed
  const auto files = RenderReport(results);
  std::vector<std::string> names;
  for (const ReportFile& f : files) names.push_back(f.name);
  const std::vector<std::string> expected = {
      "profile-1.svg", "classification-1.svg",
      "profile-2.svg", "classification-2.svg", "regression-2.svg",
      "profile-3.svg", "classification-3.svg", "regression-3.svg",
      "profile-4.svg", "classification-4.svg", "regression-4.svg",
      "profile-5.svg", "classification-5.svg", "regression-5.svg",
      "criteria.svg", "report.html"};
  ASSERT_EQ(names, expected);
  EXPECT_EQ(ReportFileNames(1, 5, true), expected);
  const std::string& page = File(files, "report.html").content;
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string& plot = File(files, "regression-3.svg").content;
  ASSERT_TRUE(plot.starts_with(declaration + "<svg "));
  EXPECT_NE(plot.find(">Predicted class probabilities by age</text>"), std::string::npos);
  EXPECT_NE(page.find(plot.substr(declaration.size())), std::string::npos) << "inlined as is";
  const std::string& none = File(files, "regression-2.svg").content;
  EXPECT_TRUE(none.starts_with(declaration + "<svg ")) << none;
  EXPECT_TRUE(none.ends_with("</svg>\n")) << none;
  EXPECT_NE(none.find("<title>Predicted class probabilities, 2 classes</title>"),
            std::string::npos)
      << none;
  // The reason, wrapped over lines of the plot's width.
  std::string reason;
  const std::regex line(">([^<]*)</text>");
  for (auto it = std::sregex_iterator(none.begin(), none.end(), line);
       it != std::sregex_iterator(); ++it) {
    reason += (reason.empty() ? "" : " ") + (*it)[1].str();
  }
  EXPECT_EQ(reason, "Predicted class probabilities, 2 classes No plot: the class regression of "
                    "this model was not estimated (see the warnings).");
  // A run without covariates has none.
  for (const ReportFile& f : RenderReport(Fixture("survey"))) {
    EXPECT_FALSE(f.name.starts_with("regression-")) << f.name;
  }
}

// The recommended model's section: the method, the rows, the coefficient
// table with odds ratios exp(log-odds) (worked out here: exp(-0.4) =
// 0.670, exp(0.05) = 1.051, the latter missing from the file), the
// intercept without one, the Wald tests, the plot and how to read them.
TEST(RenderReportTest, CovariateSectionShowsTheRegressionOfTheRecommendedModel) {
  const std::string page = RenderReport(CovariateRun()).back().content;
  const auto start = page.find("<h2 id=\"covariates\">");
  ASSERT_NE(start, std::string::npos);
  const std::string section = page.substr(start, page.find("<h2 ", start + 1) - start);
  for (const char* fact : {"three steps: the classes of the model without covariates; each row "
                           "assigned to its most likely class; the regression of the assignments "
                           "with the ML correction",
                           "1180 used; 20 left out (a covariate missing)",
                           "take step 1 (the classes and their classification errors) as known",
                           "exp(log-odds)", "Each line is a class"}) {
    EXPECT_NE(section.find(fact), std::string::npos) << fact;
  }
  // The run's facts name the covariates and outcomes.
  EXPECT_NE(page.find("<dt>Covariates</dt><dd>age (numeric: 20 to 60, mean 43.2), gender "
                      "(factor: f 60.0%, &lt;m&gt; 40.0%; reference f)</dd>"),
            std::string::npos);
  EXPECT_NE(page.find("<dt>Distal outcomes</dt><dd>income (numeric), vote (categorical)</dd>"),
            std::string::npos);
  const std::string table = Table(page, "coefficients");
  EXPECT_EQ(Occurrences(table, "<tr>"), 1u + 6u) << "the head, 2 classes x 3 predictors";
  EXPECT_EQ(Occurrences(table, " rowspan=\"3\">"), 2u);
  char exp_age[64], exp_gender[64];
  std::snprintf(exp_age, sizeof exp_age, "<td class=\"num\">%.3f</td></tr>", std::exp(0.05));
  std::snprintf(exp_gender, sizeof exp_gender, "<td class=\"num\">%.3f</td></tr>", std::exp(-0.4));
  EXPECT_NE(table.find(std::string("<td class=\"text\">age</td><td class=\"num\">0.050</td>"
                                   "<td class=\"num\">0.010</td><td class=\"num\">5.00</td>"
                                   "<td class=\"num\">&lt;&#8202;0.001</td>") + exp_age),
            std::string::npos)
      << table;
  EXPECT_NE(table.find(std::string("<td class=\"text\">gender=&lt;m&gt;</td><td class=\"num\">"
                                   "-0.400</td><td class=\"num\">0.250</td><td class=\"num\">-1.60</td>"
                                   "<td class=\"num\">0.110</td>") + exp_gender),
            std::string::npos)
      << table;
  EXPECT_EQ(Occurrences(table, "title=\"the intercept has no odds ratio\""), 2u);
  const std::string wald = Table(page, "wald");
  EXPECT_NE(wald.find("<th scope=\"row\">gender</th><td class=\"num\">4.10</td><td class=\"num\">2"
                      "</td><td class=\"num\">0.129</td>"),
            std::string::npos)
      << wald;
  EXPECT_EQ(Occurrences(section, "<svg "), 1u);
  // Every other model with a regression has its own folded tables.
  for (const char* id : {"coefficients-2", "coefficients-4", "coefficients-5", "wald-5"}) {
    EXPECT_NE(Table(page, id), "") << id;
  }
  EXPECT_EQ(Table(page, "coefficients-1"), "") << "one class has no regression";
  EXPECT_EQ(Occurrences(Table(page, "coefficients-5"), "<tr>"), 1u + 4u * 3u);
  // A run without covariates has no such section.
  EXPECT_EQ(RenderReport(Fixture("survey")).back().content.find("id=\"covariates\""),
            std::string::npos);
}

// The method and the reason for a missing plot change with the document.
TEST(RenderReportTest, CovariateSectionSaysTheMethodAndWhyAPartIsMissing) {
  struct Case {
    std::string name;
    std::function<void(json&)> edit;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"one step",
       [](json& r) {
         r["method"] = "one-step";
         r["correction"] = nullptr;
         r["assignment"] = nullptr;
       },
       {"one step: latent class regression", "standard errors come from the whole model"}},
      {"naive, proportional",
       [](json& r) {
         r["correction"] = "none";
         r["assignment"] = "proportional";
       },
       {"in proportion to its posterior probabilities", ">without correction</span>"}},
      {"separation",
       [](json& r) {
         r["separation"] = true;
         r["converged"] = false;
       },
       {"Separation: a covariate predicts some class", ">did not converge</span>"}},
      {"empty classes",
       [](json& r) { r["empty_classes"] = {2, 3}; },
       {"Empty class: the regression drives the prevalence of classes 2 and 3 to 0, so their "
        "coefficients run away", "fit fewer classes"}},
      {"factors only",
       [](json& r) { r["covariates"].erase(0); },
       {"at each level of gender", "Every covariate is a factor, so there is no curve",
        "<title>class 3 at gender = &lt;m&gt;: "}},
      {"no numeric covariate, no factor",
       [](json& r) {
         r["covariates"][0]["max"] = 20;  // a constant age
         r["covariates"].erase(1);
       },
       {"No plot: the regression has no numeric covariate with a range"}},
      {"a coefficient missing",
       [](json& r) { r["coefficients"][4].erase("estimate"); },
       {"No plot: a coefficient or a covariate's mean it needs is not available",
        "title=\"not available\""}},
  };
  for (const Case& c : cases) {
    json doc = CovariateRun();
    c.edit(doc["models"][2]["regression"]);
    const std::string page = RenderReport(doc).back().content;
    const auto start = page.find("<h2 id=\"covariates\">");
    const std::string section = page.substr(start, page.find("<h2 ", start + 1) - start);
    for (const std::string& s : c.shown) EXPECT_NE(section.find(s), std::string::npos) << c.name << ": " << s;
  }
  json one = CovariateRun();
  one["best_by_bic"] = 1;
  EXPECT_NE(RenderReport(one).back().content.find("A model of one class has no class regression"),
            std::string::npos);
  json failed = CovariateRun();
  failed["models"][2]["regression"] = nullptr;
  EXPECT_NE(RenderReport(failed).back().content.find("was not estimated (see the warnings)"),
            std::string::npos);
  // Distal outcomes alone: every regression is null, and there is no
  // section on covariates.
  json distal_only = CovariateRun();
  distal_only["settings"].erase("covariates");
  for (json& m : distal_only["models"]) m["regression"] = nullptr;
  const std::string page = RenderReport(distal_only).back().content;
  EXPECT_EQ(page.find("id=\"covariates\""), std::string::npos);
  EXPECT_NE(page.find("<h2 id=\"distal\">"), std::string::npos);
}

// The distal outcomes of the recommended model: class means (SD) with
// their standard errors, category proportions, the overall test and the
// pairwise tests, copied from the file (income's class k mean is 30 + 5k).
TEST(RenderReportTest, DistalSectionShowsClassEstimatesAndTests) {
  const std::string page = RenderReport(CovariateRun()).back().content;
  const auto start = page.find("<h2 id=\"distal\">");
  ASSERT_NE(start, std::string::npos);
  const std::string section = page.substr(start, page.find("<h2 ", start + 1) - start);
  const std::string income = Table(section, "distal-1");
  EXPECT_EQ(Occurrences(income, "<tr>"), 1u + 3u);
  EXPECT_NE(income.find("<th scope=\"row\">3</th><td class=\"num\">45.000 <span class=\"se\">"
                        "(1.250)</span></td><td class=\"num\">13.000 <span class=\"se\">(0.500)"),
            std::string::npos)
      << income;
  const std::string vote = Table(section, "distal-2");
  EXPECT_NE(vote.find("<th scope=\"row\">no</th><td class=\"num\">0.700 <span class=\"se\">(0.030)"
                      "</span></td><td class=\"num\">0.600"),
            std::string::npos)
      << vote;
  EXPECT_NE(section.find("Wald chi-squared 48.25, df 2, p &lt;&#8202;0.001."), std::string::npos);
  EXPECT_NE(section.find("Wald chi-squared 7.50, df 2, p 0.024."), std::string::npos);
  const std::string pairs = Table(section, "pairs-1");
  EXPECT_EQ(Occurrences(pairs, "<tr>"), 1u + 3u);
  EXPECT_NE(pairs.find("<th scope=\"row\">2 vs 3</th><td class=\"num\">12.50</td>"), std::string::npos);
  EXPECT_NE(section.find("1150 rows used; 50 left out (outcome missing); BCH, modal assignment."),
            std::string::npos);
  EXPECT_NE(section.find("<strong>How to read this.</strong> For each outcome"), std::string::npos);
  EXPECT_NE(page.find("<li>Class 3&#39;s share of no is outside 0-1</li>"), std::string::npos)
      << "the 5-class model's warning, in its folded section";
}

}  // namespace
}  // namespace analysis
