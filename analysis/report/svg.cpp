// The plots of a `zuk fit` run as plain SVG text: the item profile of each
// model, the information criteria by class count, and the average posterior
// probability matrix as a heat map.
//
// Series are told apart three ways at once, so a plot reads in colour, for
// colour-blind readers and in greyscale: the Okabe-Ito colours, a marker
// shape and a dash pattern.  Nothing refers to an id, a font or a file
// outside the element, so a plot can be inlined in a page beside others.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "analysis/report/report.h"
#include "analysis/output/report_text.h"
#include "analysis/report/internal/document.h"

namespace analysis {
namespace {

using nlohmann::json;
using report_text::Fixed;
using report_text::Get;
using report_text::Number;

// Renders each plot of the report as standalone SVG text, drawn from the results JSON. A small Svg
// class appends escaped elements to one string. Each plotting function first reads its figures
// through the report_text and report_page helpers. It then works out the whole layout, because the
// constructor writes the final width and height. Next it draws and moves the text out with Finish.
// A figure that is absent comes back as an empty optional and is drawn as a gap, a grey cell, a
// dash or a "not available" tooltip. Series k always takes StyleOf(k), so class k looks the same
// in every plot.
constexpr const char* kFont =
    "system-ui, -apple-system, 'Segoe UI', Roboto, 'DejaVu Sans', Arial, "
    "sans-serif";

// Okabe-Ito, darkest first; yellow last (it needs an outline on white).
constexpr const char* kColours[] = {"#0072B2", "#D55E00", "#009E73",
                                    "#CC79A7", "#E69F00", "#56B4E9",
                                    "#000000", "#F0E442"};
// Six dash patterns, the first solid. Colours cycle every 8 series and dashes every 6, so the
// colour and dash pair first repeats at series 24.
constexpr const char* kDashes[] = {"", "7 4", "2 3", "9 3 2 3", "4 2",
                                   "1 5"};
// Eight shapes, matching Marker's cases 0 to 6 plus its default cross.
constexpr int kMarkers = 8;

// The three cues that tell a series apart. `marker` selects a case of Svg::Marker.
struct SeriesStyle {
  std::string colour;
  std::string dash;
  int marker = 0;
};

// Each cue cycles on its own. For example, series 9 gives colour index 1, dash "9 3 2 3" (index 3)
// and marker 1, a filled square. The series number is expected to be zero or more.
SeriesStyle StyleOf(int series) {
  return SeriesStyle{kColours[series % 8], kDashes[series % 6],
                     series % kMarkers};
}

// Coordinates with two decimals: enough at any zoom, and short files.
std::string C(double v) { return Fixed(v, 2); }

// Accumulates one SVG document in out_. The size is fixed at construction, so callers compute
// their layout first. Drawing calls only append, in paint order, so later elements cover earlier
// ones. Finish can be called only on an rvalue, as std::move(svg).Finish(), which closes the root
// and moves the text out.
class Svg {
 public:
  // Sets both viewBox and width/height, so the plot shows at its natural pixel size yet scales
  // when inlined. The title is escaped because it can hold item or covariate names.
  Svg(double width, double height, const std::string& title) {
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
            C(width) + " " + C(height) + "\" width=\"" + C(width) +
            "\" height=\"" + C(height) + "\" role=\"img\" font-family=\"" +
            kFont + "\">\n<title>" + EscapeXml(title) + "</title>\n";
    // An opaque background rectangle, painted first, so nothing behind the inlined element shows
    // through.
    Rect(0, 0, width, height, "fill=\"#ffffff\"");
  }

  // Appended verbatim with no escaping. Callers that put data into a <title> run it through
  // EscapeXml themselves.
  void Raw(const std::string& s) { out_ += s; }

  // `attrs` is inserted as-is after the geometry, so it must be well-formed attribute markup.
  void Rect(double x, double y, double w, double h, const std::string& attrs) {
    out_ += "<rect x=\"" + C(x) + "\" y=\"" + C(y) + "\" width=\"" + C(w) +
            "\" height=\"" + C(h) + "\" " + attrs + "/>\n";
  }

  void Line(double x1, double y1, double x2, double y2,
            const std::string& attrs) {
    out_ += "<line x1=\"" + C(x1) + "\" y1=\"" + C(y1) + "\" x2=\"" + C(x2) +
            "\" y2=\"" + C(y2) + "\" " + attrs + "/>\n";
  }

  // Text from the data is escaped here; `attrs` is the caller's markup.
  void Text(double x, double y, const std::string& text,
            const std::string& attrs) {
    out_ += "<text x=\"" + C(x) + "\" y=\"" + C(y) + "\" " + attrs + ">" +
            EscapeXml(text) + "</text>\n";
  }

  // A marker of shape `shape` centred on (x, y), radius about `r`.
  void Marker(int shape, double x, double y, double r,
              const std::string& colour) {
    // Style for shapes 0 to 4. The dark thin outline keeps light fills such as the last colour
    // visible on white.
    const std::string filled = "fill=\"" + colour +
                               "\" stroke=\"#333333\" stroke-width=\"0.6\"";
    // Style for shapes 5 and 6: a white fill with a thick stroke in the series colour.
    const std::string hollow = "fill=\"#ffffff\" stroke=\"" + colour +
                               "\" stroke-width=\"1.8\"";
    // Points are offsets in units of r around (x, y). For example, with r = 4.5 the point (0,
    // -1.2) lands 5.4 px above the centre.
    auto polygon = [&](const std::vector<std::pair<double, double>>& pts,
                       const std::string& attrs) {
      std::string p;
      for (const auto& [px, py] : pts) {
        if (!p.empty()) p += ' ';
        p += C(x + px * r) + "," + C(y + py * r);
      }
      out_ += "<polygon points=\"" + p + "\" " + attrs + "/>\n";
    };
    // Shape 2 is a triangle pointing up and shape 4 one pointing down (y grows downward), and
    // shape 3 is a diamond. Every value other than 0 to 6 falls to the cross.
    switch (shape) {
      case 0:
        out_ += "<circle cx=\"" + C(x) + "\" cy=\"" + C(y) + "\" r=\"" +
                C(r) + "\" " + filled + "/>\n";
        break;
      case 1:
        polygon({{-0.9, -0.9}, {0.9, -0.9}, {0.9, 0.9}, {-0.9, 0.9}}, filled);
        break;
      case 2:
        polygon({{0, -1.2}, {1.1, 0.8}, {-1.1, 0.8}}, filled);
        break;
      case 3:
        polygon({{0, -1.25}, {1.25, 0}, {0, 1.25}, {-1.25, 0}}, filled);
        break;
      case 4:
        polygon({{0, 1.2}, {1.1, -0.8}, {-1.1, -0.8}}, filled);
        break;
      case 5:
        out_ += "<circle cx=\"" + C(x) + "\" cy=\"" + C(y) + "\" r=\"" +
                C(r * 0.9) + "\" " + hollow + "/>\n";
        break;
      case 6:
        polygon({{-0.8, -0.8}, {0.8, -0.8}, {0.8, 0.8}, {-0.8, 0.8}}, hollow);
        break;
      // The cross is two strokes with no fill, so it keeps its shape whatever the background.
      default: {  // a cross
        const std::string s =
            "stroke=\"" + colour + "\" stroke-width=\"2.2\" fill=\"none\"";
        out_ += "<path d=\"M" + C(x - r) + " " + C(y - r) + "L" + C(x + r) +
                " " + C(y + r) + "M" + C(x - r) + " " + C(y + r) + "L" +
                C(x + r) + " " + C(y - r) + "\" " + s + "/>\n";
        break;
      }
    }
  }

