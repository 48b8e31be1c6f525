// The report page's reading of the results document.
#include "analysis/report/internal/document.h"

#include "analysis/output/report_text.h"

namespace analysis::report_page {

using report_text::Get;
using report_text::Integer;
using report_text::Number;

const json* ModelWith(const json& results, long long classes) {
  for (const json& m : report_text::Models(results)) {
    if (Integer(m, "classes") == classes) return &m;
  }
  return nullptr;
}

int ItemCount(const json& model) {
  const json* p = Get(model, "probabilities");
  if (p == nullptr || !p->is_array() || p->empty() || !(*p)[0].is_array()) {
    p = Get(model, "category_probabilities");
  }
  if (p == nullptr || !p->is_array() || p->empty() || !(*p)[0].is_array()) return 0;
  return static_cast<int>((*p)[0].size());
}

std::vector<std::optional<double>> Vector(const json& model, const char* key, int length) {
  std::vector<std::optional<double>> out(static_cast<std::size_t>(length));
  const json* v = Get(model, key);
  if (v == nullptr || !v->is_array()) return out;
  for (int i = 0; i < length && static_cast<std::size_t>(i) < v->size(); ++i) {
    out[static_cast<std::size_t>(i)] = Number(&(*v)[static_cast<std::size_t>(i)]);
  }
  return out;
}

std::vector<std::string> Strings(const json& object, const char* key) {
  std::vector<std::string> out;
  const json* v = Get(object, key);
  if (v == nullptr || !v->is_array()) return out;
  for (const json& s : *v) {
    if (s.is_string()) out.push_back(s.get<std::string>());
  }
  return out;
}

bool IsIdentified(const json& m) {
  const json* v = Get(m, "identified");
  return v == nullptr || !v->is_boolean() || v->get<bool>();
}

bool AnyUnidentified(const json& models) {
  for (const json& m : models) {
    if (!IsIdentified(m)) return true;
  }
  return false;
}

}  // namespace analysis::report_page
