// The one place where native failures become Python exceptions, and where a
// Python exception becomes a native failure.
#pragma once

#include "error/io_error.hpp"
#include "error/model_error.hpp"
#include "python/binding/ref.hpp"

namespace qvm::py {

// Sets the interpreter's error for a ModelError: the class mapped to the
// variant with the error's message as the only argument; for WithCause the
// inner error's exception with the captured exception as its __cause__.
// Never fails: when even that cannot be built, a MemoryError is set.
void raise_model_error(const ModelError& error) noexcept;

// Sets OSError, or the subclass that matches the error number
// (FileNotFoundError, PermissionError, ...), with the operating system's text
// and the file name; an IoError without error number gives OSError(text).
void raise_io_error(const IoError& error) noexcept;

// Takes the pending Python exception (there must be one) and returns it as
// ModelError WithCause(Internal("{type qualname}: {str(exc)}"), exception).
ModelError capture_python_error();

// Whether the pending Python exception is one that no native failure may
// take in: an exception that is not an Exception (KeyboardInterrupt,
// SystemExit, GeneratorExit, ...) asks the program to stop, and reporting it
// as the cause of a failure would let `except Exception:` swallow it. Code
// that calls Python code and meets such an exception leaves it pending and
// throws PythonErrorSet, so that the call ends with the very exception.
bool pending_exception_passes_through() noexcept;

}  // namespace qvm::py
