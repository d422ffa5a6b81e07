// Splits the text of an LP objective or left-hand side into tokens.
#pragma once

#include <string_view>
#include <vector>

#include "translate/lp/token.hpp"

namespace qvm::translate::lp {

// Bracket groups nest at most this deep; parenthesised groups likewise.
inline constexpr int kMaxNesting = 100;

// Appends the tokens of `text` to `out`; identifiers enter `symbols` (their
// views point into `text`). Throws ModelError::Translation: "Unexpected
// character: {}", an invalid number, or nesting deeper than kMaxNesting.
void lp_tokenize(std::string_view text, LpSymbols& symbols, std::vector<LpToken>& out);

}  // namespace qvm::translate::lp
