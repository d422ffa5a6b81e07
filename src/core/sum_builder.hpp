// Accumulates a sum of numbers, variables, expressions and single terms into
// one expression, in bulk: linear terms and quadratic pairs wait in buffers
// that are added with Linear::add_terms and Quadratic::add_pairs, so the
// result is the one of adding every item in order with the in-place
// addition, without a search per term. The readers and the passes build
// their sums with it; sum_stream.hpp feeds it chunk by chunk from a source
// of items (quicksum), choosing the environment when none is given.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/environment.hpp"
#include "core/expression.hpp"
#include "core/var_ref.hpp"

namespace qvm {

class SumBuilder {
 public:
  enum class Status { Added, OtherEnvironment };

  // The target must outlive the builder and change only through it until
  // finish().
  explicit SumBuilder(Expression& target) : target_(&target) {}
  SumBuilder(const SumBuilder&) = delete;
  SumBuilder& operator=(const SumBuilder&) = delete;
  ~SumBuilder() = default;

  // target += value (the offset: value + offset, as the in-place addition).
  void add_number(double value) { target_->set_offset(value + target_->offset()); }
  // target += v after the environment and existence checks; a missing
  // variable throws ModelError(VariableNotExisting) with the terms before it
  // added.
  Status add_variable(const VarRef& v);
  // target += e (e must not be the target; see add_target_copy).
  Status add_expression(const Expression& e);
  // target += target, as it stands with everything added so far.
  void add_target_copy();
  // c * x and c * x * y for ids the caller has checked (readers, passes).
  void add_linear_term(VarId id, double c);
  void add_quadratic_term(VarId i, VarId j, double c);

  // Adds what the buffers hold.
  void flush();
  // Flushes and releases the environment's reader side, which the builder
  // holds while it checks variables that are not surely present.
  void finish();

 private:
  void flush_if_full();

  // Enough to amortise the bulk calls, small enough to stay in cache.
  static constexpr std::size_t kFlushTerms = 8192;

  Expression* target_;
  std::optional<ArcEnv::ReadLock> env_lock_;
  std::vector<OneVarTerm> terms_;
  std::vector<PairTerm> pairs_;
};

}  // namespace qvm
