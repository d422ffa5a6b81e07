#include "transform/passes/equality_constraints_to_quadratic_penalty.hpp"

#include <span>
#include <utility>
#include <vector>

#include "core/model.hpp"
#include "core/product_rules.hpp"
#include "core/solution.hpp"
#include "error/model_error.hpp"
#include "transform/passes/max_bias.hpp"
#include "transform/transpiler_error.hpp"

namespace qvm {
namespace {

// The sum of factor * v^2 over the violations v, gathered as plain term
// lists and added to an expression once: squares of linear violations
// (the common case) are expanded directly, with the product rules of the
// variable types on the diagonal; others are multiplied out by the core.
class PenaltySum {
 public:
  PenaltySum(const ArcEnv& env, double factor) : env_(env), factor_(factor), quadratic_(env), general_(env) {}

  void add_square(Expression violation) {
    if (factor_ == 0.0) {
      constant_ += 0.0;  // only the (zero) constant of each square remains
      return;
    }
    const bool linear =
        !violation.has_quadratic() && !violation.has_higher_order() && violation.env_id() == env_.id();
    if (linear) {
      add_linear_square(violation);
      return;
    }
    Expression square = violation;
    square.mul_assign(violation);
    square.scale_assign(factor_);
    general_.add_assign_owned(std::move(square));
  }

  // Room for the terms of the squares of linear violations of these sizes,
  // taken once so that the lists never grow step by step.
  void reserve(std::size_t linear_terms, std::size_t num_pairs) {
    linear_.reserve(linear_terms);
    if (num_pairs > 0) quadratic_.reserve_quadratic(linear_terms, num_pairs);
  }

  Expression finish() {
    Expression out = std::move(quadratic_);
    out.add_offset(constant_);
    out.add_linear_terms(linear_);
    out.add_assign_owned(std::move(general_));
    return out;
  }

 private:
  void add_linear_square(const Expression& v) {
    const std::span<const OneVarTerm> terms = v.linear().terms();
    const double v0 = v.offset();
    std::vector<detail::FactorInfo> infos;
    infos.reserve(terms.size());
    {
      auto lock = env_.read();
      for (const OneVarTerm& t : terms) infos.push_back(detail::factor_info(*lock, t.idx));
    }
    constant_ += factor_ * (v0 * v0);
    for (std::size_t i = 0; i < terms.size(); ++i) {
      const double c = terms[i].bias;
      linear_.push_back(OneVarTerm{terms[i].idx, factor_ * (2.0 * v0 * c)});
      // Row i of the square: its diagonal under the product rules, then the
      // pairs with the later terms (ids ascend, so the row is in order).
      row_.clear();
      const detail::FactorInfo both[2] = {infos[i], infos[i]};
      const ProductTerm diagonal = detail::reduce_factors(both, factor_ * (c * c));
      if (diagonal.kind == ProductTerm::Kind::Quadratic) {
        row_.push_back(OneVarTerm{diagonal.second, diagonal.coefficient});
      } else {
        add_product(diagonal);
      }
      for (std::size_t j = i + 1; j < terms.size(); ++j) {
        if (infos[i].has_inverse && infos[i].inverse == terms[j].idx) continue;  // x * ~x = 0
        row_.push_back(OneVarTerm{terms[j].idx, factor_ * (2.0 * c * terms[j].bias)});
      }
      if (!row_.empty()) quadratic_.add_quadratic_row(terms[i].idx, row_);
    }
  }

  void add_product(const ProductTerm& t) {
    switch (t.kind) {
      case ProductTerm::Kind::Constant:
        constant_ += t.coefficient;
        break;
      case ProductTerm::Kind::Linear:
        linear_.push_back(OneVarTerm{t.first, t.coefficient});
        break;
      case ProductTerm::Kind::Quadratic:
        quadratic_.add_quadratic(t.first, t.second, t.coefficient);
        break;
      case ProductTerm::Kind::HigherOrder:
        general_.add_term(t);
        break;
    }
  }

  ArcEnv env_;
  double factor_;
  double constant_ = 0.0;
  std::vector<OneVarTerm> linear_;
  std::vector<OneVarTerm> row_;  // scratch: one row of a square
  // The quadratic part of the squares, filled in place: the pairs of one
  // square come in ascending order and are appended without a search.
  Expression quadratic_;
  Expression general_;
};

}  // namespace

EqualityConstraintsToQuadraticPenaltyPass::EqualityConstraintsToQuadraticPenaltyPass(double penalty_scaling)
    : requires_{std::string(kMaxBiasId)}, penalty_scaling_(penalty_scaling) {}

ErasedArtifact EqualityConstraintsToQuadraticPenaltyPass::step(Model& model, PassContext& context) const {
  forward(model, context, penalty_scaling_);
  return ErasedArtifact{std::string(kQuadraticPenaltyId), {}};
}

void EqualityConstraintsToQuadraticPenaltyPass::forward(Model& model, const PassContext& context,
                                                        double penalty_scaling) {
  const auto max_bias = context.require<MaxBias>(kMaxBiasId);
  forward(model, *max_bias, penalty_scaling);
}

void EqualityConstraintsToQuadraticPenaltyPass::forward(Model& model, const MaxBias& max_bias,
                                                        double penalty_scaling) {
  for (const auto& [name, constraint] : model.constraints()) {
    if (constraint.comparator() != Comparator::Eq) {
      throw ModelError(ErrorKind::Internal,
                       "cannot move inequality constraints to objective. Transform inequality constraints to "
                       "equality constraints first.");
    }
  }
  if (model.constraints().empty()) return;
  double factor = (max_bias.value == 0.0 ? 1.0 : max_bias.value) * penalty_scaling;
  if (model.sense() == Sense::Max) factor = -factor;

  PenaltySum penalties(model.objective().env(), factor);
  std::size_t linear_terms = 0;
  std::size_t pairs = 0;
  for (const auto& [name, constraint] : model.constraints()) {
    const std::size_t k = constraint.lhs().linear().size();
    linear_terms += 2 * k;
    pairs += k * (k + 1) / 2;
  }
  penalties.reserve(linear_terms, pairs);
  for (const auto& [name, constraint] : model.constraints()) {
    Expression violation = constraint.lhs();
    violation.add_offset(-constraint.rhs());
    penalties.add_square(std::move(violation));
  }
  model.objective_mut().add_assign_owned(penalties.finish());
  model.set_constraints(ConstraintCollection());
}

Solution EqualityConstraintsToQuadraticPenaltyPass::backward_erased(const ErasedArtifact& artifact,
                                                                    Solution solution) {
  expect_artifact_tag(artifact, kQuadraticPenaltyId);
  return solution;
}

}  // namespace qvm