  // A line through the points, broken where a point is missing.
  void Polyline(const std::vector<std::pair<double, std::optional<double>>>& pts,
                const SeriesStyle& style, double width) {
    // Every run of present points starts with M, so a missing y lifts the pen. For example, y
    // values 0.2, none, 0.4, 0.5 give "M… M… L…": one isolated point and one segment.
    std::string d;
    bool pen_down = false;
    for (const auto& [x, y] : pts) {
      if (!y) {
        pen_down = false;
        continue;
      }
      d += pen_down ? 'L' : 'M';
      d += C(x);
      d += ' ';
      d += C(*y);
      pen_down = true;
    }
    // When every point is missing, no empty path element is written.
    if (d.empty()) return;
    out_ += "<path d=\"" + d + "\" fill=\"none\" stroke=\"" + style.colour +
            "\" stroke-width=\"" + C(width) + "\" stroke-linejoin=\"round\"";
    // An empty dash pattern means a solid line, so the attribute is left out.
    if (!style.dash.empty()) {
      out_ += " stroke-dasharray=\"" + style.dash + "\"";
    }
    out_ += "/>\n";
  }

  // The legend sample of a series: a short line with its marker.
  void LegendSample(double x, double y, const SeriesStyle& style) {
    // A 30 px sample line with the marker at its middle, at the same radius (4.5) used for the
    // markers in most plots.
    Polyline({{x, y}, {x + 30, y}}, style, 2.2);
    Marker(style.marker, x + 15, y, 4.5, style.colour);
  }

  // Leaves out_ moved-from, so the Svg must not be used afterwards.
  std::string Finish() && {
    out_ += "</svg>\n";
    return std::move(out_);
  }

 private:
  std::string out_;
};

// An estimate of the width of `text` at `size` px in a sans-serif font.
double TextWidth(const std::string& text, double size) {
  // Counts report_text::CodePoints rather than bytes, at 0.58 of the font size. For example,
  // "Class 1" at 14 px is estimated at 7 × 14 × 0.58 ≈ 56.8 px. Only the legend, label and
  // wrapping layouts rely on this estimate.
  return static_cast<double>(report_text::CodePoints(text)) * size * 0.58;
}

// Round tick positions covering [low, high], about `target` of them.
std::vector<double> Ticks(double low, double high, int target, double* step) {
  // A zero, negative or NaN range falls back to |low|, or 1 if that is smaller. This keeps log10
  // defined when low equals high.
  double range = high - low;
  if (!(range > 0)) range = std::max(std::fabs(low), 1.0);
  // Picks the first of 1, 2, 2.5, 5 or 10 times the power of ten that is at least the raw step.
  // For example, low 0, high 7, target 5: raw 1.4, magnitude 1, step 2, ticks 0, 2, 4, 6.
  const double raw = range / target;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double s = magnitude;
  for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    s = m * magnitude;
    if (s >= raw) break;
  }
  *step = s;
  std::vector<double> ticks;
  // Starts at the multiple of s at or below low and keeps only ticks inside [low, high]. The
  // 1e-9·s slack keeps an end that is itself a multiple, despite rounding drift in the repeated
  // additions.
  for (double t = std::floor(low / s) * s; t <= high + s * 1e-9; t += s) {
    if (t >= low - s * 1e-9) ticks.push_back(t);
  }
  return ticks;
}

// Digits after the point that tell ticks `step` apart.
int TickDecimals(double step) {
  // The least number of decimals d, at most 6, for which step·10^d is a whole number within 1e-6.
  // For example, 2.5 gives 1, 0.25 gives 2 and 200 gives 0.
  int d = 0;
  while (d < 6 && std::fabs(step * std::pow(10.0, d) -
                            std::round(step * std::pow(10.0, d))) > 1e-6) {
    ++d;
  }
  return d;
}

// A share in [0, 1] as a percentage to one decimal. For example, 0.1234 gives "12.3%".
std::string Percent(double share) { return Fixed(share * 100.0, 1) + "%"; }

// Points along the curve of a predicted class probability.
constexpr int kCurvePoints = 121;

// The size that legend widths are estimated at. DrawLegend writes the literal font-size 14, so the
// two must stay equal.
constexpr double kLegendSize = 14.0;
// The vertical pitch of legend rows.
constexpr double kLegendRow = 24.0;

// A legend under a plot: entries in as many columns as fit in `width`.
struct LegendLayout {
  // Never below 1, even when one entry is wider than the space.
  int columns = 1;
  double column_w = 0.0;
  double height = 0.0;
};

// A column is 38 px (the 30 px sample plus a gap, where DrawLegend starts the text), then the
// widest entry, then 22 px of padding. For example, widest 100 and width 500 give column_w 160, 3
// columns, and for 7 entries 3 rows, a height of 72. No entries give a height of 0.
LegendLayout LayOutLegend(const std::vector<std::string>& entries,
                          double width) {
  LegendLayout l;
  double widest = 0.0;
  for (const std::string& e : entries) {
    widest = std::max(widest, TextWidth(e, kLegendSize));
  }
  l.column_w = 38.0 + widest + 22.0;
  l.columns = std::max(1, static_cast<int>(width / l.column_w));
  const int rows = (static_cast<int>(entries.size()) + l.columns - 1) / l.columns;
  l.height = rows * kLegendRow;
  return l;
}

// Fills row by row. Entry i goes to column i % columns and row i / columns and takes StyleOf(i),
// so entries must be in the same order as the plotted series.
void DrawLegend(Svg& svg, const LegendLayout& l, double x, double y,
                const std::vector<std::string>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const double ex = x + l.column_w * (static_cast<int>(i) % l.columns);
    // The +10 puts the sample's line inside its 24 px row, and the text baseline sits 5 px below
    // it.
    const double ey = y + kLegendRow * (static_cast<int>(i) / l.columns) + 10.0;
    svg.LegendSample(ex, ey, StyleOf(static_cast<int>(i)));
    svg.Text(ex + 38, ey + 5, entries[i],
             "font-size=\"14\" fill=\"#111111\"");
  }
}

// The y axis of a probability from 0 (at top + plot_h) to 1 (at top): a
// grid line and a tick label every 0.2, the axis line and its title.
void ProbabilityAxis(Svg& svg, double left, double top, double plot_w, double plot_h,
                     const std::string& title) {
  // Six lines at 0, 0.2, …, 1. The one at 0 is drawn dark and serves as the x axis; the rest are
  // light grid lines.
  const auto Y = [&](double p) { return top + plot_h * (1.0 - p); };
  for (int t = 0; t <= 5; ++t) {
    const double p = t / 5.0;
    svg.Line(left, Y(p), left + plot_w, Y(p),
             t == 0 ? "stroke=\"#333333\" stroke-width=\"1\""
                    : "stroke=\"#dddddd\" stroke-width=\"1\"");
    svg.Text(left - 8, Y(p) + 4, Fixed(p, 1),
             "font-size=\"13\" text-anchor=\"end\" fill=\"#333333\"");
  }
  svg.Line(left, top, left, top + plot_h, "stroke=\"#333333\" stroke-width=\"1\"");
  // The title sits at x = 18 whatever `left` is, rotated about its own anchor so it reads from
  // bottom to top.
  svg.Text(18, top + plot_h / 2, title,
           "font-size=\"14\" text-anchor=\"middle\" fill=\"#111111\" "
           "transform=\"rotate(-90 18 " + C(top + plot_h / 2) + ")\"");
}

}  // namespace

