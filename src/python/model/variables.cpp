// Variable creation through a model: add_variable, add_variable_with_fallback
// and add_variables (an object array of variables named by their indices,
// created in one core call; a refused element raises its error and leaves
// the elements before it created, as creating them one by one would).
#include <optional>
#include <string>
#include <vector>

#include "core/variable_batch.hpp"
#include "core/variable_grid.hpp"
#include "python/binding/numpy_array.hpp"
#include "python/binding/toolkit.hpp"
#include "python/bounds/bounds.hpp"
#include "python/model/model.hpp"
#include "python/model/objective.hpp"
#include "python/types/enumeration.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {
namespace {

// The type and bound request shared by the three methods.
struct VariableRequest {
  // Used when vtype is omitted or None.
  Vtype vtype = Vtype::Binary;
  // Stays absent unless at least one bound is given explicitly.
  LazyBounds bounds = LazyBounds::absent();
};

VariableRequest variable_request(PyObject* vtype_object, PyObject* lower_object, PyObject* upper_object) {
  VariableRequest request;
  // A null pointer means the argument was not passed; None is also treated as not given.
  if (vtype_object != nullptr && vtype_object != Py_None) {
    request.vtype = static_cast<Vtype>(argument("vtype", [&] { return PyVtype().extract(vtype_object); }));
  }
  // not_given marks a bound that was not passed, which is kept apart from any value a caller could
  // pass.
  Bound lower = Bound::not_given();
  Bound upper = Bound::not_given();
  if (lower_object != nullptr) lower = argument("lower", [&] { return extract_bound_arg(lower_object); });
  if (upper_object != nullptr) upper = argument("upper", [&] { return extract_bound_arg(upper_object); });
  // A single explicit side makes the whole request explicit.
  if (!lower.is_not_given() || !upper.is_not_given()) request.bounds = LazyBounds::of(lower, upper);
  return request;
}

// Variables are created in the model's environment, not in the model; with_fallback selects the
// environment's fallback variant of the call.
VarRef create(const ArcEnv& env, const std::string& name, const VariableRequest& request,
              bool with_fallback) {
  return with_fallback ? env.add_variable_with_fallback(name, request.vtype, request.bounds)
                       : env.add_variable(name, request.vtype, request.bounds);
}

Ref add_variable(PyObject* self, const Args& args) {
  static const Signature<4> signature("PyModel.add_variable", {"name", "vtype", "lower", "upper"}, 1);
  // self is borrowed mutably before the arguments are bound and converted, and the borrow is held
  // until the variable has been created.
  auto receiver = PyModel().borrow_mut(self);
  auto [name_object, vtype_object, lower_object, upper_object] = signature.bind(args);
  const std::string name(argument("name", [&] { return to_str(name_object); }));
  const VariableRequest request = variable_request(vtype_object, lower_object, upper_object);
  // model_environment reads the environment under the model's reader lock; the creation itself
  // runs on the environment handle after that lock is released.
  return create_variable_object(create(model_environment(receiver->model), name, request, false));
}

Ref add_variable_with_fallback(PyObject* self, const Args& args) {
  static const Signature<4> signature("PyModel.add_variable_with_fallback",
                                      {"name", "vtype", "lower", "upper"}, 1);
  auto receiver = PyModel().borrow_mut(self);
  auto [name_object, vtype_object, lower_object, upper_object] = signature.bind(args);
  const std::string name(argument("name", [&] { return to_str(name_object); }));
  const VariableRequest request = variable_request(vtype_object, lower_object, upper_object);
  return create_variable_object(create(model_environment(receiver->model), name, request, true));
}

// Shape: a sequence of non-negative ints (Tuple), or one (Single).
std::vector<Py_ssize_t> extract_shape(PyObject* object) {
  // A sequence is tried first and a single int second; when both fail, the raised error reports
  // both failures.
  UnionFailures failures("Shape", {"Tuple", "Single"});
  try {
    std::vector<Py_ssize_t> dims;
    for_each_in_sequence(object, [&](PyObject* item) {
      const std::uint64_t n = to_u64(item);
      // Each dimension must fit in Py_ssize_t; on a 64-bit build, 2**63 is refused with
      // OverflowError while 2**63 - 1 passes this check.
      if (n > static_cast<std::uint64_t>(PY_SSIZE_T_MAX))
        throw_error(PyExc_OverflowError, "dimension too large");
      dims.push_back(static_cast<Py_ssize_t>(n));
    });
    return dims;
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  try {
    const std::uint64_t n = to_u64(object);
    if (n > static_cast<std::uint64_t>(PY_SSIZE_T_MAX))
      throw_error(PyExc_OverflowError, "dimension too large");
    // A single int n is the one-dimensional shape {n}.
    return {static_cast<Py_ssize_t>(n)};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  failures.raise();
}

// The number of elements; refused before anything is created when it
// exceeds what one environment can hold.
std::size_t element_count(const std::vector<std::size_t>& dims) {
  // An empty result means the product of the dimensions cannot be held by one environment; for
  // example, shape (3, 4) gives 12.
  const std::optional<std::size_t> count = grid_element_count(dims);
  if (!count)
    throw_error(PyExc_ValueError, "shape too large: an environment holds at most 4294967296 variables");
  return *count;
}

// Every argument is parsed, and the element count is checked, before add_variable_grid runs, so a
// bad argument or an oversized shape creates no variable.
Ref add_variables(PyObject* self, const Args& args) {
  static const Signature<7> signature(
      "PyModel.add_variables", {"name", "shape", "vtype", "lower", "upper", "with_fallback", "delimiter"}, 2);
  auto receiver = PyModel().borrow_mut(self);
  auto [name_object, shape_object, vtype_object, lower_object, upper_object, fallback_object,
        delimiter_object] = signature.bind(args);
  const std::string base(argument("name", [&] { return to_str(name_object); }));
  const std::vector<Py_ssize_t> dims = argument("shape", [&] { return extract_shape(shape_object); });
  const VariableRequest request = variable_request(vtype_object, lower_object, upper_object);
  // False unless with_fallback is passed, in which case its truth value is used.
  const bool with_fallback =
      fallback_object != nullptr && argument("with_fallback", [&] { return to_bool(fallback_object); });
  // The delimiter is "," when omitted or None.
  std::string delimiter = ",";
  if (delimiter_object != nullptr && delimiter_object != Py_None) {
    delimiter = std::string(argument("delimiter", [&] { return to_str(delimiter_object); }));
  }
  const std::vector<std::size_t> extents(dims.begin(), dims.end());
  // Computed before any creation so that the refusal in element_count comes first.
  const std::size_t count = element_count(extents);
  const ArcEnv env = model_environment(receiver->model);
  const VarId first = add_variable_grid(env, base, extents, delimiter,
                                        VariableTemplate{request.vtype, request.bounds, with_fallback});
  std::vector<Ref> items;
  items.reserve(count);
  // Element k is the variable whose id is first + k. For example, shape (2, 3) with first 10 gives
  // ids 10 to 15, as six items.
  for (std::size_t k = 0; k < count; ++k) {
    items.push_back(create_variable_object(VarRef(env, first + static_cast<VarId>(k))));
  }
  // The flat list of items is laid out with the original dims.
  return new_object_array(dims, std::move(items));
}

}  // namespace

// The defaults in the docstrings describe the Python signatures; lower and upper show "..."
// because an omitted bound is distinct from any value passed.
std::vector<PyMethodDef> model_variable_methods() {
  return {
      method<&add_variable>("add_variable",
                            "add_variable($self, name, vtype=None, lower=..., upper=...)\n--\n\n"),
      method<&add_variable_with_fallback>(
          "add_variable_with_fallback",
          "add_variable_with_fallback($self, name, vtype=None, lower=..., upper=...)\n--\n\n"),
      method<&add_variables>("add_variables",
                             "add_variables($self, name, shape, vtype=None, lower=..., upper=..., "
                             "with_fallback=False, delimiter=None)\n--\n\n"),
  };
}

}  // namespace qvm::py
