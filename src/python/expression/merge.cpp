/*
 * Adds one expression into another in place: the offset, linear, quadratic and higher-order parts,
 * after check_same_env has compared the environments and before anything is changed. Small addends
 * go in term by term; those with at least kBulkTerms terms go in through one bulk call.
 */
#include "python/expression/merge.hpp"

#include <vector>

namespace qvm::py {
namespace {

// Addends with at least this many terms are merged with one sort.
constexpr std::size_t kBulkTerms = 64;

}  // namespace

void merge_into(Expression& target, const Expression& addend) {
  check_same_env(target.env(), addend.env());
  target.add_offset(addend.offset());
  const auto linear = addend.linear().terms();
  if (linear.size() >= kBulkTerms) {
    target.add_linear_terms(linear);
  } else {
    for (const OneVarTerm& t : linear) target.linear_mut().add(t.idx, t.bias);
  }
  if (const auto& quadratic = addend.quadratic()) {
    if (!target.quadratic()) {
      // A target without a quadratic part takes a copy of the addend's, zero entries included.
      target.quadratic_mut() = *quadratic;
    } else if (quadratic->num_pairs() >= kBulkTerms) {
      std::vector<PairTerm> pairs;
      pairs.reserve(quadratic->num_pairs());
      quadratic->for_each([&](VarId i, VarId j, double c) {
        // Zero coefficients are skipped, so the merge adds no empty pairs.
        if (c != 0.0) pairs.push_back({i, j, c});
      });
      target.add_quadratic_terms(pairs);
    } else {
      Quadratic& rows = *target.quadratic_mut();
      quadratic->for_each([&](VarId i, VarId j, double c) {
        if (c != 0.0) rows.add(i, j, c);
      });
    }
  }
  if (const auto& higher = addend.higher_order()) {
    if (!target.higher_order()) {
      target.higher_order_mut() = *higher;
    } else {
      HigherOrder& entries = *target.higher_order_mut();
      for (const auto& [key, value] : higher->entries()) entries.entry_by_ids(key) += value;
    }
  }
}

}  // namespace qvm::py
