/*
 * Collects linear terms and quadratic pairs in buffers and adds them to the target in bulk. It
 * flushes when a direct addition must keep its place in the order, when the buffers together reach
 * kFlushTerms, and at finish. The environment's read lock is taken only when needed and is held
 * until finish.
 */
#include "core/sum_builder.hpp"

#include "error/internal_fault.hpp"

namespace qvm {

SumBuilder::Status SumBuilder::add_variable(const VarRef& v) {
  if (v.env_id() != target_->env_id()) return Status::OtherEnvironment;
  // Only an id that is not surely present takes the environment's read lock, which is kept in
  // env_lock_ for later checks.
  if (!target_->env().surely_contains(v.id())) {
    if (!env_lock_) env_lock_.emplace(target_->env().read());
    const Environment& env = **env_lock_;
    if (!env.contains(v.id())) {
      // Flushing first keeps the terms before the missing variable added when var_data throws.
      flush();
      (void)env.var_data(v.id());  // throws VariableNotExisting
      internal_fault("a missing variable was found");
    }
  }
  terms_.push_back({v.id(), 1.0});
  flush_if_full();
  return Status::Added;
}

SumBuilder::Status SumBuilder::add_expression(const Expression& e) {
  if (e.env_id() != target_->env_id()) return Status::OtherEnvironment;
  if (e.higher_order() || (e.quadratic() && !target_->quadratic())) {
    // Rare shapes (and the first quadratic part, which the target takes
    // over as it stands) go the general way, in order.
    flush();
    target_->add_assign(e);
    return Status::Added;
  }
  // Only the offset is added at once; linear terms and the nonzero pairs wait in the buffers.
  target_->add_offset(e.offset());
  for (const OneVarTerm& t : e.linear().terms()) terms_.push_back(t);
  if (e.quadratic()) {
    e.quadratic()->for_each([&](VarId i, VarId j, double c) {
      if (c != 0.0) pairs_.push_back({i, j, c});
    });
  }
  flush_if_full();
  return Status::Added;
}

void SumBuilder::add_target_copy() {
  flush();
  Expression copy(*target_);
  target_->add_assign_owned(std::move(copy));
}

void SumBuilder::add_linear_term(VarId id, double c) {
  terms_.push_back({id, c});
  flush_if_full();
}

void SumBuilder::add_quadratic_term(VarId i, VarId j, double c) {
  // Without a quadratic part, the earlier buffered terms are flushed before add_quadratic creates
  // one, which keeps the order of additions.
  if (!target_->quadratic()) {
    flush();
    target_->add_quadratic(i, j, c);
    return;
  }
  pairs_.push_back({i, j, c});
  flush_if_full();
}

void SumBuilder::flush_if_full() {
  // Both buffers count together: 8000 terms plus 192 pairs trigger a flush.
  if (terms_.size() + pairs_.size() >= kFlushTerms) flush();
}

void SumBuilder::flush() {
  if (!terms_.empty()) {
    target_->add_linear_terms(terms_);
    terms_.clear();
  }
  if (!pairs_.empty()) {
    target_->add_quadratic_terms(pairs_);
    pairs_.clear();
  }
}

void SumBuilder::finish() {
  flush();
  // The lock is released only after the last flush, so checks and additions happen under the same
  // read side.
  env_lock_.reset();
}

}  // namespace qvm
