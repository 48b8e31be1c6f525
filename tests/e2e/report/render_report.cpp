// Writes the plots and report.html of a results document into a folder, the
// way `zuk fit` does at the end of a run, so the page can be checked in a
// browser from a fixture.
//
//   render_report RESULTS.json OUTDIR
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "analysis/report/report.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: render_report RESULTS.json OUTDIR\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "render_report: cannot open " << argv[1] << "\n";
    return 1;
  }
  nlohmann::json results;
  try {
    results = nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    std::cerr << "render_report: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  std::filesystem::create_directories(argv[2]);
  for (const analysis::ReportFile& f : analysis::RenderReport(results)) {
    std::ofstream out(std::filesystem::path(argv[2]) / f.name, std::ios::binary);
    out << f.content;
    if (!out) {
      std::cerr << "render_report: cannot write " << f.name << "\n";
      return 1;
    }
  }
  return 0;
}
