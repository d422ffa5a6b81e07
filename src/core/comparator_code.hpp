// The stored comparator codes of constraint collection blobs and of the model
// hash: Le 0, Eq 1, Ge 2. They differ from the in-memory codes of Comparator
// (Eq 0, Le 1, Ge 2); convert only through these two functions.
#pragma once

#include <cstdint>
#include <optional>

#include "core/comparator.hpp"

namespace qvm {

constexpr std::uint32_t comparator_stored_code(Comparator comparator) {
  switch (comparator) {
    case Comparator::Le:
      return 0;
    case Comparator::Eq:
      return 1;
    case Comparator::Ge:
      return 2;
  }
  return 1;  // unreachable for a valid comparator
}

// The comparator of a stored code, or nothing for a code above 2.
constexpr std::optional<Comparator> comparator_from_stored_code(std::uint64_t code) {
  switch (code) {
    case 0:
      return Comparator::Le;
    case 1:
      return Comparator::Eq;
    case 2:
      return Comparator::Ge;
    default:
      return std::nullopt;
  }
}

}  // namespace qvm
