// The product rules of the variable types, shared by every multiplication.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/environment.hpp"
#include "core/product_term.hpp"

namespace qvm::detail {

// What the product rules need to know of one factor.
struct FactorInfo {
  VarId id = 0;
  Vtype vtype = Vtype::Real;
  bool has_inverse = false;
  VarId inverse = 0;
};

// The facts of a variable; ModelError(VariableNotExisting, id) when the
// environment does not hold it.
FactorInfo factor_info(const Environment& env, VarId id);

// The factors of one variable that stay of `count` under the rules of its
// type: Binary and InvertedBinary one, Spin one for an odd count and none
// for an even one, Integer and Real every one.
inline std::size_t kept_factors(Vtype vtype, std::size_t count) {
  switch (vtype) {
    case Vtype::Binary:
    case Vtype::InvertedBinary:
      return count > 0 ? 1 : 0;
    case Vtype::Spin:
      return count % 2;
    case Vtype::Integer:
    case Vtype::Real:
      break;
  }
  return count;
}

// Reduces a factor list under the rules: Binary and InvertedBinary keep one
// factor, Spin one for an odd count and none for an even count, Integer and
// Real every factor; a variable together with its inversion partner makes
// the product 0.0. Factors keep the order of first appearance, repeats
// adjacent.
ProductTerm reduce_factors(std::span<const FactorInfo> factors, double coefficient);

}  // namespace qvm::detail
