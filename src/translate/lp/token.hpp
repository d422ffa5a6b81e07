// Tokens of LP expressions and the table of the names they use.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "translate/name_table.hpp"

namespace qvm::translate::lp {

enum class LpTokenKind : std::uint8_t { Identifier, Number, Plus, Minus, Star, Caret, OpenParen, CloseParen };

struct LpToken {
  LpTokenKind kind = LpTokenKind::Plus;
  std::uint32_t symbol = 0;  // Identifier: index into the symbol table
  double number = 0.0;       // Number

  static LpToken of(LpTokenKind kind) { return LpToken{kind, 0, 0.0}; }
  static LpToken identifier(std::uint32_t symbol) { return LpToken{LpTokenKind::Identifier, symbol, 0.0}; }
  static LpToken value(double number) { return LpToken{LpTokenKind::Number, 0, number}; }
};

// Names met while reading, each once, numbered in order of first meeting.
// The views point into texts the reader keeps alive.
using LpSymbols = NameTable;

}  // namespace qvm::translate::lp
