// Turns LP expression tokens into terms. The reader collects the terms of
// each expression by symbol while it reads the sections (the variables do
// not exist yet), then builds the expressions once every variable is
// created.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/expression.hpp"
#include "core/product_rules.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "translate/lp/term_blocks.hpp"
#include "translate/lp/token.hpp"

namespace qvm::translate::lp {

struct SymbolPair {
  std::uint32_t first;
  std::uint32_t second;
  double coefficient;
};

// A span of entries in one of the store's arrays.
struct TermRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - begin; }
};

// Terms that are not plain: the pairs, and the products with groups or more
// factors, which keep their tokens (product k of the store runs from
// complex_starts[k] to the next start or the end of complex_tokens) and are
// parsed in full when the expression is built.
struct LpOtherTerms {
  TermRange quadratic;
  TermRange complex;  // products, as positions in complex_starts
  TermRange steps;    // positions in the store's steps
};

// Where a term stands among the others, for those whose place changes the
// sum: a pair of one name twice (a binary square joins the linear terms), a
// product parsed in full, and a constant after such a product. The plain
// linear terms before it end at linear_end, the pairs before it (a square
// included) at pairs_end; the other pairs have no step (no plain term, and
// no other pair, shares their variables).
struct LpStep {
  enum class Kind : std::uint8_t { Square, Product, Constant };
  std::size_t linear_end = 0;
  std::size_t pairs_end = 0;
  double constant = 0.0;  // Constant
  Kind kind = Kind::Square;
};

// The terms of every expression of a document, one array per kind. The
// terms of one expression are collected one after another, so each
// expression owns one range of each array.
struct LpTermStore {
  // Linear terms by symbol.
  TermBlocks linear;
  std::vector<SymbolPair> quadratic;
  std::vector<LpToken> complex_tokens;
  std::vector<std::size_t> complex_starts;
  std::vector<LpOtherTerms> others;
  std::vector<LpStep> steps;
  std::vector<ModelError> errors;
};

// The terms of one expression by symbol. Plain products (numbers times at
// most two names) are kept as terms; products with groups or more factors
// keep their tokens. A malformed power is kept as an error and raised when
// the expression is built, after the products before it.
struct SymbolicExpression {
  static constexpr std::uint32_t kNone = UINT32_MAX;

  double offset = 0.0;           // the constants before any product parsed in full
  TermRange linear;             // positions in the store's linear terms
  std::size_t linear_count = 0;  // the terms there
  std::uint32_t others = kNone;  // index into the store's others
  std::uint32_t error = kNone;   // index into the store's errors
  bool started = false;          // some piece was collected
};

// Records a step of the expression whose other terms are `others`, after
// the linear terms and pairs collected so far.
inline void lp_add_step(LpTermStore& store, LpOtherTerms& others, LpStep::Kind kind, double constant = 0.0) {
  store.steps.push_back(LpStep{store.linear.size(), store.quadratic.size(), constant, kind});
  others.steps.end = store.steps.size();
}

// Adds a constant of an expression being collected: to its offset, or as a
// step once a product parsed in full came before it (the sum takes that
// product's constant in between).
inline void lp_add_constant(SymbolicExpression& out, LpTermStore& store, double value) {
  if (out.others != SymbolicExpression::kNone) {
    LpOtherTerms& others = store.others[out.others];
    if (others.complex.size() != 0) {
      lp_add_step(store, others, LpStep::Kind::Constant, value);
      return;
    }
  }
  out.offset += value;
}

// Collects the terms of a token list (sums of products, the last of several
// signs in a row counting) into the store, after the terms collected for
// the expression so far. A list may come in pieces that each end with whole
// products, right before a sign outside any group; nothing else may be
// collected into the store between the pieces of one expression.
void lp_collect_terms(std::span<const LpToken> tokens, SymbolicExpression& out, LpTermStore& store);

// What building needs: the environment, the variable id of each symbol and
// the type of each variable id (a new environment: no inversion partners).
// No ids at all when every symbol's id is the symbol itself (the names were
// met in their byte order), which spares a read at a random place per term.
struct TermContext {
  const ArcEnv& env;
  std::span<const VarId> symbol_ids;
  std::span<const Vtype> id_vtypes;

  bool ids_are_symbols() const { return symbol_ids.empty(); }
  VarId id_of(std::uint32_t symbol) const { return ids_are_symbols() ? symbol : symbol_ids[symbol]; }
  detail::FactorInfo factor(VarId id) const {
    return detail::FactorInfo{id, checked_at(id_vtypes, id), false, 0};
  }
  detail::FactorInfo symbol_factor(std::uint32_t symbol) const { return factor(id_of(symbol)); }
};

// The expression of collected terms.
// Throws the kept error or the errors of the full parse. With
// release_terms, the blocks of linear terms are freed as they are read
// (every expression whose terms come before these must be built already).
Expression lp_build_expression(const SymbolicExpression& terms, LpTermStore& store, const TermContext& context,
                               bool release_terms);

// The full parse of a token list into an expression (groups, powers,
// products of any length). Throws ModelError::Translation for malformed
// powers and for groups nested deeper than the tokenizer's limit.
Expression lp_parse_terms(std::span<const LpToken> tokens, const TermContext& context);

}  // namespace qvm::translate::lp
