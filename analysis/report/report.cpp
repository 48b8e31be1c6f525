// The report of a `zuk fit` run: the plot files and report.html, one page
// that holds everything (inline CSS and SVG; no script, font, style sheet or
// image from anywhere else), reads at a phone's width and prints.  The
// page's structure is here; its style sheet is in internal/style, its fixed
// prose in internal/prose, its reading of the document in internal/document.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "analysis/report/report.h"
#include "analysis/output/report_text.h"
#include "analysis/common/words.h"
#include "analysis/report/internal/document.h"
#include "analysis/report/internal/prose.h"
#include "analysis/report/internal/style.h"

namespace analysis {
namespace {

using nlohmann::json;
using report_text::Count;
using report_text::Fixed;
using report_text::Get;
using report_text::Integer;
using report_text::Number;
using report_text::String;
using namespace report_page;  // the page's style, prose and document access

// Both marks are spans of class na with a tooltip. kNotAvailable marks a figure the document
// lacks. kNotApplicable is used only for df and the asymptotic p-values, once the run warns that
// df is not applicable (see Df and FitSection).
constexpr const char* kNotAvailable = "<span class=\"na\" title=\"not available\">\xE2\x80\x93</span>";
constexpr const char* kNotApplicable =
    "<span class=\"na\" title=\"not applicable (see the warnings)\">\xE2\x80\x94</span>";

// Every text taken from the document is escaped here before it joins the page. Strings that
// already hold markup, such as the html argument of Fact or HowTo, must not pass through it again.
std::string Html(const std::string& text) { return EscapeXml(text); }

// An empty value prints the not-available mark instead of a number.
std::string Opt(const std::optional<double>& v, int decimals) {
  return v ? Fixed(*v, decimals) : std::string(kNotAvailable);
}

// Values under 0.001 print as a less-than bound rather than the 0.000 that three decimals would
// give. So 0.0004 prints as the bound, 0.0123 as 0.012, and an empty p as the not-available mark.
std::string PValue(const std::optional<double>& p) {
  if (!p) return kNotAvailable;
  if (*p < 0.001) return "&lt;&#8202;0.001";
  return Fixed(*p, 3);
}

std::string Classes(long long k) { return Plural(k, "class", "classes"); }

// An odds ratio: three decimals, or two significant digits where three
// decimals would round it to 0 or it is huge (a coefficient that ran away).
std::string OddsRatio(double v) {
  // Exactly 0 still goes to Fixed. Otherwise the scientific form keeps one digit after the point:
  // 0.00025 prints as 2.5e-04 and 3.2e7 as 3.2e+07, while 0.5 falls through to 0.500.
  if (v != 0.0 && (v < 0.001 || v >= 1e6)) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 1);
    return std::string(buffer, r.ptr);
  }
  return Fixed(v, 3);
}

// `text` with a capital first letter.
std::string Capital(std::string text) {
  // Only an ASCII lower-case first byte changes. An empty string, a leading digit or a multi-byte
  // first letter pass unchanged.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// The command line as typed, each argument quoted when the shell needs it.
// The thread count is left out: it changes no result, and the page must be
// the same whatever it was.
std::string CommandLine(const json& results) {
  const json* command = Get(results, "command");
  std::string line = "zuk";
  // Without a "command" array the line is the bare program name. Every string entry, the first
  // included, is appended after it, and non-string entries are skipped.
  if (command == nullptr || !command->is_array()) return line;
  for (std::size_t i = 0; i < command->size(); ++i) {
    if (!(*command)[i].is_string()) continue;
    const std::string arg = (*command)[i].get<std::string>();
    // The separate form also drops the entry after it; the joined form --threads=N drops only
    // itself.
    if (arg == "--threads") {
      ++i;  // and its value
      continue;
    }
    if (arg.rfind("--threads=", 0) == 0) continue;
    // An argument made only of these characters is written bare. Any other, the empty string
    // included, is single-quoted, and each quote inside becomes '\'' (close, escaped quote,
    // reopen), so it's becomes 'it'\''s'.
    const bool plain =
        !arg.empty() &&
        arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                              "0123456789-_./,:=+@%") == std::string::npos;
    line += ' ';
    if (plain) {
      line += arg;
    } else {
      line += '\'';
      for (const char c : arg) {
        if (c == '\'') {
          line += "'\\''";
        } else {
          line += c;
        }
      }
      line += '\'';
    }
  }
  return line;
}

// Builds the whole page into out_ in one Render pass, section by section. It keeps a reference to
// the results document, which must outlive it. Render moves out_ away, so each Page renders once.
class Page {
 public:
  explicit Page(const json& results) : results_(results) {}

  std::string Render() {
    const json& models = report_text::Models(results_);
    const std::optional<long long> best = Integer(results_, "best_by_bic");
    // The recommended model is the one whose class count equals best_by_bic. When that key is
    // missing or matches no model, chosen stays null and the page takes the no-recommendation path
    // below.
    const json* chosen = best ? ModelWith(results_, *best) : nullptr;
    // An empty path (no data object, or no path in it) makes the title say data and the heading
    // say the data.
    const std::string path = data_ ? String(*data_, "path") : "";

    out_ += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>" + Html("zuk fit report: " + (path.empty() ? std::string("data") : path)) +
            "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<main>\n";
    out_ += "<header>\n<p class=\"sub\">zuk fit report</p>\n<h1>Latent class models of " +
            Html(path.empty() ? std::string("the data") : path) + "</h1>\n";
    out_ += "<p class=\"sub\">" + Plural(static_cast<long long>(models.size()), "model", "models") +
            " fitted";
    // The bracket says lowest among the identified models only when some model is flagged
    // unidentified, the same test used by the comparison table and the callout.
    if (chosen != nullptr) {
      out_ += "; recommended: <strong>" + Classes(*best) + "</strong> (" +
              (AnyUnidentified(models) ? "lowest BIC among the identified models"
                                       : "lowest BIC") +
              ")";
    } else if (!models.empty()) {
      out_ += "; none recommended: no model is identified";
    }
    out_ += ".</p>\n</header>\n";

    // Sections are written in page order. The five about the recommended model need one; without
    // it, a single heading and paragraph take their place, worded by whether any model was fitted.
    RunSection();
    ComparisonSection(models, best);
    if (chosen != nullptr) {
      ChosenSection(*chosen);
      ClassificationSection(*chosen);
      RegressionSection(*chosen);
      DistalSection(*chosen);
      LocalDependenceSection(*chosen);
    } else if (models.empty()) {
      out_ += "<h2 id=\"recommended\">Recommended model</h2>\n<p>No model was "
              "fitted, so there is none to recommend.</p>\n";
    } else {
      out_ += "<h2 id=\"recommended\">Recommended model</h2>\n<div class=\"callout\">"
              "No model is recommended: none of the models fitted is identified, so none "
              "has estimates that the data determine. Each model's reason is in the "
              "warnings below; fit fewer classes or use more items.</div>\n";
    }
    FitSection(models);
    WarningsSection(models);
    OtherModelsSection(models, best);
    // The program name falls back to zuk when the document has none; the version is added only
    // when present.
    out_ += "<footer>Made by " + Html(String(results_, "program").empty() ? "zuk" : String(results_, "program"));
    const std::string version = String(results_, "version");
    if (!version.empty()) out_ += " " + Html(version);
    out_ += " from results.json, which holds every figure on this page at full "
            "precision.</footer>\n</main>\n</body>\n</html>\n";
    return std::move(out_);
  }

 private:
  // The html is inserted as is, because the prose constants carry entities and tags. Pass only
  // fixed markup or text already escaped with Html.
  void HowTo(const std::string& html) {
    out_ += "<p class=\"howto\"><strong>How to read this.</strong> " + html + "</p>\n";
  }

  // Neither argument is escaped. Callers escape document text with Html before passing it, which
  // lets values such as counts also carry spans.
  void Fact(const std::string& term, const std::string& html) {
    out_ += "<dt>" + term + "</dt><dd>" + html + "</dd>\n";
  }

