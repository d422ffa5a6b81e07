// The result of multiplying variables into a term under the product rules
// of the variable types.
#pragma once

#include <cstdint>
#include <vector>

#include "core/environment.hpp"

namespace qvm {

struct ProductTerm {
  enum class Kind : std::uint8_t { Constant, Linear, Quadratic, HigherOrder };

  Kind kind = Kind::Constant;
  double coefficient = 0.0;
  VarId first = 0;           // Linear, Quadratic
  VarId second = 0;          // Quadratic
  std::vector<VarId> ids;    // HigherOrder: three or more, repeats kept

  static ProductTerm constant(double c) { return ProductTerm{Kind::Constant, c, 0, 0, {}}; }
  static ProductTerm linear(VarId id, double c) { return ProductTerm{Kind::Linear, c, id, 0, {}}; }
  static ProductTerm quadratic(VarId i, VarId j, double c) { return ProductTerm{Kind::Quadratic, c, i, j, {}}; }
  static ProductTerm higher_order(std::vector<VarId> ids, double c) {
    return ProductTerm{Kind::HigherOrder, c, 0, 0, std::move(ids)};
  }
};

}  // namespace qvm