// Reads the item count J from the length of the first class row of "probabilities"; without it J
// is 0 and only the axes and legend are drawn. Each class row comes from report_text::Row for J
// items and is indexed for every j below J. Absent values break the line, and bars need both an
// estimate and its SE.
std::string ProfileSvg(const json& results, const json& model) {
  const int K = static_cast<int>(report_text::Integer(model, "classes").value_or(0));
  const json* probabilities = Get(model, "probabilities");
  int J = 0;
  if (probabilities != nullptr && probabilities->is_array() &&
      !probabilities->empty() && (*probabilities)[0].is_array()) {
    J = static_cast<int>((*probabilities)[0].size());
  }
  const std::vector<std::string> names = report_text::ItemNames(results, J);
  const std::string title = "Item profiles, " + std::to_string(K) +
                            (K == 1 ? " class" : " classes");

  // Horizontal room per item: generous for a questionnaire, dense for
  // hundreds of items (then only every few items are labelled).
  const double spacing = J <= 12   ? 48.0
                         : J <= 40 ? 28.0
                                   : std::max(1.0, 1600.0 / J);
  // At least 360 px wide, even for one item or none.
  const double plot_w = std::max(360.0, spacing * std::max(J, 1));
  const double label_size = 13.0;
  std::vector<std::string> labels;
  double longest = 0.0;
  for (const std::string& n : names) {
    labels.push_back(report_text::Shorten(n, 24));
    longest = std::max(longest, TextWidth(labels.back(), label_size));
  }
  // Labels turn 45° once the widest shortened label no longer fits its slot. Only then is there a
  // stride. For example, a spacing of 4 px labels every ceil(15 / 4) = 4th item.
  const bool rotate = longest > spacing - 6.0;
  const int stride =
      rotate ? std::max(1, static_cast<int>(std::ceil(15.0 / spacing))) : 1;
  // A label at 45° rises by about 0.71 of its length, so the label band is sized to that plus a
  // margin.
  const double label_h = rotate ? longest * 0.72 + 10.0 : 18.0;

  std::vector<std::string> legend;
  const json* shares = Get(model, "shares");
  for (int k = 0; k < K; ++k) {
    std::string entry = "Class " + std::to_string(k + 1);
    if (shares != nullptr && shares->is_array() &&
        static_cast<std::size_t>(k) < shares->size()) {
      // The share is added to the class entry only when it is a number.
      if (const auto s = Number(&(*shares)[static_cast<std::size_t>(k)])) {
        entry += " (" + Percent(*s) + ")";
      }
    }
    legend.push_back(entry);
  }

  // The legend goes under the plot, which keeps the picture narrow enough
  // to stay legible when a phone scales it down.
  const double left = 70.0, top = 66.0, right = 24.0;
  const double plot_h = 300.0;
  const double width = left + plot_w + right;
  // Leaves a 16 px margin on each side, since the legend is drawn from x = 16.
  const LegendLayout key = LayOutLegend(legend, width - 32.0);
  // The axis title goes below the item labels, whose height depends on whether they turned.
  const double axis_title_y = top + plot_h + 16.0 + label_h + 22.0;
  const double height = axis_title_y + 18.0 + key.height + 12.0;
  // Below a few pixels per item, markers and bars would only be noise (and
  // make huge files): the lines, told apart by colour and dashes, remain.
  const bool detail = spacing >= 6.0;
  Svg svg(width, height, title);
  svg.Text(16, 28, title, "font-size=\"18\" font-weight=\"600\" fill=\"#111111\"");
  svg.Text(16, 50,
           detail ? "P(response 1) by class (share); bars: estimate \xC2\xB1 1.96 SE"
                  : "P(response 1) by class (share); too many items for markers and bars",
           "font-size=\"13.5\" fill=\"#444444\"");

  // The centre of item j's slot.
  const auto X = [&](int j) { return left + spacing * (j + 0.5); };
  const auto Y = [&](double p) { return top + plot_h * (1.0 - p); };

  // Grid, y axis and its ticks.
  ProbabilityAxis(svg, left, top, plot_w, plot_h, "P(response 1)");

  // Item labels.
  for (int j = 0; j < J; j += stride) {
    const double x = X(j);
    const double y = top + plot_h + 16.0;
    svg.Line(x, top + plot_h, x, top + plot_h + 5, "stroke=\"#333333\" stroke-width=\"1\"");
    if (rotate) {
      // Each label sits in a group moved to its tick and turned. With text-anchor end it ends at
      // the tick and runs up and to the left. The group's <title> gives the full name, since the
      // label is cut to 24 characters.
      svg.Raw("<g transform=\"translate(" + C(x + 4) + " " + C(y - 4) +
              ") rotate(-45)\">");
      svg.Text(0, 0, labels[static_cast<std::size_t>(j)],
               "font-size=\"13\" text-anchor=\"end\" fill=\"#333333\"");
      svg.Raw("<title>" + EscapeXml(names[static_cast<std::size_t>(j)]) +
              "</title></g>\n");
    } else {
      svg.Text(x, y, labels[static_cast<std::size_t>(j)],
               "font-size=\"13\" text-anchor=\"middle\" fill=\"#333333\"");
    }
  }
  svg.Text(left + plot_w / 2, axis_title_y, "Item",
           "font-size=\"14\" text-anchor=\"middle\" fill=\"#111111\"");

  // Classes: interval bars first, then lines, then markers on top.  Each
  // class is shifted a little sideways so overlapping points stay visible.
  const double dodge = std::min(5.0, spacing / (K + 2.0));
  const double mark_r = std::clamp(spacing / 5.0, 1.5, 4.5);
  // Three passes over all classes: bars in pass 0, lines in pass 1 and markers in pass 2. Every
  // class's markers therefore lie above every line and bar.
  for (int pass = 0; pass < 3; ++pass) {
    for (int k = 0; k < K; ++k) {
      const SeriesStyle style = StyleOf(k);
      const auto p = report_text::Row(model, "probabilities", k, J);
      const auto se = report_text::Row(model, "probabilities_se", k, J);
      const double shift = dodge * (k - (K - 1) / 2.0);
      std::vector<std::pair<double, std::optional<double>>> pts;
      for (int j = 0; j < J; ++j) {
        const auto& pj = p[static_cast<std::size_t>(j)];
        const auto& sj = se[static_cast<std::size_t>(j)];
        const double x = X(j) + shift;
        // The interval is clipped to [0, 1]. For example, p 0.95 and SE 0.04 give 0.8716 to min(1,
        // 1.0284) = 1.
        if (pass == 0 && detail && pj && sj) {
          const double lo = std::max(0.0, *pj - 1.96 * *sj);
          const double hi = std::min(1.0, *pj + 1.96 * *sj);
          const std::string a = "stroke=\"" + style.colour + "\" stroke-width=\"1.3\"";
          const double cap = std::min(3.0, dodge * 0.8 + 1.0);
          svg.Line(x, Y(lo), x, Y(hi), a);
          svg.Line(x - cap, Y(lo), x + cap, Y(lo), a);
          svg.Line(x - cap, Y(hi), x + cap, Y(hi), a);
        }
        // The points are gathered in every pass but only drawn in pass 1. A missing estimate
        // leaves a gap in the line.
        pts.push_back({x, pj ? std::optional<double>(Y(*pj)) : std::nullopt});
        if (pass == 2 && detail && pj) svg.Marker(style.marker, x, Y(*pj), mark_r, style.colour);
      }
      if (pass == 1) svg.Polyline(pts, style, 2.0);
    }
  }

  DrawLegend(svg, key, 16.0, axis_title_y + 18.0, legend);
  return std::move(svg).Finish();
}

