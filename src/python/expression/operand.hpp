// Operands of the expression and variable operators: OpsOther (an
// expression, a variable or a number, tried in that order) and OtherOrTuple
// (an OpsOther, or an (operand, name) pair naming a constraint).
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/var_ref.hpp"
#include "python/binding/ref.hpp"
#include "python/expression/content.hpp"

namespace qvm::py {

struct OpsOther {
  std::variant<ExprContent, VarRef, double> value;

  bool is_expr() const noexcept { return value.index() == 0; }
  bool is_var() const noexcept { return value.index() == 1; }
  bool is_num() const noexcept { return value.index() == 2; }
  const ExprContent& expr() const { return std::get<0>(value); }
  const VarRef& var() const { return std::get<1>(value); }
  double num() const { return std::get<2>(value); }
};

// The operand, or nothing (no error left pending) when no reading fits.
std::optional<OpsOther> try_extract_operand(PyObject* object);
// The operand, or one TypeError naming "OpsOther::Expr", "OpsOther::Var" and
// "OpsOther::Num" with each reading's failure.
OpsOther extract_operand(PyObject* object);

struct OtherOrTuple {
  OpsOther operand;
  std::optional<std::string> name;
};

// The right operand of a comparison, or nothing (no error pending).
std::optional<OtherOrTuple> try_extract_other_or_tuple(PyObject* object);

}  // namespace qvm::py