  void RunSection() {
    out_ += "<h2 id=\"run\">The run and the data</h2>\n";
    // The line is escaped after CommandLine builds it, so its shell quoting appears literally on
    // the page.
    out_ += "<p>Command:</p>\n<code class=\"cmd\">" + Html(CommandLine(results_)) + "</code>\n";
    out_ += "<dl class=\"facts\">\n";
    if (data_ != nullptr) {
      const json& d = *data_;
      // The format appears in brackets only when the document names one.
      Fact("Data file", Html(String(d, "path")) +
                            (String(d, "format").empty() ? "" : " (" + Html(String(d, "format")) + ")"));
      const auto rows = Number(d, "rows");
      const auto read = Number(d, "rows_read");
      const auto dropped = Number(d, "rows_dropped");
      // Each part is optional. Without rows the line starts with the not-available mark; read adds
      // "of M read"; dropped appears only above 0. So rows 480, read 500 and dropped 20 give "480
      // used of 500 read; 20 dropped", in Count's format.
      std::string r = rows ? Count(*rows) + " used" : std::string(kNotAvailable);
      if (read) r += " of " + Count(*read) + " read";
      if (dropped && *dropped > 0) r += "; " + Count(*dropped) + " dropped (every item missing)";
      Fact("Rows", r);
      if (const auto w = Number(d, "total_weight")) Fact("N (weighted)", Count(*w));
      const std::vector<std::string> items = Strings(d, "items");
      std::string names;
      for (std::size_t j = 0; j < items.size(); ++j) {
        // Only the first 60 names are listed. At the 61st the loop adds a count of the rest and
        // stops, so 75 items show 60 names and "(15 more)", while the fact still states 75.
        if (j == 60) {
          names += ", \xE2\x80\xA6 (" + std::to_string(items.size() - 60) + " more)";
          break;
        }
        names += (j ? ", " : "") + Html(items[j]);
      }
      Fact("Items", std::to_string(items.size()) + (items.empty() ? "" : ": " + names));
      if (const auto missing = Number(d, "missing_cells")) {
        std::string m = Count(*missing);
        // The share is of all cells, rows times items, and is guarded against 0 rows and no items.
        // For example, 120 missing among 400 rows of 10 items gives 3.0%.
        if (rows && !items.empty() && *rows > 0) {
          m += " (" + Fixed(100.0 * *missing / (*rows * static_cast<double>(items.size())), 1) +
               "% of the answers)";
        }
        Fact("Missing answers", m);
      }
      if (const auto p = Number(d, "distinct_patterns")) Fact("Distinct response patterns", Count(*p));
      if (!String(d, "id_column").empty()) Fact("Identifier column", Html(String(d, "id_column")));
      if (!String(d, "weight_column").empty()) Fact("Frequency weights", Html(String(d, "weight_column")));
    }
    CovariateFacts();
    if (settings_ != nullptr) {
      const json& s = *settings_;
      const json* range = Get(s, "classes");
      // The range is shown only when it is a pair of numbers.
      if (range != nullptr && range->is_array() && range->size() == 2 &&
          (*range)[0].is_number() && (*range)[1].is_number()) {
        Fact("Classes fitted", std::to_string((*range)[0].get<long long>()) + " to " +
                                   std::to_string((*range)[1].get<long long>()));
      }
      std::string starts;
      if (const auto n = Integer(s, "starts")) starts = std::to_string(*n) + " per class count";
      if (const auto seed = Integer(s, "seed")) starts += ", seed " + std::to_string(*seed);
      if (!starts.empty()) Fact("Random starts", starts);
      std::string stop;
      // Printed with three significant digits in general form, so 1e-6 prints as 1e-06 and 0.0001
      // as 0.0001.
      if (const auto t = Number(s, "tolerance")) {
        char buffer[32];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, *t,
                                     std::chars_format::general, 3);
        stop = "log-likelihood gain below " + std::string(buffer, r.ptr);
      }
      if (const auto m = Integer(s, "max_iterations")) stop += ", at most " + std::to_string(*m) + " iterations";
      if (const json* a = Get(s, "acceleration"); a != nullptr && a->is_boolean()) {
        stop += a->get<bool>() ? ", SQUAREM acceleration" : ", plain EM";
      }
      if (!stop.empty()) Fact("EM stops at", stop);
      const auto boot = Integer(s, "bootstrap");
      // A missing or zero bootstrap count reads as not run. The fact appears only when the
      // document has settings.
      if (boot && *boot > 0) {
        std::string b = std::to_string(*boot) + " replicates";
        if (const auto bs = Integer(s, "bootstrap_starts")) b += ", " + std::to_string(*bs) + " random starts per refit";
        Fact("Bootstrap", b);
      } else {
        Fact("Bootstrap", "not run");
      }
    }
    out_ += "</dl>\n";
    HowTo(prose::kRunHowTo);
  }

  // The covariates (from the first model with a regression: every one has
  // the same) and the distal outcomes of the run.
  void CovariateFacts() {
    // An empty covariates array still stops the search and gives the not-available mark;
    // non-object entries are skipped.
    for (const json& m : report_text::Models(results_)) {
      const json* reg = Get(m, "regression");
      const json* covariates = reg != nullptr ? Get(*reg, "covariates") : nullptr;
      if (covariates == nullptr || !covariates->is_array()) continue;
      std::string list;
      for (const json& c : *covariates) {
        if (!c.is_object()) continue;
        list += (list.empty() ? "" : ", ") + Html(String(c, "name"));
        if (String(c, "kind") == "factor") {
          const std::vector<std::string> levels = Strings(c, "levels");
          // Shares are matched to levels by position, so a level whose share is missing is listed
          // without a percentage; a share of 0.4 prints as 40.0%.
          const auto shares = Vector(c, "level_shares", static_cast<int>(levels.size()));
          list += " (factor:";
          for (std::size_t l = 0; l < levels.size(); ++l) {
            list += std::string(l ? ", " : " ") + Html(levels[l]);
            if (shares[l]) list += " " + Fixed(*shares[l] * 100.0, 1) + "%";
          }
          if (!levels.empty()) list += "; reference " + Html(levels[0]);
          list += ")";
        } else {
          const auto lo = Number(c, "min"), hi = Number(c, "max"), mean = Number(c, "mean");
          list += " (numeric";
          // The range needs both ends. The mean is joined with a comma after a range and with a
          // colon otherwise.
          if (lo && hi) list += ": " + Number3(*lo) + " to " + Number3(*hi);
          if (mean) list += std::string(lo && hi ? ", " : ": ") + "mean " + Number3(*mean);
          list += ")";
        }
      }
      Fact("Covariates", list.empty() ? std::string(kNotAvailable) : list);
      break;
    }
    // Distal outcomes come from the first model with a non-empty distal array; a model with an
    // empty one is passed over.
    for (const json& m : report_text::Models(results_)) {
      const json* distal = Get(m, "distal");
      if (distal == nullptr || !distal->is_array() || distal->empty()) continue;
      std::string list;
      for (const json& d : *distal) {
        if (!d.is_object()) continue;
        list += (list.empty() ? "" : ", ") + Html(String(d, "name")) +
                (String(d, "kind") == "categorical" ? " (categorical)" : " (numeric)");
      }
      Fact("Distal outcomes", list.empty() ? std::string(kNotAvailable) : list);
      break;
    }
  }

  // A covariate's value as short as it is exact to 3 decimals (20, 43.2).
  static std::string Number3(double v) {
    // Trimming stops at the point, and the point itself goes when nothing follows it: 20.000
    // becomes 20, and 43.250 becomes 43.25.
    std::string text = Fixed(v, 3);
    if (text.find('.') != std::string::npos) {
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
    }
    return text;
  }

  void ComparisonSection(const json& models, const std::optional<long long>& best) {
    out_ += "<h2 id=\"comparison\">Model comparison</h2>\n";
    static constexpr const char* kCriteria[] = {"aic", "bic", "sabic", "caic"};
    // The minimum of each criterion is taken over every model, identified or not, before any row
    // is written. A model lacking a criterion is ignored for that column.
    std::vector<std::optional<double>> lowest(4);
    for (const json& m : models) {
      for (int c = 0; c < 4; ++c) {
        const auto v = Number(m, kCriteria[c]);
        if (v && (!lowest[static_cast<std::size_t>(c)] || *v < *lowest[static_cast<std::size_t>(c)])) {
          lowest[static_cast<std::size_t>(c)] = v;
        }
      }
    }
    out_ += "<div class=\"scroll\"><table id=\"models\">\n<thead><tr><th scope=\"col\">Classes</th>"
            "<th scope=\"col\">Log-likelihood</th><th scope=\"col\">Parameters</th>"
            "<th scope=\"col\">df</th><th scope=\"col\">AIC</th><th scope=\"col\">BIC</th>"
            "<th scope=\"col\">SABIC</th><th scope=\"col\">CAIC</th><th scope=\"col\">Entropy</th>"
            "<th scope=\"col\">Smallest class</th><th scope=\"col\">Best LL hits</th>"
            "<th scope=\"col\">Converged</th>";
    const bool unidentified = AnyUnidentified(models);
    if (unidentified) out_ += "<th scope=\"col\">Identified</th>";
    out_ += "</tr></thead>\n<tbody>\n";
    for (const json& m : models) {
      const auto k = Integer(m, "classes");
      const bool is_best = k && best && *k == *best;
      // A best row is never greyed; only non-best unidentified rows get the noid class.
      out_ += is_best ? "<tr class=\"best\">" : IsIdentified(m) ? "<tr>" : "<tr class=\"noid\">";
      out_ += "<th scope=\"row\">" + (k ? std::to_string(*k) : std::string("?")) +
              (is_best ? " \xE2\x98\x85" : "") + "</th>";
      out_ += "<td class=\"num\">" + Opt(Number(m, "loglik"), 3) + "</td>";
      const auto npar = Integer(m, "npar");
      out_ += "<td class=\"num\">" + (npar ? std::to_string(*npar) : std::string(kNotAvailable)) + "</td>";
      out_ += "<td class=\"num\">" + Df(m) + "</td>";
      for (int c = 0; c < 4; ++c) {
        const auto v = Number(m, kCriteria[c]);
        // Exact equality with the column minimum makes the cell bold, so tied models are all bold.
        const bool low = v && lowest[static_cast<std::size_t>(c)] && *v == *lowest[static_cast<std::size_t>(c)];
        out_ += low ? "<td class=\"num low\" title=\"lowest\">" : "<td class=\"num\">";
        out_ += Opt(v, 2) + "</td>";
      }
      out_ += "<td class=\"num\">" + Opt(Number(m, "entropy"), 3) + "</td>";
      const auto smallest = Number(m, "smallest_share");
      out_ += "<td class=\"num\">" + (smallest ? Fixed(*smallest * 100.0, 1) + "%" : std::string(kNotAvailable)) + "</td>";
      std::string hits = kNotAvailable;
      if (const json* s = Get(m, "starts")) {
        const auto h = Integer(*s, "best_hits");
        const auto t = Integer(*s, "total");
        if (h && t) {
          hits = std::to_string(*h) + " of " + std::to_string(*t);
          // Flagged only when a single start reached the best value out of two or more. So 1 of 50
          // is red and 1 of 1 is not, since one start cannot be replicated.
          if (*h < 2 && *t >= 2) hits = "<span class=\"flag\">" + hits + "</span>";
        }
      }
      out_ += "<td class=\"num\">" + hits + "</td>";
      const json* conv = Get(m, "converged");
      std::string c = kNotAvailable;
      if (conv != nullptr && conv->is_boolean()) {
        c = conv->get<bool>() ? "yes" : "<span class=\"flag\">no</span>";
      }
      out_ += "<td>" + c + "</td>";
      // The Identified column exists only when some model is unidentified. The unidentified cell's
      // tooltip is the model's not_identified reason, escaped for the attribute.
      if (unidentified) {
        out_ += IsIdentified(m) ? std::string("<td>yes</td>")
                                : "<td><span class=\"flag\" title=\"" +
                                      Html(String(m, "not_identified")) +
                                      "\">not identified</span></td>";
      }
      out_ += "</tr>\n";
    }
    out_ += "</tbody></table></div>\n";
    out_ += "<figure>" + (CriteriaSvg(results_)) +
            "<figcaption>AIC, BIC, SABIC and CAIC by number of classes (criteria.svg).</figcaption></figure>\n";
    // The opening sentence changes with identification, and the shared rest is appended after its
    // final "The".
    HowTo(std::string(unidentified
                          ? "One row per number of classes; the starred row has the lowest "
                            "BIC among the identified models and is the recommended model. "
                            "A model marked <em>not identified</em> has estimates the data "
                            "do not determine (more parameters than the data can pin down; "
                            "hover for the reason): it is never recommended, whatever its "
                            "BIC. The"
                          : "One row per number of classes; the starred row has the lowest "
                            "BIC and is the recommended model. The") +
          " information criteria balance fit against the number of "
          "parameters: <em>smaller is better</em>, and the lowest value in each column is "
          "bold. BIC is the usual choice for latent class models; AIC tends to pick more "
          "classes, CAIC fewer, SABIC lies between. Entropy near 1 means people are "
          "classified cleanly. <em>Best LL hits</em> counts the random starts that "
          "reached the best log-likelihood (within 0.001): at least 2 means the maximum was "
          "replicated; 1 (in red) means it may be a chance peak, so rerun with more "
          "<code>--starts</code>. A model with a very small class or one that did not "
          "converge deserves caution even when its BIC is lowest.");
  }

  // "—" where df does not apply to the data; the value; or not available.
  std::string Df(const json& m) const {
    // A df in the document wins. Without one, the not-applicable mark appears when the run warns
    // that df is not applicable; otherwise the not-available mark.
    if (const auto df = Integer(m, "df")) return std::to_string(*df);
    return df_not_applicable_ ? kNotApplicable : kNotAvailable;
  }

  // The profile of `m`: its line plot, or a heat map when the lines would
  // be a tangle.
  void ProfileFigure(const json& m) {
    const long long K = Integer(m, "classes").value_or(0);
    const std::string k = std::to_string(K);
    // Categorical data always get the stacked category profile; binary data get the heat map when
    // ProfileAsHeatmap says so, else the line plot. RenderReport writes only the line or category
    // profile to profile-k.svg, which is why the heat-map caption points there for the lines.
    if (report_text::HasCategories(results_)) {
      out_ += "<figure>" + CategoryProfileSvg(results_, m) + "<figcaption>Category profile of "
              "the " + Classes(K) + ": per class, each item's categories stacked (profile-" + k +
              ".svg).</figcaption></figure>\n";
    } else if (ProfileAsHeatmap(static_cast<int>(K), ItemCount(m))) {
      out_ += "<figure>" + ItemHeatmapSvg(results_, m) + "<figcaption>Item probabilities of the " +
              Classes(K) + " as a heat map: a row per item, a column per class, darker is "
              "higher (the line profile is in profile-" + k + ".svg).</figcaption></figure>\n";
    } else {
      out_ += "<figure>" + ProfileSvg(results_, m) + "<figcaption>Item profiles of the " +
              Classes(K) + " (profile-" + k + ".svg).</figcaption></figure>\n";
    }
  }

  // The class shares and every category's probability of every item in
  // `m`, shaded by value, with standard errors where the document has
  // them; the table's id is `id`.
  void CategoryTable(const json& m, const std::string& id) {
    const long long K = Integer(m, "classes").value_or(0);
    const int J = ItemCount(m);
    // A missing classes gives K = 0, which leaves only the header and an empty share row.
    const std::vector<std::string> names = report_text::ItemNames(results_, J);
    const auto shares = Vector(m, "shares", static_cast<int>(K));
    const json* se_all = report_text::Get(m, "category_probabilities_se");
    out_ += "<div class=\"scroll\"><table id=\"" + id + "\">\n<thead><tr><th scope=\"col\" "
            "class=\"text\">Item</th><th scope=\"col\" class=\"text\">Category</th>";
    for (long long k = 1; k <= K; ++k) out_ += "<th scope=\"col\">Class " + std::to_string(k) + "</th>";
    out_ += "</tr></thead>\n<tbody>\n<tr><th scope=\"row\" colspan=\"2\">Class share</th>";
    for (long long k = 0; k < K; ++k) {
      out_ += "<td class=\"num\"><strong>" + Opt(shares[static_cast<std::size_t>(k)], 3) +
              "</strong></td>";
    }
    out_ += "</tr>\n";
    for (int j = 0; j < J; ++j) {
      std::vector<std::vector<std::optional<double>>> p;
      // C is the most categories any class has for item j. A class with a shorter row gets
      // not-available cells below its last category, and an item with no categories in any class
      // gets no rows.
      std::size_t C = 0;
      for (long long k = 0; k < K; ++k) {
        p.push_back(report_text::CategoryRow(m, static_cast<int>(k), j));
        C = std::max(C, p.back().size());
      }
      const std::vector<std::string> labels =
          report_text::CategoryLabels(results_, j, static_cast<int>(C));
      for (std::size_t c = 0; c < C; ++c) {
        out_ += "<tr>";
        // The item's name cell spans all of its C category rows and is written only on the first.
        if (c == 0) {
          out_ += "<td class=\"text\" rowspan=\"" + std::to_string(C) + "\">" +
                  Html(names[static_cast<std::size_t>(j)]) + "</td>";
        }
        out_ += "<td class=\"text\">" + Html(labels[c]) + "</td>";
        for (long long k = 0; k < K; ++k) {
          const auto& row = p[static_cast<std::size_t>(k)];
          const std::optional<double> v = c < row.size() ? row[c] : std::nullopt;
          if (!v) {
            out_ += "<td class=\"num\">" + std::string(kNotAvailable) + "</td>";
            continue;
          }
          // RampIsDark adds the dark class, which the style sheet pairs with white text so the
          // value reads on dark ramp colours.
          out_ += std::string("<td class=\"num shade") +
                  (report_text::RampIsDark(*v) ? " dark" : "") + "\" style=\"background:" +
                  report_text::RampColour(*v) + "\">" + Fixed(*v, 3);
          const json* se = nullptr;
          // Standard errors are nested by class, item and category. Each level is bounds-checked,
          // and a missing or non-numeric entry just leaves the bracket out.
          if (se_all != nullptr && se_all->is_array() && static_cast<std::size_t>(k) < se_all->size()) {
            const json& sk = (*se_all)[static_cast<std::size_t>(k)];
            if (sk.is_array() && static_cast<std::size_t>(j) < sk.size() &&
                sk[static_cast<std::size_t>(j)].is_array() && c < sk[static_cast<std::size_t>(j)].size()) {
              se = &sk[static_cast<std::size_t>(j)][c];
            }
          }
          if (se != nullptr && se->is_number()) {
            out_ += " <span class=\"se\">(" + Fixed(se->get<double>(), 3) + ")</span>";
          }
          out_ += "</td>";
        }
        out_ += "</tr>\n";
      }
    }
    out_ += "</tbody></table></div>\n";
  }

  // The class shares and item probabilities of `m` with their standard
  // errors, the probabilities shaded by value; the table's id is `id`.
  void EstimatesTable(const json& m, const std::string& id) {
    const long long K = Integer(m, "classes").value_or(0);
    const int J = ItemCount(m);
    const std::vector<std::string> names = report_text::ItemNames(results_, J);
    const auto shares = Vector(m, "shares", static_cast<int>(K));
    const auto shares_se = Vector(m, "shares_se", static_cast<int>(K));
        out_ += "<div class=\"scroll\"><table id=\"" + id + "\">\n<thead><tr><th scope=\"col\" class=\"text\">Item</th>";
    for (long long k = 1; k <= K; ++k) out_ += "<th scope=\"col\">Class " + std::to_string(k) + "</th>";
    out_ += "</tr></thead>\n<tbody>\n<tr><th scope=\"row\">Class share</th>";
    for (long long k = 0; k < K; ++k) {
      out_ += "<td class=\"num\"><strong>" + Opt(shares[static_cast<std::size_t>(k)], 3) + "</strong>";
      if (shares_se[static_cast<std::size_t>(k)]) {
        out_ += " <span class=\"se\">(" + Fixed(*shares_se[static_cast<std::size_t>(k)], 3) + ")</span>";
      }
      out_ += "</td>";
    }
    out_ += "</tr>\n";
    // Rows are read once per class up front, then the table is written item by item, turning
    // class-by-item rows into item rows.
    std::vector<std::vector<std::optional<double>>> p, se;
    for (long long k = 0; k < K; ++k) {
      p.push_back(report_text::Row(m, "probabilities", static_cast<int>(k), J));
      se.push_back(report_text::Row(m, "probabilities_se", static_cast<int>(k), J));
    }
    for (int j = 0; j < J; ++j) {
      out_ += "<tr><td class=\"text\">" + Html(names[static_cast<std::size_t>(j)]) + "</td>";
      for (long long k = 0; k < K; ++k) {
        const auto& v = p[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
        const auto& s = se[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
        if (v) {
          out_ += std::string("<td class=\"num shade") +
                  (report_text::RampIsDark(*v) ? " dark" : "") + "\" style=\"background:" +
                  report_text::RampColour(*v) + "\">" + Fixed(*v, 3);
        } else {
          out_ += "<td class=\"num\">" + std::string(kNotAvailable);
        }
        // A value without a standard error gets the bracketed no-standard-error mark that
        // kEstimatesHowTo describes. A missing value still shows its standard error if the
        // document has one.
        if (s) {
          out_ += " <span class=\"se\">(" + Fixed(*s, 3) + ")</span>";
        } else if (v) {
          out_ += " <span class=\"se na\" title=\"no standard error\">(\xE2\x80\x93)</span>";
        }
        out_ += "</td>";
      }
      out_ += "</tr>\n";
    }
    out_ += "</tbody></table></div>\n";
    const std::string se_note = String(m, "se_note");
    // se_note, when present, explains the standard errors in a flagged paragraph under the table.
    if (!se_note.empty()) {
      out_ += "<p class=\"flag\">Standard errors: " + Html(se_note) + ".</p>\n";
    }
  }

  // Share, rows assigned, AvePP and OCC of each class of `m`.
  void ClassesTable(const json& m, const std::string& id) {
    const long long K = Integer(m, "classes").value_or(0);
    const auto shares = Vector(m, "shares", static_cast<int>(K));
    const auto counts = Vector(m, "modal_counts", static_cast<int>(K));
    const auto occ = Vector(m, "occ", static_cast<int>(K));
    out_ += "<div class=\"scroll\"><table id=\"" + id + "\">\n<thead><tr><th scope=\"col\">Class</th>"
            "<th scope=\"col\">Share</th><th scope=\"col\">Rows assigned</th>"
            "<th scope=\"col\">AvePP</th><th scope=\"col\">OCC</th></tr></thead>\n<tbody>\n";
    for (long long k = 0; k < K; ++k) {
      // AvePP is a K by K matrix; class k's value is the diagonal entry of its own row.
      const auto row = report_text::Row(m, "avepp", static_cast<int>(k), static_cast<int>(K));
      const auto& ave = row[static_cast<std::size_t>(k)];
      const auto& o = occ[static_cast<std::size_t>(k)];
      out_ += "<tr><th scope=\"row\">" + std::to_string(k + 1) + "</th><td class=\"num\">" +
              Opt(shares[static_cast<std::size_t>(k)], 3) + "</td><td class=\"num\">" +
              (counts[static_cast<std::size_t>(k)] ? Count(*counts[static_cast<std::size_t>(k)])
                                                   : std::string(kNotAvailable)) +
              "</td><td class=\"num\">";
      // AvePP below 0.7 and OCC below 5 are flagged, the thresholds kClassificationHowTo gives;
      // OCC prints with one decimal.
      out_ += ave && *ave < 0.7 ? "<span class=\"flag\">" + Fixed(*ave, 3) + "</span>" : Opt(ave, 3);
      out_ += "</td><td class=\"num\">";
      out_ += o && *o < 5.0 ? "<span class=\"flag\">" + Fixed(*o, 1) + "</span>" : Opt(o, 1);
      out_ += "</td></tr>\n";
    }
    out_ += "</tbody></table></div>\n";
  }

  void ChosenSection(const json& m) {
    const long long K = Integer(m, "classes").value_or(0);
    out_ += "<h2 id=\"recommended\">Recommended model: " + Classes(K) + "</h2>\n";
    // The callout words the choice as among identified models only when some model is not
    // identified.
    out_ += "<div class=\"callout\">The " +
            std::string(AnyUnidentified(report_text::Models(results_)) ? "identified model"
                                                                        : "model") +
            " with the lowest BIC has <strong>" + Classes(K) + "</strong>";
    if (const auto ll = Number(m, "loglik")) out_ += " (log-likelihood " + Fixed(*ll, 3);
    if (const auto b = Number(m, "bic")) out_ += ", BIC " + Fixed(*b, 2);
    // The closing bracket uses the same loglik test as the opening one.
    if (Number(m, "loglik")) out_ += ")";
    out_ += ".";
    const std::string objection = report_text::ObjectionSentence(results_, m);
    if (!objection.empty()) {
      out_ += "<p class=\"flag\" id=\"objection\">" + Html(objection) + "</p>";
    }
    // A run warning that begins "the lowest BIC is at" is repeated in the callout, capitalised and
    // with a full stop; it stays in the Warnings section too.
    for (const std::string& w : Strings(results_, "warnings")) {
      if (w.starts_with("the lowest BIC is at")) {
        out_ += "<p class=\"flag\" id=\"more-classes\">" + Html(Capital(w)) + ".</p>";
      }
    }
    out_ += "</div>\n";
    ProfileFigure(m);
    // The explanation is picked by the same three-way test as ProfileFigure, so it matches the
    // figure just drawn.
    if (report_text::HasCategories(results_)) {
      HowTo(prose::kCategoryProfileHowTo);
    } else if (ProfileAsHeatmap(static_cast<int>(K), ItemCount(m))) {
      HowTo(prose::kHeatmapHowTo);
    } else {
      HowTo(prose::kProfileHowTo);
    }
    // Categorical data end with the category table. The binary estimates table and its how-to are
    // only for data without categories.
    if (report_text::HasCategories(results_)) {
      out_ += "<h3>Class shares and category probabilities</h3>\n";
      CategoryTable(m, "estimates");
      HowTo(prose::kCategoryTableHowTo);
      return;
    }
    out_ += "<h3>Class shares and item probabilities</h3>\n";
    EstimatesTable(m, "estimates");
    HowTo(prose::kEstimatesHowTo);
  }

  void ClassificationSection(const json& m) {
    const long long K = Integer(m, "classes").value_or(0);
    out_ += "<h2 id=\"classification\">Classification quality</h2>\n";
    out_ += "<dl class=\"facts\">\n";
    Fact("Relative entropy", Opt(Number(m, "entropy"), 3));
    Fact("Entropy R-squared", Opt(Number(m, "entropy_r2"), 3));
    Fact("Classification error", Opt(Number(m, "classification_error"), 3));
    out_ += "</dl>\n";
    ClassesTable(m, "classes");
    out_ += "<figure>" + (ClassificationSvg(m)) +
            "<figcaption>Average posterior probabilities (classification-" + std::to_string(K) +
            ".svg).</figcaption></figure>\n";
    HowTo(prose::kClassificationHowTo);
  }

  // The class regression of the recommended model, when the run has
  // covariates.
  void RegressionSection(const json& m) {
    // The section is skipped only when the run has no covariates at all. A model lacking its
    // regression still gets the heading and a sentence.
    if (!has_covariates_) return;
    out_ += "<h2 id=\"covariates\">Who is in which class: covariates</h2>\n";
    if (Get(m, "regression") == nullptr) {
      // A one-class model is set apart because it has no class membership to regress on; any other
      // missing regression points to the warnings.
      out_ += Integer(m, "classes").value_or(0) == 1
                  ? "<p>A model of one class has no class regression: there is no "
                    "class membership for the covariates to predict.</p>\n"
                  : "<p>The class regression of this model was not estimated (see the "
                    "warnings).</p>\n";
      return;
    }
    RegressionBody(m, "", true);
  }

  // Method, rows, coefficients, Wald tests and the plot of predicted class
  // probabilities of the regression of `m`; table ids end in `suffix`;
  // with `explain`, each under its "how to read this".
  void RegressionBody(const json& m, const std::string& suffix, bool explain) {
    // Both callers reach this only after Get found a regression on m, so the dereference has a
    // target.
    const json& reg = *Get(m, "regression");
    const std::string method = String(reg, "method");
    const bool three_step = method == "three-step";
    out_ += "<dl class=\"facts\">\n";
    if (three_step) {
      const std::string correction = String(reg, "correction");
      const std::string assignment = String(reg, "assignment");
      // The method sentence is built from assignment and correction. Unrecognised values fall back
      // to generic wording, such as "to classes" or "correction not recorded", and the uncorrected
      // estimate is flagged.
      std::string text =
          "three steps: the classes of the model without covariates; each row assigned " +
          std::string(assignment == "proportional"
                          ? "to the classes in proportion to its posterior probabilities"
                          : assignment == "modal" ? "to its most likely class"
                                                  : "to classes") +
          "; the regression of the assignments " +
          (correction == "ml"    ? "with the ML correction for classification errors (Vermunt 2010)"
           : correction == "bch" ? "with the BCH correction for classification errors (Bolck, "
                                   "Croon and Hagenaars 2004)"
           : correction == "none"
               ? "<span class=\"flag\">without correction</span> (the naive estimate, biased "
                 "towards no effect)"
               : std::string("(correction not recorded)"));
      Fact("Method", text);
    } else if (method == "one-step") {
      Fact("Method", "one step: latent class regression, the covariates estimated together "
                     "with the classes");
    } else {
      Fact("Method", method.empty() ? std::string(kNotAvailable) : Html(method));
    }
    const auto used = Number(reg, "rows_used");
    const auto left_out = Number(reg, "rows_left_out");
    // Rows left out are added only when the document counts them.
    std::string rows = used ? Count(*used) + " used" : std::string(kNotAvailable);
    if (left_out) {
      rows += "; " + Count(*left_out) + " left out (a covariate missing)";
    }
    Fact("Rows", rows);
    Fact("Reference class", std::to_string(Integer(reg, "reference_class").value_or(1)));
    std::string fit;
    if (const auto ll = Number(reg, "loglik")) fit = "log-likelihood " + Fixed(*ll, 3);
    if (const auto it = Integer(reg, "iterations")) {
      fit += (fit.empty() ? "" : ", ") + std::to_string(*it) + " iterations";
    }
    if (const json* c = Get(reg, "converged"); c != nullptr && c->is_boolean()) {
      fit += (fit.empty() ? "" : ", ") +
             std::string(c->get<bool>() ? "converged" : "<span class=\"flag\">did not converge</span>");
    }
    // Three-step runs label this Step 3, the regression of the assignments; other methods label it
    // Estimation.
    if (!fit.empty()) Fact(three_step ? "Step 3" : "Estimation", fit);
    if (const json* boot = Get(reg, "bootstrap"); boot != nullptr && boot->is_object()) {
      // Missing bootstrap counts read as 0.
      const auto count = [&](const char* key) { return Integer(*boot, key).value_or(0); };
      Fact("Bootstrap of the three steps",
           std::to_string(count("replicates")) + " replicates (rows drawn "
           "with replacement): " + std::to_string(count("used")) + " used, " +
           std::to_string(count("failed")) + " failed, " + std::to_string(count("separated")) +
           " separated the classes; " + std::to_string(count("relabelled")) +
           " had their classes relabelled to match");
    }
    out_ += "</dl>\n";
    if (const json* sep = Get(reg, "separation"); sep != nullptr && sep->is_boolean() && sep->get<bool>()) {
      out_ += "<p class=\"flag\">Separation: a covariate predicts some class (almost) "
              "perfectly, so its coefficients run away; their estimates, standard errors and "
              "tests mean nothing. Merge levels, drop the covariate or fit fewer classes.</p>\n";
    }
    // Classes the regression drives to a prevalence of 0: not separation but
    // a model with more classes than the covariates' regression can use.
    std::vector<long long> empty;
    if (const json* e = Get(reg, "empty_classes"); e != nullptr && e->is_array()) {
      for (const json& k : *e) {
        if (k.is_number_integer()) empty.push_back(k.get<long long>());
      }
    }
    if (!empty.empty()) {
      std::string names;
      // Class numbers are joined with commas and a final "and": [2] gives class 2, [2, 4] classes
      // 2 and 4, [2, 3, 5] classes 2, 3 and 5. The wording switches between "its" and "their" with
      // the count.
      for (std::size_t j = 0; j < empty.size(); ++j) {
        if (j > 0) names += j + 1 == empty.size() ? " and " : ", ";
        names += std::to_string(empty[j]);
      }
      const bool one = empty.size() == 1;
      out_ += std::string("<p class=\"flag\">Empty class: the regression drives the prevalence "
                          "of class") + (one ? " " : "es ") + names + " to 0, so " +
              (one ? "its" : "their") + " coefficients run away and mean nothing, and so do " +
              "their standard errors and tests. The model has more classes than the " +
              "regression can use: fit fewer classes.</p>\n";
    }
    const std::vector<std::string> warnings = Strings(reg, "warnings");
    if (!warnings.empty()) {
      out_ += "<ul class=\"warnings\">\n";
      for (const std::string& w : warnings) out_ += "<li>" + Html(Capital(w)) + "</li>\n";
      out_ += "</ul>\n";
    }

    // With explain false, as in the folded copies of other models, the headings and how-to
    // paragraphs are left out, leaving the facts, tables and plot.
    if (explain) out_ += "<h3>Coefficients</h3>\n";
    // The suffix keeps ids unique on the page: coefficients for the recommended model,
    // coefficients-3 for the three-class copy.
    CoefficientTable(reg, "coefficients" + suffix);
    WaldTable(reg, "wald" + suffix);
    if (explain) {
      const json* boot = Get(reg, "bootstrap");
      // The method-specific pieces begin with a space because they are appended directly after
      // kRegressionHowTo. A method other than one-step or three-step gets the general part alone.
      HowTo(std::string(prose::kRegressionHowTo) +
            (three_step ? (boot != nullptr && boot->is_object()
                               ? prose::kRegressionThreeStepBootstrapHowTo
                               : prose::kRegressionThreeStepHowTo)
                        : method == "one-step" ? prose::kRegressionOneStepHowTo : ""));
      out_ += "<h3>Predicted class probabilities</h3>\n";
    }
    const std::string plot = ClassProbabilitySvg(m);
    // When the plot is not empty, r and c are used unchecked below. A drawn plot must therefore
    // come with a regression from which PlottedCovariate can pick a covariate.
    const std::optional<Regression> r = RegressionOf(m);
    const int c = r ? PlottedCovariate(*r) : -1;
    if (plot.empty()) {
      out_ += "<p>No plot: " + NoClassProbabilityPlot(m) + ".</p>\n";
      return;
    }
    const auto& cov = r->covariates[static_cast<std::size_t>(c)];
    // The means clause is added only when there are more predictors than the intercept plus the
    // plotted covariate's own columns: 1 + 2 for a three-level factor, 1 + 1 for a numeric one.
    // With intercept and age only, 2 is not above 2, so the clause is left out; adding gender=m
    // makes 3.
    out_ += "<figure>" + plot + "<figcaption>Predicted probability of each class " +
            (cov.factor ? "at each level of " + Html(cov.name)
                        : "against " + Html(cov.name) + ", from its smallest to its largest value") +
            (r->predictors.size() > (cov.factor ? cov.levels.size() : 2)
                 ? ", the other covariates at their means"
                 : "") +
            ".</figcaption></figure>\n";
    if (explain) {
      HowTo(cov.factor ? prose::kClassProbabilityLevelsHowTo : prose::kClassProbabilityHowTo);
    }
  }

  // Class, predictor, log-odds, SE, z, p and odds ratio of every
  // coefficient, a block of rows per class.
  void CoefficientTable(const json& reg, const std::string& id) {
    // Non-object coefficients are skipped, and bootstrap rows are matched by position among the
    // rows kept.
    const json* cs = Get(reg, "coefficients");
    std::vector<const json*> rows;
    if (cs != nullptr && cs->is_array()) {
      for (const json& c : *cs) {
        if (c.is_object()) rows.push_back(&c);
      }
    }
    // The bootstrap of all three steps, when run: a row per coefficient, in
    // the same order.
    const json* boot = Get(reg, "bootstrap");
    const json* boot_rows = boot != nullptr ? Get(*boot, "coefficients") : nullptr;
    if (boot_rows != nullptr && !boot_rows->is_array()) boot_rows = nullptr;
    out_ += "<div class=\"scroll\"><table id=\"" + id + "\">\n<thead><tr>"
            "<th scope=\"col\">Class</th><th scope=\"col\" class=\"text\">Predictor</th>"
            "<th scope=\"col\">Log-odds</th><th scope=\"col\">SE</th>" +
            std::string(boot_rows != nullptr
                            ? "<th scope=\"col\">Bootstrap SE</th><th scope=\"col\">Bootstrap "
                              "95% interval</th>"
                            : "") +
            "<th scope=\"col\">z</th>"
            "<th scope=\"col\">p</th><th scope=\"col\">Odds ratio</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const json& c = *rows[i];
      const auto k = Integer(c, "class");
      // A class block starts at the first row or wherever the class changes, and its header spans
      // the run of equal classes after it. Classes 2, 2, 2, 3, 3 give spans of 3 and 2; a class
      // that recurs later opens a new block.
      const bool first = i == 0 || Integer(*rows[i - 1], "class") != k;
      out_ += "<tr>";
      if (first) {
        std::size_t n = 1;
        while (i + n < rows.size() && Integer(*rows[i + n], "class") == k) ++n;
        out_ += "<th scope=\"row\"" + (n > 1 ? " rowspan=\"" + std::to_string(n) + "\"" : std::string()) +
                ">" + (k ? std::to_string(*k) + " vs 1" : std::string("?")) + "</th>";
      }
      const std::string predictor = String(c, "predictor");
      const auto estimate = Number(c, "estimate");
      out_ += "<td class=\"text\">" + Html(predictor) + "</td>";
      out_ += "<td class=\"num\">" + Opt(estimate, 3) + "</td>";
      out_ += "<td class=\"num\">" + Opt(Number(c, "se"), 3) + "</td>";
      if (boot_rows != nullptr) {
        // A bootstrap array shorter than the coefficients leaves the trailing rows not available.
        const json* b = i < boot_rows->size() ? &(*boot_rows)[i] : nullptr;
        const auto lower = b ? Number(*b, "lower") : std::nullopt;
        const auto upper = b ? Number(*b, "upper") : std::nullopt;
        out_ += "<td class=\"num\">" + Opt(b ? Number(*b, "se") : std::nullopt, 3) + "</td>";
        out_ += "<td class=\"num\">" +
                (lower && upper ? Fixed(*lower, 3) + " to " + Fixed(*upper, 3)
                                : std::string(kNotAvailable)) +
                "</td>";
      }
      out_ += "<td class=\"num\">" + Opt(Number(c, "z"), 2) + "</td>";
      out_ += "<td class=\"num\">" + PValue(Number(c, "p")) + "</td>";
      std::optional<double> odds = Number(c, "odds_ratio");
      // Without an odds ratio in the document, it is derived as exp of the estimate when that is
      // finite: an estimate of 0.405 gives about 1.50. The intercept row gets its own mark
      // instead, whatever the value.
      if (!odds && estimate && std::isfinite(std::exp(*estimate))) odds = std::exp(*estimate);
      out_ += "<td class=\"num\">" +
              (predictor == "intercept"
                   ? std::string("<span class=\"na\" title=\"the intercept has no odds ratio\">\xE2\x80\x94</span>")
                   : odds ? OddsRatio(*odds) : std::string(kNotAvailable)) +
              "</td></tr>\n";
    }
    out_ += "</tbody></table></div>\n";
  }

  // The Wald test of every covariate.
  void WaldTable(const json& reg, const std::string& id) {
    const json* tests = Get(reg, "tests");
    // No table at all when tests are missing or empty.
    if (tests == nullptr || !tests->is_array() || tests->empty()) return;
    out_ += "<div class=\"scroll\"><table id=\"" + id + "\">\n<thead><tr>"
            "<th scope=\"col\" class=\"text\">Covariate</th><th scope=\"col\">Wald "
            "chi-squared</th><th scope=\"col\">df</th><th scope=\"col\">p</th></tr></thead>\n"
            "<tbody>\n";
    for (const json& t : *tests) {
      const auto df = Integer(t, "df");
      out_ += "<tr><th scope=\"row\">" + Html(String(t, "covariate")) + "</th><td class=\"num\">" +
              Opt(Number(t, "statistic"), 2) + "</td><td class=\"num\">" +
              (df ? std::to_string(*df) : std::string(kNotAvailable)) + "</td><td class=\"num\">" +
              PValue(Number(t, "p")) + "</td></tr>\n";
    }
    out_ += "</tbody></table></div>\n";
  }

  // The distal outcomes of the recommended model.
  void DistalSection(const json& m) {
    const json* distal = Get(m, "distal");
    // Written only for a recommended model with a non-empty distal array; the how-to comes once,
    // after every outcome.
    if (distal == nullptr || !distal->is_array() || distal->empty()) return;
    out_ += "<h2 id=\"distal\">Distal outcomes</h2>\n";
    DistalBody(m, "", true);
    HowTo(prose::kDistalHowTo);
  }

  // Each distal outcome of `m`: its class estimates, the overall and the
  // pairwise tests; table ids "distal<suffix>-<n>" and "pairs<suffix>-<n>".
  void DistalBody(const json& m, const std::string& suffix, bool headings) {
    // Both callers check first that distal is a non-empty array. n counts only object entries, so
    // ids run consecutively among them: the recommended model's first outcome is distal-1, the
    // three-class copy's is distal-3-1.
    const json& distal = *Get(m, "distal");
    int n = 0;
    for (const json& d : distal) {
      if (!d.is_object()) continue;
      ++n;
      const std::string id = suffix + "-" + std::to_string(n);
      const bool categorical = String(d, "kind") == "categorical";
      // headings gives h3 headings for the recommended model and bold paragraphs inside the folded
      // copies.
      out_ += std::string(headings ? "<h3>" : "<p><strong>") + Html(String(d, "name")) +
              (categorical ? " (categorical)" : " (numeric)") + (headings ? "</h3>\n" : "</strong></p>\n");
      std::string facts;
      if (const auto used = Number(d, "rows_used")) facts += Count(*used) + " rows used";
      if (const auto missing = Number(d, "rows_missing"); missing && *missing > 0) {
        facts += (facts.empty() ? "" : "; ") + Count(*missing) + " left out (outcome missing)";
      }
      const std::string assignment = String(d, "assignment");
      // Method and assignment are mentioned only for BCH.
      if (String(d, "method") == "bch") {
        facts += (facts.empty() ? "" : "; ") + std::string("BCH") +
                 (assignment.empty() ? "" : ", " + Html(assignment) + " assignment");
      }
      if (!facts.empty()) out_ += "<p>" + facts + ".</p>\n";
      const json* classes = Get(d, "classes");
      std::vector<const json*> cls;
      if (classes != nullptr && classes->is_array()) {
        for (const json& c : *classes) {
          if (c.is_object()) cls.push_back(&c);
        }
      }
      // A standard error is shown only next to a value, with the value's decimals.
      const auto with_se = [&](const std::optional<double>& v, const std::optional<double>& se,
                               int decimals) {
        std::string cell = Opt(v, decimals);
        if (v && se) cell += " <span class=\"se\">(" + Fixed(*se, decimals) + ")</span>";
        return cell;
      };
      // The bootstrap of all three steps, when run: per class, in the order
      // of the classes.
      const json* boot = Get(d, "bootstrap");
      const json* boot_classes = boot != nullptr ? Get(*boot, "classes") : nullptr;
      if (boot_classes != nullptr && !boot_classes->is_array()) boot_classes = nullptr;
      // Bootstrap classes are matched by position among the object class entries, not by class
      // number.
      const auto boot_class = [&](std::size_t k) -> const json* {
        return boot_classes != nullptr && k < boot_classes->size() ? &(*boot_classes)[k]
                                                                  : nullptr;
      };
      out_ += "<div class=\"scroll\"><table id=\"distal" + id + "\">\n<thead><tr>";
      if (categorical) {
        const std::vector<std::string> categories = Strings(d, "categories");
        out_ += "<th scope=\"col\" class=\"text\">Category</th>";
        for (const json* c : cls) {
          const auto k = Integer(*c, "class");
          out_ += "<th scope=\"col\">Class " + (k ? std::to_string(*k) : std::string("?")) + "</th>";
        }
        out_ += "</tr></thead>\n<tbody>\n";
        for (std::size_t r = 0; r < categories.size(); ++r) {
          out_ += "<tr><th scope=\"row\">" + Html(categories[r]) + "</th>";
          for (std::size_t k = 0; k < cls.size(); ++k) {
            const json* c = cls[k];
            const int R = static_cast<int>(categories.size());
            // Proportions are read per cell with length R, so a class with fewer proportions shows
            // not-available below its last one. Bootstrap SEs go in square brackets, step-1 SEs in
            // round ones.
            const auto p = Vector(*c, "proportions", R);
            const auto se = Vector(*c, "proportions_se", R);
            std::string cell = with_se(p[r], se[r], 3);
            if (boot_classes != nullptr) {
              const json* b = boot_class(k);
              const auto bse = b ? Vector(*b, "proportions_se", R)[r] : std::nullopt;
              cell += " <span class=\"se\">[" + Opt(bse, 3) + "]</span>";
            }
            out_ += "<td class=\"num\">" + cell + "</td>";
          }
          out_ += "</tr>\n";
        }
      } else {
        out_ += "<th scope=\"col\">Class</th><th scope=\"col\">Mean (SE)</th>"
                "<th scope=\"col\">SD (SE)</th>" +
                std::string(boot_classes != nullptr
                                ? "<th scope=\"col\">Bootstrap SE of the mean</th>"
                                  "<th scope=\"col\">Bootstrap 95% interval of the mean</th>"
                                : "") +
                "</tr></thead>\n<tbody>\n";
        for (std::size_t i = 0; i < cls.size(); ++i) {
          const json* c = cls[i];
          const auto k = Integer(*c, "class");
          out_ += "<tr><th scope=\"row\">" + (k ? std::to_string(*k) : std::string("?")) +
                  "</th><td class=\"num\">" + with_se(Number(*c, "mean"), Number(*c, "mean_se"), 3) +
                  "</td><td class=\"num\">" + with_se(Number(*c, "sd"), Number(*c, "sd_se"), 3) +
                  "</td>";
          if (boot_classes != nullptr) {
            const json* b = boot_class(i);
            const auto lower = b ? Number(*b, "mean_lower") : std::nullopt;
            const auto upper = b ? Number(*b, "mean_upper") : std::nullopt;
            out_ += "<td class=\"num\">" + Opt(b ? Number(*b, "mean_se") : std::nullopt, 3) +
                    "</td><td class=\"num\">" +
                    (lower && upper ? Fixed(*lower, 3) + " to " + Fixed(*upper, 3)
                                    : std::string(kNotAvailable)) +
                    "</td>";
          }
          out_ += "</tr>\n";
        }
      }
      out_ += "</tbody></table></div>\n";
      if (boot_classes != nullptr) {
        // The note names brackets only for categorical outcomes, where bootstrap SEs share the
        // cell; numeric outcomes have their own columns.
        out_ += "<p>Standard errors in parentheses take step 1 as known; the bootstrap's " +
                std::string(categorical ? "(in brackets) " : "") + "come from " +
                std::to_string(Integer(*boot, "used").value_or(0)) + " of " +
                std::to_string(Integer(*boot, "replicates").value_or(0)) +
                " replicates of all three steps and include its uncertainty.</p>\n";
      }
      // Any overall entry produces the sentence, with missing parts shown as not-available marks.
      if (const json* overall = Get(d, "overall")) {
        const auto df = Integer(*overall, "df");
        out_ += "<p>Equal in all classes? Wald chi-squared " + Opt(Number(*overall, "statistic"), 2) +
                ", df " + (df ? std::to_string(*df) : std::string(kNotAvailable)) + ", p " +
                PValue(Number(*overall, "p")) + ".</p>\n";
      }
      const json* pairs = Get(d, "pairs");
      if (pairs != nullptr && pairs->is_array() && !pairs->empty()) {
        out_ += "<div class=\"scroll\"><table id=\"pairs" + id + "\">\n<thead><tr>"
                "<th scope=\"col\">Classes</th><th scope=\"col\">Wald chi-squared</th>"
                "<th scope=\"col\">df</th><th scope=\"col\">p</th></tr></thead>\n<tbody>\n";
        for (const json& p : *pairs) {
          const json* ab = Get(p, "classes");
          std::string label = "?";
          // The label needs exactly two integer class numbers; otherwise it reads "?".
          if (ab != nullptr && ab->is_array() && ab->size() == 2 && (*ab)[0].is_number_integer() &&
              (*ab)[1].is_number_integer()) {
            label = std::to_string((*ab)[0].get<long long>()) + " vs " +
                    std::to_string((*ab)[1].get<long long>());
          }
          const auto df = Integer(p, "df");
          out_ += "<tr><th scope=\"row\">" + label + "</th><td class=\"num\">" +
                  Opt(Number(p, "statistic"), 2) + "</td><td class=\"num\">" +
                  (df ? std::to_string(*df) : std::string(kNotAvailable)) + "</td><td class=\"num\">" +
                  PValue(Number(p, "p")) + "</td></tr>\n";
        }
        out_ += "</tbody></table></div>\n";
      }
      const std::vector<std::string> warnings = Strings(d, "warnings");
      if (!warnings.empty()) {
        out_ += "<ul class=\"warnings\">\n";
        for (const std::string& w : warnings) out_ += "<li>" + Html(Capital(w)) + "</li>\n";
        out_ += "</ul>\n";
      }
    }
  }

  void LocalDependenceSection(const json& m) {
    const long long K = Integer(m, "classes").value_or(0);
    out_ += "<h2 id=\"local-dependence\">Local dependence</h2>\n";
    // A pair is large above the 95% point of chi-squared at its df (its
    // "large" flag; 3.84, the point at 1 df, in documents without it).
    struct Pair {
      long long a = 0, b = 0;
      double value = 0.0;
      bool large = false;
    };
    std::vector<Pair> pairs;
    // all_one_df stays true unless some pair states a df other than 1. Pairs without a df count as
    // one df, so the summary can say "above 3.84".
    bool all_one_df = true;
    const json* bvr = Get(m, "bvr");
    if (bvr != nullptr && bvr->is_array()) {
      for (const json& e : *bvr) {
        const json* items = Get(e, "items");
        const auto v = Number(e, "value");
        if (items == nullptr || !items->is_array() || items->size() != 2 || !v ||
            !(*items)[0].is_number_integer() || !(*items)[1].is_number_integer()) {
          continue;
        }
        const json* flag = Get(e, "large");
        // The document's large flag wins; only without it is the value compared with 3.84.
        const bool large = flag != nullptr && flag->is_boolean() ? flag->get<bool>() : *v > 3.84;
        if (const auto df = Number(e, "df"); df && *df != 1.0) all_one_df = false;
        pairs.push_back({(*items)[0].get<long long>(), (*items)[1].get<long long>(), *v, large});
      }
    }
    const int J = ItemCount(m);
    const std::vector<std::string> names = report_text::ItemNames(results_, J);
    // Items in bvr are numbered from 1. A number outside 1..J is written as "item N" instead of
    // indexing names.
    const auto name = [&](long long i) {
      return i >= 1 && i <= J ? Html(names[static_cast<std::size_t>(i - 1)])
                              : "item " + std::to_string(i);
    };
    if (pairs.empty()) {
      out_ += "<p>Bivariate residuals were not computed for this model.</p>\n";
    } else {
      // A stable sort by falling value keeps document order among equal values.
      std::stable_sort(pairs.begin(), pairs.end(),
                       [](const Pair& x, const Pair& y) { return x.value > y.value; });
      const std::size_t above = static_cast<std::size_t>(std::count_if(
          pairs.begin(), pairs.end(), [](const Pair& p) { return p.large; }));
      out_ += "<p>" + std::to_string(above) + " of " + std::to_string(pairs.size()) +
              " item pairs have a bivariate residual " +
              (all_one_df ? "above 3.84" : "above the 95% point of chi-squared at the pair's df") +
              " in the " + std::to_string(K) +
              "-class model. The largest:</p>\n";
      out_ += "<div class=\"scroll\"><table id=\"bvr\">\n<thead><tr><th scope=\"col\" class=\"text\">Item A</th>"
              "<th scope=\"col\" class=\"text\">Item B</th><th scope=\"col\">Bivariate residual</th></tr></thead>\n<tbody>\n";
      // Shows at least 10 rows (or all, if fewer), and up to 25 when that many pairs are large.
      // With 40 pairs: 3 large show 10, 18 large show 18, 30 large show 25; 6 pairs show 6.
      const std::size_t shown = std::min<std::size_t>(pairs.size(), std::max<std::size_t>(10, std::min<std::size_t>(above, 25)));
      for (std::size_t i = 0; i < shown; ++i) {
        const Pair& p = pairs[i];
        out_ += "<tr><td class=\"text\">" + name(p.a) + "</td><td class=\"text\">" + name(p.b) +
                "</td><td class=\"num\">" +
                (p.large ? "<span class=\"flag\">" + Fixed(p.value, 2) + "</span>" : Fixed(p.value, 2)) +
                "</td></tr>\n";
      }
      out_ += "</tbody></table></div>\n";
    }
    HowTo(prose::kLocalDependenceHowTo);
  }

  void FitSection(const json& models) {
    out_ += "<h2 id=\"fit\">Fit tests and the bootstrap</h2>\n";
    // These flags fix the table's columns for every model at once, so a model without a figure
    // gets a mark in a column that other models need.
    bool any_boot = false, any_stat = false, any_blrt = false;
    for (const json& m : models) {
      const json* b = Get(m, "bootstrap");
      any_boot = any_boot || b != nullptr;
      any_blrt = any_blrt || (b != nullptr && Number(*b, "blrt_lr"));
      any_stat = any_stat || Number(m, "g2") || (b != nullptr && Number(*b, "g2_p"));
    }
    // A note every model shares is said once, without a model's name.
    std::vector<std::string> shared, notes;
    bool first = true;
    for (const json& m : models) {
      const std::vector<std::string> own = Strings(m, "fit_notes");
      // Starts from the first model's notes and keeps only those found in every other model's
      // list. If all models note X and model 3 also notes Y, X is said once as a paragraph and Y
      // appears in the list, prefixed with the class count. With one model, every note is shared.
      if (first) {
        shared = own;
        first = false;
      } else {
        std::erase_if(shared, [&](const std::string& n) {
          return std::find(own.begin(), own.end(), n) == own.end();
        });
      }
    }
    for (const json& m : models) {
      const auto k = Integer(m, "classes");
      for (const std::string& note : Strings(m, "fit_notes")) {
        if (std::find(shared.begin(), shared.end(), note) != shared.end()) continue;
        notes.push_back((k ? Classes(*k) + ": " : std::string()) + note);
      }
    }
    for (const std::string& n : shared) out_ += "<p>" + Html(Capital(n)) + ".</p>\n";

    // With missing answers there is no G-squared or X-squared, asymptotic
    // or bootstrap: only the BLRT columns are left.
    if (any_stat || any_blrt) {
      out_ += "<div class=\"scroll\"><table id=\"fit-tests\">\n<thead><tr><th scope=\"col\">Classes</th>";
      if (any_stat) {
        out_ += "<th scope=\"col\">G-squared</th><th scope=\"col\">X-squared</th><th scope=\"col\">df</th>"
                "<th scope=\"col\">p (G-squared)</th><th scope=\"col\">p (X-squared)</th>";
        if (any_boot) out_ += "<th scope=\"col\">Bootstrap p (G-squared)</th>";
      }
      // The BLRT and replicate columns follow any model with a bootstrap object, whether or not
      // any_stat is set.
      if (any_boot) {
        out_ += "<th scope=\"col\">LR, K&minus;1 vs K</th><th scope=\"col\">BLRT p</th>"
                "<th scope=\"col\">Replicates</th>";
      }
      out_ += "</tr></thead>\n<tbody>\n";
      for (const json& m : models) {
        const auto k = Integer(m, "classes");
        const json* b = Get(m, "bootstrap");
        // A model without a bootstrap is read through an empty object, so its bootstrap cells show
        // the not-available mark.
        const json empty = json::object();
        const json& bb = b != nullptr ? *b : empty;
        out_ += "<tr><th scope=\"row\">" + (k ? std::to_string(*k) : std::string("?")) + "</th>";
        if (any_stat) {
          out_ += "<td class=\"num\">" + Opt(Number(m, "g2"), 2) + "</td>";
          out_ += "<td class=\"num\">" + Opt(Number(m, "x2"), 2) + "</td>";
          out_ += "<td class=\"num\">" + Df(m) + "</td>";
          // Asymptotic p-values missing from a model take the not-applicable mark when df does not
          // apply to these data.
          const std::string na = df_not_applicable_ ? kNotApplicable : kNotAvailable;
          out_ += "<td class=\"num\">" + (Number(m, "g2_p") ? PValue(Number(m, "g2_p")) : na) + "</td>";
          out_ += "<td class=\"num\">" + (Number(m, "x2_p") ? PValue(Number(m, "x2_p")) : na) + "</td>";
          if (any_boot) out_ += "<td class=\"num\">" + PValue(Number(bb, "g2_p")) + "</td>";
        }
        if (any_boot) {
          out_ += "<td class=\"num\">" + Opt(Number(bb, "blrt_lr"), 2) + "</td>";
          out_ += "<td class=\"num\">" + PValue(Number(bb, "blrt_p")) + "</td>";
          const auto r = Integer(bb, "replicates");
          out_ += "<td class=\"num\">" + (r ? std::to_string(*r) : std::string(kNotAvailable)) + "</td>";
        }
        out_ += "</tr>\n";
      }
      out_ += "</tbody></table></div>\n";
    }
    if (!notes.empty()) {
      out_ += "<ul class=\"warnings\">\n";
      for (const std::string& n : notes) out_ += "<li>" + Html(n) + "</li>\n";
      out_ += "</ul>\n";
    }
    // The bootstrap advice changes with missing answers, which rule out a bootstrap test of
    // G-squared.
    const bool missing = data_ != nullptr && Number(*data_, "missing_cells").value_or(0) > 0;
    if (!any_boot) {
      out_ += missing
                  ? "<p>The bootstrap was not run. Add <code>--bootstrap 200</code> to get the "
                    "bootstrap likelihood-ratio test of K&minus;1 against K classes (it takes "
                    "much longer; with missing answers there is no bootstrap test of "
                    "G-squared).</p>\n"
                  : "<p>The bootstrap was not run. Add <code>--bootstrap 200</code> to get "
                    "bootstrap p-values for G-squared and the bootstrap likelihood-ratio test "
                    "(they take much longer).</p>\n";
    }
    HowTo(prose::kFitHowTo);
  }

  void WarningsSection(const json& models) {
    out_ += "<h2 id=\"warnings\">Warnings</h2>\n";
    // Run warnings come first, then each model's prefixed with its class count, the order
    // kWarningsHowTo describes. Nothing is removed, so a warning repeated in the callout appears
    // here too.
    std::vector<std::string> lines = Strings(results_, "warnings");
    for (const json& m : models) {
      const auto k = Integer(m, "classes");
      for (const std::string& w : Strings(m, "warnings")) {
        lines.push_back((k ? Classes(*k) + ": " : std::string()) + w);
      }
    }
    if (lines.empty()) {
      out_ += "<p>None.</p>\n";
    } else {
      out_ += "<ul class=\"warnings\">\n";
      for (const std::string& w : lines) out_ += "<li>" + Html(w) + "</li>\n";
      out_ += "</ul>\n";
    }
    HowTo(prose::kWarningsHowTo);
  }

  // The tables and plots of every model but the recommended one (whose
  // are above), each folded in its own section.
  void OtherModelsSection(const json& models, const std::optional<long long>& best) {
    bool any = false;
    for (const json& m : models) {
      const auto k = Integer(m, "classes");
      // The recommended model is skipped; without one, every model is listed here.
      if (k && best && *k == *best) continue;
      // The heading and how-to are written at the first model shown, so a run whose only model is
      // the recommended one has no such section.
      if (!any) {
        out_ += "<h2 id=\"other-models\">The other models</h2>\n";
        bool structural = false;
        // The extra sentence depends on every model, the recommended one included.
        for (const json& o : models) {
          const json* d = Get(o, "distal");
          structural = structural || Get(o, "regression") || (d != nullptr && d->is_array() && !d->empty());
        }
        HowTo(std::string(prose::kOtherModelsHowTo) +
              (structural ? " Each also has its class regression and distal outcomes, "
                            "read as those of the recommended model above."
                          : ""));
        any = true;
      }
      // Ids are the class count, or x for a model without one.
      const std::string id = k ? std::to_string(*k) : std::string("x");
      out_ += "<details id=\"model-" + id + "\"><summary>" + (k ? Classes(*k) : std::string("model"));
      if (const auto bic = Number(m, "bic")) out_ += " (BIC " + Fixed(*bic, 2) + ")";
      if (!IsIdentified(m)) out_ += " <span class=\"flag\">not identified</span>";
      out_ += "</summary>\n";
      if (!IsIdentified(m)) {
        out_ += "<p class=\"flag\">Not identified: " + Html(String(m, "not_identified")) +
                ".</p>\n";
      }
      ProfileFigure(m);
      // Each fold holds the profile, the estimates and classes tables and the classification plot.
      // Their ids are suffixed with the class count so they do not clash with the recommended
      // model's.
      EstimatesTable(m, "estimates-" + id);
      ClassesTable(m, "classes-" + id);
      out_ += "<figure>" + (ClassificationSvg(m)) + "</figure>\n";
      // Here a regression is shown whenever the model has one, without consulting has_covariates_.
      if (Get(m, "regression") != nullptr) {
        out_ += "<h3>Covariates</h3>\n";
        RegressionBody(m, "-" + id, false);
      }
      if (const json* d = Get(m, "distal"); d != nullptr && d->is_array() && !d->empty()) {
        out_ += "<h3>Distal outcomes</h3>\n";
        DistalBody(m, "-" + id, false);
      }
      out_ += "</details>\n";
    }
  }

  // Declared first because the default initializers below read results_, and members are
  // initialised in declaration order. data_ and settings_ are null when their keys are missing.
  const json& results_;
  const json* data_ = Get(results_, "data");
  const json* settings_ = Get(results_, "settings");
  // The data's table of response patterns is too large for df to mean
  // anything (the run's warnings say so once).
  const bool df_not_applicable_ = [this] {
    // Evaluated once at construction; Df and FitSection read the result.
    for (const std::string& w : Strings(results_, "warnings")) {
      if (w.starts_with("df is not applicable")) return true;
    }
    return false;
  }();
  // Whether the run has covariates (a run with distal outcomes alone has
  // a null regression in every model).
  const bool has_covariates_ = [this] {
    // Either a non-empty covariates list in the settings or any model with a regression object
    // counts.
    if (settings_ != nullptr) {
      const json* c = Get(*settings_, "covariates");
      if (c != nullptr && c->is_array() && !c->empty()) return true;
    }
    for (const json& m : report_text::Models(results_)) {
      if (const json* r = Get(m, "regression"); r != nullptr && r->is_object()) return true;
    }
    return false;
  }();
  // The page as built so far; every section appends to it.
  std::string out_;
};

}  // namespace

