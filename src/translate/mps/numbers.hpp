// Numbers of MPS fields.
#pragma once

#include <optional>
#include <string_view>

namespace qvm::translate::mps {

// The field as a 64-bit float, exactly as parse_number reads it (nothing
// when it reads no number). The usual "[-]digits[.digits][e[+-]digits]"
// whose digits (trailing zeros of the decimals left out) make at most 2^53,
// with a power of ten up to 22 either way, is read here: the digits and the
// power are exact doubles, so one product or quotient rounds correctly, as
// the full reading does. Any other field goes to parse_number.
std::optional<double> read_number(std::string_view field);

}  // namespace qvm::translate::mps
