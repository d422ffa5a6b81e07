// Creates the variables a reader found in a new environment, in the order
// given, with the core's name and bounds rules, in one locked pass.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "core/bounds.hpp"
#include "core/environment.hpp"
#include "core/environment_bulk.hpp"
#include "core/vtype.hpp"

namespace qvm::translate {

using NewVariable = VariableSpec;

[[noreturn]] void throw_too_many_variables();

// A new environment holding the variables with ids 0, 1, ... in the given
// order. Throws the core's VariableNameInvalid, VariableExists and
// InvalidBounds errors, as Environment::insert_variable would.
ArcEnv create_variables(const std::vector<NewVariable>& variables);

// As above for `count` variables, the k-th made by `variable_at(k)`: made
// and entered a part at a time, so that the specs of all of them are never
// held at once. The names' room is reserved for `name_bytes` bytes when
// given, else guessed. `variable_at(k)` may throw (the reader's own checks
// of a variable): the variables before k are entered first, so the first
// failure in the given order is the one thrown, be it the core's refusal of
// an earlier variable or the check of the k-th.
template <typename VariableAt>
ArcEnv create_variables(std::size_t count, VariableAt&& variable_at,
                        std::optional<std::size_t> name_bytes = std::nullopt) {
  // Parts small enough for the allocator to reuse the same heap memory for
  // each (no fresh pages to fault in), large enough to cost little per part.
  constexpr std::size_t kPart = 1 << 10;
  if (count >= UINT32_MAX) throw_too_many_variables();
  ArcEnv env;
  {
    const auto lock = env.write();
    if (name_bytes) {
      lock->reserve_variables(count, *name_bytes);
    } else {
      lock->reserve_variables(count);
    }
    std::vector<NewVariable> part;
    part.reserve(std::min(count, kPart));
    // While every variable so far has bounds of its own, all of them are
    // expected to: their side table is reserved once for all.
    bool all_bounded = true;
    for (std::size_t begin = 0; begin < count; begin += kPart) {
      part.clear();
      std::exception_ptr check_failure;
      for (std::size_t k = begin; k < std::min(count, begin + kPart); ++k) {
        try {
          part.push_back(variable_at(k));
        } catch (...) {
          check_failure = std::current_exception();
          break;
        }
        all_bounded = all_bounded && part.back().bounds.present;
      }
      insert_variables(*lock, part, all_bounded ? count : 0);
      if (check_failure) std::rethrow_exception(check_failure);
    }
  }
  return env;
}

// Byte-wise ascending order of names (a prefix before every longer name):
// the positions of `names` in that order.
std::vector<std::uint32_t> byte_order(const std::vector<std::string_view>& names);

}  // namespace qvm::translate
