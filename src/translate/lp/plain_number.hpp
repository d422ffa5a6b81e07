// The numbers of bounds lines and right-hand sides.
#pragma once

#include <optional>
#include <string_view>

namespace qvm::translate::lp {

// parse_number(trim(text)), bit for bit: the common form "[-]digits[.digits]"
// of at most 15 digits between ASCII blanks is read here in one pass, any
// other text by the full reading.
std::optional<double> lp_number(std::string_view text);

}  // namespace qvm::translate::lp
