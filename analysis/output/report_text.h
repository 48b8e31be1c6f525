// Helpers shared by the plots and the report page: reading a results
// document that may lack keys, and writing numbers the same way on every
// machine (std::to_chars does not follow the locale).
#ifndef ZUK_ANALYSIS_REPORT_TEXT_H_
#define ZUK_ANALYSIS_REPORT_TEXT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace analysis {

// `text` made safe inside XML or HTML text and attribute values: markup
// characters as entities, invalid UTF-8 and characters XML does not allow
// (C0 controls other than tab, line feed and carriage return) as U+FFFD.
std::string EscapeXml(std::string_view text);

}  // namespace analysis

namespace analysis::report_text {

using nlohmann::json;

// The member `key` of `object`, or nullptr when `object` is not an object or
// the member is missing or null.
const json* Get(const json& object, const char* key);

// A finite number, or nothing (missing, null, not a number).
std::optional<double> Number(const json* value);
std::optional<double> Number(const json& object, const char* key);

// An integer (a whole JSON number), or nothing.
std::optional<long long> Integer(const json& object, const char* key);

// A string member, or "" when missing.
std::string String(const json& object, const char* key);

// `value` with `decimals` digits after the point ("-0.000" is written
// "0.000").
std::string Fixed(double value, int decimals);

// The colour of `value` (clamped to 0..1) on the sequential blue scale of
// the heat maps and the shaded table, as "#rrggbb": five stops from
// #f7fbff at 0 to #08306b at 1 (at 0, 0.25, 0.5, 0.75, 1), linear between
// them.  Lightness falls steadily with the value, so it reads in greyscale.
std::string RampColour(double value);

// Whether text on RampColour(value) should be white rather than black.
bool RampIsDark(double value);

// What the fit tests of `model` (one of results["models"]) say against it:
// each asymptotic or bootstrap test that rejects it at 5%, and the BLRT of
// the next class count when it prefers that one ("the G-squared test
// rejects it (p 0.022)", "the BLRT prefers 3 classes over 2 (p 0.030)").
std::vector<std::string> Objections(const json& results, const json& model);

// The objections joined into the sentence shown beside the recommendation,
// or "" when there are none.
std::string ObjectionSentence(const json& results, const json& model);

// A count or a weight sum: whole numbers without decimals, others with one.
std::string Count(double value);

// The item names of the document, or "item 1" .. when missing.
std::vector<std::string> ItemNames(const json& results, int items);

// Whether some item of the document has answer categories other than 0
// and 1 (data.categories): its profile is then shown category by category.
bool HasCategories(const json& results);

// Item j's category labels, `count` of them ("1", "2", .. where missing).
std::vector<std::string> CategoryLabels(const json& results, int item, int count);

// Every category's probability of item j in class k (model key
// "category_probabilities"; nothing where missing).
std::vector<std::optional<double>> CategoryRow(const json& model, int k, int item);

// The models of the document (an empty array when missing).
const json& Models(const json& results);

// The numbers of row `k` of a K x J matrix member (nothing where missing).
std::vector<std::optional<double>> Row(const json& model, const char* key,
                                       int k, int length);

// The free text of `name` shortened to at most `max_chars` characters, with
// an ellipsis when cut (never inside a UTF-8 sequence).
std::string Shorten(const std::string& name, std::size_t max_chars);

// Characters of UTF-8 text (code points), for estimating text widths.
std::size_t CodePoints(const std::string& text);

}  // namespace analysis::report_text

#endif  // ZUK_ANALYSIS_REPORT_TEXT_H_
