// A map from variable id to a value, for the ids one walk meets: a vector by
// id over the ids below a dense end, a hash map for any id above it, and a
// fixed value for ids never set.
//
// The dense end is the smaller of the ids' end (an environment's next id)
// and a multiple of the number of ids the caller expects, so the table grows
// with those ids and never with the highest one: a decoded environment may
// hold a single variable with an id near 2^32. Ordinary environments number
// their variables 0, 1, 2, ..., so their ids all fall in the vector.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/environment_names.hpp"

namespace qvm {

// The dense end for ids below `id_end`, of which about `expected_ids` are
// met: a vector wastes at most 64 entries per expected id (and a fixed
// 4096), which keeps the common dense case in the vector.
inline std::size_t dense_id_end(std::size_t id_end, std::size_t expected_ids) {
  const std::size_t cap = expected_ids > (SIZE_MAX - 4096) / 64 ? SIZE_MAX : 64 * expected_ids + 4096;
  return std::min(id_end, cap);
}

template <typename T>
class IdTable {
 public:
  IdTable() = default;
  // For ids below `id_end`, of which about `expected_ids` are met; ids never
  // set read `absent`.
  IdTable(std::size_t id_end, std::size_t expected_ids, T absent = T{})
      : dense_(dense_id_end(id_end, expected_ids), absent), absent_(absent) {}
  // Every id below the vector's length, by id.
  explicit IdTable(std::vector<T> by_id, T absent = T{}) : dense_(std::move(by_id)), absent_(absent) {}

  T get(VarId id) const {
    if (id < dense_.size()) [[likely]]
      return dense_[id];
    return get_hashed(id);
  }

  // The entry of an id, made (holding the absent value) when it has none.
  T& at(VarId id) {
    if (id < dense_.size()) [[likely]]
      return dense_[id];
    return at_hashed(id);
  }

  // The entries by id below dense_size(); the other ids are hashed.
  std::span<const T> dense() const noexcept { return dense_; }
  std::span<T> dense() noexcept { return dense_; }
  std::size_t dense_size() const noexcept { return dense_.size(); }

  // Widens the vector to `size` ids; only while no id is hashed, so no
  // entry moves.
  void widen_dense(std::size_t size) {
    if (sparse_.empty() && size > dense_.size()) dense_.resize(size, absent_);
  }

 private:
  // Out of line, so that the lookups by id stay small where they are inlined.
  [[gnu::noinline]] T get_hashed(VarId id) const {
    if (sparse_.empty()) return absent_;
    const auto it = sparse_.find(id);
    return it == sparse_.end() ? absent_ : it->second;
  }
  [[gnu::noinline]] T& at_hashed(VarId id) { return sparse_.try_emplace(id, absent_).first->second; }

  std::vector<T> dense_;
  std::unordered_map<VarId, T> sparse_;
  T absent_{};
};

}  // namespace qvm
