// Tokens of LP expressions.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qvm::translate::lp {

// Term and Constant are whole products (from one sign to the next) of
// plain text, made by the plain scan: numbers times one name (their value
// finite), or numbers alone, their value (the sign included) in `number`.
// Only the term collector meets them.
enum class LpTokenKind : std::uint8_t {
  Identifier,
  Number,
  Plus,
  Minus,
  Star,
  Caret,
  OpenParen,
  CloseParen,
  Term,
  Constant
};

struct LpToken {
  LpTokenKind kind = LpTokenKind::Plus;
  // Identifier, Term: the symbol number of the name (in a token batch,
  // until its names are numbered, the position of the name in the batch
  // instead).
  std::uint32_t symbol = 0;
  double number = 0.0;  // Number, Term, Constant

  static LpToken of(LpTokenKind kind) { return LpToken{kind, 0, 0.0}; }
  static LpToken identifier(std::uint32_t symbol) { return LpToken{LpTokenKind::Identifier, symbol, 0.0}; }
  static LpToken value(double number) { return LpToken{LpTokenKind::Number, 0, number}; }
};

// Tokens as the tokenizer writes them: identifiers hold views of their
// names (into the text), listed in the order met, so that a whole batch of
// names is numbered at once.
struct LpTokenBatch {
  std::vector<LpToken> tokens;
  std::vector<std::string_view> names;

  void add_identifier(std::string_view name) {
    tokens.push_back(LpToken::identifier(static_cast<std::uint32_t>(names.size())));
    names.push_back(name);
  }
  void add_term(std::string_view name, double coefficient) {
    tokens.push_back(LpToken{LpTokenKind::Term, static_cast<std::uint32_t>(names.size()), coefficient});
    names.push_back(name);
  }
  void clear() {
    tokens.clear();
    names.clear();
  }
};

}  // namespace qvm::translate::lp
