// The checked edits of a model: its objective and constraints are replaced
// or extended only by values over the model's own environment.
#include "core/model.hpp"
#include "error/model_error.hpp"

namespace qvm {

void Model::check_own_environment(const Expression& expression) const {
  // Only environment ids are compared, so an expression over an environment with identical
  // contents but another id still throws.
  if (expression.env_id() != env_.id()) throw ModelError(ErrorKind::DifferentEnvironments);
}

void Model::set_objective(Expression objective) {
  // The check runs before the move, so a refused objective leaves the current one in place.
  check_own_environment(objective);
  objective_ = std::move(objective);
}

void Model::replace_objective(ConstraintSide objective, std::optional<Sense> sense) {
  // A number becomes a constant built on env_, so it always passes the check in set_objective.
  // Only an expression or variable side can be refused.
  Expression expression = [&] {
    if (Expression* e = std::get_if<Expression>(&objective)) return std::move(*e);
    if (const VarRef* v = std::get_if<VarRef>(&objective)) return v->to_expression();
    Expression constant(env_);
    constant.add_offset(std::get<double>(objective));  // 0.0 + value: a negative zero becomes 0.0
    return constant;
  }();
  set_objective(std::move(expression));
  if (sense) sense_ = *sense;
}

void Model::add_to_objective(Expression addend) {
  check_own_environment(addend);
  // The addend is consumed. Its terms and offset merge into the objective only after the
  // environment check has passed.
  objective_.add_assign_owned(std::move(addend));
}

void Model::set_constraints(ConstraintCollection constraints) {
  // Every left-hand side is checked before the assignment, so one foreign constraint rejects the
  // whole collection.
  for (const auto& [key, constraint] : constraints) check_own_environment(constraint.lhs());
  constraints_ = std::move(constraints);
}

std::string Model::add_constraint(Constraint constraint, std::optional<std::string> name) {
  check_own_environment(constraint.lhs());
  return constraints_.add(std::move(constraint), std::move(name));
}

std::vector<std::string> Model::add_constraints(ConstraintBatch& batch) {
  const std::size_t n = batch.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The environment id of each batch entry is checked by index before add_all runs, so a
    // mismatch adds none of them.
    if (batch.env_id(i) != env_.id()) throw ModelError(ErrorKind::DifferentEnvironments);
  }
  return constraints_.add_all(batch);
}

void Model::replace_constraint(std::string_view key, Constraint constraint) {
  check_own_environment(constraint.lhs());
  constraints_.replace(key, std::move(constraint));
}

}  // namespace qvm
