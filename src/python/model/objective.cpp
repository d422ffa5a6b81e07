#include "python/model/objective.hpp"

namespace qvm::py {
namespace {

// The core side of an operand; an expression is copied (and its holder's
// lock released) here, before the model is locked: it may be this model's
// own objective.
ConstraintSide objective_side(const OpsOther& operand) {
  if (operand.is_expr()) return operand.expr().clone_expression();
  if (operand.is_var()) return operand.var();
  return operand.num();
}

}  // namespace

ArcEnv model_environment(const ModelHandle& model) { return model.read()->env(); }

void replace_objective(const ModelHandle& model, const OpsOther& operand, std::optional<Sense> sense) {
  ConstraintSide objective = objective_side(operand);
  model.write()->replace_objective(std::move(objective), sense);
}

void replace_constraints(const ModelHandle& model, ConstraintCollection constraints) {
  model.write()->set_constraints(std::move(constraints));
}

}  // namespace qvm::py
