/*
 * Wraps a setting's documented name, and its value when one is given, in control-character marks
 * inside message text, and later swaps each marked setting for a caller's spelling of it.
 * SettingText builds one marked span. SpellSettings scans for opening and closing marks, hands
 * name and value to the spelling, and keeps the span's text when the spelling returns none.
 * DocumentedSetting is a spelling that joins name and value with a blank.
 */
#include "analysis/common/setting_names.h"

namespace analysis {
namespace {

constexpr char kOpen = '\x02';
constexpr char kBetween = '\x1f';
constexpr char kClose = '\x03';

}  // namespace

std::string SettingText(std::string_view name, std::string_view value) {
  std::string text(1, kOpen);
  text += name;
  if (!value.empty()) {
    text += kBetween;
    text += value;
  }
  text += kClose;
  return text;
}

std::string SpellSettings(std::string_view text, const SettingSpelling& spelling) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t open = text.find(kOpen, at);
    const std::size_t close =
        open == std::string_view::npos ? open : text.find(kClose, open + 1);
    // If no opening mark is left, or none is closed, the rest is copied as it stands.
    if (close == std::string_view::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open - at);
    const std::string_view marked = text.substr(open + 1, close - open - 1);
    const std::size_t between = marked.find(kBetween);
    const std::string_view name = marked.substr(0, between);
    const std::string_view value =
        between == std::string_view::npos ? std::string_view() : marked.substr(between + 1);
    // A name with a mark of its own inside is no setting: the text from
    // the opening mark on is kept, and the search goes on after it.
    std::optional<std::string> spelled;
    if (name.find(kOpen) == std::string_view::npos && spelling) spelled = spelling(name, value);
    if (spelled) {
      out += *spelled;
      at = close + 1;
    } else {
      // Only the opening mark is kept here and the scan resumes just after it, so a later mark
      // inside the span can still start a setting.
      out += kOpen;
      at = open + 1;
    }
  }
  return out;
}

std::optional<std::string> DocumentedSetting(std::string_view name, std::string_view value) {
  std::string text(name);
  if (!value.empty()) {
    text += ' ';
    text += value;
  }
  return text;
}

}  // namespace analysis