// A K×K grid of "avepp". Row c stands for the cases whose most likely class is c, and column k
// holds their mean posterior for class k. Rows are labelled with "modal_counts" where present, and
// missing values give grey cells.
std::string ClassificationSvg(const json& model) {
  const int K = static_cast<int>(report_text::Integer(model, "classes").value_or(0));
  const std::string title = "Classification, " + std::to_string(K) +
                            (K == 1 ? " class" : " classes");
  // Cells take 420/K px, clamped to 24–72. For example, K = 3 gives 72, K = 10 gives 42 and K = 20
  // gives 24. Numbers need at least 34 px, so they appear only up to K = 12.
  const double cell = std::clamp(420.0 / std::max(K, 1), 24.0, 72.0);
  const bool numbers = cell >= 34.0;
  const json* counts = Get(model, "modal_counts");

  std::vector<std::string> row_labels;
  double row_w = 0.0;
  for (int c = 0; c < K; ++c) {
    std::string label = "Class " + std::to_string(c + 1);
    if (counts != nullptr && counts->is_array() &&
        static_cast<std::size_t>(c) < counts->size()) {
      if (const auto n = Number(&(*counts)[static_cast<std::size_t>(c)])) {
        label += " (n = " + report_text::Count(*n) + ")";
      }
    }
    row_labels.push_back(label);
    row_w = std::max(row_w, TextWidth(label, 13.0));
  }

  // The left margin holds the widest row label plus room, and is at least 120 px.
  const double left = std::max(120.0, row_w + 46.0), top = 112.0;
  const double grid = cell * K;
  const double scale_x = left + grid + 28.0;
  const double width = std::max(scale_x + 70.0, 430.0);
  // The grid area is at least 160 px high, so the colour scale keeps a usable height for small K.
  const double height = top + std::max(grid, 160.0) + 52.0;
  Svg svg(width, height, title);
  svg.Text(16, 28, title, "font-size=\"18\" font-weight=\"600\" fill=\"#111111\"");
  svg.Text(16, 50, "Average posterior probability by most likely class",
           "font-size=\"13.5\" fill=\"#444444\"");
  svg.Text(left + grid / 2, top - 30, "Posterior probability of class",
           "font-size=\"13\" text-anchor=\"middle\" fill=\"#111111\"");
  svg.Text(16, top + grid + 30, "Rows: most likely class (number of rows)",
           "font-size=\"13\" fill=\"#111111\"");

  // The same ramp colours the cells and the scale, so the scale reads the cells.
  const auto fill = report_text::RampColour;

  for (int k = 0; k < K; ++k) {
    svg.Text(left + cell * (k + 0.5), top - 8, std::to_string(k + 1),
             "font-size=\"13\" text-anchor=\"middle\" fill=\"#333333\"");
  }
  for (int c = 0; c < K; ++c) {
    const auto row = report_text::Row(model, "avepp", c, K);
    const double y = top + cell * c;
    svg.Text(left - 8, y + cell / 2 + 4, row_labels[static_cast<std::size_t>(c)],
             "font-size=\"13\" text-anchor=\"end\" fill=\"#333333\"");
    for (int k = 0; k < K; ++k) {
      const double x = left + cell * k;
      const auto& v = row[static_cast<std::size_t>(k)];
      const std::string value = v ? Fixed(*v, 3) : "not available";
      // Each cell is grouped with a <title>, so hovering shows the value to three decimals or "not
      // available".
      svg.Raw("<g><title>" +
              EscapeXml("most likely class " + std::to_string(c + 1) +
                        ", class " + std::to_string(k + 1) + ": " + value) +
              "</title>\n");
      svg.Rect(x, y, cell, cell,
               "fill=\"" + (v ? fill(*v) : std::string("#eeeeee")) +
                   "\" stroke=\"#ffffff\" stroke-width=\"1.5\"");
      if (numbers) {
        const bool dark = v && report_text::RampIsDark(*v);
        // On cells the ramp calls dark the text turns white. Diagonal values are bold; a missing
        // value shows a placeholder glyph.
        svg.Text(x + cell / 2, y + cell / 2 + 4.5,
                 v ? Fixed(*v, 2) : "\xE2\x80\x93",
                 std::string("font-size=\"13.5\" text-anchor=\"middle\" fill=\"") +
                     (dark ? "#ffffff" : "#111111") + "\"" +
                     (k == c ? " font-weight=\"700\"" : ""));
      }
      svg.Raw("</g>\n");
    }
  }
  // The diagonal (correct classification) is outlined.
  for (int c = 0; c < K; ++c) {
    // Inset by 1.5 px so the outline stays inside the white cell borders.
    svg.Rect(left + cell * c + 1.5, top + cell * c + 1.5, cell - 3, cell - 3,
             "fill=\"none\" stroke=\"#D55E00\" stroke-width=\"2\"");
  }

  // Colour scale.
  const double scale_h = std::max(grid, 160.0);
  // 20 bands, each filled at the value of its midpoint and stacked from 0 at the bottom. The extra
  // 0.5 px of height overlaps neighbouring bands so no seams show between them.
  const int steps = 20;
  for (int s = 0; s < steps; ++s) {
    const double v = (s + 0.5) / steps;
    svg.Rect(scale_x, top + scale_h * (1.0 - (s + 1.0) / steps), 14,
             scale_h / steps + 0.5, "fill=\"" + fill(v) + "\"");
  }
  svg.Rect(scale_x, top, 14, scale_h, "fill=\"none\" stroke=\"#888888\" stroke-width=\"0.8\"");
  for (const double v : {0.0, 0.5, 1.0}) {
    svg.Text(scale_x + 20, top + scale_h * (1.0 - v) + 4, Fixed(v, 1),
             "font-size=\"13\" fill=\"#333333\"");
  }
  return std::move(svg).Finish();
}

// For example, 4 classes × 15 items (60) stays a line profile, 4 × 16 (64) becomes a heat map, and
// any model of 5 or more classes does too.
bool ProfileAsHeatmap(int classes, int items) {
  return classes >= kHeatmapClasses || classes * items > kHeatmapCells;
}

// The fill of category c of C: lighter to darker in category order.
std::string CategoryColour(int c, int C) {
  return report_text::RampColour(C <= 1 ? 0.5 : 0.08 + 0.84 * c / (C - 1));
}

