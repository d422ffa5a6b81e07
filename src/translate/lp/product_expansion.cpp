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

}  // namespace

void LpProduct::multiply_symbol(std::uint32_t symbol) {
  factors_.push_back(context_.symbol_factor(symbol));
  read_size_ += 2.0;  // one term of one variable
}

void LpProduct::multiply_group(Expression&& group) {
  if (zero_ || too_large_) return;
  const std::vector<std::pair<std::vector<VarId>, double>> terms = nonzero_terms(group);
  if (terms.empty()) {
    zero_ = true;
    return;
  }
  if (terms.size() == 1) {
    // A group of one term is a factor.
    coefficient_ *= terms[0].second;
    for (VarId id : terms[0].first) factors_.push_back(context_.factor(id));
    read_size_ += static_cast<double>(terms[0].first.size()) + 1.0;
    return;
  }
  read_size_ += stored_shape(group).size();
  if (collected_) {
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
  if (factors_.empty()) {
    if (coefficient_ != 1.0) collected_->scale_assign(coefficient_);
  } else {
    Expression pending(context_.env);
    pending.add_term(detail::reduce_factors(factors_, coefficient_));
    multiply_collected(pending);
  }
  factors_.clear();
  coefficient_ = 1.0;
}

// The collected product times `factor`, refused when the result passes the
// limit (or the size read so far, when larger). Its size is bounded first
// by the terms and factors it can form; only a product that may pass has
// its distinct terms counted.
void LpProduct::multiply_collected(const Expression& factor) {
  if (too_large_) return;
  const Shape a = stored_shape(*collected_);
  const Shape b = stored_shape(factor);
  const double limit = std::max(kMaxExpansionSize, read_size_);
  if (a.terms * b.terms * (a.degree + b.degree + 1.0) > limit &&
      !fits_collected(*collected_, factor, context_, limit)) {
    too_large_ = true;
    return;
  }
  collected_->mul_assign(factor);
}

void LpProduct::add_to(TermBuffers& buffers, Expression& total) {
  if (zero_) return;
  if (!collected_) {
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
  total.add_assign_owned(std::move(*collected_));
}

}  // namespace qvm::translate::lp
