/*
 * Counts, names and steps through the elements of an array of variables in C order, with the count
 * checked against kGridElementLimit before any naming starts.
 */
#include "core/variable_grid.hpp"

namespace qvm {

std::optional<std::size_t> grid_element_count(const std::vector<std::size_t>& dims) {
  for (std::size_t d : dims) {
    // A zero extent gives 0 even when another extent is past the limit, so {0, 2^40} counts 0, not
    // nullopt.
    if (d == 0) return std::size_t{0};
  }
  std::uint64_t total = 1;
  for (std::size_t d : dims) {
    const auto n = static_cast<std::uint64_t>(d);
    // Compared by division: the product of two factors of 2^32 would wrap.
    if (n > kGridElementLimit / total) return std::nullopt;
    total *= n;
  }
  return static_cast<std::size_t>(total);
}

void grid_element_name(std::string& out, const std::string& base, const std::vector<std::size_t>& index,
                       const std::string& delimiter) {
  out = base;
  for (std::size_t k = 0; k < index.size(); ++k) {
    if (k > 0) out += delimiter;
    out += std::to_string(index[k]);
  }
}

void advance_grid_index(std::vector<std::size_t>& index, const std::vector<std::size_t>& dims) {
  // Carries from the last dimension down, so with dims {2,3} the index {0,2} becomes {1,0}; empty
  // dims leave the index unchanged.
  for (std::size_t k = index.size(); k-- > 0;) {
    if (++index[k] < dims[k]) return;
    index[k] = 0;
  }
}

}  // namespace qvm
