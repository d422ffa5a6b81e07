// Variable and constraint names for the benchmark models.
#pragma once

#include <cstddef>
#include <string>

namespace qvm::bench_names {

// "{prefix}{k}", appended rather than concatenated from a literal.
inline std::string indexed(const char* prefix, std::size_t k) {
  std::string name = prefix;
  name += std::to_string(k);
  return name;
}

}  // namespace qvm::bench_names