// Takes J from the first class row of "category_probabilities", or else from the count of
// data.items. An item's category count is its longest row over the classes, and its labels come
// from CategoryLabels. One panel per class is stacked down the page, with a bar per item in each
// panel.
std::string CategoryProfileSvg(const json& results, const json& model) {
  const int K = static_cast<int>(report_text::Integer(model, "classes").value_or(0));
  const json* data = Get(results, "data");
  const json* items = data != nullptr ? Get(*data, "items") : nullptr;
  int J = 0;
  if (const json* all = Get(model, "category_probabilities");
      all != nullptr && all->is_array() && !all->empty() && (*all)[0].is_array()) {
    J = static_cast<int>((*all)[0].size());
  } else if (items != nullptr && items->is_array()) {
    J = static_cast<int>(items->size());
  }
  const std::vector<std::string> names = report_text::ItemNames(results, J);
  // Per item: its number of categories and their labels.
  std::vector<std::vector<std::string>> labels(static_cast<std::size_t>(J));
  bool same_labels = true;
  for (int j = 0; j < J; ++j) {
    std::size_t C = 0;
    for (int k = 0; k < K; ++k) C = std::max(C, report_text::CategoryRow(model, k, j).size());
    labels[static_cast<std::size_t>(j)] =
        report_text::CategoryLabels(results, j, static_cast<int>(C));
    // Every item's labels are compared with item 0's. One difference means no shared legend, and
    // the segment labels and tooltips carry the names instead.
    same_labels = same_labels && labels[static_cast<std::size_t>(j)] == labels[0];
  }
  const std::string title = "Category profile, " + std::to_string(K) +
                            (K == 1 ? " class" : " classes");
  std::vector<std::string> short_names;
  double name_w = 0.0;
  for (const std::string& n : names) {
    short_names.push_back(report_text::Shorten(n, 14));
    name_w = std::max(name_w, TextWidth(short_names.back(), 12.0));
  }
  constexpr double kBarH = 160.0, kPanelGap = 64.0, kLeft = 64.0, kTop = 76.0;
  // An item's slot fits its shortened name, between 40 and 110 px, and its bar is at most 44 px
  // wide.
  const double slot = std::clamp(name_w + 10.0, 40.0, 110.0);
  const double bar_w = std::min(slot - 10.0, 44.0);
  const double plot_w = slot * std::max(J, 1);
  const double width = std::max(kLeft + plot_w + 24.0, 420.0);
  std::vector<std::string> entries;
  if (same_labels && J > 0) entries = labels[0];
  const LegendLayout legend = LayOutLegend(entries, width - 32.0);
  // Each panel takes a 160 px bar area plus a 64 px gap for the item names and the next heading.
  const double panels_h = K * (kBarH + kPanelGap);
  const double height = kTop + panels_h + (entries.empty() ? 8.0 : legend.height + 16.0);
  Svg svg(width, height, title);
  svg.Text(16, 28, title, "font-size=\"18\" font-weight=\"600\" fill=\"#111111\"");
  svg.Text(16, 50,
           "per class, each item's answer categories stacked from the first (bottom, light) "
           "to the last (top, dark)",
           "font-size=\"13.5\" fill=\"#444444\"");
  // Indexed for each k below K, so a missing share reads as an empty optional and the heading
  // shows no share.
  const auto shares = report_page::Vector(model, "shares", K);
  for (int k = 0; k < K; ++k) {
    // The 18 px leaves room for the panel heading, drawn 8 px above the bars.
    const double top = kTop + k * (kBarH + kPanelGap) + 18.0;
    const double bottom = top + kBarH;
    const auto& share = shares[static_cast<std::size_t>(k)];
    svg.Text(kLeft, top - 8,
             "Class " + std::to_string(k + 1) + (share ? " (" + Percent(*share) + ")" : ""),
             "font-size=\"14\" font-weight=\"600\" fill=\"#111111\"");
    for (const double v : {0.0, 0.5, 1.0}) {
      const double y = bottom - kBarH * v;
      svg.Line(kLeft - 4, y, kLeft + plot_w, y, "stroke=\"#dddddd\" stroke-width=\"1\"");
      svg.Text(kLeft - 8, y + 4, Fixed(v, 1),
               "font-size=\"12\" text-anchor=\"end\" fill=\"#333333\"");
    }
    for (int j = 0; j < J; ++j) {
      const double x = kLeft + slot * j + (slot - bar_w) / 2;
      const std::vector<std::optional<double>> p = report_text::CategoryRow(model, k, j);
      const std::vector<std::string>& lab = labels[static_cast<std::size_t>(j)];
      const int C = static_cast<int>(p.size());
      // Segments stack upward from the bottom, each moving y up by its height. For example, 0.2,
      // 0.5 and 0.3 give heights 32, 80 and 48, ending at the top. A missing category adds no
      // height, so the segments above it sit lower. Each value is clamped to [0, 1], but their sum
      // is not.
      double y = bottom;
      for (int c = 0; c < C; ++c) {
        const auto& v = p[static_cast<std::size_t>(c)];
        // Falls back to the category's number from 1 when there are fewer labels than categories.
        const std::string label = static_cast<std::size_t>(c) < lab.size()
                                      ? lab[static_cast<std::size_t>(c)]
                                      : std::to_string(c + 1);
        svg.Raw("<g><title>" +
                EscapeXml(names[static_cast<std::size_t>(j)] + " = " + label + ", class " +
                          std::to_string(k + 1) + ": " +
                          (v ? Fixed(*v, 3) : std::string("not available"))) +
                "</title>\n");
        if (v) {
          const double h = kBarH * std::clamp(*v, 0.0, 1.0);
          y -= h;
          svg.Rect(x, y, bar_w, h,
                   "fill=\"" + CategoryColour(c, C) +
                       "\" stroke=\"#ffffff\" stroke-width=\"1\"");
          // Repeats CategoryColour's ramp position, so the text colour fits the segment's fill.
          // The two formulas must stay the same.
          const double v_colour = C <= 1 ? 0.5 : 0.08 + 0.84 * c / (C - 1);
          // A segment is labelled only when it is at least 15 px tall and its estimated text fits
          // the bar with 2 px on each side.
          if (h >= 15.0 && TextWidth(label, 11.0) <= bar_w - 4) {
            svg.Text(x + bar_w / 2, y + h / 2 + 4, label,
                     std::string("font-size=\"11\" text-anchor=\"middle\" fill=\"") +
                         (report_text::RampIsDark(v_colour) ? "#ffffff" : "#111111") + "\"");
          }
        }
        svg.Raw("</g>\n");
      }
      svg.Text(x + bar_w / 2, bottom + 16, short_names[static_cast<std::size_t>(j)],
               "font-size=\"12\" text-anchor=\"middle\" fill=\"#333333\"");
    }
  }
  // The legend uses filled swatches rather than line samples, since categories are told apart by
  // fill. Swatch i is coloured for position i of entries.size() categories, which matches the bars
  // when the items have that many.
  if (!entries.empty()) {
    const double y = kTop + panels_h;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const double ex = 16 + legend.column_w * (static_cast<int>(i) % legend.columns);
      const double ey = y + kLegendRow * (static_cast<int>(i) / legend.columns) + 10.0;
      svg.Rect(ex, ey - 8, 30, 16,
               "fill=\"" + CategoryColour(static_cast<int>(i), static_cast<int>(entries.size())) +
                   "\" stroke=\"#888888\" stroke-width=\"0.8\"");
      svg.Text(ex + 38, ey + 5, entries[i], "font-size=\"14\" fill=\"#111111\"");
    }
  }
  return std::move(svg).Finish();
}

