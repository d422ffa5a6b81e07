// Violated invariants. An internal fault abandons the current operation; at
// the Python boundary the guard turns it into PyInternalPanicError.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace qvm {

class ModelError;

class InternalFault : public std::runtime_error {
 public:
  explicit InternalFault(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] void internal_fault(const std::string& message);

// An error met where the operation was expected to succeed.
[[noreturn]] void unexpected_error(const ModelError& error);

// Checked element access: an index past the end is an internal fault, never
// undefined behaviour.
template <typename Container>
decltype(auto) checked_at(Container& c, std::size_t i) {
  if (i >= c.size()) {
    internal_fault("index out of range: the len is " + std::to_string(c.size()) +
                   " but the index is " + std::to_string(i));
  }
  return c[i];
}

}  // namespace qvm
