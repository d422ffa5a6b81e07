// Sums, differences, scaling and products of expressions (powers: power.cpp).
#include <algorithm>
#include <bit>
#include <cstring>

#include "core/expression.hpp"
#include "core/product_rules.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

using detail::FactorInfo;

// A large addend is merged in bulk (one sort); a small one term by term,
// so that adding small expressions to a large one stays cheap. Both give the
// same result. The target's size is only estimated: asking it for its exact
// size would merge its pending tail on every addition, and a loop of small
// additions would become quadratic.
bool prefer_bulk(std::size_t incoming, std::size_t stored) { return incoming * 8 >= stored; }

void add_linear_part(Linear& target, const Linear& source) {
  auto terms = source.terms();
  if (prefer_bulk(terms.size(), target.stored_size_bound())) {
    target.add_terms(terms);
  } else {
    for (const OneVarTerm& t : terms) target.add(t.idx, t.bias);
  }
}

// Every stored pair of source whose coefficient is not 0.0.
void add_quadratic_part(Quadratic& target, const Quadratic& source) {
  if (prefer_bulk(source.num_pairs(), target.stored_pairs_bound())) {
    std::vector<PairTerm> pairs;
    pairs.reserve(source.num_pairs());
    source.for_each([&](VarId i, VarId j, double c) {
      if (c != 0.0) pairs.push_back({i, j, c});
    });
    target.add_pairs(pairs);
  } else {
    source.for_each([&](VarId i, VarId j, double c) {
      if (c != 0.0) target.add(i, j, c);
    });
  }
}

void add_higher_order_part(HigherOrder& target, const HigherOrder& source) {
  for (const auto& [key, value] : source.entries()) target.entry_by_ids(key) += value;
}

// Adds an optional part (quadratic or higher-order) of an addend: an absent
// target takes the part whole, copied from a borrowed addend or moved from an
// owned one.
template <typename Part, typename Source, typename Add>
void add_optional_part(std::optional<Part>& target, Source&& source, Add add) {
  if (!source) return;
  if (!target) {
    target = std::forward<Source>(source);
  } else {
    add(*target, *source);
  }
}

// One term of a product operand: coefficient and factors.
struct OperandTerm {
  double coefficient;
  std::uint32_t first;  // index into the factor table
  std::uint32_t count;
};

// The terms of an expression with the facts of their factors, read under one
// reader lock: constant, linear, quadratic, higher-order, in stored order.
struct Operand {
  std::vector<OperandTerm> terms;
  std::vector<FactorInfo> factors;
  std::size_t linear_begin = 0, quadratic_begin = 0, higher_begin = 0;

  std::span<const FactorInfo> factors_of(const OperandTerm& t) const {
    return std::span<const FactorInfo>(factors).subspan(t.first, t.count);
  }
};

Operand collect_operand(const Expression& e, const Environment& env) {
  Operand op;
  const std::size_t pairs = e.quadratic() ? e.quadratic()->num_pairs() : 0;
  op.terms.reserve(1 + e.linear().size() + pairs + (e.higher_order() ? e.higher_order()->size() : 0));
  op.factors.reserve(e.linear().size() + 2 * pairs);
  auto push = [&](double c, std::initializer_list<VarId> ids) {
    op.terms.push_back(
        {c, static_cast<std::uint32_t>(op.factors.size()), static_cast<std::uint32_t>(ids.size())});
    for (VarId id : ids) op.factors.push_back(detail::factor_info(env, id));
  };
  op.terms.push_back({e.offset(), 0, 0});
  op.linear_begin = op.terms.size();
  for (const OneVarTerm& t : e.linear().terms()) push(t.bias, {t.idx});
  op.quadratic_begin = op.terms.size();
  if (e.quadratic()) e.quadratic()->for_each([&](VarId i, VarId j, double c) { push(c, {i, j}); });
  op.higher_begin = op.terms.size();
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) {
      op.terms.push_back(
          {value, static_cast<std::uint32_t>(op.factors.size()), static_cast<std::uint32_t>(key.size())});
      for (VarId id : key) op.factors.push_back(detail::factor_info(env, id));
    }
  }
  return op;
}