// Items run down the rows and classes across the columns. J comes from the first class row of
// "probabilities". Each cell holds its value to two decimals, or a placeholder on grey when
// missing, with the exact value in its tooltip.
std::string ItemHeatmapSvg(const json& results, const json& model) {
  const int K = static_cast<int>(report_text::Integer(model, "classes").value_or(0));
  const json* probs = Get(model, "probabilities");
  const int J = probs != nullptr && probs->is_array() && !probs->empty() &&
                        (*probs)[0].is_array()
                    ? static_cast<int>((*probs)[0].size())
                    : 0;
  const std::vector<std::string> names = report_text::ItemNames(results, J);
  const std::string title = "Item probabilities, " + std::to_string(K) +
                            (K == 1 ? " class" : " classes");
  // Items down, classes across: one row per item keeps the names
  // readable, and the page scrolls down rather than across.
  constexpr double kCellW = 60.0, kCellH = 26.0;
  double name_w = 0.0;
  std::vector<std::string> labels;
  for (const std::string& n : names) {
    labels.push_back(report_text::Shorten(n, 28));
    name_w = std::max(name_w, TextWidth(labels.back(), 13.0));
  }
  const auto shares = report_page::Vector(model, "shares", K);
  // The left margin holds the widest name (cut to 28 characters) and is at least 80 px.
  const double left = std::max(80.0, name_w + 24.0), top = 104.0;
  const double grid_w = kCellW * K, grid_h = kCellH * J;
  const double scale_x = left + grid_w + 24.0;
  const double width = std::max(scale_x + 60.0, 360.0);
  // The grid area is at least 120 px high, so a short item list still leaves room for the scale.
  const double height = top + std::max(grid_h, 120.0) + 24.0;
  Svg svg(width, height, title);
  svg.Text(16, 28, title, "font-size=\"18\" font-weight=\"600\" fill=\"#111111\"");
  svg.Text(16, 50, "P(response 1) by item and class; darker is higher",
           "font-size=\"13.5\" fill=\"#444444\"");
  for (int k = 0; k < K; ++k) {
    const double x = left + kCellW * (k + 0.5);
    svg.Text(x, top - 24, std::to_string(k + 1),
             "font-size=\"13\" font-weight=\"600\" text-anchor=\"middle\" fill=\"#111111\"");
    const auto& share = shares[static_cast<std::size_t>(k)];
    // Each class column is headed by its number and, below that, its share, or a placeholder when
    // the share is missing.
    svg.Text(x, top - 8, share ? Percent(*share) : "\xE2\x80\x93",
             "font-size=\"11\" text-anchor=\"middle\" fill=\"#444444\"");
  }
  svg.Text(left - 8, top - 24, "Class", "font-size=\"13\" text-anchor=\"end\" fill=\"#111111\"");
  svg.Text(left - 8, top - 8, "share", "font-size=\"11\" text-anchor=\"end\" fill=\"#444444\"");
  for (int j = 0; j < J; ++j) {
    const double y = top + kCellH * j;
    svg.Text(left - 8, y + kCellH / 2 + 4.5, labels[static_cast<std::size_t>(j)],
             "font-size=\"13\" text-anchor=\"end\" fill=\"#333333\"");
  }
  for (int k = 0; k < K; ++k) {
    const auto row = report_text::Row(model, "probabilities", k, J);
    for (int j = 0; j < J; ++j) {
      const auto& v = row[static_cast<std::size_t>(j)];
      const double x = left + kCellW * k, y = top + kCellH * j;
      svg.Raw("<g><title>" +
              EscapeXml(names[static_cast<std::size_t>(j)] + ", class " +
                        std::to_string(k + 1) + ": " +
                        (v ? Fixed(*v, 3) : std::string("not available"))) +
              "</title>\n");
      svg.Rect(x, y, kCellW, kCellH,
               "fill=\"" + (v ? report_text::RampColour(*v) : std::string("#eeeeee")) +
                   "\" stroke=\"#ffffff\" stroke-width=\"1\"");
      svg.Text(x + kCellW / 2, y + kCellH / 2 + 4.5, v ? Fixed(*v, 2) : "\xE2\x80\x93",
               std::string("font-size=\"13\" text-anchor=\"middle\" fill=\"") +
                   (v && report_text::RampIsDark(*v) ? "#ffffff" : "#111111") + "\"");
      svg.Raw("</g>\n");
    }
  }
  // Colour scale.
  const double scale_h = std::max(std::min(grid_h, 240.0), 120.0);
  const int steps = 20;
  for (int s = 0; s < steps; ++s) {
    const double v = (s + 0.5) / steps;
    svg.Rect(scale_x, top + scale_h * (1.0 - (s + 1.0) / steps), 14,
             scale_h / steps + 0.5, "fill=\"" + report_text::RampColour(v) + "\"");
  }
  svg.Rect(scale_x, top, 14, scale_h, "fill=\"none\" stroke=\"#888888\" stroke-width=\"0.8\"");
  for (const double v : {0.0, 0.5, 1.0}) {
    svg.Text(scale_x + 20, top + scale_h * (1.0 - v) + 4, Fixed(v, 1),
             "font-size=\"13\" fill=\"#333333\"");
  }
  return std::move(svg).Finish();
}

