// The standard-output summary of a run: data, model comparison table,
// estimates of the model with the lowest BIC, warnings.
#include "analysis/output/summary.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <sstream>

#include "analysis/model/model.h"
#include "analysis/output/output.h"
#include "analysis/output/report_text.h"
#include "analysis/common/words.h"

namespace analysis {
namespace {

using Json = nlohmann::ordered_json;

// True only when `j` is an object holding `key` with a non-null value. A non-object, a missing key
// and an explicit null all count as absent, so callers can treat all three the same way (usually
// as "-").
bool Has(const Json& j, const char* key) {
  return j.is_object() && j.contains(key) && !j[key].is_null();
}

using report_text::Fixed;

// The recommended class count (the lowest BIC among the identified
// models), or 0 when there is none.
int Recommended(const Json& results) {
  // When `best_by_bic` is missing or null this returns 0. ChosenModel and ComparisonTable compare
  // it with each model's `classes`, so the star and the chosen model follow whichever model has
  // that count.
  return Has(results, "best_by_bic") ? results["best_by_bic"].get<int>() : 0;
}

// A model counts as identified unless it holds a boolean `identified` that is false. A missing
// key, or a non-boolean value such as null, reads as identified.
bool Identified(const Json& m) {
  return !m.contains("identified") || !m["identified"].is_boolean() ||
         m["identified"].get<bool>();
}

// `key` of `j` with `decimals` decimals, or "-" when it has no value.
std::string FixedOrDash(const Json& j, const char* key, int decimals) {
  // Because of Has, a missing or null key gives "-". A present value must be numeric, because
  // get<double> raises nlohmann's type error on anything else.
  return Has(j, key) ? Fixed(j[key].get<double>(), decimals) : "-";
}

// `text` as a sentence: a capital first letter and a full stop.
std::string Sentence(std::string text) {
  // Empty text comes back unchanged, with no full stop added. For example, "estimates near the
  // bound" becomes "Estimates near the bound." and a text already ending in "." keeps its one
  // stop. The cast to unsigned char keeps std::toupper defined for bytes above 127.
  if (text.empty()) return text;
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (text.back() != '.') text += '.';
  return text;
}

// Writes `text` wrapped at the summary's width, every line after the first
// indented by `indent` blanks (the first by `first` blanks).
void Wrapped(std::ostream& out, const std::string& text, int first,
             int indent) {
  // Words are split on whitespace, so runs of blanks and line breaks in `text` collapse to single
  // spaces. The line's size includes its leading blanks, so the indent counts toward the width. A
  // word longer than the width is never broken; it simply overflows its own line. Empty text
  // prints one line of `first` blanks.
  std::istringstream words(text);
  std::string word;
  std::string line(static_cast<std::size_t>(first), ' ');
  bool empty = true;
  while (words >> word) {
    // The 1 is the blank before the word. The `empty` test means a line is never flushed before it
    // holds at least one word, so no line is ever printed as bare indent.
    if (!empty && line.size() + 1 + word.size() > kSummaryWidth) {
      out << line << '\n';
      line.assign(static_cast<std::size_t>(indent), ' ');
      empty = true;
    }
    if (!empty) line += ' ';
    line += word;
    empty = false;
  }
  out << line << '\n';
}

// One table column: `head` is the heading row and `cells` holds one string per data row. Every
// column of one table needs the same number of cells, because Table takes the row count from the
// first column.
struct Column {
  explicit Column(std::string h, std::vector<std::string> c = {},
                  bool l = false)
      : head(std::move(h)), cells(std::move(c)), left(l) {}
  std::string head;
  std::vector<std::string> cells;
  bool left;  // aligned left (text), else right (numbers)
};

// The lines of a table; columns separated by `gap` blanks.
std::vector<std::string> Table(const std::vector<Column>& columns, int gap) {
  // First pass: each column's width is the longest of its heading and cells. Example: heading "K"
  // with cells "2" and "10" gives width 2, so the heading prints as " K" when right-aligned.
  std::vector<std::size_t> width;
  for (const Column& c : columns) {
    std::size_t w = c.head.size();
    for (const std::string& s : c.cells) w = std::max(w, s.size());
    width.push_back(w);
  }
  // Row 0 is the heading row, so the loop below yields rows + 1 lines. With no columns it yields a
  // single empty line.
  const std::size_t rows = columns.empty() ? 0 : columns[0].cells.size();
  std::vector<std::string> lines;
  for (std::size_t r = 0; r <= rows; ++r) {
    std::string line;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string& s = r == 0 ? columns[c].head : columns[c].cells[r - 1];
      // The width is at least each string's size by construction, so this subtraction never goes
      // below zero.
      const std::string pad(width[c] - s.size(), ' ');
      if (c > 0) line.append(static_cast<std::size_t>(gap), ' ');
      line += columns[c].left ? s + pad : pad + s;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Returns 0 for no lines. Callers use it to test a table against kSummaryWidth and to size the
// name columns.
std::size_t Widest(const std::vector<std::string>& lines) {
  std::size_t w = 0;
  for (const std::string& l : lines) w = std::max(w, l.size());
  return w;
}

// Every key here except `weight_column` is read without Has, so the data object must hold them
// all. Weights only add the weighted total and the column name.
void DataLine(const Json& d, std::ostream& out) {
  const long long rows = d["rows"].get<long long>();
  const long long dropped = d["rows_dropped"].get<long long>();
  std::string text = d["path"].get<std::string>() + ": " +
                     Plural(rows, "row", "rows");
  if (dropped > 0) {
    text += " (and " + std::to_string(dropped) + " left out: no item answered)";
  }
  if (Has(d, "weight_column")) {
    text += ", N = " + ShortestDouble(d["total_weight"].get<double>()) +
            " (weights: " + d["weight_column"].get<std::string>() + ")";
  }
  // The item count is the length of the `items` array, not a stored number.
  text += ", " + Plural(static_cast<long long>(d["items"].size()), "item", "items");
  text += ", " + Plural(d["missing_cells"].get<long long>(), "missing answer",
                        "missing answers");
  text += ", " + Plural(d["distinct_patterns"].get<long long>(),
                        "distinct pattern", "distinct patterns");
  Wrapped(out, text, 0, 2);
}

// The comparison table, in the first of a few layouts, from roomy to
// compact, that fits the summary's width.
void ComparisonTable(const Json& results, std::ostream& out) {
  // This first pass decides once for all models whether the entropy and ident columns appear. Each
  // column therefore shows for every model or for none.
  const Json& models = results["models"];
  const int best = Recommended(results);
  bool entropy = false;
  bool unidentified = false;
  for (const Json& m : models) {
    entropy = entropy || Has(m, "entropy");
    unidentified = unidentified || !Identified(m);
  }

  // `gap` is the number of blanks between columns, `ll_decimals` the decimals of LL, and
  // `ic_decimals` those of BIC, SABIC and AIC. Entropy and smallest stay at 3 decimals in every
  // layout.
  struct Layout {
    int gap, ll_decimals, ic_decimals;
  };
  std::vector<std::string> lines;
  // Layouts are tried from roomy to compact, and the loop stops at the first that fits. If none
  // fits, `lines` still holds the last, most compact attempt, and that is what gets printed.
  for (const Layout& layout : {Layout{2, 3, 2}, Layout{1, 3, 2},
                               Layout{1, 2, 1}, Layout{1, 0, 0}}) {
    // The columns are rebuilt for each layout; otherwise cells from an earlier attempt would pile
    // up.
    Column k{"K"}, ll{"LL"}, npar{"npar"}, bic{"BIC"}, sabic{"SABIC"},
        aic{"AIC"}, ent{"entropy"}, runs{"conv/run"}, hits{"best"},
        smallest{"smallest"}, ident{"ident", {}, true}, mark{"", {}, true};
    for (const Json& m : models) {
      const Json& s = m["starts"];
      k.cells.push_back(std::to_string(m["classes"].get<int>()));
      ll.cells.push_back(FixedOrDash(m, "loglik", layout.ll_decimals));
      npar.cells.push_back(std::to_string(m["npar"].get<long long>()));
      // Every BIC cell ends in "*" or a blank, so right-aligned numbers stay lined up. The heading
      // gets the matching blank below. When Recommended gives 0, a model is starred only if its
      // `classes` is 0.
      bic.cells.push_back(FixedOrDash(m, "bic", layout.ic_decimals) +
                          (m["classes"].get<int>() == best ? "*" : " "));
      sabic.cells.push_back(FixedOrDash(m, "sabic", layout.ic_decimals));
      aic.cells.push_back(FixedOrDash(m, "aic", layout.ic_decimals));
      ent.cells.push_back(FixedOrDash(m, "entropy", 3));
      runs.cells.push_back(std::to_string(s["converged"].get<long long>()) +
                           "/" + std::to_string(s["total"].get<long long>()));
      hits.cells.push_back(std::to_string(s["best_hits"].get<long long>()));
      smallest.cells.push_back(FixedOrDash(m, "smallest_share", 3));
      ident.cells.push_back(Identified(m) ? "yes" : "NO");
      // "!" marks each model with a non-empty `warnings` array; the legend points readers to the
      // Warnings section.
      mark.cells.push_back(m["warnings"].empty() ? "" : "!");
    }
    bic.head += " ";
    std::vector<Column> columns = {k, ll, npar, bic, sabic, aic};
    if (entropy) columns.push_back(ent);
    for (Column* c : {&runs, &hits, &smallest}) columns.push_back(*c);
    if (unidentified) columns.push_back(ident);
    columns.push_back(mark);
    lines = Table(columns, layout.gap);
    if (Widest(lines) <= kSummaryWidth) break;
  }
  for (const std::string& l : lines) out << l << '\n';
  // The legend's first clause depends on whether any model is unidentified, and so does the ident
  // explanation.
  Wrapped(out,
          std::string(unidentified ? "* lowest BIC among the identified models. "
                                   : "* lowest BIC. ") +
              "conv/run: starts converged / starts run; best: starts "
              "within 1e-3 of the best LL; smallest: the smallest class share; " +
              (unidentified ? "ident: NO marks a model that is not identified (never "
                              "recommended; the warnings say why); "
                            : "") +
              "! see the warnings below.",
          0, 0);
}

// The estimate of one cell, with its standard error when the model has
// them: "0.9120 (0.0210)", or "(bound)" for an estimate at 0 or 1.
std::string Estimate(double value, const Json* se, bool with_se) {
  // Three cases, for example: with_se and se 0.021 give "0.9120 (0.0210)"; with_se, a null se and
  // a value AtBoundary accepts give "(bound)"; any other case gives the value alone. Callers pass
  // `with_se && K > 1` for shares, so a one-class share never shows an SE.
  std::string s = Fixed(value, 4);
  if (!with_se) return s;
  if (se != nullptr && !se->is_null()) return s + " (" + Fixed(se->get<double>(), 4) + ")";
  if (AtBoundary(value)) return s + " (bound)";
  return s;
}

// Whether some item's categories are other than 0 and 1.
bool Polytomous(const Json& data) {
  // Without a `categories` key the data is treated as 0/1. An item counts as other than 0/1 unless
  // its labels are exactly the strings "0" then "1", in that order.
  if (!Has(data, "categories")) return false;
  for (const Json& item : data["categories"]) {
    if (item != Json::array({"0", "1"})) return true;
  }
  return false;
}

// Items with more categories than this show their modal category only.
constexpr std::size_t kListedCategories = 6;

// The item name column cut to keep the estimates on the page.
std::string ItemName(const Json& item) {
  // A name longer than 24 characters keeps its first 21 and gains "...". A 30-character name
  // therefore prints as 24 characters.
  constexpr std::size_t kNameWidth = 24;
  std::string name = item.get<std::string>();
  if (name.size() > kNameWidth) name = name.substr(0, kNameWidth - 3) + "...";
  return name;
}

// The recommended model's shares and, per item and class, every
// category's probability (one line per category), or for an item of many
// categories its most likely category and that category's probability.
void CategoryTable(const Json& m, const Json& data, std::ostream& out) {
  // First a row plan is built: the "share" row, then for each item either one row per category (at
  // most kListedCategories) or a single "mode" row. Then classes are laid out in blocks that fit
  // the width. Each block repeats the name and category columns.
  const int K = m["classes"].get<int>();
  const Json& probs = m["category_probabilities"];
  const bool with_se = Has(m, "category_probabilities_se");
  const Json& items = data["items"];
  const Json& labels = data["categories"];
  Wrapped(out,
          std::string("Class shares and category probabilities") +
              (with_se ? ", standard errors in parentheses" : "") + " (for an item of more than " +
              std::to_string(kListedCategories) +
              " categories, the mode: its most likely category and its probability):",
          0, 2);
  std::vector<std::string> names = {"share"};
  std::vector<std::string> categories = {""};
  // Per line: the item and category it shows (category -1: the modal one).
  std::vector<std::pair<std::size_t, int>> lines;
  for (std::size_t j = 0; j < items.size(); ++j) {
    // The category count comes from class 1's probabilities for item j. The other classes are read
    // by the same indices.
    const std::size_t C = probs[0][j].size();
    const bool listed = C <= kListedCategories;
    for (std::size_t c = 0; c < (listed ? C : 1); ++c) {
      names.push_back(c == 0 ? ItemName(items[j]) : "");
      categories.push_back(!listed ? "mode"
                           : c < labels[j].size() ? labels[j][c].get<std::string>()
                                                  : std::to_string(c));
      lines.emplace_back(j, listed ? static_cast<int>(c) : -1);
    }
  }
  // 15 is the length of a cell like "0.9120 (0.0210)", and 7 that of a "class N" heading for N
  // below 10.
  const std::size_t cell = with_se ? 15 : 7;
  const std::size_t name_width = Widest(names) + 2 + Widest(categories);
  // This is the room left after the 2-blank indent and the name columns, divided by one cell plus
  // its 2-blank gap, and never less than 1. Example: width 100, name_width 30 and cell 15 give
  // (100 - 2 - 30) / 17 = 4 classes per block.
  const int per_block = std::max<int>(
      1, static_cast<int>((kSummaryWidth - 2 - name_width) / (cell + 2)));
  // A null probability prints "-".
  const auto value = [](const Json& v) { return v.is_number() ? Fixed(v.get<double>(), 4) : "-"; };
  for (int first = 0; first < K; first += per_block) {
    const int last = std::min(K, first + per_block);
    std::vector<Column> columns = {Column("", names, true), Column("", categories, true)};
    for (int k = first; k < last; ++k) {
      Column col("class " + std::to_string(k + 1), {}, true);
      const Json* share_se =
          Has(m, "shares_se") ? &m["shares_se"][static_cast<std::size_t>(k)] : nullptr;
      // The share row uses the same SE, "(bound)" and plain rules as every other cell.
      col.cells.push_back(Estimate(m["shares"][k].get<double>(), share_se, with_se && K > 1));
      for (const auto& [j, c] : lines) {
        const Json& p = probs[k][j];
        if (c >= 0) {
          // The SE is looked up even when the estimate is null; the cell then shows "-" and the SE
          // is ignored.
          const Json* se = with_se ? &m["category_probabilities_se"][k][j][c] : nullptr;
          col.cells.push_back(p[c].is_number() ? Estimate(p[c].get<double>(), se, with_se)
                                               : std::string("-"));
          continue;
        }
        // The mode is the first numeric maximum. The comparison is strict, so ties keep the lower
        // category, and a numeric value replaces a non-numeric category 0. With no numeric value
        // at all, category 0 is shown with "-".
        std::size_t mode = 0;
        for (std::size_t x = 1; x < p.size(); ++x) {
          if (p[x].is_number() && (!p[mode].is_number() || p[x].get<double>() > p[mode].get<double>())) {
            mode = x;
          }
        }
        const std::string label =
            mode < labels[j].size() ? labels[j][mode].get<std::string>() : std::to_string(mode);
        col.cells.push_back(label + " " + value(p[mode]));
      }
      columns.push_back(std::move(col));
    }
    out << '\n';
    for (const std::string& l : Table(columns, 2)) out << "  " << l << '\n';
  }
}

// ChosenModel calls these before their definitions below.
void BinaryTable(const Json& m, const Json& items, std::ostream& out);
void Regression(const Json& m, std::ostream& out);
void DistalOutcomes(const Json& m, std::ostream& out);
void ClassificationAndFit(const Json& m, const Json& items, std::ostream& out);

// If several models share the recommended class count, the last one in `models` is used.
void ChosenModel(const Json& results, std::ostream& out) {
  const int best = Recommended(results);
  const Json* model = nullptr;
  bool lowest_overall = true;
  for (const Json& m : results["models"]) {
    if (m["classes"].get<int>() == best) model = &m;
  }
  if (model == nullptr) {
    // With no models at all nothing is printed. The message appears only when models exist but
    // none is recommended.
    if (!results["models"].empty()) {
      out << '\n';
      Wrapped(out,
              "No model is recommended: none of the models fitted is identified, so "
              "none has estimates that the data determine (see the warnings).",
              0, 2);
    }
    return;
  }
  const Json& m = *model;
  // `lowest_overall` turns false if any model, identified or not, has a lower BIC. That only
  // changes the heading's wording.
  for (const Json& other : results["models"]) {
    if (Has(other, "bic") && Has(m, "bic") &&
        other["bic"].get<double>() < m["bic"].get<double>()) {
      lowest_overall = false;
    }
  }
  const Json& items = results["data"]["items"];
  const int K = m["classes"].get<int>();

  out << (lowest_overall ? "\nThe model with the lowest BIC: "
                         : "\nThe identified model with the lowest BIC: ")
      << Plural(K, "class", "classes") << " (LL " << FixedOrDash(m, "loglik", 3)
      << ", BIC " << FixedOrDash(m, "bic", 2) << ")\n";
  {
    // The keys the objections read, in the page's kind of document.
    nlohmann::json plain = {{"models", nlohmann::json::array()}};
    // The copy holds `classes`, `g2_p`, `x2_p` and `bootstrap` of each model that has them.
    // `chosen` points into `plain`, which stays alive through the call below.
    for (const Json& pm : results["models"]) {
      nlohmann::json keys = nlohmann::json::object();
      for (const char* key : {"classes", "g2_p", "x2_p", "bootstrap"}) {
        if (pm.contains(key)) keys[key] = nlohmann::json(pm[key]);
      }
      plain["models"].push_back(std::move(keys));
    }
    const nlohmann::json* chosen = nullptr;
    for (const auto& pm : plain["models"]) {
      if (pm["classes"].get<int>() == K) chosen = &pm;
    }
    const std::string objection =
        chosen != nullptr ? report_text::ObjectionSentence(plain, *chosen) : "";
    // An empty objection adds no note.
    if (!objection.empty()) Wrapped(out, "Note: " + objection, 0, 2);
  }
  // The category table needs both non-0/1 items and `category_probabilities`. Otherwise the 0/1
  // table is used, which reads `probabilities`.
  if (Polytomous(results["data"]) && Has(m, "category_probabilities")) {
    CategoryTable(m, results["data"], out);
  } else {
    BinaryTable(m, items, out);
  }
  // The order fixes the page: estimates, classification and fit, regression, distal outcomes. The
  // last two print nothing when their keys are absent.
  ClassificationAndFit(m, items, out);
  Regression(m, out);
  DistalOutcomes(m, out);
}

// A p-value with 4 decimals, or "<0.0001".
std::string PValue(const Json& j, const char* key) {
  // A missing or null p gives "-". Example: 0.00213 gives "0.0021", while 0.00004 gives "<0.0001".
  if (!Has(j, key)) return "-";
  const double p = j[key].get<double>();
  return p < 0.0001 ? "<0.0001" : Fixed(p, 4);
}

// "W = 12.34, df 2, p 0.0021", or "not available".
std::string TestText(const Json& t) {
  // `df` and `p` are read only when a statistic exists, and `df` must hold an integer.
  if (!Has(t, "statistic")) return "not available";
  return "W = " + Fixed(t["statistic"].get<double>(), 2) + ", df " +
         std::to_string(t["df"].get<int>()) + ", p " + PValue(t, "p");
}

// The recommended model's regression on covariates: the coefficients with
// odds ratios and the Wald test of each covariate.
void Regression(const Json& m, std::ostream& out) {
  // Each step is optional except `method`, `rows_used`, `rows_left_out`, `coefficients` and
  // `tests`, which are read without Has.
  if (!Has(m, "regression")) return;
  const Json& r = m["regression"];
  std::string how = r["method"].get<std::string>();
  if (Has(r, "correction")) {
    const std::string c = r["correction"].get<std::string>();
    // Any correction code other than "ml" or "bch" reads as "no correction".
    how += c == "ml" ? ", ML correction" : c == "bch" ? ", BCH correction" : ", no correction";
  }
  if (Has(r, "assignment")) how += ", " + r["assignment"].get<std::string>() + " assignment";
  const long long used = r["rows_used"].get<long long>();
  const long long left = r["rows_left_out"].get<long long>();
  out << "\nClass regression (" << how << "; " << used << (used == 1 ? " row" : " rows")
      << (left > 0 ? ", " + std::to_string(left) + " left out for a missing covariate" : "")
      << "), log-odds against class 1:\n";
  Column klass("class"), predictor("predictor", {}, true), estimate("log-odds"), se("SE"),
      z("z"), p("p"), odds("odds ratio"), boot_se("boot SE"), boot_interval("boot 95%");
  // The bootstrap of all three steps, when run: its standard error beside
  // the one that takes step 1 as known, and its percentile interval.
  const Json* boot = Has(r, "bootstrap") ? &r["bootstrap"] : nullptr;
  // Bootstrap coefficients are matched to the estimates by position, not by class or predictor.
  std::size_t row = 0;
  for (const Json& c : r["coefficients"]) {
    klass.cells.push_back(std::to_string(c["class"].get<int>()));
    predictor.cells.push_back(c["predictor"].get<std::string>());
    estimate.cells.push_back(FixedOrDash(c, "estimate", 4));
    se.cells.push_back(FixedOrDash(c, "se", 4));
    if (boot) {
      // The conditional yields a temporary that the reference keeps alive through this iteration.
      // A missing entry is null, so its cells show "-".
      const Json& bc = row < (*boot)["coefficients"].size() ? (*boot)["coefficients"][row] : Json();
      boot_se.cells.push_back(FixedOrDash(bc, "se", 4));
      boot_interval.cells.push_back(Has(bc, "lower") && Has(bc, "upper")
                                        ? Fixed(bc["lower"].get<double>(), 3) + " to " +
                                              Fixed(bc["upper"].get<double>(), 3)
                                        : "-");
    }
    ++row;
    z.cells.push_back(FixedOrDash(c, "z", 2));
    p.cells.push_back(PValue(c, "p"));
    // An odds ratio of a coefficient run off (separation) in powers of ten.
    const bool huge = Has(c, "odds_ratio") && c["odds_ratio"].get<double>() >= 1e6;
    char text[32];
    if (huge) std::snprintf(text, sizeof text, "%.3g", c["odds_ratio"].get<double>());
    odds.cells.push_back(huge ? std::string(text) : FixedOrDash(c, "odds_ratio", 4));
  }
  std::vector<Column> columns = {klass, predictor, estimate, se};
  // The two bootstrap columns sit between SE and z, and only when a bootstrap was run.
  if (boot) columns.insert(columns.end(), {boot_se, boot_interval});
  columns.insert(columns.end(), {z, p, odds});
  for (const std::string& line : Table(columns, 2)) out << "  " << line << '\n';
  if (boot) {
    const Json& b = *boot;
    // The counts `used`, `replicates`, `failed`, `separated` and `relabelled` must all be present
    // as integers.
    Wrapped(out,
            "SE takes step 1 as known; boot SE and boot 95% (percentile interval) come from " +
                std::to_string(b["used"].get<int>()) + " of " +
                std::to_string(b["replicates"].get<int>()) +
                " bootstrap replicates of all three steps and include step 1's uncertainty (" +
                std::to_string(b["failed"].get<int>()) + " failed, " +
                std::to_string(b["separated"].get<int>()) + " separated, " +
                std::to_string(b["relabelled"].get<int>()) + " relabelled); z and p use SE.",
            0, 2);
  }
  out << "Wald tests (the covariate has no effect on any class):\n";
  // One line per covariate, indented 2, with continuations indented 4.
  for (const Json& t : r["tests"]) {
    Wrapped(out, t["covariate"].get<std::string>() + ": " + TestText(t), 2, 4);
  }
}

// The recommended model's distal outcomes: class estimates and the test of
// equality across classes.
void DistalOutcomes(const Json& m, std::ostream& out) {
  // A null or empty `distal` prints nothing. Each outcome then gets its own heading, table,
  // optional bootstrap note and equality test.
  if (!Has(m, "distal") || m["distal"].empty()) return;
  for (const Json& d : m["distal"]) {
    // Any kind other than "numeric" is laid out as categorical, one column per category.
    const bool numeric = d["kind"].get<std::string>() == "numeric";
    out << "\nDistal outcome " << d["name"].get<std::string>() << " (BCH, "
        << d["assignment"].get<std::string>() << " assignment; "
        << d["rows_used"].get<long long>() << " rows";
    if (d["rows_missing"].get<long long>() > 0) {
      out << ", " << d["rows_missing"].get<long long>() << " missing";
    }
    out << "):\n";
    // The heading still prints, but no table or test follows.
    if (d["classes"].empty()) continue;  // the warnings say why
    Column klass("class");
    std::vector<Column> columns;
    // The bootstrap of all three steps, when run: the SE of the mean (of
    // each proportion, in brackets) beside the one that takes step 1 as
    // known.
    const Json* boot = Has(d, "bootstrap") ? &d["bootstrap"] : nullptr;
    if (numeric) {
      // Numeric columns are mean, SE of mean, SD and SE of SD, with the bootstrap SE of the mean
      // at index 4.
      columns = {Column("mean"), Column("SE"), Column("SD"), Column("SE")};
      if (boot) columns.emplace_back("boot SE of mean");
    } else {
      for (const Json& c : d["categories"]) columns.emplace_back(c.get<std::string>());
    }
    std::size_t k = 0;
    for (const Json& c : d["classes"]) {
      klass.cells.push_back(std::to_string(c["class"].get<int>()));
      // Bootstrap classes are matched by position k. A missing entry becomes null and shows "-".
      const Json& bc =
          boot && k < (*boot)["classes"].size() ? (*boot)["classes"][k] : Json();
      ++k;
      if (numeric) {
        columns[0].cells.push_back(FixedOrDash(c, "mean", 4));
        columns[1].cells.push_back(FixedOrDash(c, "mean_se", 4));
        columns[2].cells.push_back(FixedOrDash(c, "sd", 4));
        columns[3].cells.push_back(FixedOrDash(c, "sd_se", 4));
        if (boot) columns[4].cells.push_back(FixedOrDash(bc, "mean_se", 4));
      } else {
        // The class column is not yet in `columns`, so r indexes the categories directly, both
        // here and in `proportions`.
        for (std::size_t r = 0; r < columns.size(); ++r) {
          const Json& v = c["proportions"][r];
          const Json& e = c["proportions_se"][r];
          // A categorical cell reads like "0.4000 (0.0300)", plus " [0.0350]" when a bootstrap SE
          // exists. A null part shows "-".
          std::string cell = (v.is_null() ? std::string("-") : Fixed(v.get<double>(), 4)) +
                             " (" + (e.is_null() ? std::string("-") : Fixed(e.get<double>(), 4)) +
                             ")";
          if (boot) {
            const bool has = Has(bc, "proportions_se") && r < bc["proportions_se"].size() &&
                             !bc["proportions_se"][r].is_null();
            cell += " [" + (has ? Fixed(bc["proportions_se"][r].get<double>(), 4) : "-") + "]";
          }
          columns[r].cells.push_back(cell);
        }
      }
    }
    // The class column is put in front only after filling, because the indices above assume the
    // value columns start at 0.
    columns.insert(columns.begin(), klass);
    for (const std::string& line : Table(columns, 2)) out << "  " << line << '\n';
    if (boot) {
      // The verb is singular for the one numeric SE column and plural for the several proportion
      // SEs.
      Wrapped(out,
              std::string(numeric ? "SE takes step 1 as known; boot SE of mean comes from "
                                  : "SEs in parentheses take step 1 as known; those in brackets "
                                    "come from ") +
                  std::to_string((*boot)["used"].get<int>()) + " of " +
                  std::to_string((*boot)["replicates"].get<int>()) +
                  " bootstrap replicates of all three steps and " +
                  (numeric ? "includes" : "include") + " its uncertainty.",
              2, 4);
    }
    // A missing `overall` test prints "not available".
    Wrapped(out,
            std::string(numeric ? "Equal means" : "Equal proportions") + " in every class: " +
                (Has(d, "overall") ? TestText(d["overall"]) : std::string("not available")),
            2, 4);
  }
}

// The recommended model's shares and P(response 1) per item and class.
void BinaryTable(const Json& m, const Json& items, std::ostream& out) {
  // Both the shares and `probabilities[k][j]` are read as numbers without checks, so each must be
  // numeric.
  const int K = m["classes"].get<int>();
  const bool with_se = Has(m, "probabilities_se");
  out << (with_se ? "Class shares and P(response 1), standard errors in "
                    "parentheses:\n"
                  : "Class shares and P(response 1):\n");

  // Item names are cut to keep the estimates on the page.
  constexpr std::size_t kNameWidth = 24;
  std::vector<std::string> names = {"share"};
  for (const Json& item : items) {
    std::string name = item.get<std::string>();
    if (name.size() > kNameWidth) name = name.substr(0, kNameWidth - 3) + "...";
    names.push_back(name);
  }
  // The widths and block split follow CategoryTable, but with only the name column to leave room
  // for.
  const std::size_t cell = with_se ? 15 : 7;
  const std::size_t name_width = Widest(names);
  const int per_block = std::max<int>(
      1, static_cast<int>((kSummaryWidth - 2 - name_width) / (cell + 2)));
  for (int first = 0; first < K; first += per_block) {
    const int last = std::min(K, first + per_block);
    std::vector<Column> columns = {Column("", names, true)};
    for (int k = first; k < last; ++k) {
      Column c("class " + std::to_string(k + 1), {}, true);
      const Json* share_se =
          Has(m, "shares_se") ? &m["shares_se"][static_cast<std::size_t>(k)] : nullptr;
      c.cells.push_back(Estimate(m["shares"][k].get<double>(), share_se,
                                 with_se && K > 1));
      // Each item gets one row: its P(response 1) in class k, with an SE when the model has them.
      for (std::size_t j = 0; j < items.size(); ++j) {
        const Json* se = with_se ? &m["probabilities_se"][k][j] : nullptr;
        c.cells.push_back(
            Estimate(m["probabilities"][k][j].get<double>(), se, with_se));
      }
      columns.push_back(std::move(c));
    }
    out << '\n';
    for (const std::string& l : Table(columns, 2)) out << "  " << l << '\n';
  }
}

// Classification and fit of the recommended model, when they were computed.
void ClassificationAndFit(const Json& m, const Json& items, std::ostream& out) {
  // The sentences are collected first, so the blank line above them prints only when there is at
  // least one.
  const int K = m["classes"].get<int>();
  std::vector<std::string> facts;
  if (Has(m, "entropy")) {
    facts.push_back("Classification: entropy " + FixedOrDash(m, "entropy", 3) +
                    ", entropy R-squared " + FixedOrDash(m, "entropy_r2", 3) +
                    ", classification error " +
                    FixedOrDash(m, "classification_error", 3) + ".");
  }
  // With G-squared but no df, the statistics print without p-values. The other branch runs only
  // when df is present.
  if (Has(m, "g2") && !Has(m, "df")) {
    facts.push_back("Fit: G-squared " + FixedOrDash(m, "g2", 2) + ", X-squared " +
                    FixedOrDash(m, "x2", 2) +
                    "; df and the asymptotic p-values are not applicable (see the "
                    "warnings).");
  } else if (Has(m, "g2")) {
    facts.push_back("Fit: G-squared " + FixedOrDash(m, "g2", 2) + " (p " +
                    FixedOrDash(m, "g2_p", 3) + "), X-squared " +
                    FixedOrDash(m, "x2", 2) + " (p " + FixedOrDash(m, "x2_p", 3) +
                    "), df " +
                    (Has(m, "df") ? std::to_string(m["df"].get<long long>())
                                  : std::string("-")) +
                    ".");
  }
  // Free-text notes are made into sentences, with a capital letter and a full stop.
  if (Has(m, "se_note")) facts.push_back(Sentence(m["se_note"].get<std::string>()));
  if (Has(m, "fit_notes")) {
    for (const Json& n : m["fit_notes"]) facts.push_back(Sentence(n.get<std::string>()));
  }
  if (Has(m, "bootstrap")) {
    const Json& b = m["bootstrap"];
    std::string text = "Bootstrap (" +
                       std::to_string(b["replicates"].get<long long>()) +
                       " replicates): G-squared p " + FixedOrDash(b, "g2_p", 3);
    // The bootstrap likelihood-ratio test compares one class fewer; for K = 3 it reads "2 against
    // 3 classes".
    if (Has(b, "blrt_p")) {
      text += "; " + std::to_string(K - 1) + " against " + std::to_string(K) +
              " classes: LR " + FixedOrDash(b, "blrt_lr", 2) + ", p " +
              FixedOrDash(b, "blrt_p", 3);
    }
    facts.push_back(text + ".");
    if (Has(b, "notes")) {
      for (const Json& n : b["notes"]) facts.push_back(Sentence(n.get<std::string>()));
    }
  }
  // A pair is listed when its `large` flag is true. Without a boolean flag, a value above 3.84
  // counts as large.
  if (Has(m, "bvr")) {
    // A pair is large above the 95% point of chi-squared at its df ("large";
    // 3.84 at the 1 df of two 0/1 items, in documents without the flag).
    std::vector<std::pair<double, std::string>> high;
    bool all_one_df = true;
    for (const Json& pair : m["bvr"]) {
      // Any pair with a numeric df other than 1 switches the wording to the df-based limit. This
      // check runs before pairs without a value are skipped.
      if (pair.contains("df") && pair["df"].is_number() && pair["df"].get<double>() != 1.0) {
        all_one_df = false;
      }
      if (!Has(pair, "value")) continue;
      const double v = pair["value"].get<double>();
      const bool large = pair.contains("large") && pair["large"].is_boolean()
                             ? pair["large"].get<bool>()
                             : v > 3.84;
      if (!large) continue;
      // Item numbers in `bvr` count from 1, so 1 is subtracted to index `items`. A pair [2, 5]
      // with value 6.1 therefore prints the second and fifth names joined by "-", then "6.10".
      const std::size_t a = pair["items"][0].get<std::size_t>() - 1;
      const std::size_t b = pair["items"][1].get<std::size_t>() - 1;
      high.emplace_back(v, items[a].get<std::string>() + "-" +
                               items[b].get<std::string>() + " " + Fixed(v, 2));
    }
    // The largest residual comes first. The stable sort keeps document order for equal values.
    std::stable_sort(high.begin(), high.end(), [](const auto& x, const auto& y) {
      return x.first > y.first;
    });
    std::string text = "Local dependence: ";
    const std::string limit =
        all_one_df ? "above 3.84" : "above the 95% point of chi-squared at the pair's df";
    if (high.empty()) {
      text += "no bivariate residual " + limit + ".";
    } else {
      text += "bivariate residuals " + limit + ": ";
      for (std::size_t i = 0; i < high.size(); ++i) {
        text += (i ? ", " : "") + high[i].second;
      }
      text += ".";
    }
    facts.push_back(text);
  }
  if (!facts.empty()) out << '\n';
  for (const std::string& f : facts) Wrapped(out, f, 0, 2);
}

// Run-level warnings come first, then each model's warnings in model order, each prefixed with its
// class count. With none, no heading prints.
void Warnings(const Json& results, std::ostream& out) {
  std::vector<std::string> all;
  for (const Json& w : results["warnings"]) all.push_back(w.get<std::string>());
  for (const Json& m : results["models"]) {
    const int K = m["classes"].get<int>();
    for (const Json& w : m["warnings"]) {
      all.push_back(Plural(K, "class", "classes") + ": " + w.get<std::string>());
    }
  }
  if (all.empty()) return;
  out << "\nWarnings:\n";
  for (const std::string& w : all) Wrapped(out, "- " + w, 0, 2);
}

// "results.json, report.html; for K = 1..6: posteriors-K.csv": the files
// of every class count named once per kind.
std::string FileList(const Json& results, const std::vector<std::string>& files) {
  std::vector<std::string> single, per_count;
  std::vector<int> first;  // per kind, the lowest K it was written for
  for (const std::string& f : files) {
    if (!IsPerClassCountFile(f)) {
      single.push_back(f);
      continue;
    }
    const std::size_t dash = f.find('-'), dot = f.rfind('.');
    const std::string kind = f.substr(0, dash) + "-K" + f.substr(dot);
    // The class count is the text between the first '-' and the last '.'.
    const int k = std::stoi(f.substr(dash + 1, dot - dash - 1));
    const auto at = std::find(per_count.begin(), per_count.end(), kind);
    if (at == per_count.end()) {
      per_count.push_back(kind);
      first.push_back(k);
    } else {
      int& lowest = first[static_cast<std::size_t>(at - per_count.begin())];
      lowest = std::min(lowest, k);
    }
  }

  auto join = [](const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    return text;
  };
  std::string text = join(single);
  if (!per_count.empty()) {
    // The range comes from `settings.classes` as [low, high]. When low equals high, it prints as a
    // single value, such as "for K = 3".
    const Json& range = results["settings"]["classes"];
    const int low = range[0].get<int>(), high = range[1].get<int>();
    // A kind not written for the lowest K (the regression's plot, from K = 2).
    for (std::size_t i = 0; i < per_count.size(); ++i) {
      // A kind whose lowest K is above the range's low bound gets " (K >= n)" after its name.
      if (first[i] > low) per_count[i] += " (K >= " + std::to_string(first[i]) + ")";
    }
    text += "; for K = " + std::to_string(low) +
            (low == high ? "" : ".." + std::to_string(high)) + ": " +
            join(per_count);
  }
  return text;
}

}  // namespace

// This is the public entry point for the data line alone.
void WriteDataLine(const nlohmann::ordered_json& data, std::ostream& out) {
  DataLine(data, out);
}

// The sections print in a fixed order: blank line, comparison table, chosen model, warnings, blank
// line, then the list of written files.
void WriteSummary(const nlohmann::ordered_json& results,
                  const std::string& out_dir,
                  const std::vector<std::string>& files, std::ostream& out) {
  out << '\n';
  ComparisonTable(results, out);
  ChosenModel(results, out);
  Warnings(results, out);
  out << '\n';
  Wrapped(out, "Written to " + out_dir + ": " + FileList(results, files), 0, 2);
}

}  // namespace analysis
