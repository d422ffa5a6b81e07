/*
 * Lists each sample's text and count, one per line inside braces. The rows stop at the shorter of
 * the sample count and the counts list. With no rows the text is "{\n\n}".
 */
#include "io/samples_text.hpp"

#include <algorithm>

#include "core/solution.hpp"

namespace qvm {

std::string samples_text(const Solution& solution) {
  std::string text = "{\n";
  const std::vector<std::uint64_t>& counts = solution.counts();
  const std::size_t rows = std::min(solution.num_samples(), counts.size());
  for (std::size_t row = 0; row < rows; ++row) {
    if (row > 0) text += ",\n";
    text += "  ";
    text += solution.sample_text(row);
    text += ": ";
    text += std::to_string(counts[row]);
  }
  text += "\n}";
  return text;
}

}  // namespace qvm
