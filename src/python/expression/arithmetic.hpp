// The operations on expression contents behind the operators; the variable
// operators and quicksum use them too.
#pragma once

#include "core/expression.hpp"
#include "python/expression/content.hpp"
#include "python/expression/operand.hpp"

namespace qvm::py {

// Fresh results; the operands are unchanged.
Expression content_add(const ExprContent& self, const OpsOther& operand);
Expression content_sub(const ExprContent& self, const OpsOther& operand);
Expression content_mul(const ExprContent& self, const OpsOther& operand);
Expression content_negated(const ExprContent& self);

// In place; the target is unchanged when they fail.
void content_add_assign(const ExprContent& target, const OpsOther& operand);
void content_subtract_assign(const ExprContent& target, const OpsOther& operand);
void content_mul_assign(const ExprContent& target, const OpsOther& operand);

}  // namespace qvm::py
