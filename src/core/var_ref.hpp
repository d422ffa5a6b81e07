// A variable: an environment handle plus the variable id. Every accessor
// reads through the environment and fails once the id is gone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/bounds.hpp"
#include "core/environment.hpp"
#include "core/vtype.hpp"

namespace qvm {

class Expression;
struct ProductTerm;

// Inverted binaries are made only by inverting their Binary partner
// (VarRef::invert). A caller that creates variables directly by type (the
// PyVariable constructor) asks this first: InvertedBinary throws
// ModelError(UnsupportedOperation, "cannot create an inverted binary
// variable directly. ...").
void require_directly_creatable(Vtype vtype);

class VarRef {
 public:
  VarRef(ArcEnv env, VarId id) : env_(std::move(env)), id_(id) {}

  const ArcEnv& env() const noexcept { return env_; }
  VarId id() const noexcept { return id_; }
  EnvId env_id() const noexcept { return env_.id(); }

  // Each throws ModelError(VariableNotExisting, id) once the id is gone.
  void check_exists() const;
  Vtype vtype() const;
  std::string name() const;
  Bounds bounds() const;
  std::optional<VarId> inverse() const;

  // The inversion partner ("~" operator); creates "~name" on first use for
  // a Binary variable. Throws VariableNotExisting, VariableExists,
  // InvalidInversion or UnsupportedOperation("not").
  VarRef invert() const;

  // Arithmetic (see expression.hpp for the expression side).
  Expression to_expression() const;  // (v, 1.0); checks existence
  Expression neg() const;
  // v + c and v - c: the variable with the offset 0.0 + c or 0.0 - c.
  Expression add_f64(double c) const;
  Expression sub_f64(double c) const;
  Expression add_var(const VarRef& other) const;
  Expression sub_var(const VarRef& other) const;
  Expression sub_expression(const Expression& e) const;  // v - e
  Expression mul_f64(double x) const;
  Expression mul_var(const VarRef& other) const;
  // v ** n; for Integer and Real, PowerTooLarge past kMaxVariablePower
  // (core/power.hpp).
  Expression pow(std::uint64_t n) const;

  // Multiplies this variable into a term with the given factors under the
  // product rules of the variable types.
  ProductTerm mul_term(std::span<const VarId> factors, double coefficient) const;

 private:
  ArcEnv env_;
  VarId id_;
};

}  // namespace qvm
