// Substitution, evaluation and separation of expressions.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "core/expression.hpp"
#include "core/expression_iter.hpp"
#include "core/id_values.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

// A missing variable is reported as VariableNotExisting, with its numeric id as the text.
[[noreturn]] void fail_missing(VarId id) { throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id)); }

// Comparator for lower_bound over linear terms sorted by idx.
bool by_idx(const OneVarTerm& t, VarId id) { return t.idx < id; }

// The first id, in evaluation order, that the value vector does not cover.
void check_value_range(const Expression& e, std::size_t n) {
  auto linear = e.linear().terms();
  // The terms are sorted by id, so testing the last one is enough. When it is out of range,
  // lower_bound finds the first id at or above n: ids {1, 4, 7} with n = 5 report 7.
  if (!linear.empty() && linear.back().idx >= n) {
    fail_missing(std::lower_bound(linear.begin(), linear.end(), static_cast<VarId>(n), by_idx)->idx);
  }
  if (e.quadratic()) {
    for (const TwoVarTerm row : e.quadratic()->rows()) {
      // A row's own id is tested before its neighbours, which is the order sum_of_terms reads them
      // in.
      if (row.idx >= n) fail_missing(row.idx);
      auto cols = row.neighborhood.terms();
      if (!cols.empty() && cols.back().idx >= n) {
        fail_missing(std::lower_bound(cols.begin(), cols.end(), static_cast<VarId>(n), by_idx)->idx);
      }
    }
  }
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) {
      for (VarId id : key) {
        // Every id of every key is tested, in key order.
        if (id >= n) fail_missing(id);
      }
    }
  }
}

// The sum of the terms, each variable's value read by `value(id)`, in the
// order every evaluation adds them.
template <typename Value>
double sum_of_terms(const Expression& e, Value value) {
  // The sum starts from the offset and adds linear, quadratic and then higher-order terms in one
  // fixed order, so both evaluate overloads give the same bits for the same values.
  double sum = e.offset();
  for (const OneVarTerm& t : e.linear().terms()) sum += t.bias * value(t.idx);
  if (e.quadratic()) {
    for (const TwoVarTerm row : e.quadratic()->rows()) {
      const double x = value(row.idx);
      // The product of the two values is formed before it is multiplied by the bias; a different
      // grouping could round differently.
      for (const OneVarTerm& t : row.neighborhood.terms()) sum += (x * value(t.idx)) * t.bias;
    }
  }
  if (e.higher_order()) {
    for (const auto& [key, coefficient] : e.higher_order()->entries()) {
      double product = coefficient;
      for (VarId id : key) product *= value(id);
      sum += product;
    }
  }
  return sum;
}

}  // namespace

double Expression::evaluate(std::span<const double> values) const {
  // The range check runs first, so the unchecked pointer reads in the lambda stay inside `values`.
  check_value_range(*this, values.size());
  const double* v = values.data();
  return sum_of_terms(*this, [v](VarId id) { return v[id]; });
}

double Expression::evaluate(const IdValues& values) const {
  // Dense values go through the span overload. Otherwise each id is read through operator[], after
  // every id has been checked against id_end.
  if (const auto by_id = values.by_id()) return evaluate(*by_id);
  check_value_range(*this, values.id_end());
  return sum_of_terms(*this, [&values](VarId id) { return values[id]; });
}

Expression Expression::substitute(const VarRef& target, const Expression& replacement) const {
  // The target and the replacement must share this expression's environment, and the target must
  // still exist, before its id is used.
  check_same_env(env_, target.env());
  check_same_env(env_, replacement.env_);
  target.check_exists();
  const VarId v = target.id();
  Expression result(env_);
  ExpressionTermIter it(*this);
  // Each term is visited once and rebuilt into `result`; a term without the target is copied
  // unchanged.
  while (auto term = it.next_ids()) {
    const double c = term->coefficient;
    switch (term->kind) {
      case TermKind::Constant:
        result.offset_ += c;
        break;
      case TermKind::Linear:
        if (term->ids[0] == v) {
          // c·v becomes c·replacement.
          result.add_assign_owned(replacement.scaled(c));
        } else {
          result.linear_.add(term->ids[0], c);
        }
        break;
      case TermKind::Quadratic: {
        const VarId i = term->ids[0];
        const VarId j = term->ids[1];
        // For v·v the replacement is multiplied by itself and then scaled by c.
        if (i == v && j == v) {
          Expression square(replacement);
          square.mul_assign(replacement);
          result.add_assign_owned(std::move(square).into_scaled(c));
        } else if (i == v || j == v) {
          Expression product(replacement);
          product.mul_assign_var(VarRef(env_, i == v ? j : i));
          result.add_assign_owned(std::move(product).into_scaled(c));
        } else {
          result.add_quadratic(i, j, c);
        }
        break;
      }
      case TermKind::HigherOrder: {
        // A higher-order term without the target is copied as it stands.
        if (std::find(term->ids.begin(), term->ids.end(), v) == term->ids.end()) {
          result.add_higher_order(term->ids, c);
          break;
        }
        const std::vector<VarId> ids(term->ids.begin(), term->ids.end());
        Expression product = Expression::constant(env_, c);
        // Starting from the coefficient, each factor is multiplied in turn: an occurrence of the
        // target by the replacement, any other id as a variable.
        for (VarId id : ids) {
          if (id == v) {
            product.mul_assign(replacement);
          } else {
            product.mul_assign_var(VarRef(env_, id));
          }
        }
        result.add_assign_owned(std::move(product));
        break;
      }
    }
  }
  return result;
}

std::pair<Expression, Expression> Expression::separate(std::span<const VarRef> variables) const {
  // The environments are checked first, then existence, both before any part is built, so a
  // failure leaves nothing half split.
  for (const VarRef& var : variables) check_same_env(env_, var.env());
  for (const VarRef& var : variables) var.check_exists();
  std::unordered_set<VarId> listed;
  for (const VarRef& var : variables) listed.insert(var.id());
  auto is_listed = [&](VarId id) { return listed.contains(id); };

  Expression with(env_);
  // The offset always goes to the second part; the first part starts empty.
  Expression others = Expression::constant(env_, offset_);
  std::vector<OneVarTerm> lin_with, lin_others;
  for (const OneVarTerm& t : linear_.terms()) {
    // Zero coefficients are dropped from both parts.
    if (t.bias == 0.0) continue;
    (is_listed(t.idx) ? lin_with : lin_others).push_back(t);
  }
  with.linear_.add_terms(lin_with);
  others.linear_.add_terms(lin_others);
  if (quadratic()) {
    std::vector<PairTerm> q_with, q_others;
    quadratic()->for_each([&](VarId i, VarId j, double c) {
      if (c == 0.0) return;
      (is_listed(i) || is_listed(j) ? q_with : q_others).push_back({i, j, c});
    });
    with.add_quadratic_terms(q_with);
    others.add_quadratic_terms(q_others);
  }
  if (higher_order()) {
    for (const auto& [key, value] : higher_order()->entries()) {
      if (value == 0.0) continue;
      // A higher-order term goes to the first part when any of its ids is listed.
      const bool hit = std::any_of(key.begin(), key.end(), is_listed);
      (hit ? with : others).add_higher_order(key, value);
    }
  }
  return {std::move(with), std::move(others)};
}

}  // namespace qvm
