// A map from variable id to a small unsigned value, for the ids one walk
// meets (an IdTable whose unset ids read kNone).
#pragma once

#include <cstddef>
#include <limits>
#include <utility>

#include "core/id_table.hpp"

namespace qvm {

template <typename Value>
class IdSlots {
 public:
  // The value of an id that has none.
  static constexpr Value kNone = std::numeric_limits<Value>::max();

  // For ids below `id_end`, of which about `expected_ids` are looked up.
  IdSlots(VarId id_end, std::size_t expected_ids) : table_(id_end, expected_ids, kNone) {}

  Value find(VarId id) const { return table_.get(id); }

  // The id's value, set to `value` first when it has none; `second` tells
  // whether it was set now.
  std::pair<Value, bool> find_or_set(VarId id, Value value) {
    Value& slot = table_.at(id);
    if (slot != kNone) return {slot, false};
    slot = value;
    return {value, true};
  }

 private:
  IdTable<Value> table_;
};

}  // namespace qvm
