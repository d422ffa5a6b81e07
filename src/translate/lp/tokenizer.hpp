// Splits the text of an LP objective or left-hand side into tokens.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "translate/lp/token.hpp"

namespace qvm::translate::lp {

// Bracket groups nest at most this deep; parenthesised groups likewise.
inline constexpr int kMaxNesting = 100;

// Appends the tokens of `text` to `out` (identifiers as views into `text`).
// Throws ModelError::Translation: "Unexpected character: {}", an invalid
// number, or nesting deeper than kMaxNesting.
//
// With a sink, long texts are handed over in pieces: once `out` holds many
// tokens, the sink is called right before a sign that stands outside any
// group (so that the tokens of the text so far end with whole products) and
// is expected to take and clear `out`.
using LpTokenSink = std::function<void()>;
void lp_tokenize(std::string_view text, LpTokenBatch& out, const LpTokenSink* sink = nullptr);

// The same for the parts of one expression (which read as their texts
// joined by blanks) when every byte of them is plain: a blank, a sign, '*',
// a digit, '.', an ASCII letter or '_'. Products of at most one name come
// as one Term or Constant token each, the others as their own tokens (the
// stars left out). Returns false, adding nothing, for text that is not
// plain; throws the errors lp_tokenize throws for it.
bool lp_tokenize_plain(std::span<const std::string_view> parts, LpTokenBatch& out,
                       const LpTokenSink* sink = nullptr);

// Where a name of plain text that goes on at `pos` ends: at the first byte
// that is no ASCII letter, digit or '_' (sixteen bytes at a time while the
// text has them).
std::size_t lp_plain_name_end(std::string_view text, std::size_t pos);

// Tokens in `out` from which the sink is called.
inline constexpr std::size_t kPieceTokens = 1 << 13;

}  // namespace qvm::translate::lp
