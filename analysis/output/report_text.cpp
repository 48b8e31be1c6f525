// Escaping and number formatting for the plots and the report page.
#include "analysis/output/report_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>


namespace analysis {
namespace {

// The length of the valid UTF-8 sequence at `s[i]`, or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF
// included).
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  // Bytes are read as unsigned so that the comparisons with 0x80 and above hold whether plain char
  // is signed or not.
  const auto byte = [&](std::size_t k) {
    return static_cast<unsigned char>(s[k]);
  };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  // The second byte's range starts as any continuation byte and is narrowed for four lead bytes:
  // 0xE0 and 0xF0 reject overlong forms, 0xED rejects surrogates, and 0xF4 rejects values past
  // U+10FFFF. Lead bytes 0xC0, 0xC1, 0xF5 and above, and lone continuation bytes, fall through to
  // return 0. For example, "\xED\xA0\x80" (U+D800) fails because 0xA0 is above 0x9F.
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string gives 0, and this check keeps the reads below
  // inside `s`.
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  // Only the second byte has a narrowed range; the third and fourth bytes may be any continuation
  // byte.
  for (std::size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return n;
}

}  // namespace

std::string EscapeXml(std::string_view text) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
  std::string out;
  // This is only a first guess: entities and replacements make the output longer than the input.
  out.reserve(text.size());
  // Each branch advances `i` by at least one byte, so the loop ends. A bad byte is replaced on its
  // own, and scanning starts again at the next byte.
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; ++i; continue;
      case '<': out += "&lt;"; ++i; continue;
      case '>': out += "&gt;"; ++i; continue;
      case '"': out += "&quot;"; ++i; continue;
      case '\'': out += "&#39;"; ++i; continue;
      default: break;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    // C0 controls other than tab, line feed and carriage return are not XML characters, even as
    // entities.
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += kReplacement;
      ++i;
      continue;
    }
    if (u == 0x7F) {  // allowed by XML, but no reader wants it
      out += kReplacement;
      ++i;
      continue;
    }
    // A truncated "\xE2\x82" at the end of the text gives two U+FFFD. 0xE2 fails the length check,
    // and then 0x82 is a lone continuation byte.
    const std::size_t n = Utf8Length(text, i);
    if (n == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // U+FFFE and U+FFFF are not XML characters either.
    if (n == 3 && u == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        static_cast<unsigned char>(text[i + 2]) >= 0xBE) {
      // EF BF BE and EF BF BF encode U+FFFE and U+FFFF. Utf8Length has already checked that both
      // trailing bytes exist, since `n` is 3.
      out += kReplacement;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

namespace report_text {

// A null member counts as missing, so callers need only the one nullptr check.
const json* Get(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Strings holding digits, booleans and non-finite values all give nothing.
std::optional<double> Number(const json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double v = value->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<double> Number(const json& object, const char* key) {
  return Number(Get(object, key));
}

std::optional<long long> Integer(const json& object, const char* key) {
  const json* v = Get(object, key);
  if (v == nullptr) return std::nullopt;
  // Integer-typed JSON values are returned directly. Floating values are accepted only when they
  // are whole and below 9e15 in magnitude, so the cast is exact: 3.0 gives 3, and 3.5 gives
  // nothing.
  if (v->is_number_integer()) return v->get<long long>();
  const std::optional<double> d = Number(v);
  if (d && std::floor(*d) == *d && std::fabs(*d) < 9e15) {
    return static_cast<long long>(*d);
  }
  return std::nullopt;
}

std::string String(const json& object, const char* key) {
  const json* v = Get(object, key);
  // A member of another type, such as a number, also gives "".
  if (v == nullptr || !v->is_string()) return "";
  return v->get<std::string>();
}

std::string Fixed(double value, int decimals) {
  // The buffer holds the 309 integer digits of the largest double plus sign, point and up to about
  // 89 decimals. If to_chars runs out of room, the result is "?".
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                       std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "?";
  std::string s(buffer, end);
  // A value that rounds to zero has no sign.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) {
    s.erase(0, 1);
  }
  return s;
}

std::string RampColour(double value) {
  static constexpr double kRamp[][3] = {{247, 251, 255}, {198, 219, 239},
                                        {107, 174, 214}, {33, 113, 181},
                                        {8, 48, 107}};
  // NaN and infinities map to the lightest stop. The clamped value is scaled to 0..4, one unit per
  // segment between stops.
  const double v = (std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0) * 4.0;
  // The segment index is capped at 3, so a value of 1 uses the last segment with t = 1 and lands
  // exactly on the darkest stop. For example, 0.6 gives v = 2.4, i = 2 and t = 0.4. Red is 107 +
  // (33 − 107)·0.4 = 77.4, which rounds to 77 (0x4d), so the whole colour is "#4d96c9".
  const int i = std::min(3, static_cast<int>(v));
  const double t = v - i;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex = "#";
  for (int ch = 0; ch < 3; ++ch) {
    // Each channel lies between two stop values in 0..255, so it always fits in two hex digits.
    const int c = static_cast<int>(
        std::lround(kRamp[i][ch] + (kRamp[i + 1][ch] - kRamp[i][ch]) * t));
    hex += kDigits[c / 16];
    hex += kDigits[c % 16];
  }
  return hex;
}

// There is no clamp here: values above 1 count as dark, and NaN compares false and counts as
// light.
bool RampIsDark(double value) { return value > 0.55; }

std::vector<std::string> Objections(const json& results, const json& model) {
  std::vector<std::string> out;
  const auto p_text = [](double p) {
    // p values below 0.001 are written as a bound; others are written with three decimals through
    // Fixed.
    return p < 0.001 ? std::string("p < 0.001") : "p " + Fixed(p, 3);
  };
  const auto rejects = [&](const json& object, const char* key, const char* test) {
    // A test adds an objection only when its p value is present, finite and below 0.05. Objections
    // are added in a fixed order: G-squared, X-squared, bootstrap G-squared, then the BLRT.
    if (const auto p = Number(object, key); p && *p < 0.05) {
      out.push_back(std::string("the ") + test + " rejects it (" + p_text(*p) + ")");
    }
  };
  rejects(model, "g2_p", "G-squared test");
  rejects(model, "x2_p", "X-squared test");
  if (const json* b = Get(model, "bootstrap")) rejects(*b, "g2_p", "bootstrap G-squared test");
  // The BLRT of K against K + 1 classes is the bootstrap of the K + 1 model.
  const auto K = Integer(model, "classes");
  // Without a class count, no neighbouring model can be looked up, so only the fit tests are
  // reported.
  if (!K) return out;
  for (const json& m : Models(results)) {
    // A model without `classes` gives nothing, and nothing never equals K + 1. If several models
    // have K + 1 classes, each one that rejects adds its own objection.
    if (Integer(m, "classes") != *K + 1) continue;
    const json* b = Get(m, "bootstrap");
    if (b == nullptr) continue;
    if (const auto p = Number(*b, "blrt_p"); p && *p < 0.05) {
      out.push_back("the BLRT prefers " + std::to_string(*K + 1) + " classes over " +
                    std::to_string(*K) + " (" + p_text(*p) + ")");
    }
  }
  return out;
}

std::string ObjectionSentence(const json& results, const json& model) {
  const std::vector<std::string> objections = Objections(results, model);
  if (objections.empty()) return "";
  // A model without `classes` is named as having 0 classes.
  const long long K = Integer(model, "classes").value_or(0);
  std::string text = "BIC prefers " + std::to_string(K) + (K == 1 ? " class" : " classes") +
                     ", but ";
  for (std::size_t i = 0; i < objections.size(); ++i) {
    // Two objections are joined as "A and B", and three as "A, B and C".
    if (i > 0) text += i + 1 == objections.size() ? " and " : ", ";
    text += objections[i];
  }
  return text + "; see 'Choosing the number of classes' in docs/analysis.md.";
}

std::string Count(double value) {
  // 12.0 gives "12", and 12.34 gives "12.3". The 1e15 bound keeps large whole values within the
  // range where they print exactly.
  if (std::floor(value) == value && std::fabs(value) < 1e15) {
    return Fixed(value, 0);
  }
  return Fixed(value, 1);
}

std::vector<std::string> ItemNames(const json& results, int items) {
  std::vector<std::string> names;
  const json* data = Get(results, "data");
  const json* list = data != nullptr ? Get(*data, "items") : nullptr;
  // Each index falls back on its own. With items = 3 and the list ["a"], the names are "a", "item
  // 2" and "item 3". A count of 0 or below gives an empty vector.
  for (int j = 0; j < items; ++j) {
    if (list != nullptr && list->is_array() &&
        static_cast<std::size_t>(j) < list->size() &&
        (*list)[static_cast<std::size_t>(j)].is_string()) {
      names.push_back((*list)[static_cast<std::size_t>(j)].get<std::string>());
    } else {
      names.push_back("item " + std::to_string(j + 1));
    }
  }
  return names;
}

bool HasCategories(const json& results) {
  const json* data = Get(results, "data");
  const json* list = data != nullptr ? Get(*data, "categories") : nullptr;
  if (list == nullptr || !list->is_array()) return false;
  const json binary = json::array({"0", "1"});
  for (const json& item : *list) {
    // Any entry that is not exactly ["0","1"] counts, such as ["1","0"], ["0","1","2"] or a
    // non-array entry. A missing or empty list gives false.
    if (item != binary) return true;
  }
  return false;
}

std::vector<std::string> CategoryLabels(const json& results, int item, int count) {
  const json* data = Get(results, "data");
  const json* list = data != nullptr ? Get(*data, "categories") : nullptr;
  // A negative `item` wraps to a huge index in the cast, fails the bound, and gets only the
  // fallback labels.
  const json* labels = list != nullptr && list->is_array() &&
                               static_cast<std::size_t>(item) < list->size()
                           ? &(*list)[static_cast<std::size_t>(item)]
                           : nullptr;
  std::vector<std::string> out;
  for (int c = 0; c < count; ++c) {
    const auto i = static_cast<std::size_t>(c);
    out.push_back(labels != nullptr && labels->is_array() && i < labels->size() &&
                          (*labels)[i].is_string()
                      ? (*labels)[i].get<std::string>()
                      : std::to_string(c + 1));
  }
  return out;
}

// Unlike Row, the length follows the stored array. Any missing level gives an empty vector, and
// non-number entries, such as the null written for a non-finite probability, become nothing.
std::vector<std::optional<double>> CategoryRow(const json& model, int k, int item) {
  std::vector<std::optional<double>> out;
  const json* all = Get(model, "category_probabilities");
  if (all == nullptr || !all->is_array() || static_cast<std::size_t>(k) >= all->size()) return out;
  const json& per_item = (*all)[static_cast<std::size_t>(k)];
  if (!per_item.is_array() || static_cast<std::size_t>(item) >= per_item.size()) return out;
  const json& cats = per_item[static_cast<std::size_t>(item)];
  if (!cats.is_array()) return out;
  for (const json& v : cats) {
    out.push_back(v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt);
  }
  return out;
}

const json& Models(const json& results) {
  // The static empty array keeps the returned reference valid when `results` has no models.
  // Otherwise the reference points into `results` and is valid only while `results` lives.
  static const json kEmpty = json::array();
  const json* models = Get(results, "models");
  if (models == nullptr || !models->is_array()) return kEmpty;
  return *models;
}

std::vector<std::optional<double>> Row(const json& model, const char* key,
                                       int k, int length) {
  // The row always has `length` entries. Entries past the stored row, and non-finite or non-number
  // entries, stay empty; stored entries beyond `length` are ignored.
  std::vector<std::optional<double>> row(static_cast<std::size_t>(length));
  const json* matrix = Get(model, key);
  if (matrix == nullptr || !matrix->is_array() ||
      static_cast<std::size_t>(k) >= matrix->size()) {
    return row;
  }
  const json& r = (*matrix)[static_cast<std::size_t>(k)];
  if (!r.is_array()) return row;
  for (int j = 0; j < length && static_cast<std::size_t>(j) < r.size(); ++j) {
    row[static_cast<std::size_t>(j)] = Number(&r[static_cast<std::size_t>(j)]);
  }
  return row;
}

std::size_t CodePoints(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) {
    // Counts every byte that is not a continuation byte (10xxxxxx), so each stray lead byte in
    // invalid text counts as one character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string Shorten(const std::string& name, std::size_t max_chars) {
  if (CodePoints(name) <= max_chars) return name;
  std::size_t chars = 0;
  std::size_t i = 0;
  for (; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) {
      // The loop stops on the lead byte that would start character number max_chars, so max_chars
      // − 1 characters remain and the ellipsis makes max_chars. For example, "abcdef" with 4
      // becomes "abc…". The cut always falls before a lead byte.
      if (chars == max_chars - 1) break;
      ++chars;
    }
  }
  return name.substr(0, i) + "\xE2\x80\xA6";  // U+2026
}

}  // namespace report_text
}  // namespace analysis
