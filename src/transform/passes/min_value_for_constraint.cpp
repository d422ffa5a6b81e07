/*
 * Computes, for each constraint, the least value its left-hand side can take while every variable
 * stays within its bounds, and stores the resulting map in the pass context. compute takes a read
 * lock on each expression's environment and evaluates it with a LeftHandMinimum. LeftHandMinimum
 * adds the offset, a coefficient-times-bound value for each linear term, and a corner-based
 * minimum for each quadratic or higher-order product. Products use interval arithmetic: repeated
 * factors become a power range, and ranges are multiplied with mul0 so that a zero end cancels an
 * infinite one. A bound that the minimum needs but the variable lacks throws through
 * unbounded_failure.
 */
#include "transform/passes/min_value_for_constraint.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "core/expression.hpp"
#include "core/model.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A closed range of values; infinite ends stand for missing bounds.
struct Range {
  double lo;
  double hi;
};

// Products of values that are finite in every sample: zero times an
// unbounded end is zero.
double mul0(double a, double b) { return (a == 0.0 || b == 0.0) ? 0.0 : a * b; }

Range times(Range a, Range b) {
  // The four corner products bound the product. For example, [-1,2] times [-3,4] gives corners 3,
  // -4, -6 and 8, so the result is [-6,8]. With mul0, [0,inf] times [2,3] gives corners 0, 0, inf
  // and inf, so the result is [0,inf] and no NaN appears.
  const double p[4] = {mul0(a.lo, b.lo), mul0(a.lo, b.hi), mul0(a.hi, b.lo), mul0(a.hi, b.hi)};
  return {*std::min_element(p, p + 4), *std::max_element(p, p + 4)};
}

// The range of x^p for x in r (p >= 1).
Range power(Range r, std::size_t p) {
  if (p == 1) return r;
  const double e = static_cast<double>(p);
  const double a = std::pow(r.lo, e);
  const double b = std::pow(r.hi, e);
  // An odd power is increasing, so the ends map straight across: [-2,3] cubed is [-8,27].
  if (p % 2 == 1) return {a, b};
  if (r.lo >= 0.0) return {a, b};
  // On a range that is entirely non-positive, an even power decreases, so the ends swap: [-3,-1]
  // squared gives a=9 and b=1, and the range is [1,9].
  if (r.hi <= 0.0) return {b, a};
  // For an even power over a range that spans zero, the least value is 0 (at x = 0) and the
  // largest is the bigger end's power: [-2,3] squared is [0,9].
  return {0.0, std::max(a, b)};
}

// Throws ModelError of kind Internal. The variable name may be empty when product_minimum recorded
// no factor that lacks a bound.
[[noreturn]] void unbounded_failure(std::string_view constraint, std::string_view variable) {
  std::string text = "constraint '";
  text += constraint;
  text += "' contains variable '";
  text += variable;
  text += "' that is unbounded in the minimizing direction; its minimum value cannot be determined.";
  throw ModelError(ErrorKind::Internal, std::move(text));
}

class LeftHandMinimum {
 public:
  LeftHandMinimum(const Environment& env, std::string_view constraint) : env_(env), constraint_(constraint) {}

  double of(const Expression& lhs) {
    // -0.0 is the exact additive identity: -0.0 + x equals x for every x, including -0.0. An
    // expression with no terms and no offset therefore yields -0.0.
    double sum = -0.0;
    for (const OneVarTerm& t : lhs.linear().terms()) sum += linear_minimum(t.idx, t.bias);
    if (lhs.quadratic()) {
      // Each pair goes through the product path. Because adjacent equal ids merge into one power,
      // a pair with i == j is ranged as x^2. With x in [-1,1] this gives [0,1] instead of [-1,1].
      lhs.quadratic()->for_each([&](VarId i, VarId j, double c) {
        const VarId ids[2] = {i, j};
        sum += product_minimum(ids, c);
      });
    }
    if (lhs.higher_order()) {
      for (const auto& [key, c] : lhs.higher_order()->entries()) sum += product_minimum(key, c);
    }
    // A zero offset is skipped so that a -0.0 sum does not become +0.0.
    if (lhs.offset() != 0.0) sum += lhs.offset();
    return sum;
  }

 private:
  // c times the lower bound when c >= 0, else times the upper bound.
  double linear_minimum(VarId id, double c) {
    const VarData& data = env_.var_data(id);
    // A zero coefficient also selects the lower bound, so that bound must still exist. For
    // example, c = -2 with an upper bound of 5 contributes -10.
    const Bound& side = c >= 0.0 ? data.bounds.lower : data.bounds.upper;
    if (!side.is_value()) unbounded_failure(constraint_, data.name);
    return c * side.value;
  }

  Range range_of(const VarData& data) const {
    const Bounds& b = data.bounds;
    // Missing bounds become infinite ends, so the corner arithmetic in product_minimum can still
    // run and report an unbounded result.
    return {b.lower.is_value() ? b.lower.value : -kInf, b.upper.is_value() ? b.upper.value : kInf};
  }

  // The least value of c times the product of the (sorted) factors: the
  // product of independent factors ranges between its corner values.
  double product_minimum(std::span<const VarId> ids, double c) {
    // [1,1] is the identity for times, so an empty id list leaves the range at [1,1].
    Range r{1.0, 1.0};
    std::optional<VarData> first_unbounded;
    for (std::size_t k = 0; k < ids.size();) {
      std::size_t p = 1;
      while (k + p < ids.size() && ids[k + p] == ids[k]) ++p;
      const VarData& data = env_.var_data(ids[k]);
      // The first factor lacking either bound is remembered only to name it in the error, even if
      // its missing side turns out not to matter.
      if (!first_unbounded && !(data.bounds.lower.is_value() && data.bounds.upper.is_value()))
        first_unbounded = data;
      r = times(r, power(range_of(data), p));
      k += p;
    }
    // The least value of c*x over [lo,hi] sits at lo when c >= 0 and at hi otherwise. mul0 keeps c
    // = 0 at 0 even against an infinite end.
    const double least = c >= 0.0 ? mul0(c, r.lo) : mul0(c, r.hi);
    // A NaN coefficient skips this check, and the NaN is returned. For example, c = -1 over
    // [0,inf] gives -inf and throws.
    if (!std::isfinite(least) && !std::isnan(c)) {
      unbounded_failure(constraint_,
                        first_unbounded ? first_unbounded->name : std::string_view());
    }
    return least;
  }

  const Environment& env_;
  std::string_view constraint_;
};

}  // namespace

void MinValueForConstraintAnalysis::step(const Model& model, const PassContext&, PassContext& context) const {
  context.insert(std::string(kMinValueForConstraintId), compute(model.constraints()));
}

MinConstraintValues MinValueForConstraintAnalysis::compute(const ConstraintCollection& constraints) {
  MinConstraintValues result;
  // The lock keeps the environment readable for the whole evaluation of this left-hand side. A
  // repeated constraint name overwrites the earlier value.
  result.values.reserve(constraints.size());
  for (const auto& [name, constraint] : constraints) {
    const Expression& lhs = constraint.lhs();
    auto lock = lhs.env().read();
    result.values.insert_or_assign(std::string(name), LeftHandMinimum(*lock, name).of(lhs));
  }
  return result;
}

}  // namespace qvm
