// What a PyExpression holds: a standalone expression, or the objective of a
// model (a live view: edits through it edit the model). Both are a
// SharedPart of the object that holds the expression, so the view of an
// objective shares the model's handle and is guarded by the model's lock.
//
// read() takes the reader side of the content's lock, write() the writer
// side; same_object() tells whether two contents denote one native
// expression, so that a call that writes one and reads the other copies the
// operand first instead of locking one lock twice.
#pragma once

#include <cstdint>
#include <optional>

#include "core/expression.hpp"
#include "core/model.hpp"
#include "util/shared_handle.hpp"

namespace qvm::py {

using ExpressionHandle = SharedHandle<Expression>;
// The handle of a model; the model's lock guards the whole model.
using ModelHandle = SharedHandle<Model>;

enum class ContentKind : std::uint8_t { Expr = 0, Model = 1 };

class ExprContent {
 public:
  explicit ExprContent(ExpressionHandle handle) noexcept : handle_(std::move(handle).whole()) {}

  // The live view of a model's objective.
  static ExprContent model_objective(const ModelHandle& model) {
    return ExprContent(model.part<Expression>([](Model& m) -> Expression& { return m.objective_mut(); }));
  }

  // A fresh content: a new handle that nothing else shares.
  static ExprContent fresh(Expression expression) {
    return ExprContent(ExpressionHandle::make(std::move(expression)));
  }

  // The same for the expression that make() returns, built in place in the
  // new handle's cell (no move of the expression).
  template <typename Make>
  static ExprContent fresh_built(Make&& make) {
    return ExprContent(ExpressionHandle::make(InPlace<Make>{make}));
  }

  // The denoted expression without its lock when this content's handle is
  // the only one: nothing else can reach the expression then (the module
  // runs its native code under the interpreter lock, and every other user
  // would hold a handle of its own). Else nullptr: take read().
  const Expression* if_unshared() const noexcept { return handle_.if_unshared(); }
  Expression* if_unshared_mut() noexcept { return handle_.if_unshared_mut(); }

  // The handle itself, for core code that takes expressions by handle (the
  // streamed sums of quicksum).
  const SharedPart<Expression>& part() const noexcept { return handle_; }

  ContentKind kind() const noexcept { return model() ? ContentKind::Model : ContentKind::Expr; }
  ReadGuard<Expression> read() const { return handle_.read(); }
  WriteGuard<Expression> write() const { return handle_.write(); }

  // A deep copy of the denoted expression, taken under the reader side.
  Expression clone_expression() const { return read()->clone(); }
  // The environment handle of the denoted expression.
  ArcEnv environment() const { return read()->env(); }

  // The handle of the standalone expression, or of the model whose objective
  // this is; the other one is empty.
  std::optional<ExpressionHandle> expression_handle() const { return ExpressionHandle::owner_of(handle_); }
  std::optional<ModelHandle> model() const { return ModelHandle::owner_of(handle_); }
  // True when the expression is guarded by the lock of `model` (it is that
  // model's objective).
  bool belongs_to(const ModelHandle& model) const noexcept { return model.owns(handle_); }

  friend bool same_object(const ExprContent& a, const ExprContent& b) noexcept {
    return same_object(a.handle_, b.handle_);
  }

 private:
  explicit ExprContent(SharedPart<Expression> part) noexcept : handle_(std::move(part)) {}

  // Converts to the expression that `make` returns; the cell's constructor
  // initialises its value from this conversion, so the returned prvalue is
  // built right there.
  template <typename Make>
  struct InPlace {
    Make& make;
    operator Expression() const { return make(); }  // NOLINT(google-explicit-constructor)
  };

  SharedPart<Expression> handle_;
};

// Reader access to the expression of a content: without the lock when the
// content's handle is the only one (see ExprContent::if_unshared), else
// under the reader side. Taken where a fresh expression is read at once.
class ExprRead {
 public:
  explicit ExprRead(const ExprContent& content) : unshared_(content.if_unshared()) {
    if (unshared_ == nullptr) guard_.emplace(content.read());
  }

  const Expression& operator*() const noexcept { return unshared_ != nullptr ? *unshared_ : guard_->get(); }
  const Expression* operator->() const noexcept { return &**this; }

 private:
  const Expression* unshared_;
  std::optional<ReadGuard<Expression>> guard_;
};

}  // namespace qvm::py
