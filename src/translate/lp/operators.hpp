// The comparison operators of LP constraints and bounds lines, and where
// they occur in a text.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/comparator.hpp"

namespace qvm::translate::lp {

// The comparison operators in the order they are tried.
inline constexpr std::array<std::string_view, 6> kOperators = {"==", "<=", ">=", "=", "<", ">"};

// The comparator of kOperators[op].
Comparator comparator_of(std::size_t op);

// Whether a byte is one of the operator characters '<', '>' and '='.
inline bool is_operator_char(char c) { return c == '<' || c == '>' || c == '='; }

// Non-overlapping occurrences of each operator of kOperators in a text (as
// repeated finds count them).
using OperatorCounts = std::array<std::size_t, 6>;

// Adds the occurrences in `text` to `counts`.
void count_operators(std::string_view text, OperatorCounts& counts);

// The first position of each operator of kOperators in a text, npos where
// it does not occur: text.find(operator) for each, in one pass.
using OperatorPositions = std::array<std::size_t, 6>;
OperatorPositions operator_positions(std::string_view text);

// The first operator the text holds at all, or kOperators.size().
std::size_t first_operator(const OperatorCounts& counts);

}  // namespace qvm::translate::lp
