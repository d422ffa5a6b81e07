// PyExpression over solutions: `evaluate(sol)` on every sample, and
// `evaluate_sample` on a sample view.
#include "core/expression_on_solution.hpp"
#include "python/binding/numpy_array.hpp"
#include "python/binding/toolkit.hpp"
#include "python/expression/expression.hpp"
#include "python/solution/solution.hpp"

namespace qvm::py {

Ref expression_evaluate(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyExpression.evaluate", {"sol"}, 1);
  // The expression's content is taken before the arguments are bound.
  ExprContent content = PyExpression().borrow(self)->content();
  auto [sol_object] = signature.bind(args);
  const SolutionHandle solution = argument("sol", [&] { return extract_solution(sol_object); });
  std::vector<double> values;
  {
    auto sol = solution.read();
    auto expression = content.read();
    values = evaluate_on_solution(*expression, *sol);
  }
  return new_f64_array(values);
}

std::optional<double> evaluate_on_sample_view(const ExprContent& content, PyObject* sample) {
  // Anything other than a sample view gives nullopt without raising, leaving the caller to handle
  // other inputs.
  if (!PySampleView().is_instance(sample)) return std::nullopt;
  const SolutionRow view = extract_sample_view(sample);
  auto sol = view.solution.read();
  auto expression = content.read();
  return evaluate_on_row(*expression, *sol, view.row);
}

}  // namespace qvm::py
