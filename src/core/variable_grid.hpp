// The layout of an array of variables: how many elements a shape holds,
// the C order they are visited in and the name each one gets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvm {

// At most this many elements: one environment holds 2^32 variable ids.
inline constexpr std::uint64_t kGridElementLimit = std::uint64_t{1} << 32;

// The number of elements of `dims` (0 when any dimension is 0), or nullopt
// when it exceeds kGridElementLimit.
std::optional<std::size_t> grid_element_count(const std::vector<std::size_t>& dims);

// "{base}{i0}{delimiter}{i1}..." for `index`, written into `out` (reused to
// spare an allocation per element).
void grid_element_name(std::string& out, const std::string& base, const std::vector<std::size_t>& index,
                       const std::string& delimiter);

// Steps `index` to the next one in C order (the last dimension fastest);
// after the last index it wraps to all zeros.
void advance_grid_index(std::vector<std::size_t>& index, const std::vector<std::size_t>& dims);

}  // namespace qvm
