// An optimisation problem over the variables of one environment: a name, a
// sense, an objective and a collection of constraints.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/constraint_collection.hpp"
#include "core/environment.hpp"
#include "core/expression.hpp"
#include "core/model_specs.hpp"
#include "core/sense.hpp"
#include "core/var_ref.hpp"
#include "core/vtype.hpp"

namespace qvm {

class Solution;

// One variable and the expression that replaces it.
struct Substitution {
  VarRef target;
  Expression replacement;
};

class Model {
 public:
  // Model::new: the name or "unnamed", an empty objective in `env`, no
  // constraints. The model keeps the handle.
  Model(std::optional<std::string> name, Sense sense, ArcEnv env);
  static Model create(std::optional<std::string> name, Sense sense, ArcEnv env) {
    return Model(std::move(name), sense, std::move(env));
  }
  // Model::new_in_fresh_environment: a new environment and sense Min.
  static Model create_in_fresh_environment(std::optional<std::string> name);

  Model(Model&&) noexcept = default;
  Model& operator=(Model&&) noexcept = default;

  // A copy of name, objective, constraints and sense that shares the
  // environment handle. Copies are always explicit.
  Model clone() const { return Model(*this); }
  // A copy on a deep copy of the environment (new environment id, same
  // variable ids): nothing is shared with this model.
  Model deep_clone() const;

  // ---- fields ----
  const std::string& name() const noexcept { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  Sense sense() const noexcept { return sense_; }
  void set_sense(Sense sense) noexcept { sense_ = sense; }
  const ArcEnv& env() const noexcept { return env_; }
  const Expression& objective() const noexcept { return objective_; }
  // For rewrites that keep the objective over the model's environment
  // (passes, in-place arithmetic).
  Expression& objective_mut() noexcept { return objective_; }
  const ConstraintCollection& constraints() const noexcept { return constraints_; }
  // For rewrites that keep every left-hand side over the model's
  // environment (passes); new constraints come in through the edits below.
  ConstraintCollection& constraints_mut() noexcept { return constraints_; }

  // ---- checked edits (model_edit.cpp) ----
  // Everything a model stores is over its own environment, as it is read
  // against that environment's variables (evaluation, encoding, hash). Each
  // edit checks every value before it writes anything: an expression or a
  // constraint over another environment throws
  // ModelError::DifferentEnvironments and leaves the model unchanged.
  void set_objective(Expression objective);
  // The objective a side denotes (an expression as it is, a variable as its
  // single term, a number as a constant over the model's environment), then
  // as set_objective; the sense, when given, is set after the check, so a
  // refusal keeps it too. A variable that is gone throws
  // ModelError::VariableNotExisting.
  void replace_objective(ConstraintSide objective, std::optional<Sense> sense);
  // Adds the addend's terms and offset to the objective.
  void add_to_objective(Expression addend);
  void set_constraints(ConstraintCollection constraints);
  // ConstraintCollection::add on the model's constraints; returns the key.
  std::string add_constraint(Constraint constraint, std::optional<std::string> name = std::nullopt);
  // Every constraint is checked before the first is added; then as
  // ConstraintCollection::add_all (a failing insertion keeps the ones added
  // before it).
  std::vector<std::string> add_constraints(ConstraintBatch& batch);
  // ConstraintCollection::replace on the model's constraints.
  void replace_constraint(std::string_view key, Constraint constraint);

  // ---- the variable walk ----
  // The distinct variables of the objective, then of each left-hand side in
  // collection order, each at its first occurrence (stored zero terms
  // count), InvertedBinary variables skipped. Each expression's ids are
  // looked up in its own environment; an id that environment no longer
  // holds throws ModelError::VariableNotExisting with the id.
  std::vector<VarId> variable_ids() const;
  // The walk as VarRefs (on the environment handle of the expression each
  // was found in: the model's own, unless an expression of another
  // environment was stored).
  std::vector<VarRef> variables() const;
  // The walk as the variables' current names.
  std::vector<std::string> variable_names() const;
  std::size_t num_variables() const { return variable_ids().size(); }
  // The distinct types of the walk in order of first appearance.
  std::vector<Vtype> vtypes() const;
  // Every field set: sense, the types of the walk, the constraint kinds
  // (Eq: Equality, Le: LessEqual, Ge: GreaterEqual), the objective's degree,
  // the largest left-hand degree (0 without constraints), num_variables.
  ModelSpecs specs() const;

  // ---- substitution ----
  // Replaces the target by the replacement in the objective and in every
  // left-hand side, then removes the target from the environment unless the
  // replacement uses it. Throws ModelError::DifferentEnvironments or
  // ModelError::VariableNotExisting; every expression is rewritten before
  // any is stored, so a failure leaves the model unchanged.
  void substitute(const VarRef& target, const Expression& replacement);

  // Many substitutions with the result of applying `substitute` to each in
  // order. The environment checks and the existence of every target run
  // before any change. When the targets are distinct and no replacement
  // uses another target, the replacements are independent and this is one
  // pass over the model's terms, all or nothing (coefficients where several
  // contributions meet may differ from the stepwise result in the last
  // bits, as the sums are formed in another order). Otherwise the steps run
  // one after the other, and a step that fails (a repeated target finds
  // itself removed) leaves the earlier steps done.
  void substitute_many(std::span<const Substitution> substitutions);

  // ---- evaluation (solution_evaluate.cpp) ----
  // A new solution carrying, per sample, the objective value, the flags of
  // every constraint and of every column's bounds, and the feasibility.
  Solution evaluate(const Solution& solution, std::optional<double> tol) const;

 private:
  Model(const Model&) = default;
  Model& operator=(const Model&) = default;

  // Calls f(expression) for the objective, then each left-hand side.
  template <typename F>
  void for_each_expression(F&& f) const {
    f(objective_);
    for (const auto& [key, constraint] : constraints_) f(constraint.lhs());
  }

  // The walk: f(expression, id, record) for each yielded variable, called
  // under the reader lock of the expression's environment (f must not take
  // that lock).
  template <typename F>
  void walk_variables(F&& f) const;

  // Throws ModelError::DifferentEnvironments unless the expression is over
  // the model's environment.
  void check_own_environment(const Expression& expression) const;

  // The objective, then each left-hand side, with the target replaced; the
  // model itself is not changed.
  std::vector<Expression> rewritten_expressions(const VarRef& target, const Expression& replacement) const;
  void store_expressions(std::vector<Expression> expressions);

  std::string name_;
  Expression objective_;
  ConstraintCollection constraints_;
  ArcEnv env_;
  Sense sense_;
};

// The walk of Model::variables as an iterator (taken at construction).
class ModelVariableIter {
 public:
  explicit ModelVariableIter(const Model& model) : vars_(model.variables()) {}
  std::optional<VarRef> next();
  // The next variable's current name; a variable removed since the walk
  // throws ModelError::VariableNotExisting.
  std::optional<std::string> next_name();

 private:
  std::vector<VarRef> vars_;
  std::size_t pos_ = 0;
};

}  // namespace qvm
