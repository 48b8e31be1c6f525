// What the report page reads from a results document beyond the shared
// accessors of report_text: models by class count, the item count, vectors
// and lists of strings, identification.  Missing or null keys read as not
// available, never as an error.
#ifndef ZUK_ANALYSIS_REPORT_DOCUMENT_H_
#define ZUK_ANALYSIS_REPORT_DOCUMENT_H_

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace analysis::report_page {

using nlohmann::json;

// The model with `classes` classes, or nullptr.
const json* ModelWith(const json& results, long long classes);

// The number of items of `model` (from its probabilities, else its
// category probabilities), 0 when it has neither.
int ItemCount(const json& model);

// The first `length` numbers of the array `key` (nothing where missing).
std::vector<std::optional<double>> Vector(const json& model, const char* key, int length);

// The strings of the array `key` of `object`.
std::vector<std::string> Strings(const json& object, const char* key);

// Whether model `m` is identified (so when the key is missing), and
// whether some model of `models` is not.
bool IsIdentified(const json& m);
bool AnyUnidentified(const json& models);

}  // namespace analysis::report_page

#endif  // ZUK_ANALYSIS_REPORT_DOCUMENT_H_
