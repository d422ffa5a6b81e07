#include "translate/lp/product_expansion.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>

#include "core/expression_iter.hpp"
#include "error/model_error.hpp"
#include "translate/lp/largest_magnitude.hpp"
#include "translate/read_poll.hpp"

namespace qvm::translate::lp {
namespace {

// 0: kMaxPairsFormed.
std::atomic<std::uint64_t> g_assumed_pairs{0};

[[noreturn]] void refuse() {
  throw ModelError(ErrorKind::Translation, "product of parenthesised groups too large");
}

// The terms of an expression that can form products (every stored term, and
// the constant unless it is 0.0) and the most variables of any.
struct Shape {
  double terms = 0.0;
  double degree = 0.0;
};

Shape stored_shape(const Expression& e) {
  Shape shape;
  std::size_t terms = e.linear().size() + (e.offset() != 0.0 ? 1 : 0);
  std::size_t degree = e.linear().empty() ? 0 : 1;
  if (e.quadratic() && !e.quadratic()->empty()) {
    terms += e.quadratic()->num_pairs();
    degree = 2;
  }
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) degree = std::max(degree, key.size());
    terms += e.higher_order()->size();
  }
  shape.terms = static_cast<double>(terms);
  shape.degree = static_cast<double>(degree);
  return shape;
}

bool holds_terms(const Expression& e) {
  return !e.linear().empty() || e.quadratic() || e.higher_order();
}

// Whether a stored term of `e` has the coefficient 0.0 (like terms that
// came to it).
bool stores_zero(const Expression& e) {
  bool zero = false;
  for (const OneVarTerm& t : e.linear().terms()) zero = zero || t.bias == 0.0;
  if (e.quadratic()) e.quadratic()->for_each([&](VarId, VarId, double c) { zero = zero || c == 0.0; });
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) zero = zero || value == 0.0;
  }
  return zero;
}

// A constant c times a sum: the core's product is the sum scaled, as long
// as no product comes to 0.0 (which the core leaves out) and no part is
// present without terms; else nothing.
std::optional<Expression> constant_times(double c, const Expression& sum) {
  if (c == 0.0 || (sum.quadratic() && sum.quadratic()->empty()) ||
      (sum.higher_order() && sum.higher_order()->size() == 0)) {
    return std::nullopt;
  }
  Expression out = sum.clone();
  out.scale_assign(c);
  out.set_offset(0.0 + out.offset());
  if (stores_zero(out)) return std::nullopt;
  return out;
}

}  // namespace

double max_pairs_formed() noexcept {
  const std::uint64_t assumed = g_assumed_pairs.load(std::memory_order_relaxed);
  return assumed != 0 ? static_cast<double>(assumed) : kMaxPairsFormed;
}

AssumedPairLimit::AssumedPairLimit(std::uint64_t pairs)
    : previous_(g_assumed_pairs.exchange(pairs, std::memory_order_relaxed)) {}

AssumedPairLimit::~AssumedPairLimit() { g_assumed_pairs.store(previous_, std::memory_order_relaxed); }

double LpProduct::num_terms() const {
  return collected_ ? stored_shape(*collected_).terms : multiplied_->num_terms();
}

double LpProduct::step_work() const {
  if (collected_) {
    const Shape shape = stored_shape(*collected_);
    return shape.terms * (shape.degree + 1.0);
  }
  return multiplied_->num_terms() + multiplied_->num_powers();
}

void LpProduct::scale_collected(double n) {
  poll_interrupt(static_cast<std::int64_t>(num_terms()) * kScaledCoefficientUnits);
  if (multiplied_) multiplied_->scale(n);
  if (collected_) collected_->scale_assign(n);
  // Each magnitude is scaled alike (rounding keeps their order).
  largest_ *= std::fabs(n);
}

bool LpProduct::may_hold_non_finite(double factor) const {
  // The estimate rounds otherwise than the steps of the product do: half
  // the largest double leaves room for that.
  constexpr double kSafe = std::numeric_limits<double>::max() / 2;
  const double largest = collected() ? largest_ : 1.0;
  return !(largest * std::fabs(coefficient_) * factor <= kSafe);
}

void LpProduct::scale_to_stored_zero() {
  // Twice the least magnitude takes every finite number to 0.0.
  constexpr double kLeast = std::numeric_limits<double>::denorm_min();
  scale_collected(std::copysign(kLeast, coefficient_));
  scale_collected(kLeast);
}

void LpProduct::set_largest(const Expression& e) { largest_ = largest_magnitude(e); }

