#include "python/expression/pending_sum.hpp"

#include "python/binding/toolkit.hpp"
#include "python/expression/expression.hpp"
#include "python/expression/operand.hpp"

namespace qvm::py {
namespace {

// The addend of `e + operand`, after the checks of the eager addition.
PendingSum::Addend checked_addend(const Expression& e, const OpsOther& operand) {
  if (operand.is_num()) return operand.num();
  if (operand.is_var()) {
    const VarRef& v = operand.var();
    check_same_env(e.env(), v.env());
    v.check_exists();
    return v.id();
  }
  ExprRead other(operand.expr());
  check_same_env(e.env(), other->env());
  return std::make_unique<Expression>(other->clone());
}

// e + addend, as the eager addition forms it.
void add_addend(Expression& e, PendingSum::Addend& addend) {
  if (const double* number = std::get_if<double>(&addend)) {
    e.set_offset(*number + e.offset());
  } else if (const VarId* id = std::get_if<VarId>(&addend)) {
    e.add_linear(*id, 1.0);
  } else if (auto* other = std::get_if<std::unique_ptr<Expression>>(&addend)) {
    e.add_assign_owned(std::move(**other));
  }
}

// The result lands in the payload's own handle, unshared while a sum is
// pending (nothing has read the payload yet).
void store(const ExpressionPayload& payload, Expression&& value) {
  if (Expression* own = payload.content_.if_unshared_mut()) {
    *own = std::move(value);
  } else {
    *payload.content_.write() = std::move(value);
  }
}

}  // namespace

void form_pending_sum(const ExpressionPayload& payload) {
  PendingSum& pending = *payload.pending_;
  if (pending.base.use_count() == 1) {
    // Nothing else refers to the base: it becomes the value.
    add_addend(*pending.base, pending.addend);
    store(payload, std::move(*pending.base));
  } else {
    Expression value(*pending.base);
    add_addend(value, pending.addend);
    store(payload, std::move(value));
  }
  payload.pending_.reset();
}

std::optional<Ref> try_lazy_add(PyObject* a, const OpsOther& operand) {
  if (!Py_IS_TYPE(a, PyExpression().type())) return std::nullopt;
  auto target = PyExpression().try_borrow_mut(a);
  if (!target) return std::nullopt;
  (void)(*target)->content();  // forms a's own pending sum first
  ExprContent& content = (*target)->content_;
  Expression* unshared = content.if_unshared_mut();
  if (unshared == nullptr || content.kind() != ContentKind::Expr) return std::nullopt;
  if (operand.is_expr() && same_object(content, operand.expr())) return std::nullopt;
  PendingSum::Addend addend = checked_addend(*unshared, operand);
  ArcEnv env = unshared->env();
  auto base = std::make_shared<Expression>(std::move(*unshared));
  PendingSum result_pending{base, std::move(addend)};
  (*target)->pending_.emplace(PendingSum{std::move(base), std::monostate{}});
  // The result's own handle receives its value when it is formed.
  return PyExpression().create(ExpressionPayload(ExprContent::fresh(Expression(std::move(env))),
                                                 std::move(result_pending)));
}

}  // namespace qvm::py
