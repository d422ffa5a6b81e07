#include "translate/lp/product_expansion.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <unordered_set>
#include <utility>

#include "core/expression_iter.hpp"
#include "error/model_error.hpp"

namespace qvm::translate::lp {
namespace {

[[noreturn]] void refuse() {
  throw ModelError(ErrorKind::Translation, "product of parenthesised groups too large");
}

// The terms of an expression that can form products (every stored term, and
// the constant unless it is 0.0) and the most variables of any.
struct Shape {
  double terms = 0.0;
  double degree = 0.0;

  double size() const { return terms * (degree + 1.0); }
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

// The terms of an expression whose coefficient is not 0.0, by ids.
std::vector<std::pair<std::vector<VarId>, double>> nonzero_terms(const Expression& e) {
  std::vector<std::pair<std::vector<VarId>, double>> out;
  ExpressionTermIter it(e);
  while (const std::optional<IdTerm> term = it.next_ids()) {
    out.emplace_back(std::vector<VarId>(term->ids.begin(), term->ids.end()), term->coefficient);
  }
  return out;
}

struct IdsHash {
  std::size_t operator()(const std::vector<VarId>& ids) const noexcept {
    std::size_t h = ids.size();
    for (VarId id : ids) h = (h ^ id) * 0x9E3779B97F4A7C15ULL;
    return h;
  }
};

// Forms the terms of a times b under the product rules without keeping
// their coefficients: false once its distinct terms pass `limit` in size, so
// a product whose terms merge into few is formed in full and one that does
// not is refused before it is.
bool fits_collected(const Expression& a, const Expression& b, const TermContext& context, double limit) {
  const auto as = nonzero_terms(a);
  const auto bs = nonzero_terms(b);
  std::unordered_set<std::vector<VarId>, IdsHash> seen;
  std::vector<detail::FactorInfo> scratch;
  std::vector<VarId> key;
  double degree = 0.0;
  for (const auto& [b_ids, b_coefficient] : bs) {
    for (const auto& [a_ids, a_coefficient] : as) {
      const double coefficient = a_coefficient * b_coefficient;
      if (coefficient == 0.0) continue;
      scratch.clear();
      for (VarId id : a_ids) scratch.push_back(context.factor(id));
      for (VarId id : b_ids) scratch.push_back(context.factor(id));
      const ProductTerm term = detail::reduce_factors(scratch, coefficient);
      key.clear();
      switch (term.kind) {
        case ProductTerm::Kind::Constant:
          break;
        case ProductTerm::Kind::Linear:
          key.push_back(term.first);
          break;
        case ProductTerm::Kind::Quadratic:
          key.push_back(std::min(term.first, term.second));
          key.push_back(std::max(term.first, term.second));
          break;
        case ProductTerm::Kind::HigherOrder:
          key = term.ids;
          std::sort(key.begin(), key.end());
          break;
      }
      if (!seen.insert(key).second) continue;
      degree = std::max(degree, static_cast<double>(key.size()));
      if (static_cast<double>(seen.size()) * (degree + 1.0) > limit) return false;
    }
  }
  return true;
}

bool holds_terms(const Expression& e) {
  return !e.linear().empty() || e.quadratic() || e.higher_order();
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
  bool zero = false;
  for (const OneVarTerm& t : out.linear().terms()) zero = zero || t.bias == 0.0;
  if (out.quadratic()) out.quadratic()->for_each([&](VarId, VarId, double v) { zero = zero || v == 0.0; });
  if (out.higher_order()) {
    for (const auto& [key, value] : out.higher_order()->entries()) zero = zero || value == 0.0;
  }
  if (zero) return std::nullopt;
  return out;
}

}  // namespace

bool LpProduct::in_turn() {
  constexpr double kWorkInTurn = 4 * kMaxExpansionSize;
  if (!collected_ && !multiplied_) return false;
  work_in_turn_ += collected_ ? stored_shape(*collected_).terms : multiplied_->num_terms();
  return work_in_turn_ <= kWorkInTurn;
}

void LpProduct::scale_collected(double n) {
  if (multiplied_) multiplied_->scale(n);
  if (collected_) collected_->scale_assign(n);
}

void LpProduct::multiply_number(double n) {
  if (zero_ || too_large_) return;
  if (in_turn()) {
    scale_collected(n);
  } else {
    coefficient_ *= n;
  }
}

void LpProduct::multiply_symbol(std::uint32_t symbol) {
  if (zero_ || too_large_) return;
  read_size_ += 2.0;  // one term of one variable
  const detail::FactorInfo factor = context_.symbol_factor(symbol);
  if (!in_turn()) {
    factors_.push_back(factor);
    return;
  }
  apply_pending();
  Expression variable(context_.env);
  variable.add_linear(factor.id, 1.0);
  multiply_collected(variable);
}

void LpProduct::multiply_group(Expression&& group) {
  if (zero_ || too_large_) return;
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
    // A group of one term is a factor.
    read_size_ += static_cast<double>(terms[0].first.size()) + 1.0;
    if (in_turn()) {
      apply_pending();
      multiply_collected(group);
      return;
    }
    coefficient_ *= terms[0].second;
    for (VarId id : terms[0].first) factors_.push_back(context_.factor(id));
    return;
  }
  read_size_ += stored_shape(group).size();
  if (collected_ || multiplied_) {
    apply_pending();
  } else {
    // The sign, numbers and variables so far make the product's first term.
    collected_.emplace(context_.env);
    collected_->add_term(detail::reduce_factors(factors_, coefficient_));
    factors_.clear();
    coefficient_ = 1.0;
  }
  multiply_collected(group);
}

void LpProduct::apply_pending() {
  if (coefficient_ != 1.0) scale_collected(coefficient_);
  coefficient_ = 1.0;
  if (!factors_.empty()) {
    // Variables leave the coefficients as they are: all at once is each in
    // turn.
    Expression pending(context_.env);
    pending.add_term(detail::reduce_factors(factors_, 1.0));
    multiply_collected(pending);
    factors_.clear();
  }
}

// The collected product times `factor`, refused when the result passes the
// limit (or the size read so far, when larger). A step of a single term
// and a sum is the core's; its size is bounded first by the terms and
// factors it can form, and only a product that may pass has its distinct
// terms counted. Once both sides of a step hold several terms, the
// product goes on as a CollectedProduct, whose terms cost what their
// distinct variables cost however high their powers.
void LpProduct::multiply_collected(const Expression& factor) {
  if (too_large_) return;
  const double limit = std::max(kMaxExpansionSize, read_size_);
  const Shape b = stored_shape(factor);
  if (!multiplied_ && stored_shape(*collected_).terms > 1.0 && b.terms > 1.0) {
    multiplied_.emplace(*collected_);
    collected_.reset();
  }
  if (multiplied_) {
    // Terms that merge into few keep a product small however many pairs
    // it forms (sums over binaries of every subset of their variables): the
    // pairs a product forms are bounded too, before they are formed.
    constexpr double kMaxPairs = 32 * kMaxExpansionSize;
    const CollectedProduct other(factor);
    pairs_formed_ += (multiplied_->num_terms() + 1.0) * (other.num_terms() + 1.0);
    if (pairs_formed_ > kMaxPairs || !multiplied_->multiply(other, context_.id_vtypes, limit)) too_large_ = true;
    return;
  }
  if (!holds_terms(*collected_)) {
    // A number times a sum, read at the cost of the sum.
    if (std::optional<Expression> product = constant_times(collected_->offset(), factor)) {
      collected_ = std::move(product);
      return;
    }
  }
  const Shape a = stored_shape(*collected_);
  if (a.terms * b.terms * (a.degree + b.degree + 1.0) > limit &&
      !fits_collected(*collected_, factor, context_, limit)) {
    too_large_ = true;
    return;
  }
  collected_->mul_assign(factor);
}

void LpProduct::add_to(TermBuffers& buffers, Expression& total) {
  if (zero_) return;
  if (!collected_ && !multiplied_) {
    buffers.add_product(factors_, coefficient_, total);
    return;
  }
  if (!too_large_) apply_pending();
  if (too_large_) refuse();
  // The total so far takes what the buffers hold, then the product: the
  // core's sum in the order of the products.
  buffers.flush(total);
  buffers.linear.clear();
  buffers.quadratic.clear();
  buffers.offset = 0.0;
  total.add_assign_owned(multiplied_ ? multiplied_->to_expression(context_.env) : std::move(*collected_));
}

}  // namespace qvm::translate::lp
