// Python failures of code that native callers run (a pass written in
// Python, an if-else condition, an artifact class) reported as the
// ModelError that carries the exception, so they travel through native code
// like any other failure.
#pragma once

#include "error/model_error.hpp"
#include "python/binding/error_conversion.hpp"
#include "python/binding/ref.hpp"

namespace qvm::py {

// The pending Python exception as the ModelError that carries it (a
// SystemError "attempted to fetch exception but none was set" stands in when
// none is pending).
ModelError python_error();
// Throws python_error().
[[noreturn]] void throw_python_error_as_model_error();

// Runs `body` (which may throw PythonErrorSet) and turns a Python failure
// into the ModelError that carries the exception. An exception that is not
// an Exception (Ctrl-C's KeyboardInterrupt, sys.exit's SystemExit) is no
// failure: it stays pending and goes on as PythonErrorSet through the native
// frames above (a run, a backward walk), which drop what they built, and
// the call that started them ends with that very exception.
template <typename Body>
auto as_model_error(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const PythonErrorSet&) {
    if (pending_exception_passes_through()) throw;
    throw_python_error_as_model_error();
  }
}

}  // namespace qvm::py
