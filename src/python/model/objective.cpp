#include "python/model/objective.hpp"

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

}  // namespace

ArcEnv model_environment(const ModelHandle& model) { return model.read()->env(); }

void replace_objective(const ModelHandle& model, const OpsOther& operand, std::optional<Sense> sense) {
  Expression objective = objective_from(model, operand);
  auto guard = model.write();
  guard->set_objective(std::move(objective));  // checked first: a refusal keeps the sense too
  if (sense) guard->set_sense(*sense);
}

void replace_constraints(const ModelHandle& model, ConstraintCollection constraints) {
  model.write()->set_constraints(std::move(constraints));
}

}  // namespace qvm::py
