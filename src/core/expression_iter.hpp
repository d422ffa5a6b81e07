// Walks over the variables and the terms of an expression. Each iterator
// borrows the expression (the caller holds its reader lock) and is
// restartable only by creating a new one.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/expression.hpp"

namespace qvm {

// Calls f(id) for every id of every stored term, in walk order, repeats
// included.
template <typename F>
void for_each_stored_id(const Expression& e, F&& f) {
  for (const OneVarTerm& t : e.linear().terms()) f(t.idx);
  if (e.quadratic()) {
    e.quadratic()->for_each([&](VarId row, VarId col, double) {
      f(row);
      f(col);
    });
  }
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) {
      for (VarId id : key) f(id);
    }
  }
}

// The distinct variable ids of all stored terms (zeros included): linear ids,
// then quadratic row and neighbour ids, then higher-order key ids, each at
// its first occurrence.
std::vector<VarId> expression_var_ids(const Expression& e);

class ExpressionVarIds {
 public:
  explicit ExpressionVarIds(const Expression& e) : ids_(expression_var_ids(e)) {}
  std::optional<VarId> next();

 private:
  std::vector<VarId> ids_;
  std::size_t pos_ = 0;
};

// The distinct variables as VarRefs, InvertedBinary skipped. A variable the
// environment no longer holds: ModelError(VariableNotExisting).
class ExpressionVariableIter {
 public:
  explicit ExpressionVariableIter(const Expression& e);
  std::optional<VarRef> next();

 private:
  const Expression* expr_;
  std::vector<VarId> ids_;
  std::size_t pos_ = 0;
};

// The distinct Vtypes of ExpressionVariableIter, in first-seen order.
class ExpressionVtypes {
 public:
  explicit ExpressionVtypes(const Expression& e);
  std::optional<Vtype> next();

 private:
  std::vector<Vtype> vtypes_;
  std::size_t pos_ = 0;
};

enum class TermKind : std::uint8_t { Linear, Quadratic, HigherOrder, Constant };

// One term by ids. The ids stay valid until the next call of the iterator.
struct IdTerm {
  TermKind kind = TermKind::Constant;
  std::span<const VarId> ids;
  double coefficient = 0.0;
};

// One term by variables.
struct ExpressionTerm {
  std::vector<VarRef> variables;
  double coefficient = 0.0;
};

// The pairs of one quadratic row with a non-zero coefficient (NaN counts).
class QuadraticTermIter {
 public:
  QuadraticTermIter(const Expression& e, TwoVarTerm row);
  std::optional<ExpressionTerm> next();

 private:
  const Expression* expr_;
  TwoVarTerm row_;
  std::size_t pos_ = 0;
};

// The higher-order entries with a non-zero coefficient, ascending by ids.
class HigherOrderTermIter {
 public:
  explicit HigherOrderTermIter(const Expression& e);
  std::optional<ExpressionTerm> next();

 private:
  const Expression* expr_;
  HigherOrder::Map::const_iterator it_, end_;
};

// The terms whose coefficient compares unequal to 0.0 (NaN counts): linear
// (ascending id), quadratic (row, then neighbour), higher-order (ascending
// id lists), then the constant.
class ExpressionTermIter {
 public:
  explicit ExpressionTermIter(const Expression& e);
  // The next term by ids, or nothing at the end.
  std::optional<IdTerm> next_ids();
  // The next term by variables (no environment reads), or nothing.
  std::optional<ExpressionTerm> next();

 private:
  enum class Stage : std::uint8_t { Linear, Quadratic, HigherOrder, Constant, Done };
  const Expression* expr_;
  Stage stage_ = Stage::Linear;
  std::size_t pos_ = 0;
  std::size_t row_ = 0;
  std::size_t col_ = 0;
  HigherOrder::Map::const_iterator ho_it_{};
  VarId pair_[2] = {0, 0};
};

}  // namespace qvm
