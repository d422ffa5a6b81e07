// Turns LP expression tokens into terms. The reader collects the terms of
// each expression by name while it reads the sections (the variables do not
// exist yet), then builds the expressions once every variable is created.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/expression.hpp"
#include "core/product_rules.hpp"
#include "error/model_error.hpp"
#include "translate/lp/token.hpp"

namespace qvm::translate::lp {

struct SymbolTerm {
  std::uint32_t symbol;
  double coefficient;
};

struct SymbolPair {
  std::uint32_t first;
  std::uint32_t second;
  double coefficient;
};

// The terms of one expression by symbol. Plain products (numbers times at
// most two names) are kept as terms; products with groups or more factors
// keep their tokens and are parsed in full when the expression is built. A
// malformed power is kept as `error` and raised when the expression is built,
// after the products before it.
struct SymbolicExpression {
  double offset = 0.0;
  std::vector<SymbolTerm> linear;
  std::vector<SymbolPair> quadratic;
  std::vector<LpToken> complex_tokens;
  std::vector<std::uint32_t> complex_starts;  // start of each product in complex_tokens
  std::optional<ModelError> error;
};

// Collects the terms of a token list (sums of products, the last of several
// signs in a row counting). A list may come in pieces that each end with
// whole products, right before a sign outside any group.
void lp_collect_terms(std::span<const LpToken> tokens, SymbolicExpression& out);

// What building needs: the environment, the variable id of each symbol and
// the product-rule facts of each variable id.
struct TermContext {
  const ArcEnv& env;
  std::span<const VarId> symbol_ids;
  std::span<const detail::FactorInfo> factors;
};

// The expression of collected terms. Throws the kept error or the errors of
// the full parse.
Expression lp_build_expression(const SymbolicExpression& terms, const TermContext& context);

// The full parse of a token list into an expression (groups, powers,
// products of any length). Throws ModelError::Translation for malformed
// powers and for groups nested deeper than the tokenizer's limit.
Expression lp_parse_terms(std::span<const LpToken> tokens, const TermContext& context);

}  // namespace qvm::translate::lp
