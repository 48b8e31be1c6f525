// posteriors-K.csv: every kept row's posterior class probabilities.
#include <charconv>
#include <string>
#include <vector>

#include "analysis/output/output.h"

namespace analysis {
namespace {

// An identifier as a CSV field: quoted (quotes doubled) when it holds a
// separator, a quote, a line end or blanks at either end.
std::string CsvField(const std::string& text) {
  const bool plain =
      text.find_first_of(",\"\r\n") == std::string::npos &&
      (text.empty() || (text.front() != ' ' && text.back() != ' ' &&
                        text.front() != '\t' && text.back() != '\t'));
  if (plain) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string ShortestDouble(double value) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

void WritePosteriors(const Dataset& data, const ClassPosteriors& posteriors, OutputWriter& out) {
  const int K = posteriors.classes;

  const bool ids = !data.row_ids.empty();
  out.Append(ids ? "id,modal" : "row,modal");
  for (int k = 1; k <= K; ++k) out.Append(",p" + std::to_string(k));
  out.Append('\n');

  std::string line;
  for (std::size_t r = 0; r < data.num_rows(); ++r) {
    line = ids ? CsvField(data.row_ids[r]) : std::to_string(data.row_numbers[r]);
    line += ',';
    line += std::to_string(posteriors.modal_of_row(data, r) + 1);
    for (const double p : posteriors.row(data, r)) {
      line += ',';
      line += ShortestDouble(p);
    }
    line += '\n';
    out.Append(line);
  }
}

}  // namespace analysis
