// analysis: names given on the command line matched to the names they may
// have meant (columns of a file, options of a command), for messages that
// suggest what would work.
#ifndef ZUK_ANALYSIS_DATA_NAMES_H_
#define ZUK_ANALYSIS_DATA_NAMES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

// The edit distance of `a` and `b`: insertions, deletions, substitutions
// and swaps of two neighbouring characters, each counting 1.
std::size_t EditDistance(std::string_view a, std::string_view b);

// `s` with ASCII letters in lower case.
std::string Lowercase(std::string_view s);

// The indices of the `count` names nearest to `wanted` (edit distance,
// ignoring case), nearest first, ties in the names' order.
std::vector<std::size_t> NearestNames(std::string_view wanted,
                                      const std::vector<std::string>& names,
                                      std::size_t count);

// `text` as a word of a shell command: as it is when it holds only letters,
// digits and - + . , : / _ = (or UTF-8 letters), else in single quotes.
std::string ShellWord(std::string_view text);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_DATA_NAMES_H_
