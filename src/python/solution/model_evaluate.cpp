// PyModel over solutions: evaluate, evaluate_sample and
// violated_constraints (defined with the solution classes, which the model
// area does not include).
#include "core/model_violations.hpp"
#include "core/solution_evaluate.hpp"
#include "core/solution_row.hpp"
#include "python/binding/toolkit.hpp"
#include "python/constraint/collection.hpp"
#include "python/model/model.hpp"
#include "python/solution/arguments.hpp"
#include "python/solution/solution.hpp"

namespace qvm::py {
namespace {

std::optional<double> tol_argument(PyObject* object) {
  return argument("tol", [&] { return optional_float(object); });
}

SolutionRow sample_argument(PyObject* object) {
  return argument("sample", [&] { return extract_sample_view(object); });
}

Ref evaluate(PyObject* self, const Args& args) {
  // The docstring gives tol a default of None.
  static const Signature<2> signature("PyModel.evaluate", {"solution", "tol"}, 1);
  const ModelHandle model = PyModel().borrow(self)->model;
  auto [solution_o, tol_o] = signature.bind(args);
  const SolutionHandle solution = argument("solution", [&] { return extract_solution(solution_o); });
  const std::optional<double> tol = tol_argument(tol_o);
  Solution evaluated;
  {
    // The model and solution locks are both held during evaluate and released before the Python
    // object is created.
    auto m = model.read();
    auto s = solution.read();
    evaluated = m->evaluate(*s, tol);
  }
  return create_solution_object(std::move(evaluated));
}

Ref evaluate_sample(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyModel.evaluate_sample", {"sample", "tol"}, 1);
  const ModelHandle model = PyModel().borrow(self)->model;
  auto [sample_o, tol_o] = signature.bind(args);
  const SolutionRow sample = sample_argument(sample_o);
  const std::optional<double> tol = tol_argument(tol_o);
  // The row is copied into a one-sample solution under the sample's lock, which is released before
  // the model's lock is taken.
  Solution one = single_sample(*sample.solution.read(), sample.row);
  Solution evaluated = model.read()->evaluate(one, tol);
  // The view's row is 0, because the evaluated solution holds only that one sample.
  return create_result_view(SolutionHandle::make(std::move(evaluated)), 0);
}

Ref violated(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyModel.violated_constraints", {"sample", "tol"}, 1);
  const ModelHandle model = PyModel().borrow(self)->model;
  auto [sample_o, tol_o] = signature.bind(args);
  const SolutionRow sample = sample_argument(sample_o);
  const std::optional<double> tol = tol_argument(tol_o);
  // The sample's values first, then the model alone: no two locks at once.
  // Without constraints nothing is tested, so nothing is read either.
  std::optional<ArcEnv> env;
  {
    auto m = model.read();
    // Only the environment handle is copied out under the model lock.
    if (m->constraints().size() != 0) env = m->env();
  }
  // A model without constraints returns an empty collection without reading the sample.
  if (!env) return create_collection_object(CollectionContent::fresh());
  IdValues values;
  {
    auto s = sample.solution.read();
    auto e = env->read();
    // Fills `values` with the row's values under the sample and environment locks; the model lock
    // is not held here.
    SampleValueSource(*e, *s).fill_row(sample.row, values);
  }
  // The model is locked again, this time alone, for the violation check.
  ConstraintCollection violated = violated_constraints(*model.read(), values, tol);
  return create_collection_object(CollectionContent::fresh(std::move(violated)));
}

}  // namespace

std::vector<PyMethodDef> model_solution_methods() {
  return {
      method<&evaluate>("evaluate", "evaluate($self, solution, tol=None)\n--\n\n"),
      method<&evaluate_sample>("evaluate_sample", "evaluate_sample($self, sample, tol=None)\n--\n\n"),
      method<&violated>("violated_constraints", "violated_constraints($self, sample, tol=None)\n--\n\n"),
  };
}

}  // namespace qvm::py