// Returns "" whenever a figure is missing: no regression, fewer than 2 classes, no plottable
// covariate, any design mean absent, or a failed ClassProbabilities call. Otherwise each point's
// design row starts from the means, with column 0 set to 1 for the intercept. Only the plotted
// covariate's columns are changed before the probabilities are computed.
std::string ClassProbabilitySvg(const json& model) {
  const std::optional<report_page::Regression> found = report_page::RegressionOf(model);
  if (!found) return "";
  const report_page::Regression& r = *found;
  const int K = r.classes;
  const int c = report_page::PlottedCovariate(r);
  if (K < 2 || c < 0) return "";
  const report_page::Regression::Covariate& cov = r.covariates[static_cast<std::size_t>(c)];
  // The design row of the others at their means.
  std::vector<double> base;
  for (const auto& m : r.means) {
    if (!m) return "";
    base.push_back(*m);
  }
  if (base.empty()) return "";
  base[0] = 1.0;  // the intercept

  // The curve of a numeric covariate over its range, or a point per level
  // of a factor (its dummies set to that level, the rest at their means).
  std::vector<double> xs;
  std::vector<std::vector<double>> probabilities;  // [point][class]
  std::vector<std::string> level_labels;
  if (!cov.factor) {
    const int column = report_page::PredictorIndex(r, cov.name);
    for (int i = 0; i < kCurvePoints; ++i) {
      // 121 evenly spaced values from min to max, both included. For example, a range of 18 to 78
      // steps by 0.5. The covariate's min and max are dereferenced here, so a numeric covariate
      // must carry both.
      const double x = *cov.min + (*cov.max - *cov.min) * i / (kCurvePoints - 1);
      std::vector<double> z = base;
      z[static_cast<std::size_t>(column)] = x;
      const auto p = report_page::ClassProbabilities(r, z);
      if (!p) return "";
      xs.push_back(x);
      probabilities.push_back(*p);
    }
  } else {
    // Level 0 is the reference: every dummy of level 1 and up is 0. Level l sets its own dummy to
    // 1 and the factor's other dummies to 0, while the other covariates stay at their means.
    for (std::size_t l = 0; l < cov.levels.size(); ++l) {
      std::vector<double> z = base;
      for (std::size_t m = 1; m < cov.levels.size(); ++m) {
        z[static_cast<std::size_t>(report_page::PredictorIndex(r, cov.name + "=" + cov.levels[m]))] =
            m == l ? 1.0 : 0.0;
      }
      const auto p = report_page::ClassProbabilities(r, z);
      if (!p) return "";
      xs.push_back(static_cast<double>(l));
      probabilities.push_back(*p);
      level_labels.push_back(report_text::Shorten(cov.levels[l], 16));
    }
  }

  const std::string title = "Predicted class probabilities by " + cov.name;
  std::vector<std::string> legend;
  for (int k = 0; k < K; ++k) {
    // Class 1 is marked as the reference in the legend.
    legend.push_back("Class " + std::to_string(k + 1) + (k == 0 ? " (reference)" : ""));
  }
  const int levels = static_cast<int>(level_labels.size());
  const double left = 70.0, top = 66.0, right = 24.0, plot_h = 300.0;
  // A factor gets 90 px per level, between 360 and 1200. A numeric covariate always gets 480 px.
  const double plot_w = cov.factor ? std::clamp(90.0 * levels, 360.0, 1200.0) : 480.0;
  const double width = left + plot_w + right;
  const LegendLayout key = LayOutLegend(legend, width - 32.0);
  const double axis_title_y = top + plot_h + 44.0;
  const double height = axis_title_y + 18.0 + key.height + 12.0;
  Svg svg(width, height, title);
  svg.Text(16, 28, title, "font-size=\"18\" font-weight=\"600\" fill=\"#111111\"");
  // The "others at their means" wording appears only when the design has more columns than the
  // intercept plus this covariate's own. That is L columns for a factor of L levels and 2 for a
  // numeric covariate.
  svg.Text(16, 50,
           r.predictors.size() > (cov.factor ? cov.levels.size() : 2)
               ? "P(class | " + cov.name + "), the other covariates at their means"
               : "P(class | " + cov.name + ")",
           "font-size=\"13.5\" fill=\"#444444\"");

  double x_low = 0.0, x_high = 1.0;
  if (!cov.factor) {
    x_low = *cov.min;
    x_high = *cov.max;
  }
  // Factor levels sit at the centres of equal slots, level l at (l + 0.5) / levels. A numeric
  // value maps linearly from min to max.
  const auto X = [&](double x) {
    return cov.factor ? left + plot_w * (x + 0.5) / levels
                      : left + plot_w * (x - x_low) / (x_high - x_low);
  };
  const auto Y = [&](double p) { return top + plot_h * (1.0 - p); };

  ProbabilityAxis(svg, left, top, plot_w, plot_h, "P(class)");
  const auto x_tick = [&](double x, const std::string& label) {
    svg.Line(X(x), top + plot_h, X(x), top + plot_h + 5, "stroke=\"#333333\" stroke-width=\"1\"");
    svg.Text(X(x), top + plot_h + 20, label,
             "font-size=\"13\" text-anchor=\"middle\" fill=\"#333333\"");
  };
  if (cov.factor) {
    for (int l = 0; l < levels; ++l) x_tick(l, level_labels[static_cast<std::size_t>(l)]);
  } else {
    double step = 1.0;
    const std::vector<double> ticks = Ticks(x_low, x_high, 5, &step);
    // The tick labels get just the decimals the chosen step needs.
    for (const double t : ticks) x_tick(t, Fixed(t, TickDecimals(step)));
  }
  svg.Text(left + plot_w / 2, axis_title_y, cov.name,
           "font-size=\"14\" text-anchor=\"middle\" fill=\"#111111\"");

  // Lines first, markers on top: at every level of a factor, and at a few
  // places along a curve (staggered by class, so that curves that meet
  // keep their shapes apart).
  for (int k = 0; k < K; ++k) {
    std::vector<std::pair<double, std::optional<double>>> pts;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      pts.push_back({X(xs[i]), Y(probabilities[i][static_cast<std::size_t>(k)])});
    }
    svg.Raw("<g><title>Class " + std::to_string(k + 1) + "</title>\n");
    svg.Polyline(pts, StyleOf(k), 2.4);
    svg.Raw("</g>\n");
  }
  for (int k = 0; k < K; ++k) {
    const SeriesStyle style = StyleOf(k);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      // A curve gets a marker where i % 24 equals (12 + 3k) % 24. Class 0 is marked at points 12,
      // 36, …, and class 1 at 15, 39, …, three points later. A factor is marked at every level.
      const int step = (kCurvePoints - 1) / 5;
      const bool mark = cov.factor || static_cast<int>(i) % step == (step / 2 + 3 * k) % step;
      if (!mark) continue;
      const double p = probabilities[i][static_cast<std::size_t>(k)];
      // The tooltip gives the level name, or the x value to two decimals, and the probability to
      // three.
      svg.Raw("<g><title>" +
              EscapeXml("class " + std::to_string(k + 1) + " at " + cov.name + " = " +
                        (cov.factor ? cov.levels[i] : Fixed(xs[i], TickDecimals(0.01))) + ": " +
                        Fixed(p, 3)) +
              "</title>\n");
      svg.Marker(style.marker, X(xs[i]), Y(p), 4.5, style.colour);
      svg.Raw("</g>\n");
    }
  }
  DrawLegend(svg, key, 16.0, axis_title_y + 18.0, legend);
  return std::move(svg).Finish();
}

// When nothing can be drawn, the reason from report_page::NoClassProbabilityPlot is wrapped into
// lines of the plot's text width. The height grows 20 px per line.
std::string ClassProbabilityFileSvg(const json& model) {
  std::string plot = ClassProbabilitySvg(model);
  if (!plot.empty()) return plot;
  // The file of every model with K >= 2 is written whatever its
  // regression: when there is nothing to draw, it says why, as the page does.
  const long long K = report_text::Integer(model, "classes").value_or(0);
  const std::string title = "Predicted class probabilities, " + std::to_string(K) + " classes";
  const double width = 560.0, text_w = width - 32.0;
  std::vector<std::string> lines(1);
  std::string word;
  const std::string reason = "No plot: " + report_page::NoClassProbabilityPlot(model) + ".";
  // Runs one step past the end, so the last word is flushed. A word starts a new line when adding
  // it to a non-empty line would pass text_w. A word longer than the line stays whole on its own
  // line.
  for (std::size_t i = 0; i <= reason.size(); ++i) {
    if (i < reason.size() && reason[i] != ' ') {
      word += reason[i];
      continue;
    }
    const std::string joined = lines.back().empty() ? word : lines.back() + " " + word;
    if (!lines.back().empty() && TextWidth(joined, 13.5) > text_w) {
      lines.push_back(word);
    } else {
      lines.back() = joined;
    }
    word.clear();
  }
  Svg svg(width, 70.0 + 20.0 * static_cast<double>(lines.size()), title);
  svg.Text(16, 28, title, "font-size=\"18\" font-weight=\"600\" fill=\"#111111\"");
  for (std::size_t l = 0; l < lines.size(); ++l) {
    svg.Text(16, 56 + 20.0 * static_cast<double>(l), lines[l],
             "font-size=\"13.5\" fill=\"#444444\"");
  }
  return std::move(svg).Finish();
}

