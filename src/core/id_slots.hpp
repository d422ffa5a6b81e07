// A map from variable id to a small unsigned value, for the ids one walk
// meets: a vector by id over the ids below a dense end, a hash map for any
// id above it.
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
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/environment_names.hpp"

namespace qvm {

template <typename Value>
class IdSlots {
 public:
  // The value of an id that has none.
  static constexpr Value kNone = std::numeric_limits<Value>::max();

  // For ids below `id_end`, of which about `expected_ids` are looked up.
  IdSlots(VarId id_end, std::size_t expected_ids) : dense_(dense_end(id_end, expected_ids), kNone) {}

  Value find(VarId id) const {
    if (id < dense_.size()) return dense_[id];
    if (sparse_.empty()) return kNone;
    const auto it = sparse_.find(id);
    return it == sparse_.end() ? kNone : it->second;
  }

  // The id's value, set to `value` first when it has none; `second` tells
  // whether it was set now.
  std::pair<Value, bool> find_or_set(VarId id, Value value) {
    if (id < dense_.size()) {
      Value& slot = dense_[id];
      if (slot != kNone) return {slot, false};
      slot = value;
      return {value, true};
    }
    const auto [it, inserted] = sparse_.try_emplace(id, value);
    return {it->second, inserted};
  }

 private:
  // A vector wastes at most 64 entries per expected id (and a fixed 4096),
  // which keeps the common dense case in the vector.
  static std::size_t dense_end(VarId id_end, std::size_t expected_ids) {
    const std::size_t cap = expected_ids > (SIZE_MAX - 4096) / 64 ? SIZE_MAX : 64 * expected_ids + 4096;
    return std::min<std::size_t>(id_end, cap);
  }

  std::vector<Value> dense_;
  std::unordered_map<VarId, Value> sparse_;
};

}  // namespace qvm
