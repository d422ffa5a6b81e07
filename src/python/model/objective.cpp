#include "python/model/objective.hpp"

#include "error/model_error.hpp"
#include "python/constraint/collection_content.hpp"

namespace qvm::py {
namespace {

Expression objective_from(const ModelHandle& model, const OpsOther& operand) {
  if (operand.is_expr()) return operand.expr().clone_expression();
  if (operand.is_var()) {
    const VarRef& v = operand.var();
    v.check_exists();
    Expression e(v.env());
    e.add_var_assign(v, 1.0);
    return e;
  }
  Expression e(model_environment(model));
  e.add_offset(operand.num());  // 0.0 + value: a negative zero becomes 0.0
  return e;
}

template <typename Constraints>
void check_constraint_environments(const ArcEnv& env, const Constraints& constraints) {
  for (const auto& entry : constraints) {
    check_same_env(env, entry.second.lhs().env());
  }
}

}  // namespace

ArcEnv model_environment(const ModelHandle& model) { return model.read()->env(); }

void replace_objective(const ModelHandle& model, const OpsOther& operand, std::optional<Sense> sense) {
  Expression objective = objective_from(model, operand);
  auto guard = model.write();
  check_same_env(guard->env(), objective.env());
  if (sense) guard->set_sense(*sense);
  guard->set_objective(std::move(objective));
}

std::vector<std::string> insert_into_model(const ModelHandle& model, PreparedInsertions insertions) {
  const EnvId env = model_environment(model).id();
  return insert_prepared(CollectionContent::model_constraints(model), std::move(insertions), env);
}

void replace_constraints(const ModelHandle& model, ConstraintCollection constraints) {
  const ArcEnv env = model_environment(model);
  check_constraint_environments(env, constraints);
  model.write()->set_constraints(std::move(constraints));
}

}  // namespace qvm::py
