// Evaluation of an expression for one sample, substitution and separation.
#include <string>
#include <unordered_map>
#include <vector>

#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "python/binding/toolkit.hpp"
#include "python/expression/expression.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {
namespace {

// One sample by variable name; a name given twice keeps the later value.
using NamedSample = std::unordered_map<std::string, double>;

// The dict's items are walked from a snapshot (a list holding references
// to every key and value), so conversions that run Python code (a value's
// __float__, a key's `_v` attribute) cannot invalidate the walk.
NamedSample named_sample_from_dict(PyObject* object) {
  if (!PyDict_Check(object)) throw_downcast_error(object, "PyDict");
  Ref items = Ref::check(PyDict_Items(object));
  const Py_ssize_t size = PyList_GET_SIZE(items.get());
  NamedSample sample;
  sample.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    PyObject* key = PyTuple_GET_ITEM(item, 0);
    PyObject* value = PyTuple_GET_ITEM(item, 1);
    std::string name;
    if (PyUnicode_Check(key)) {
      name = std::string(to_str(key));
      sample[name] = to_f64(value);
      continue;
    }
    VarRef var = [&] {
      try {
        return extract_variable(key);
      } catch (const PythonErrorSet&) {
        PyErr_Clear();
        throw_error(PyExc_TypeError, "keys have to be 'str' or 'Variable'");
      }
    }();
    const double number = to_f64(value);
    sample[var.name()] = number;
  }
  return sample;
}

// The value of every variable of the environment, indexed by id.
std::vector<double> values_from_named_sample(const ArcEnv& env, const NamedSample& sample) {
  auto guard = env.read();
  std::vector<double> values(std::max<std::size_t>(guard->num_variables(), guard->next_idx()), 0.0);
  auto value_of = [&](const std::string& name) {
    auto it = sample.find(name);
    if (it == sample.end()) throw ModelError(ErrorKind::VariableNotExisting, name);
    return it->second;
  };
  for (const auto& [id, data] : guard->variables()) {
    double value = 0.0;
    if (data.vtype == Vtype::InvertedBinary && data.inverse) {
      value = 1.0 - value_of(guard->var_data(*data.inverse).name);
    } else {
      value = value_of(data.name);
    }
    checked_at(values, id) = value;
  }
  return values;
}

Expression replacement_expression(PyObject* object) {
  UnionFailures failures("Replacement", {"Var", "Expr"});
  try {
    VarRef var = extract_variable(object);
    Expression e = Expression::constant(var.env(), 1.0);
    try {
      e.mul_assign_var(var);
    } catch (const ModelError& error) {
      internal_fault("the environment changed during cloning: " + error.message());
    }
    return e;
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  try {
    return extract_expression(object).clone_expression();
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  failures.raise();
}

}  // namespace

Ref expression_evaluate_sample(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyExpression.evaluate_sample", {"sample"}, 1);
  ExprContent content = PyExpression().borrow(self)->content;
  auto [sample_object] = signature.bind(args);
  if (auto value = evaluate_on_sample_view(content, sample_object)) return float_value(*value);
  NamedSample sample = argument("sample", [&] {
    UnionFailures failures("SampleIn", {"Sample", "Dict"});
    try {
      throw_downcast_error(sample_object, "PySampleView");
    } catch (const PythonErrorSet&) {
      failures.failed();
    }
    try {
      return named_sample_from_dict(sample_object);
    } catch (const PythonErrorSet&) {
      failures.failed();
    } catch (const ModelError& error) {
      // A variable key that no longer exists in its environment.
      raise_model_error(error);
      failures.failed();
    }
    failures.raise();
  });
  const ArcEnv env = content.environment();
  const std::vector<double> values = values_from_named_sample(env, sample);
  return float_value(content.read()->evaluate(values));
}

Ref expression_substitute(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyExpression.substitute", {"target", "replacement"}, 2);
  ExprContent content = PyExpression().borrow(self)->content;
  auto [target_object, replacement_object] = signature.bind(args);
  VarRef target = argument("target", [&] { return extract_variable(target_object); });
  Expression replacement = argument("replacement", [&] { return replacement_expression(replacement_object); });
  Expression result = content.read()->substitute(target, replacement);
  return create_fresh_expression(std::move(result));
}

Ref expression_separate(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyExpression.separate", {"variables"}, 1);
  ExprContent content = PyExpression().borrow(self)->content;
  auto [variables_object] = signature.bind(args);
  std::vector<VarRef> variables;
  argument("variables", [&] {
    for_each_in_sequence(variables_object, [&](PyObject* item) { variables.push_back(extract_variable(item)); });
    return 0;
  });
  auto [with, without] = content.read()->separate(variables);
  Ref first = create_fresh_expression(std::move(with));
  Ref second = create_fresh_expression(std::move(without));
  Ref tuple = Ref::check(PyTuple_New(2));
  PyTuple_SET_ITEM(tuple.get(), 0, first.release());
  PyTuple_SET_ITEM(tuple.get(), 1, second.release());
  return tuple;
}

}  // namespace qvm::py