// The product of two single factors, without allocating.
ProductTerm multiply_single(const FactorInfo& a, const FactorInfo& b, double c) {
  if (a.id == b.id) {
    switch (a.vtype) {
      case Vtype::Binary:
      case Vtype::InvertedBinary:
        return ProductTerm::linear(a.id, c);
      case Vtype::Spin:
        return ProductTerm::constant(c);
      case Vtype::Integer:
      case Vtype::Real:
        return ProductTerm::quadratic(a.id, a.id, c);
    }
  }
  // Zero rule: the later factor's partner was already seen.
  if (b.has_inverse && b.inverse == a.id) return ProductTerm::constant(0.0);
  return ProductTerm::quadratic(a.id, b.id, c);
}

// The product of a term of a and a term of b: factors of both, then the
// rules. A term without factors only multiplies the coefficient.
ProductTerm multiply_terms(const Operand& a, const OperandTerm& ta, const Operand& b, const OperandTerm& tb,
                           std::vector<FactorInfo>& scratch) {
  const double c = ta.coefficient * tb.coefficient;
  if (tb.count == 0 || ta.count == 0) {
    const Operand& op = tb.count == 0 ? a : b;
    const OperandTerm& t = tb.count == 0 ? ta : tb;
    auto f = op.factors_of(t);
    switch (f.size()) {
      case 0:
        return ProductTerm::constant(c);
      case 1:
        return ProductTerm::linear(f[0].id, c);
      case 2:
        return ProductTerm::quadratic(f[0].id, f[1].id, c);
      default: {
        std::vector<VarId> ids;
        ids.reserve(f.size());
        for (const FactorInfo& x : f) ids.push_back(x.id);
        return ProductTerm::higher_order(std::move(ids), c);
      }
    }
  }
  if (ta.count == 1 && tb.count == 1) return multiply_single(a.factors[ta.first], b.factors[tb.first], c);
  scratch.clear();
  auto fa = a.factors_of(ta);
  auto fb = b.factors_of(tb);
  scratch.insert(scratch.end(), fa.begin(), fa.end());
  scratch.insert(scratch.end(), fb.begin(), fb.end());
  return detail::reduce_factors(scratch, c);
}

}  // namespace

// ---- Sums and differences ------------------------------------------------------

void Expression::add_assign(const Expression& other) {
  check_same_env(env_, other.env_);
  if (&other == this) {
    Expression copy(other);
    add_assign_owned(std::move(copy));
    return;
  }
  offset_ += other.offset_;
  add_linear_part(linear_, other.linear_);
  if (other.quadratic()) add_optional_part(quadratic_slot(), other.quadratic(), add_quadratic_part);
  if (other.higher_order()) add_optional_part(higher_order_slot(), other.higher_order(), add_higher_order_part);
}

void Expression::add_assign_owned(Expression&& other) {
  check_same_env(env_, other.env_);
  if (&other == this) {
    Expression copy(other);
    add_assign_owned(std::move(copy));
    return;
  }
  offset_ += other.offset_;
  add_linear_part(linear_, other.linear_);
  if (!nonlinear_) {
    nonlinear_ = std::move(other.nonlinear_);  // both parts taken whole
  } else if (other.nonlinear_) {
    add_optional_part(nonlinear_->quadratic, std::move(other.nonlinear_->quadratic), add_quadratic_part);
    add_optional_part(nonlinear_->higher_order, std::move(other.nonlinear_->higher_order), add_higher_order_part);
  }
}

Expression Expression::add_var(const VarRef& v) const {
  check_same_env(env_, v.env());
  v.check_exists();
  Expression out(*this);
  out.linear_.add(v.id(), 1.0);
  return out;
}

Expression Expression::sub_var(const VarRef& v) const {
  check_same_env(env_, v.env());
  v.check_exists();
  Expression out(*this);
  out.linear_.add(v.id(), -1.0);
  return out;
}

void Expression::add_var_assign(const VarRef& v, double c) {
  check_same_env(env_, v.env());
  v.check_exists();
  linear_.add(v.id(), c);
}

