// Maps stored as two parallel repeated fields: keys and values pair up by
// position, the shorter list deciding the count; a repeated key keeps its
// first position and takes the later value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qvm {

template <typename V>
std::vector<std::pair<std::string, V>> pair_by_position(std::vector<std::string> keys,
                                                        std::vector<V> values) {
  const std::size_t n = std::min(keys.size(), values.size());
  std::vector<std::pair<std::string, V>> out;
  out.reserve(n);
  std::unordered_map<std::string, std::size_t> position;
  position.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto [it, fresh] = position.try_emplace(keys[i], out.size());
    if (fresh) {
      out.emplace_back(std::move(keys[i]), std::move(values[i]));
    } else {
      out[it->second].second = std::move(values[i]);
    }
  }
  return out;
}

}  // namespace qvm
