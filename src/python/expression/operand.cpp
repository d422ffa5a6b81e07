/*
 * Converts a Python object into an OpsOther operand by trying, in order: an exact expression or
 * variable handle matched by type, an exact built-in number, the generic expression and variable
 * readers, and finally float conversion. try_extract_operand clears every failed reading and
 * returns nothing, so no error is left pending. extract_operand runs the generic readings again
 * only after that quick path fails, so it can gather each reading's error into one report.
 * try_extract_other_or_tuple extends this to comparison right operands: either a plain operand or
 * a two-item tuple of an operand and a str name.
 */
#include "python/expression/operand.hpp"

#include "python/binding/toolkit.hpp"
#include "python/expression/expression.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {
namespace {

// Built-in numbers carry no `_expr` or `_v` attribute, so they skip the
// attribute lookups (whose failures cost an exception each).
std::optional<OpsOther> exact_builtin_number(PyObject* object) {
  // Only an exact float is read here; a float subclass falls through to the generic readings in
  // try_extract_operand.
  if (PyFloat_CheckExact(object)) return OpsOther{PyFloat_AS_DOUBLE(object)};
  // bool is a subclass of int, so PyBool_Check covers True and False, which read as 1.0 and 0.0.
  if (PyLong_CheckExact(object) || PyBool_Check(object)) {
    const double value = PyLong_AsDouble(object);
    // PyLong_AsDouble returns -1.0 with an error set when the int does not fit a double (e.g.
    // 10**400); a plain -1 also yields -1.0, so PyErr_Occurred tells the two apart.
    if (value == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      // try_extract_operand returns this nullopt directly, so an overflowing int is not offered to
      // the generic readings.
      return std::nullopt;
    }
    return OpsOther{value};
  }
  return std::nullopt;
}

bool is_exact_builtin_number(PyObject* object) {
  return PyFloat_CheckExact(object) || PyLong_CheckExact(object) || PyBool_Check(object);
}

}  // namespace

std::optional<OpsOther> try_extract_operand(PyObject* object) {
  // Only exact types match here; a subclass instance skips these branches and reaches
  // extract_expression and extract_variable below.
  if (Py_IS_TYPE(object, PyExpression().type())) {
    // When try_borrow fails, control falls through to the generic readings instead of returning.
    if (auto borrowed = PyExpression().try_borrow(object)) return OpsOther{(*borrowed)->content()};
  } else if (Py_IS_TYPE(object, PyVariable().type())) {
    if (auto borrowed = PyVariable().try_borrow(object)) return OpsOther{(*borrowed)->var};
  } else if (is_exact_builtin_number(object)) {
    return exact_builtin_number(object);
  }
  // Each generic reading throws PythonErrorSet on failure; clearing the pending Python error lets
  // the next reading start clean.
  try {
    return OpsOther{extract_expression(object)};
  } catch (const PythonErrorSet&) {
    PyErr_Clear();
  }
  try {
    return OpsOther{extract_variable(object)};
  } catch (const PythonErrorSet&) {
    PyErr_Clear();
  }
  // Last resort: any object that PyFloat_AsDouble accepts becomes a number.
  const double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return OpsOther{value};
}

OpsOther extract_operand(PyObject* object) {
  // The quick path leaves no error pending, so the reporting pass starts from a clean state; its
  // readings run in the order of the names given to UnionFailures.
  if (auto fast = try_extract_operand(object)) return std::move(*fast);
  // Run the readings again to report each failure.
  UnionFailures failures("OpsOther", {"Expr", "Var", "Num"});
  try {
    return OpsOther{extract_expression(object)};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  try {
    return OpsOther{extract_variable(object)};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  try {
    // to_f64 takes the place of the quick path's PyFloat_AsDouble so that its failure is recorded
    // for the report.
    return OpsOther{to_f64(object)};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  // raise() reports the collected failures, so control does not reach the end of the function.
  failures.raise();
}

std::optional<OtherOrTuple> try_extract_other_or_tuple(PyObject* object) {
  // A non-tuple is only ever a plain operand; when no reading fits, the result is nothing.
  if (!PyTuple_Check(object)) {
    if (auto operand = try_extract_operand(object)) return OtherOrTuple{std::move(*operand), std::nullopt};
    return std::nullopt;
  }
  // A tuple is never a number (and carries no wrapper attribute of ours
  // unless a subclass adds one).
  if (!PyTuple_CheckExact(object)) {
    // A tuple subclass is first tried as a plain operand; if that fails, it is read as an
    // (operand, name) pair like an exact tuple.
    if (auto operand = try_extract_operand(object)) return OtherOrTuple{std::move(*operand), std::nullopt};
  }
  // Only pairs are accepted; any other length gives nothing, with no error set.
  if (PyTuple_GET_SIZE(object) != 2) return std::nullopt;
  auto operand = try_extract_operand(PyTuple_GET_ITEM(object, 0));
  if (!operand) return std::nullopt;
  PyObject* name = PyTuple_GET_ITEM(object, 1);
  if (!PyUnicode_Check(name)) return std::nullopt;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(name, &size);
  // UTF-8 encoding can fail (for example on lone surrogates); clearing the error keeps the promise
  // that nothing is left pending.
  if (data == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  // The size is passed explicitly, so embedded NUL characters survive in the name.
  return OtherOrTuple{std::move(*operand), std::string(data, static_cast<std::size_t>(size))};
}

}  // namespace qvm::py
