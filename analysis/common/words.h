// analysis: small pieces of the wording of messages and reports.
#ifndef ZUK_ANALYSIS_WORDS_H_
#define ZUK_ANALYSIS_WORDS_H_

#include <string>
#include <string_view>

namespace analysis {

// "1 class", "3 classes": a count with the noun in the number it takes.
inline std::string Plural(long long n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace analysis

#endif  // ZUK_ANALYSIS_WORDS_H_
