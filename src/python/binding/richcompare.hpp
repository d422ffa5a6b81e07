// Rich comparison helpers for slots that answer `==` and `!=` only.
#pragma once

#include <optional>

#include "python/binding/class.hpp"
#include "python/binding/ref.hpp"

namespace qvm::py {

// The interpreter's `a == b`, negated by its truth value.
Ref negated_equality(PyObject* a, PyObject* b);

// The rich comparison of a class that defines only equality: `!=` negates
// `==`, orderings answer NotImplemented, and so does `==` when the receiver
// cannot be borrowed or `extract` rejects the other operand (its Python
// error is cleared). Otherwise `equal(payload, extracted)` decides.
template <typename Payload, typename Extract, typename Equal>
Ref equality_richcompare(Class<Payload>& cls, PyObject* self, PyObject* other, int op, Extract&& extract,
                         Equal&& equal) {
  if (op == Py_NE) return negated_equality(self, other);
  if (op != Py_EQ) return not_implemented();
  auto mine = cls.try_borrow(self);
  if (!mine) return not_implemented();
  std::optional<decltype(extract(other))> theirs;
  try {
    theirs = extract(other);
  } catch (const PythonErrorSet&) {
    PyErr_Clear();
    return not_implemented();
  }
  return boolean(equal(**mine, *theirs));
}

}  // namespace qvm::py