void LpProduct::multiply_number(double n) {
  if (too_large_) return;
  if (zero_ && std::isfinite(n)) return;  // 0.0 stays 0.0
  const bool stays_finite = !zero_ && !each_step_ && !may_hold_non_finite(std::fabs(n));
  if (stays_finite && !collected()) {
    // A single term: its coefficient scales as the term does.
    coefficient_ *= n;
    emptied_ = emptied_ || n == 0.0;
    return;
  }
  if (collected()) work_in_turn_.add(step_work());
  if (stays_finite && !work_in_turn_.within(kNumbersInTurn)) {
    coefficient_ *= n;
    emptied_ = emptied_ || n == 0.0;
    return;
  }
  if (!stays_finite) take_each_step();
  // After the variables gathered before it, if any.
  apply_pending();
  scale_collected(n);
}

void LpProduct::multiply_symbol(std::uint32_t symbol) {
  if (zero_ || too_large_) return;
  const detail::FactorInfo factor = context_.symbol_factor(symbol);
  if (!collected()) {
    factors_.push_back(factor);
    emptied_ = emptied_ || coefficient_ == 0.0;
    return;
  }
  if (may_hold_non_finite()) take_each_step();
  work_in_turn_.add(kVariableStepWeight * step_work());
  if (!work_in_turn_.within(kFactorsInTurn)) {
    factors_.push_back(factor);
    return;
  }
  apply_pending();
  multiply_variables(std::span<const detail::FactorInfo>(&factor, 1));
}

void LpProduct::multiply_square(std::uint32_t symbol) {
  // A group of one term (a constant for a spin), as the core takes it: the
  // variable twice would leave out the NaN terms of the square's constant
  // 0.0, and terms whose like terms came to 0.0. Its step counts as its
  // variable's besides the group's.
  if (collected()) work_in_turn_.add(kVariableStepWeight * step_work());
  multiply_group(VarRef(context_.env, context_.id_of(symbol)).pow(2));
}

void LpProduct::multiply_group(Expression&& group) {
  if (too_large_) return;
  const double largest = largest_magnitude(group);
  if (zero_ && is_finite_magnitude(largest)) return;  // 0.0 stays 0.0
  if (zero_ || each_step_ || may_hold_non_finite(largest)) {
    // Its constant 0.0 and its terms times a coefficient that is not
    // finite make NaN terms: the group multiplies the product as it is,
    // whatever its terms.
    take_each_step();
    apply_pending();
    multiply_collected(group);
    return;
  }
  if (stores_zero(group)) {
    // The products of its terms of 0.0 stay stored once a like term made
    // their part present: it multiplies the product as it is too.
    if (collected()) {
      apply_pending();
    } else {
      collect_first_term();
    }
    multiply_collected(group);
    return;
  }
  // Its terms other than 0.0, as far as the second.
  std::vector<std::pair<std::vector<VarId>, double>> terms;
  ExpressionTermIter it(group);
  while (terms.size() < 2) {
    const std::optional<IdTerm> term = it.next_ids();
    if (!term) break;
    terms.emplace_back(std::vector<VarId>(term->ids.begin(), term->ids.end()), term->coefficient);
  }
  if (terms.empty()) {
    zero_ = true;
    return;
  }
  if (terms.size() == 1) {
    // A group of one term is a factor (its constant 0.0 times finite
    // coefficients adds nothing).
    if (collected()) {
      work_in_turn_.add(step_work());
      if (work_in_turn_.within(kFactorsInTurn)) {
        apply_pending();
        multiply_collected(group);
        return;
      }
    }
    coefficient_ *= terms[0].second;
    for (VarId id : terms[0].first) factors_.push_back(context_.factor(id));
    emptied_ = emptied_ || coefficient_ == 0.0;
    return;
  }
  if (collected()) {
    apply_pending();
  } else {
    collect_first_term();
  }
  multiply_collected(group);
}

void LpProduct::take_each_step() {
  if (each_step_) return;
  each_step_ = true;
  if (zero_) {
    // The product of a group without terms: its constant 0.0.
    zero_ = false;
    factors_.clear();
    coefficient_ = 1.0;
    multiplied_.reset();
    collected_.emplace(context_.env);
    set_largest(*collected_);
    return;
  }
  if (!collected()) collect_first_term();
  apply_pending();
}

void LpProduct::collect_first_term() {
  // The sign, numbers and variables so far make the product's first term.
  collected_.emplace(context_.env);
  if (holds_stored_zero()) {
    collected_->add_term(detail::reduce_factors(factors_, 1.0));
    set_largest(*collected_);
    scale_to_stored_zero();
  } else {
    collected_->add_term(detail::reduce_factors(factors_, coefficient_));
  }
  factors_.clear();
  coefficient_ = 1.0;
  emptied_ = false;
  set_largest(*collected_);
}