Expression Expression::sub(const Expression& other) const {
  check_same_env(env_, other.env_);
  Expression out(*this);
  out.add_assign_owned(other.negated());
  return out;
}

void Expression::sub_assign(const Expression& other) {
  check_same_env(env_, other.env_);
  add_assign_owned(other.negated());
}

Expression Expression::negated() const& { return Expression(*this).negated(); }

Expression Expression::negated() && {
  offset_ = -offset_;
  linear_.negate();
  if (Quadratic* q = quadratic_if_present()) q->negate();
  if (HigherOrder* h = higher_order_if_present()) h->negate();
  return std::move(*this);
}

// ---- Scaling -------------------------------------------------------------------

void Expression::scale_assign(double x) {
  offset_ *= x;
  if (x != 0.0) {
    linear_.scale(x);
    if (Quadratic* q = quadratic_if_present()) q->scale(x);
    if (HigherOrder* h = higher_order_if_present()) h->scale(x);
    return;
  }
  linear_.clear();
  if (Quadratic* q = quadratic_if_present()) q->clear();
  if (HigherOrder* h = higher_order_if_present()) h->clear();
}

Expression Expression::scaled(double x) const {
  Expression out(*this);
  out.scale_assign(x);
  return out;
}

Expression Expression::into_scaled(double x) && {
  scale_assign(x);
  return std::move(*this);
}

// ---- Products ------------------------------------------------------------------

void Expression::add_term(const ProductTerm& term) {
  switch (term.kind) {
    case ProductTerm::Kind::Constant:
      offset_ += term.coefficient;
      break;
    case ProductTerm::Kind::Linear:
      linear_.add(term.first, term.coefficient);
      break;
    case ProductTerm::Kind::Quadratic:
      if (term.coefficient != 0.0) add_quadratic(term.first, term.second, term.coefficient);
      break;
    case ProductTerm::Kind::HigherOrder:
      if (HigherOrder* h = higher_order_if_present()) {
        h->add(term.ids, term.coefficient);
      } else if (term.coefficient != 0.0) {
        add_higher_order(term.ids, term.coefficient);
      }
      break;
  }
}

void Expression::add_terms(std::span<const ProductTerm> terms) {
  for (const ProductTerm& t : terms) add_term(t);
}

void Expression::mul_assign_var(const VarRef& v) {
  check_same_env(env_, v.env());
  Operand self;
  FactorInfo var;
  {
    auto env = env_.read();
    var = detail::factor_info(*env, v.id());
    self = collect_operand(*this, *env);
  }
  Expression result(env_);
  result.linear_.add(v.id(), offset_);
  std::vector<FactorInfo> scratch;
  for (std::size_t k = self.linear_begin; k < self.terms.size(); ++k) {
    const OperandTerm& t = self.terms[k];
    if (t.count == 1) {
      result.add_term(multiply_single(self.factors[t.first], var, t.coefficient));
      continue;
    }
    scratch.assign(self.factors_of(t).begin(), self.factors_of(t).end());
    scratch.push_back(var);
    result.add_term(detail::reduce_factors(scratch, t.coefficient));
  }
  *this = std::move(result);
}

// The product of all pairs of terms, in four groups: every term of self times
// other's constant; other's linear, then quadratic, then higher-order terms,
// each times every term of self. Both operands are read before self changes,
// so other may be self.
void Expression::mul_assign(const Expression& other) {
  check_same_env(env_, other.env_);
  Operand a;
  Operand b;
  {
    auto env = env_.read();
    a = collect_operand(*this, *env);
    b = &other == this ? a : collect_operand(other, *env);
  }
  Expression result(env_);
  std::vector<FactorInfo> scratch;
  const OperandTerm& b_constant = b.terms[0];
  for (const OperandTerm& ta : a.terms) result.add_term(multiply_terms(a, ta, b, b_constant, scratch));
  for (std::size_t k = b.linear_begin; k < b.terms.size(); ++k) {
    const OperandTerm& tb = b.terms[k];
    for (const OperandTerm& ta : a.terms) result.add_term(multiply_terms(a, ta, b, tb, scratch));
  }
  result.shrink_to_fit();
  *this = std::move(result);
}

}  // namespace qvm
