/*
 * Turns the pending Python exception into the ModelError that carries it, setting a SystemError
 * first when none is pending.
 */
#include "python/binding/as_model_error.hpp"

#include "python/binding/error_conversion.hpp"

namespace qvm::py {

ModelError python_error() {
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
  return capture_python_error();
}

void throw_python_error_as_model_error() { throw python_error(); }

}  // namespace qvm::py
