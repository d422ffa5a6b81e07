/*
 * Answers != by negating the truth value of the interpreter's ==, raising if either step fails.
 */
#include "python/binding/richcompare.hpp"

namespace qvm::py {

Ref negated_equality(PyObject* a, PyObject* b) {
  Ref result = Ref::check(PyObject_RichCompare(a, b, Py_EQ));
  const int truth = PyObject_IsTrue(result.get());
  if (truth < 0) throw_python_error();
  return boolean(truth == 0);
}

}  // namespace qvm::py
