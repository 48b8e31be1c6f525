// analysis: settings named in the library's messages.
//
// An error or warning that tells the user to change a setting names it by
// its documented name, the name of AnalysisSettings' field and of
// results.json's `settings` key ("bootstrap", "three_step", "classes"),
// and may give the value to try ("1-9").  Each caller shows the setting as
// its users know it: the command as its option ("--bootstrap",
// "--classes 1-9"), a binding for another language as its keyword.  So the
// library marks the name in the text (SettingText) and the caller spells
// every marked name when it shows the text (SpellSettings).
//
// The marks are the control characters STX and ETX around the name (and
// US between name and value); only a marked name that the spelling knows
// is rewritten, so a text from the data that happens to hold the marks is
// shown as it is.
#ifndef ZUK_ANALYSIS_SETTING_NAMES_H_
#define ZUK_ANALYSIS_SETTING_NAMES_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace analysis {

// The setting `name` (a documented name), with the value to try when
// `value` is not empty, marked for SpellSettings.
std::string SettingText(std::string_view name, std::string_view value = {});

// How a caller shows a setting: its spelling of `name` with `value` (empty
// when the text gives none), or none for a name it does not know.
using SettingSpelling =
    std::function<std::optional<std::string>(std::string_view name, std::string_view value)>;

// `text` with every marked setting that `spelling` knows spelled its way.
std::string SpellSettings(std::string_view text, const SettingSpelling& spelling);

// The documented names themselves: "bootstrap", "classes 1-9".
std::optional<std::string> DocumentedSetting(std::string_view name, std::string_view value);

// `text` with every marked setting written by its documented name.
inline std::string WithDocumentedNames(std::string_view text) {
  return SpellSettings(text, DocumentedSetting);
}

}  // namespace analysis

#endif  // ZUK_ANALYSIS_SETTING_NAMES_H_
