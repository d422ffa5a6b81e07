#include "python/binding/error_conversion.hpp"

#include <memory>
#include <new>
#include <string>

#include "error/internal_fault.hpp"
#include "python/binding/exceptions.hpp"
#include "python/binding/gil.hpp"

namespace qvm::py {
namespace {

// A Python exception held by a ModelError. Its debug texts are taken when it
// is captured, so showing the error later never runs Python code (it may be
// shown under a native lock). The reference is released with the
// interpreter lock held, whichever thread drops the error.
class PythonCause final : public CapturedCause {
 public:
  // Takes over the exception; call with the interpreter lock held and no
  // exception pending.
  explicit PythonCause(Ref exception) {
    type_text_ = safe_repr(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())));
    value_text_ = safe_repr(exception.get());
    Ref traceback = Ref::steal(PyException_GetTraceback(exception.get()));
    traceback_text_ = traceback ? safe_repr(traceback.get()) : std::string("None");
    exception_ = exception.release();
  }
  ~PythonCause() override {
    if (exception_ == nullptr || !Py_IsInitialized()) return;
    PyGILState_STATE state = detail::ensure_lock();
    detail::drop_reference(exception_);
    PyGILState_Release(state);
  }
  PythonCause(const PythonCause&) = delete;
  PythonCause& operator=(const PythonCause&) = delete;

  PyObject* exception() const noexcept { return exception_; }

  // "PyErr { type: <class 'ValueError'>, value: ValueError('bad'), traceback: None }"
  std::string debug_text(bool alternate, int indent) const override {
    if (!alternate) {
      return "PyErr { type: " + type_text_ + ", value: " + value_text_ + ", traceback: " + traceback_text_ +
             " }";
    }
    const std::string pad(static_cast<std::size_t>(indent + 4), ' ');
    const std::string close(static_cast<std::size_t>(indent), ' ');
    return "PyErr {\n" + pad + "type: " + type_text_ + ",\n" + pad + "value: " + value_text_ + ",\n" + pad +
           "traceback: " + traceback_text_ + ",\n" + close + "}";
  }

 private:
  static std::string safe_repr(PyObject* object) {
    PyObject* text = PyObject_Repr(object);
    if (text == nullptr) {
      PyErr_Clear();
      return "<repr failed>";
    }
    std::string out = utf8_lossy(text);
    Py_DECREF(text);
    return out;
  }

  PyObject* exception_ = nullptr;
  std::string type_text_;
  std::string value_text_;
  std::string traceback_text_;
};

// Builds the exception instance of `error` (normalised), or null with an
// error set.
PyObject* build_exception(const ModelError& error) {
  if (error.kind() == ErrorKind::WithCause) {
    const ModelError* inner = error.inner();
    if (inner == nullptr) internal_fault("WithCause error without inner error");
    PyObject* exception = build_exception(*inner);
    if (exception == nullptr) return nullptr;
    if (const auto* cause = dynamic_cast<const PythonCause*>(error.cause().get())) {
      // PyException_SetCause steals the reference and sets __suppress_context__.
      PyException_SetCause(exception, Py_NewRef(cause->exception()));
    }
    return exception;
  }
  PyObject* type = exception_type_by_name(error.exception_class());
  Ref message = str(error.message());
  return PyObject_CallOneArg(type, message.get());
}

// Raises an exception instance the way `raise` does (the exception being
// handled becomes its __context__); steals the reference.
void set_raised(PyObject* exception) {
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception)), exception);
  Py_DECREF(exception);
}

}  // namespace

void raise_model_error(const ModelError& error) noexcept {
  try {
    PyObject* exception = build_exception(error);
    if (exception == nullptr) {
      if (!PyErr_Occurred()) PyErr_NoMemory();
      return;
    }
    set_raised(exception);
  } catch (const PythonErrorSet&) {
    if (!PyErr_Occurred()) PyErr_NoMemory();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& fault) {
    // Only an unknown exception class name gets here.
    PyErr_SetString(PyExc_SystemError, fault.what());
  }
}

void raise_io_error(const IoError& error) noexcept {
  try {
    if (error.error_number() == 0) {
      Ref message = str(error.description());
      PyErr_SetObject(PyExc_OSError, message.get());
      return;
    }
    // OSError(errno, strerror, filename) picks the subclass of the errno.
    Ref number = integer(error.error_number());
    Ref text = str(error.description());
    Ref filename = error.path().empty()
                       ? none()
                       : Ref::check(PyUnicode_DecodeFSDefaultAndSize(
                             error.path().data(), static_cast<Py_ssize_t>(error.path().size())));
    Ref exception = Ref::check(
        PyObject_CallFunctionObjArgs(PyExc_OSError, number.get(), text.get(), filename.get(), nullptr));
    set_raised(exception.release());
  } catch (const PythonErrorSet&) {
    if (!PyErr_Occurred()) PyErr_NoMemory();
  } catch (...) {
    PyErr_NoMemory();
  }
}

ModelError capture_python_error() {
  Ref exception = Ref::steal(PyErr_GetRaisedException());
  if (!exception) internal_fault("no Python exception to capture");

  Ref qualname = Ref::steal(PyType_GetQualName(Py_TYPE(exception.get())));
  if (!qualname) {
    PyErr_Clear();
    internal_fault("cannot read the qualified name of a captured exception type");
  }
  std::string text = utf8_lossy(qualname.get());
  text += ": ";
  if (Ref message = Ref::steal(PyObject_Str(exception.get()))) {
    text += utf8_lossy(message.get());
  } else {
    PyErr_Clear();
    text += "<exception str() failed>";
  }
  return ModelError::with_cause(ModelError(ErrorKind::Internal, std::move(text)),
                                std::make_shared<PythonCause>(std::move(exception)));
}

bool pending_exception_passes_through() noexcept {
  return PyErr_Occurred() != nullptr && PyErr_ExceptionMatches(PyExc_Exception) == 0;
}

}  // namespace qvm::py
