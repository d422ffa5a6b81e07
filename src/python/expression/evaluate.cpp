// Evaluation of an expression for one sample, substitution and separation.
#include <string>
#include <optional>
#include <vector>

#include "core/named_sample.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "python/binding/toolkit.hpp"
#include "python/expression/expression.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {
namespace {

// One sample by variable name, in the dict's order (a name given twice
// keeps the later value). The names view the dict's str keys, or the
// owned texts of the general reading.
struct NamedSample {
  std::vector<NamedValue> entries;
  std::vector<std::string> owned_names;
};

// The plain form: every key an exact str and every value an exact float or
// int. Read straight from the dict, since no Python code runs; nothing when
// an entry needs the general reading (no error left pending).
std::optional<NamedSample> plain_named_sample(PyObject* dict) {
  NamedSample sample;
  sample.entries.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(dict)));
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &position, &key, &value)) {
    if (!PyUnicode_CheckExact(key)) return std::nullopt;
    double number = 0.0;
    if (PyFloat_CheckExact(value)) {
      number = PyFloat_AS_DOUBLE(value);
    } else if (PyLong_CheckExact(value)) {
      number = PyLong_AsDouble(value);
      if (number == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(key, &size);
    if (text == nullptr) {
      PyErr_Clear();
      return std::nullopt;
    }
    sample.entries.push_back({std::string_view(text, static_cast<std::size_t>(size)), number});
  }
  return sample;
}

// The general form, walked from a snapshot (a list holding references to
// every key and value), so conversions that run Python code (a value's
// __float__, a key's `_v` attribute) cannot invalidate the walk.
NamedSample named_sample_from_dict(PyObject* object) {
  if (!PyDict_Check(object)) throw_downcast_error(object, "PyDict");
  if (std::optional<NamedSample> plain = plain_named_sample(object)) return std::move(*plain);
  Ref items = Ref::check(PyDict_Items(object));
  const Py_ssize_t size = PyList_GET_SIZE(items.get());
  NamedSample sample;
  sample.owned_names.reserve(static_cast<std::size_t>(size));
  std::vector<double> numbers;
  numbers.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    PyObject* key = PyTuple_GET_ITEM(item, 0);
    PyObject* value = PyTuple_GET_ITEM(item, 1);
    if (PyUnicode_Check(key)) {
      sample.owned_names.emplace_back(to_str(key));
      numbers.push_back(to_f64(value));
      continue;
    }
    VarRef var = variable_key(key);
    const double number = to_f64(value);
    sample.owned_names.push_back(var.name());
    numbers.push_back(number);
  }
  sample.entries.reserve(numbers.size());
  for (std::size_t k = 0; k < numbers.size(); ++k) sample.entries.push_back({sample.owned_names[k], numbers[k]});
  return sample;
}

Expression replacement_expression(PyObject* object) {
  UnionFailures failures("Replacement", {"Var", "Expr"});
  try {
    // A variable its environment no longer holds raises the missing-variable
    // error, as a missing target does.
    return extract_variable(object).to_expression();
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
  ExprContent content = PyExpression().borrow(self)->content();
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
  double value = 0.0;
  {
    const auto expression = content.read();
    value = evaluate_named_sample(*expression, *env.read(), sample.entries);
  }
  return float_value(value);
}

Ref expression_substitute(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyExpression.substitute", {"target", "replacement"}, 2);
  ExprContent content = PyExpression().borrow(self)->content();
  auto [target_object, replacement_object] = signature.bind(args);
  VarRef target = argument("target", [&] { return extract_variable(target_object); });
  Expression replacement = argument("replacement", [&] { return replacement_expression(replacement_object); });
  Expression result = content.read()->substitute(target, replacement);
  return create_fresh_expression(std::move(result));
}

Ref expression_separate(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyExpression.separate", {"variables"}, 1);
  ExprContent content = PyExpression().borrow(self)->content();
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
