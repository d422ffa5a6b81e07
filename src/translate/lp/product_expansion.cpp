#include "translate/lp/product_expansion.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "core/expression_iter.hpp"
#include "error/model_error.hpp"

namespace qvm::translate::lp {
namespace {

// The terms of a sum (none with the coefficient 0.0), their ids stored one
// after another.
struct SumTerms {
  std::vector<VarId> ids;
  std::vector<std::size_t> starts{0};  // term t is ids[starts[t], starts[t + 1])
  std::vector<double> coefficients;

  std::size_t size() const { return coefficients.size(); }
};

SumTerms terms_of(const Expression& sum) {
  SumTerms out;
  ExpressionTermIter it(sum);
  while (const std::optional<IdTerm> term = it.next_ids()) {
    out.ids.insert(out.ids.end(), term->ids.begin(), term->ids.end());
    out.starts.push_back(out.ids.size());
    out.coefficients.push_back(term->coefficient);
  }
  return out;
}

// The number of terms of a sum and the most ids of any of them.
struct SumShape {
  std::size_t terms = 0;
  std::size_t max_degree = 0;
};

SumShape shape_of(const Expression& sum) {
  SumShape shape;
  ExpressionTermIter it(sum);
  while (const std::optional<IdTerm> term = it.next_ids()) {
    ++shape.terms;
    shape.max_degree = std::max(shape.max_degree, term->ids.size());
  }
  return shape;
}

// Every choice of one term per sum, each multiplied by the coefficient and
// the factors, in the order of an odometer over the sums.
void expand(const LpProduct& product, std::span<const SumTerms> sums, const TermContext& context,
            TermBuffers& buffers, Expression& total) {
  std::vector<std::size_t> choice(sums.size(), 0);
  std::vector<detail::FactorInfo> scratch;
  for (;;) {
    scratch.assign(product.factors.begin(), product.factors.end());
    double coefficient = product.coefficient;
    for (std::size_t g = 0; g < sums.size(); ++g) {
      const SumTerms& sum = sums[g];
      const std::size_t t = choice[g];
      coefficient *= sum.coefficients[t];
      for (std::size_t k = sum.starts[t]; k < sum.starts[t + 1]; ++k) scratch.push_back(context.factor(sum.ids[k]));
    }
    buffers.add_product(scratch, coefficient, total);
    std::size_t g = sums.size();
    while (g > 0 && ++choice[g - 1] == sums[g - 1].size()) choice[--g] = 0;
    if (g == 0) return;
  }
}

}  // namespace

void add_expanded_product(LpProduct& product, const TermContext& context, TermBuffers& buffers, Expression& total) {
  // Groups of one term are factors; groups of several stay sums.
  std::vector<std::size_t> sums;
  double expansion_terms = 1.0;
  std::size_t sum_degrees = 0;
  for (std::size_t g = 0; g < product.groups.size(); ++g) {
    const SumShape shape = shape_of(product.groups[g]);
    if (shape.terms == 0) return;
    if (shape.terms > 1) {
      sums.push_back(g);
      expansion_terms *= static_cast<double>(shape.terms);
      sum_degrees += shape.max_degree;
      continue;
    }
    const SumTerms single = terms_of(product.groups[g]);
    product.coefficient *= single.coefficients[0];
    for (VarId id : single.ids) product.factors.push_back(context.factor(id));
  }
  if (sums.empty()) {
    buffers.add_product(product.factors, product.coefficient, total);
    return;
  }
  if (sums.size() == 1 && product.factors.empty()) {
    // A sum times a number: nothing to multiply out.
    Expression& sum = product.groups[sums[0]];
    sum.scale_assign(product.coefficient);
    total.add_assign_owned(std::move(sum));
    return;
  }
  // Products of sums multiply their sizes: refuse one that would not fit in
  // any reasonable model rather than run on.
  const double degree = static_cast<double>(product.factors.size() + sum_degrees);
  if (expansion_terms * (degree + 1.0) > kMaxExpansionSize) {
    throw ModelError(ErrorKind::Translation, "product of parenthesised groups too large");
  }
  std::vector<SumTerms> terms;
  terms.reserve(sums.size());
  for (std::size_t g : sums) terms.push_back(terms_of(product.groups[g]));
  expand(product, terms, context, buffers, total);
}

}  // namespace qvm::translate::lp
