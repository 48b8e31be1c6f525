// Fuzz target: the data reader of zuk fit (delimited text and classic data
// files) on arbitrary bytes, under arbitrary reader options.
//
// The first two bytes of an input choose the options; the rest is the file.
// Byte 0: bits 0-2 the separator (1 ',', 2 ';', 3 tab, 4 blanks, else
// detected), bits 3-4 the header (1 yes, 2 no, else detected), bit 5
// --coding 1,2, bit 6 --missing 9 (instead of the default codes), bit 7
// --missing -9 as well.  Byte 1: bit 0 --id 1, bit 1 --weight 2, bit 2
// --items 3-5, bit 3 --items by name (b-d), bit 4 --max-categories 3, bit 5
// --order b=1,2,x, bit 6 --covariates e:factor and --distal f, bit 7
// --order b:c=1,2,x (a range) and --covariates f.  Besides the sanitizers'
// findings, a data set that does not hold together (patterns, rows,
// weights, counts, and the covariates' and outcomes' values per row) is a
// crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "analysis/data/input.h"

namespace {

analysis::InputOptions Options(std::uint8_t a, std::uint8_t b) {
  analysis::InputOptions o;
  switch (a & 7) {
    case 1: o.separator = ','; break;
    case 2: o.separator = ';'; break;
    case 3: o.separator = '\t'; break;
    case 4: o.separator = ' '; break;
    default: break;
  }
  switch ((a >> 3) & 3) {
    case 1: o.header = true; break;
    case 2: o.header = false; break;
    default: break;
  }
  if (a & 32) o.coding = {{"1", "2"}};
  if (a & 64) o.missing_codes = {"9"};
  if (a & 128) o.missing_codes.push_back("-9");
  if (b & 1) o.id_column = "1";
  if (b & 2) o.weight_column = "2";
  if (b & 4) o.items = "3-5";
  if (b & 8) o.items = "b-d";
  if (b & 16) o.max_categories = 3;
  if (b & 32) o.orders = {"b=1,2,x"};
  if (b & 64) {
    o.covariates = {{"e", true}};
    o.distal = {{"f", false}};
  }
  if (b & 128) {
    o.orders.push_back("b:c=1,2,x");
    o.covariates.push_back({"f", false});
  }
  return o;
}

// The invariants of a data set the reader returns.
void Check(const analysis::Dataset& d) {
  const std::size_t J = d.num_items();
  const std::size_t P = d.num_patterns();
  if (J == 0 || d.cells.size() != P * J) __builtin_trap();
  if (d.num_rows() == 0 || d.num_rows() + d.rows_dropped != d.rows_read) __builtin_trap();
  if (d.row_lines.size() != d.num_rows()) __builtin_trap();
  if (!d.row_ids.empty() && d.row_ids.size() != d.num_rows()) __builtin_trap();
  if (!d.row_weights.empty() && d.row_weights.size() != d.num_rows()) __builtin_trap();
  std::uint64_t missing = 0;
  std::vector<double> weight(P, 0.0);
  for (std::size_t r = 0; r < d.num_rows(); ++r) {
    const std::uint32_t p = d.row_pattern[r];
    if (p >= P) __builtin_trap();
    if (r > 0 && d.row_lines[r] <= d.row_lines[r - 1]) __builtin_trap();
    weight[p] += d.row_weights.empty() ? 1.0 : d.row_weights[r];
    for (const std::uint8_t c : d.pattern(p)) missing += c == analysis::kMissing;
  }
  if (missing != d.missing_cells) __builtin_trap();
  for (std::size_t p = 0; p < P; ++p) {
    std::size_t answered = 0;
    for (const std::uint8_t c : d.pattern(p)) {
      if (c > analysis::kMissing) __builtin_trap();
      answered += c != analysis::kMissing;
    }
    if (answered == 0) __builtin_trap();
    // Rows are added to their pattern in the same order, so the sums agree
    // to the bit.
    if (!(d.weights[p] >= 0) || weight[p] != d.weights[p]) __builtin_trap();
  }
  // Categories: none (0/1 items), or two or more distinct labels per item,
  // every answer's code among them.
  if (!d.categories.empty() && d.categories.size() != J) __builtin_trap();
  for (std::size_t j = 0; j < J; ++j) {
    const int C = d.num_categories(j);
    if (C < 2 || C > 254) __builtin_trap();
    if (!d.categories.empty()) {
      for (int a = 0; a < C; ++a) {
        for (int b = 0; b < a; ++b) {
          if (d.categories[j][a] == d.categories[j][b]) __builtin_trap();
        }
      }
    }
    for (std::size_t p = 0; p < P; ++p) {
      if (d.cell(p, j) != analysis::kMissing && d.cell(p, j) >= C) __builtin_trap();
    }
  }
  // Covariates and distal outcomes: a value or a level per kept row, the
  // missing ones counted.
  for (const auto* columns : {&d.covariates, &d.distal}) {
    for (const analysis::ExtraColumn& c : *columns) {
      if ((c.factor ? c.codes.size() : c.values.size()) != d.num_rows()) __builtin_trap();
      std::size_t missing_values = 0;
      for (std::size_t r = 0; r < d.num_rows(); ++r) {
        if (c.factor && c.codes[r] >= static_cast<int>(c.levels.size())) __builtin_trap();
        missing_values += c.is_missing(r);
      }
      if (missing_values != c.missing) __builtin_trap();
      for (std::size_t a = 0; a < c.levels.size(); ++a) {
        for (std::size_t b = 0; b < a; ++b) {
          if (c.levels[a] == c.levels[b]) __builtin_trap();
        }
      }
    }
  }
  for (std::size_t j = 0; j < J; ++j) {
    bool answered = false;
    for (std::size_t p = 0; p < P && !answered; ++p) answered = d.cell(p, j) != analysis::kMissing;
    if (!answered) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const analysis::InputOptions options = Options(data[0], data[1]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const analysis::Result<analysis::Dataset> d =
      analysis::ParseDataset(text, "input.csv", options);
  if (d.ok()) {
    Check(*d);
  } else if (d.error().message.empty()) {
    __builtin_trap();
  }
  return 0;
}
