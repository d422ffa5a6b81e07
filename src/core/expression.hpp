// A polynomial over the variables of one environment: a constant offset plus
// linear, quadratic and higher-order terms.
//
// The optional parts have three states: absent, present and empty, present
// with terms. A stored coefficient may be 0.0 (terms that cancel stay).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/environment.hpp"
#include "core/product_term.hpp"
#include "core/terms.hpp"
#include "core/var_ref.hpp"

namespace qvm {

class IdValues;

class Expression {
 public:
  // The empty expression (offset 0.0) in an environment.
  explicit Expression(ArcEnv env) : env_(std::move(env)) {}
  static Expression constant(ArcEnv env, double offset);

  Expression(const Expression& other);
  Expression& operator=(const Expression& other);
  Expression(Expression&&) noexcept = default;
  Expression& operator=(Expression&&) noexcept = default;
  ~Expression() = default;

  // A deep copy of the terms; the environment handle is shared.
  Expression clone() const { return *this; }

  const ArcEnv& env() const noexcept { return env_; }
  EnvId env_id() const noexcept { return env_.id(); }

  double offset() const noexcept { return offset_; }
  void set_offset(double offset) noexcept { offset_ = offset; }
  void add_offset(double x) noexcept { offset_ += x; }

  // The term containers, read-only: terms change only through the
  // operations of this class.
  const Linear& linear() const noexcept { return linear_; }
  const std::optional<Quadratic>& quadratic() const noexcept {
    return nonlinear_ ? nonlinear_->quadratic : kAbsentQuadratic;
  }
  const std::optional<HigherOrder>& higher_order() const noexcept {
    return nonlinear_ ? nonlinear_->higher_order : kAbsentHigherOrder;
  }

  // ---- Single terms ----------------------------------------------------------
  // Linear::add (a c of 0.0 adds nothing).
  void add_linear(VarId id, double c) { linear_.add(id, c); }
  // Quadratic::add; the part becomes present.
  void add_quadratic(VarId i, VarId j, double c);
  // HigherOrder::add (ids in any order); the part becomes present.
  void add_higher_order(std::span<const VarId> ids, double c);
  // Makes a part present (empty when it was absent).
  void make_quadratic_present() { ensure_quadratic(); }
  void make_higher_order_present() { ensure_higher_order(); }
  // Room for terms added in ascending order; see Linear::reserve.
  void reserve_linear(std::size_t terms) { linear_.reserve(terms); }
  // Room for pairs added in ascending order (decoders); see Quadratic::reserve.
  void reserve_quadratic(std::size_t rows, std::size_t pairs) { ensure_quadratic().reserve(rows, pairs); }
  // Quadratic::add_row (a whole row, copied in when it comes in order).
  void add_quadratic_row(VarId row, std::span<const OneVarTerm> neighbours) {
    ensure_quadratic().add_row(row, neighbours);
  }

  // Quadratic::append_row (a row written in place); the part becomes present.
  template <typename Write>
  void append_quadratic_row(VarId row, std::size_t max_neighbours, Write&& write) {
    ensure_quadratic().append_row(row, max_neighbours, std::forward<Write>(write));
  }

  // The same terms and offset over another handle of an environment with
  // the same ids (a deep copy of it, or a model's own handle).
  Expression rebound(const ArcEnv& env) const&;
  Expression rebound(const ArcEnv& env) &&;

  // Part access by id (no environment lookups); absent terms read 0.0.
  double get_linear(VarId id) const { return linear_.get(id); }
  double get_quadratic(VarId i, VarId j) const;
  double get_higher_order(std::span<const VarId> ids) const;

  // ---- Queries -----------------------------------------------------------
  // Distinct variables of all stored terms, InvertedBinary not counted.
  // A variable the environment no longer holds: ModelError(VariableNotExisting).
  std::size_t num_variables() const;
  // Higher-order part counts when any coefficient is unequal to 0.0 (NaN
  // counts); then the longest key; else 2 with a quadratic pair; else 1
  // with a linear term (0.0 included); else 0.
  std::uint32_t degree() const;
  bool has_quadratic() const;
  bool has_higher_order() const;
  bool is_constant() const { return degree() == 0; }

  // Structural equality within one environment.
  static bool is_equal(const Expression& a, const Expression& b);
  bool is_equal(const Expression& other) const { return is_equal(*this, other); }
  // Equality of non-zero terms by variable names, across environments.
  static bool equal_contents(const Expression& a, const Expression& b);
  bool equal_contents(const Expression& other) const { return equal_contents(*this, other); }

