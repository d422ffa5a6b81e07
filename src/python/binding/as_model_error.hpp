// Python failures of code that native callers run (a pass written in
// Python, an if-else condition, an artifact class) reported as the
// ModelError that carries the exception, so they travel through native code
// like any other failure.
#pragma once

#include "error/model_error.hpp"
#include "python/binding/ref.hpp"

namespace qvm::py {

// The pending Python exception as the ModelError that carries it (a
// SystemError "attempted to fetch exception but none was set" stands in when
// none is pending).
ModelError python_error();
// Throws python_error().
[[noreturn]] void throw_python_error_as_model_error();

// Runs `body` (which may throw PythonErrorSet) and turns a Python failure
// into the ModelError that carries the exception.
template <typename Body>
auto as_model_error(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const PythonErrorSet&) {
    throw_python_error_as_model_error();
  }
}

}  // namespace qvm::py
