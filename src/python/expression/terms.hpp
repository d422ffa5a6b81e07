// PyExpression.items(): the iterator class and the four term classes.
#pragma once

#include <cstddef>
#include <vector>

#include "core/expression_iter.hpp"
#include "python/binding/class.hpp"

namespace qvm::py {

// terms is the snapshot taken by items(); position indexes the next term to yield and equals
// terms.size() once the iterator is exhausted.
struct ExpressionIteratorPayload {
  std::vector<ExpressionTerm> terms;
  std::size_t position = 0;
};
// A constant term holds no data; its value is the coefficient that comes beside it in the yielded
// tuple.
struct ConstantTermPayload {};
struct LinearTermPayload {
  VarRef var;
};
struct QuadraticTermPayload {
  VarRef a;
  VarRef b;
};
// Holds three or more variables, in the order the term listed them.
struct HigherOrderTermPayload {
  std::vector<VarRef> vars;
};

Class<ExpressionIteratorPayload>& PyExpressionIterator();
Class<ConstantTermPayload>& PyConstant();
Class<LinearTermPayload>& PyLinear();
Class<QuadraticTermPayload>& PyQuadratic();
Class<HigherOrderTermPayload>& PyHigherOrder();

}  // namespace qvm::py
