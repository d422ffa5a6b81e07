// The largest magnitude among the constant and the coefficients of a
// product, NaN once one of them is NaN: whether the product is finite, and
// whether it stays finite times a number.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/expression.hpp"

namespace qvm::translate::lp {

class LargestMagnitude {
 public:
  void take(double c) {
    value_ = std::isnan(value_) || std::isnan(c) ? std::numeric_limits<double>::quiet_NaN()
                                                 : std::max(value_, std::fabs(c));
  }
  double value() const { return value_; }

 private:
  double value_ = 0.0;
};

double largest_magnitude(const Expression& e);

// Neither infinite nor NaN.
inline bool is_finite_magnitude(double m) { return m <= std::numeric_limits<double>::max(); }

}  // namespace qvm::translate::lp
