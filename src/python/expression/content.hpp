// What a PyExpression holds: the shared handle of a standalone expression.
// (A model's objective joins as a second kind once models have bindings.)
//
// read() takes the reader side of the content's lock, write() the writer
// side; same_object() tells whether two contents denote one native
// expression, so that a call that writes one and reads the other copies the
// operand first instead of locking one lock twice.
#pragma once

#include <cstdint>

#include "core/expression.hpp"
#include "util/shared_handle.hpp"

namespace qvm::py {

using ExpressionHandle = SharedHandle<Expression>;

enum class ContentKind : std::uint8_t { Expr = 0, Model = 1 };

class ExprContent {
 public:
  explicit ExprContent(ExpressionHandle handle) noexcept : handle_(std::move(handle)) {}

  // A fresh content: a new handle that nothing else shares.
  static ExprContent fresh(Expression expression) {
    return ExprContent(ExpressionHandle::make(std::move(expression)));
  }

  ContentKind kind() const noexcept { return ContentKind::Expr; }
  ReadGuard<Expression> read() const { return handle_.read(); }
  WriteGuard<Expression> write() const { return handle_.write(); }

  // A deep copy of the denoted expression, taken under the reader side.
  Expression clone_expression() const { return read()->clone(); }
  // The environment handle of the denoted expression.
  ArcEnv environment() const { return read()->env(); }

  const ExpressionHandle& expression_handle() const noexcept { return handle_; }

  friend bool same_object(const ExprContent& a, const ExprContent& b) noexcept {
    return same_object(a.handle_, b.handle_);
  }

 private:
  ExpressionHandle handle_;
};

}  // namespace qvm::py
