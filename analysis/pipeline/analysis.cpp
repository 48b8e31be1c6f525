/*
 * Builds a model's posteriors from flat per-pattern probabilities and gives each pattern its modal
 * class, found by ModalClass on that pattern's K values.
 */
#include "analysis/pipeline/analysis.h"

#include <utility>

#include "analysis/model/model.h"

namespace analysis {

ClassPosteriors ClassPosteriorsOf(int classes, std::vector<double> probabilities) {
  ClassPosteriors kept;
  kept.classes = classes;
  kept.probabilities = std::move(probabilities);
  const std::size_t K = static_cast<std::size_t>(classes);
  // The pattern count is the vector's size divided by K, rounded down; with K = 0 there are no
  // patterns, so nothing is divided by zero.
  const std::size_t patterns = K == 0 ? 0 : kept.probabilities.size() / K;
  kept.modal.resize(patterns);
  for (std::size_t p = 0; p < patterns; ++p) {
    kept.modal[p] = static_cast<std::uint8_t>(ModalClass(kept.probabilities.data() + p * K, classes));
  }
  return kept;
}

}  // namespace analysis