// Plots four criteria over the models, in their order in results["models"], with model i at the
// i-th slot. A missing value breaks that criterion's line. Each criterion's lowest value is ringed
// and named in its legend entry.
std::string CriteriaSvg(const json& results) {
  struct Series {
    const char* key;
    const char* label;
  };
  static constexpr Series kSeries[] = {
      {"aic", "AIC"}, {"bic", "BIC"}, {"sabic", "SABIC"}, {"caic", "CAIC"}};
  const json& models = report_text::Models(results);
  std::vector<int> classes;
  for (const json& m : models) {
    classes.push_back(static_cast<int>(report_text::Integer(m, "classes").value_or(0)));
  }
  const int n = static_cast<int>(classes.size());

  double low = INFINITY, high = -INFINITY;
  std::vector<std::vector<std::optional<double>>> values;
  for (const Series& s : kSeries) {
    values.emplace_back();
    for (const json& m : models) {
      values.back().push_back(Number(m, s.key));
      if (values.back().back()) {
        low = std::min(low, *values.back().back());
        high = std::max(high, *values.back().back());
      }
    }
  }
  // With no value at all, the axis falls back to 0 to 1.
  if (!(low <= high)) {
    low = 0.0;
    high = 1.0;
  }
  double step = 1.0;
  // Pads the data range by 6% on each side, then widens it to whole multiples of the tick step and
  // picks the ticks again. For example, values from 1000 to 1100 give ticks over 994–1106 at step
  // 25. That widens to 975–1125, whose step is 50, so ticks fall at 1000, 1050 and 1100.
  const double pad = (high - low) * 0.06;
  std::vector<double> ticks = Ticks(low - pad, high + pad, 5, &step);
  const double y_low = std::min(ticks.front(), std::floor((low - pad) / step) * step);
  const double y_high = std::max(ticks.back(), std::ceil((high + pad) / step) * step);
  ticks = Ticks(y_low, y_high, 5, &step);
  const int decimals = TickDecimals(step);
  double tick_w = 0.0;
  // The left margin grows with the widest tick label, so large criterion values are not cut off.
  for (const double t : ticks) tick_w = std::max(tick_w, TextWidth(Fixed(t, decimals), 13));

  std::vector<std::string> legend;
  for (std::size_t s = 0; s < values.size(); ++s) {
    std::string label = kSeries[s].label;
    int best = -1;
    for (int i = 0; i < n; ++i) {
      const auto& v = values[s][static_cast<std::size_t>(i)];
      // The first strictly smaller value wins, so a tie keeps the earlier model.
      if (v && (best < 0 || *v < *values[s][static_cast<std::size_t>(best)])) best = i;
    }
    if (best >= 0) {
      label += " (lowest at " + std::to_string(classes[static_cast<std::size_t>(best)]) + ")";
    } else {
      label += " (not available)";
    }
    legend.push_back(label);
  }

  const double left = std::max(70.0, tick_w + 44.0), top = 66.0, right = 24.0;
  // 70 px per model, at least 360 px.
  const double plot_w = std::max(360.0, 70.0 * n);
  const double plot_h = 300.0;
  const double width = left + plot_w + right;
  const LegendLayout key = LayOutLegend(legend, width - 32.0);
  const double axis_title_y = top + plot_h + 44.0;
  const double height = axis_title_y + 18.0 + key.height + 12.0;
  Svg svg(width, height, "Information criteria by number of classes");
  svg.Text(16, 28, "Information criteria by number of classes",
           "font-size=\"18\" font-weight=\"600\" fill=\"#111111\"");
  svg.Text(16, 50, "Smaller is better; the lowest of each criterion is ringed",
           "font-size=\"13.5\" fill=\"#444444\"");

  // Models are spaced evenly by position, not by class count, so a skipped class count leaves no
  // gap.
  const auto X = [&](int i) { return left + plot_w * (i + 0.5) / std::max(n, 1); };
  const auto Y = [&](double v) {
    return top + plot_h * (1.0 - (v - y_low) / (y_high - y_low));
  };
  for (const double t : ticks) {
    svg.Line(left, Y(t), left + plot_w, Y(t), "stroke=\"#dddddd\" stroke-width=\"1\"");
    svg.Text(left - 8, Y(t) + 4, Fixed(t, decimals),
             "font-size=\"13\" text-anchor=\"end\" fill=\"#333333\"");
  }
  svg.Line(left, top, left, top + plot_h, "stroke=\"#333333\" stroke-width=\"1\"");
  svg.Line(left, top + plot_h, left + plot_w, top + plot_h, "stroke=\"#333333\" stroke-width=\"1\"");
  for (int i = 0; i < n; ++i) {
    svg.Line(X(i), top + plot_h, X(i), top + plot_h + 5, "stroke=\"#333333\" stroke-width=\"1\"");
    svg.Text(X(i), top + plot_h + 20, std::to_string(classes[static_cast<std::size_t>(i)]),
             "font-size=\"13\" text-anchor=\"middle\" fill=\"#333333\"");
  }
  svg.Text(left + plot_w / 2, axis_title_y, "Number of classes",
           "font-size=\"14\" text-anchor=\"middle\" fill=\"#111111\"");
  svg.Text(16, top + plot_h / 2, "Criterion",
           "font-size=\"14\" text-anchor=\"middle\" fill=\"#111111\" "
           "transform=\"rotate(-90 16 " + C(top + plot_h / 2) + ")\"");

  for (std::size_t s = 0; s < values.size(); ++s) {
    const SeriesStyle style = StyleOf(static_cast<int>(s));
    std::vector<std::pair<double, std::optional<double>>> pts;
    int best = -1;
    for (int i = 0; i < n; ++i) {
      const auto& v = values[s][static_cast<std::size_t>(i)];
      pts.push_back({X(i), v ? std::optional<double>(Y(*v)) : std::nullopt});
      if (v && (best < 0 || *v < *values[s][static_cast<std::size_t>(best)])) best = i;
    }
    svg.Polyline(pts, style, 2.0);
    for (int i = 0; i < n; ++i) {
      const auto& v = values[s][static_cast<std::size_t>(i)];
      if (v) svg.Marker(style.marker, X(i), Y(*v), 4.5, style.colour);
    }
    if (best >= 0) {
      const auto& v = values[s][static_cast<std::size_t>(best)];
      // Ring radii grow with the criterion: 9, 12.5, 16 and 19.5 px. Criteria that share their
      // lowest model therefore show separate rings, and each ring's <title> gives the value.
      svg.Raw("<circle cx=\"" + C(X(best)) + "\" cy=\"" + C(Y(*v)) + "\" r=\"" +
              C(9.0 + 3.5 * s) + "\" fill=\"none\" stroke=\"" + style.colour +
              "\" stroke-width=\"1.8\"><title>" +
              EscapeXml(std::string("lowest ") + kSeries[s].label + ": " +
                        Fixed(*v, 2) + " at " +
                        std::to_string(classes[static_cast<std::size_t>(best)]) +
                        " classes") +
              "</title></circle>\n");
    }
  }

  // The legend names each criterion with the class count at its lowest value, in series order,
  // matching the lines' styles.
  DrawLegend(svg, key, 16.0, axis_title_y + 18.0, legend);
  return std::move(svg).Finish();
}

}  // namespace analysis
