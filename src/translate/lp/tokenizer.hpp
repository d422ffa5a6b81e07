// Splits the text of an LP objective or left-hand side into tokens.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "translate/lp/token.hpp"

namespace qvm::translate::lp {

// Bracket groups nest at most this deep; parenthesised groups likewise.
inline constexpr int kMaxNesting = 100;

// Appends the tokens of `text` to `out`; identifiers enter `symbols` (their
// views point into `text`). Throws ModelError::Translation: "Unexpected
// character: {}", an invalid number, or nesting deeper than kMaxNesting.
//
// With a sink, long texts are handed over in pieces: once `out` holds many
// tokens, it is passed to the sink and emptied right before a sign that
// stands outside any group, so that every piece ends with whole products.
using LpTokenSink = std::function<void(std::span<const LpToken>)>;
void lp_tokenize(std::string_view text, LpSymbols& symbols, std::vector<LpToken>& out,
                 const LpTokenSink* sink = nullptr);

}  // namespace qvm::translate::lp
