/*
 * The full reading behind lp_number's inline short path: trims, then parses.
 */
#include "translate/lp/plain_number.hpp"

namespace qvm::translate::lp {

std::optional<double> lp_number_in_full(std::string_view text) { return parse_number(trim(text)); }

}  // namespace qvm::translate::lp