namespace {

// The names of the report's files, in one place for RenderReport and
// ReportFileNames.
std::string ProfileFile(long long k) { return "profile-" + std::to_string(k) + ".svg"; }
// Page's captions quote these same names as literal text, so a change here must be repeated there.
std::string ClassificationFile(long long k) {
  return "classification-" + std::to_string(k) + ".svg";
}
std::string RegressionFile(long long k) { return "regression-" + std::to_string(k) + ".svg"; }
constexpr char kCriteriaFile[] = "criteria.svg";
constexpr char kPageFile[] = "report.html";

}  // namespace

// Lists the names without any results, so they are known before the fit. Per class count the order
// is profile, classification, then regression from 2 classes up when there are covariates;
// criteria.svg and report.html come last. Classes 1 to 3 with covariates give 10 names.
std::vector<std::string> ReportFileNames(int min_classes, int max_classes, bool covariates) {
  std::vector<std::string> names;
  for (int k = min_classes; k <= max_classes; ++k) {
    names.push_back(ProfileFile(k));
    names.push_back(ClassificationFile(k));
    // No regression file for one class, matching RenderReport's k >= 2 test.
    if (covariates && k >= 2) names.push_back(RegressionFile(k));
  }
  names.push_back(kCriteriaFile);
  names.push_back(kPageFile);
  return names;
}

