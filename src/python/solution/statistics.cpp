// PySolution statistics: best, cvar, temperature_weighted,
// expectation_value, feasibility_ratio, highest_constraint_violation and
// aggregate.
#include "core/solution_stats.hpp"
#include "python/binding/toolkit.hpp"
#include "python/solution/solution.hpp"
#include "python/types/enumeration.hpp"

namespace qvm::py {
namespace {

// Copies the shared handle, so each statistic locks the solution only for the length of its call.
SolutionHandle receiver(PyObject* self) { return PySolution().borrow(self)->solution; }

ValueSource value_source_argument(PyObject* object) {
  // Extracted through the PyValueSource enum class, then cast to the core ValueSource; a failure
  // is named after `value_toggle`.
  return argument("value_toggle", [&] { return static_cast<ValueSource>(PyValueSource().extract(object)); });
}

Ref best(PyObject* self) {
  const SolutionHandle solution = receiver(self);
  const auto rows = best_rows(*solution.read());
  // nullopt from best_rows becomes None. Otherwise the result is a list of result views sharing
  // this solution, one per returned row.
  if (!rows) return none();
  return list_of(*rows, [&](std::size_t row) { return create_result_view(solution, row); });
}

Ref cvar(PyObject* self, const Args& args) {
  static const Signature<2> signature("PySolution.cvar", {"alpha", "value_toggle"}, 2);
  const SolutionHandle solution = receiver(self);
  auto [alpha_o, source_o] = signature.bind(args);
  // alpha is passed to conditional_value_at_risk without a range check here.
  const double alpha = argument("alpha", [&] { return to_f64(alpha_o); });
  const ValueSource source = value_source_argument(source_o);
  return float_value(conditional_value_at_risk(*solution.read(), alpha, source));
}

Ref temperature_weighted_value(PyObject* self, const Args& args) {
  static const Signature<2> signature("PySolution.temperature_weighted", {"beta", "value_toggle"}, 2);
  const SolutionHandle solution = receiver(self);
  auto [beta_o, source_o] = signature.bind(args);
  const double beta = argument("beta", [&] { return to_f64(beta_o); });
  const ValueSource source = value_source_argument(source_o);
  // beta is passed to the core unchecked, together with the chosen value source.
  return float_value(temperature_weighted(*solution.read(), beta, source));
}

Ref expectation(PyObject* self, const Args& args) {
  static const Signature<1> signature("PySolution.expectation_value", {"value_toggle"}, 1);
  const SolutionHandle solution = receiver(self);
  auto [source_o] = signature.bind(args);
  const ValueSource source = value_source_argument(source_o);
  return float_value(expectation_value(*solution.read(), source));
}

// The ratio is computed under the solution's read lock and returned as a float.
Ref feasible_share(PyObject* self) { return float_value(feasibility_ratio(*receiver(self).read())); }

// The core's result is returned as a Python str.
Ref most_violated(PyObject* self) { return str(highest_constraint_violation(*receiver(self).read())); }

Ref aggregate(PyObject* self) {
  // Aggregation runs on a clone, so the receiver is left unchanged and a new PySolution is
  // returned.
  Solution copy = receiver(self).read()->clone();
  copy.aggregate();
  return create_solution_object(std::move(copy));
}

}  // namespace

std::vector<PyMethodDef> solution_statistics_methods() {
  return {
      method<&best>("best", "best($self)\n--\n\n"),
      method<&cvar>("cvar", "cvar($self, alpha, value_toggle)\n--\n\n"),
      method<&temperature_weighted_value>("temperature_weighted",
                                          "temperature_weighted($self, beta, value_toggle)\n--\n\n"),
      method<&expectation>("expectation_value", "expectation_value($self, value_toggle)\n--\n\n"),
      method<&feasible_share>("feasibility_ratio", "feasibility_ratio($self)\n--\n\n"),
      method<&most_violated>("highest_constraint_violation", "highest_constraint_violation($self)\n--\n\n"),
      method<&aggregate>("aggregate", "aggregate($self)\n--\n\n"),
  };
}

}  // namespace qvm::py