void LpProduct::apply_pending() {
  if (holds_stored_zero()) {
    scale_to_stored_zero();
  } else if (coefficient_ != 1.0) {
    scale_collected(coefficient_);
  }
  coefficient_ = 1.0;
  emptied_ = false;
  if (!factors_.empty()) {
    // Variables leave the coefficients as they are: all at once is each in
    // turn.
    multiply_variables(factors_);
    factors_.clear();
  }
}

void LpProduct::switch_to_collected_product() {
  multiplied_.emplace(*collected_);
  collected_.reset();
}

// The collected product times variables, each as Expression::mul_assign_var
// multiplies: no term is formed with a variable's constant 0.0.
void LpProduct::multiply_variables(std::span<const detail::FactorInfo> variables) {
  if (too_large_) return;
  if (!multiplied_ && variables.size() == 1) {
    collected_->mul_assign_var(VarRef(context_.env, variables[0].id));
    set_largest(*collected_);
    return;
  }
  Expression product(context_.env);
  product.add_term(detail::reduce_factors(variables, 1.0));
  if (!multiplied_) switch_to_collected_product();
  multiply_as_collected_product(product, CollectedProduct::Factor::Variables);
}

// The collected product times a factor, as Expression::mul_assign. A step of
// a single term and a sum is the core's while its terms times their factors
// stay few; a step of several terms on both sides, or a larger one, goes on
// as a CollectedProduct, whose terms cost what their distinct variables
// cost however high their powers, and which polls for Ctrl-C and checks the
// limits as it forms them.
void LpProduct::multiply_collected(const Expression& factor) {
  constexpr double kMaxCoreStep = 1e6;
  if (too_large_) return;
  if (!multiplied_) {
    if (!holds_terms(*collected_)) {
      // A number times a sum, read at the cost of the sum.
      if (std::optional<Expression> product = constant_times(collected_->offset(), factor)) {
        collected_ = std::move(product);
        set_largest(*collected_);
        return;
      }
    }
    const Shape a = stored_shape(*collected_);
    const Shape b = stored_shape(factor);
    if ((a.terms > 1.0 && b.terms > 1.0) || a.terms * b.terms * (a.degree + b.degree + 1.0) > kMaxCoreStep) {
      switch_to_collected_product();
    }
  }
  if (multiplied_) {
    multiply_as_collected_product(factor, CollectedProduct::Factor::Sum);
    return;
  }
  if (each_step_ && !count_each_step(factor)) return;
  collected_->mul_assign(factor);
  set_largest(*collected_);
}

bool LpProduct::count_each_step(const Expression& factor) {
  const double pairs = (stored_shape(*collected_).terms + 1.0) * (stored_shape(factor).terms + 1.0);
  pairs_formed_ += pairs;
  too_large_ = pairs_formed_ > max_pairs_;
  if (!too_large_) poll_interrupt(static_cast<std::int64_t>(pairs) * kPairUnits);
  return !too_large_;
}

void LpProduct::multiply_as_collected_product(const Expression& factor, CollectedProduct::Factor kind) {
  const CollectedProduct other(factor);
  // Terms that merge into few keep a product small however many pairs it
  // forms (sums over binaries of every subset of their variables): the
  // pairs a product forms are bounded too, before they are formed.
  pairs_formed_ += (multiplied_->num_terms() + 1.0) * (other.num_terms() + 1.0);
  too_large_ = pairs_formed_ > max_pairs_ ||
               (kind == CollectedProduct::Factor::Sum &&
                multiplied_->certainly_more_terms(other, kMaxCollectedTerms, context_.id_vtypes.size())) ||
               !multiplied_->multiply(other, kind, context_.id_vtypes, kMaxCollectedTerms);
  if (!too_large_) largest_ = multiplied_->largest_magnitude();
}

void LpProduct::add_to(TermBuffers& buffers, Expression& total) {
  if (zero_) return;
  if (!collected_ && !multiplied_) {
    if (factors_.empty() || !holds_stored_zero()) {
      buffers.add_product(factors_, coefficient_, total);
      return;
    }
    // A term of 0.0 is added as the core adds it (a part the total lacks
    // takes it).
    collect_first_term();
  }
  if (!too_large_) apply_pending();
  if (too_large_) refuse();
  // The total so far takes what the buffers hold, then the product: the
  // core's sum in the order of the products. The constants of the products
  // after it add to the total's constant in turn.
  buffers.flush(total);
  total.add_assign_owned(multiplied_ ? multiplied_->to_expression(context_.env) : std::move(*collected_));
  buffers.offset = total.offset();
  total.set_offset(0.0);
}

}  // namespace qvm::translate::lp