std::vector<ReportFile> RenderReport(const json& results) {
  // Every SVG file gets an XML declaration in front; the page does not.
  static constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  std::vector<ReportFile> files;
  const json& models = report_text::Models(results);
  // Every model of a run with covariates has the file of its regression's
  // plot, even one whose regression failed: the names are known before the
  // fit (ReportFileNames).
  bool covariates = false;
  // Unlike Page's has_covariates_, only the settings decide here, because that is what was known
  // before the fit.
  if (const json* settings = Get(results, "settings"); settings != nullptr) {
    const json* c = Get(*settings, "covariates");
    covariates = c != nullptr && c->is_array() && !c->empty();
  }
  for (const json& m : models) {
    const auto k = Integer(m, "classes");
    // A model without a class count has no file name and is skipped.
    if (!k) continue;
    // The profile file holds the category profile for categorical data and the line profile
    // otherwise, never the heat map.
    files.push_back({ProfileFile(*k), kDeclaration + (report_text::HasCategories(results)
                                                          ? CategoryProfileSvg(results, m)
                                                          : ProfileSvg(results, m))});
    files.push_back({ClassificationFile(*k), kDeclaration + ClassificationSvg(m)});
    if (covariates && *k >= 2) {
      files.push_back({RegressionFile(*k), kDeclaration + ClassProbabilityFileSvg(m)});
    }
  }
  files.push_back({kCriteriaFile, kDeclaration + CriteriaSvg(results)});
  // The page comes last, after criteria.svg, matching the final two names of ReportFileNames.
  files.push_back({kPageFile, Page(results).Render()});
  return files;
}

}  // namespace analysis