  // ---- Sums, differences, scaling ------------------------------------------
  // Failing operations throw ModelError and leave the operands unchanged.
  void add_assign(const Expression& other);      // DifferentEnvironments
  void add_assign_owned(Expression&& other);     // DifferentEnvironments
  Expression add_var(const VarRef& v) const;     // DifferentEnvironments, VariableNotExisting
  Expression sub_var(const VarRef& v) const;
  // self += c * v after the environment and existence checks (the in-place
  // operators with a variable: c = 1.0 or -1.0).
  void add_var_assign(const VarRef& v, double c);
  Expression sub(const Expression& other) const;  // DifferentEnvironments
  void sub_assign(const Expression& other);       // DifferentEnvironments; alias-safe
  Expression negated() const&;
  Expression negated() &&;
  Expression scaled(double x) const;
  Expression into_scaled(double x) &&;
  // Offset times x always; x == 0.0 empties the parts (present stay present).
  void scale_assign(double x);

  // ---- Products and powers -------------------------------------------------
  void add_term(const ProductTerm& term);
  void add_terms(std::span<const ProductTerm> terms);
  void mul_assign_var(const VarRef& v);           // DifferentEnvironments, VariableNotExisting
  void mul_assign(const Expression& other);       // DifferentEnvironments; alias-safe
  // this ** n; past the work budget PowerTooLarge, with this unchanged
  // (core/power.hpp).
  void pow_assign(std::uint64_t n);

  // ---- Substitution, evaluation, separation --------------------------------
  // Every occurrence of target replaced by replacement. Throws
  // DifferentEnvironments, VariableNotExisting.
  Expression substitute(const VarRef& target, const Expression& replacement) const;
  // The value for values indexed by variable id. An id at or beyond the end
  // of values throws ModelError(VariableNotExisting, id).
  double evaluate(std::span<const double> values) const;
  // The same for values covering the ids below values.id_end().
  double evaluate(const IdValues& values) const;
  // (terms using a listed variable, the others with the offset). Throws
  // DifferentEnvironments (all checked first), VariableNotExisting.
  std::pair<Expression, Expression> separate(std::span<const VarRef> variables) const;

  // ---- Bulk building -------------------------------------------------------
  // The same result as Linear::add / Quadratic::add of each term in order.
  void add_linear_terms(std::span<const OneVarTerm> terms) { linear_.add_terms(terms); }
  void add_quadratic_terms(std::span<const PairTerm> pairs);

  void shrink_to_fit();
  std::size_t memory_bytes() const;

 private:
  // The quadratic and higher-order parts, allocated when either is first
  // made present: most expressions are linear, and this keeps the ones
  // that are small.
  struct Nonlinear {
    std::optional<Quadratic> quadratic;
    std::optional<HigherOrder> higher_order;
  };
  // What quadratic() and higher_order() show without the parts.
  static const std::optional<Quadratic> kAbsentQuadratic;
  static const std::optional<HigherOrder> kAbsentHigherOrder;

  Nonlinear& nonlinear();
  // The parts themselves, for changes in place (absent without the box).
  std::optional<Quadratic>& quadratic_slot() { return nonlinear().quadratic; }
  std::optional<HigherOrder>& higher_order_slot() { return nonlinear().higher_order; }
  Quadratic* quadratic_if_present() noexcept {
    return nonlinear_ && nonlinear_->quadratic ? &*nonlinear_->quadratic : nullptr;
  }
  HigherOrder* higher_order_if_present() noexcept {
    return nonlinear_ && nonlinear_->higher_order ? &*nonlinear_->higher_order : nullptr;
  }
  Quadratic& ensure_quadratic();
  HigherOrder& ensure_higher_order();

  ArcEnv env_;
  double offset_ = 0.0;
  Linear linear_;
  std::unique_ptr<Nonlinear> nonlinear_;
};

// Throws ModelError(DifferentEnvironments) unless both ids are equal.
void check_same_env(const ArcEnv& a, const ArcEnv& b);

// Copies of expressions of one environment over one new deep copy of it.
// Expressions of two environments (unequal ids): DifferentEnvironments.
std::vector<Expression> clone_onto_new_environment(std::vector<Expression> exprs);

}  // namespace qvm
