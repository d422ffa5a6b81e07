/*
 * Releases the held reference under the interpreter lock, and skips that once the interpreter has
 * finished.
 */
#include "python/transform/python_object.hpp"

#include "python/binding/gil.hpp"

namespace qvm::py {

void PythonObject::reset() noexcept {
  PyObject* object = std::exchange(object_, nullptr);
  if (object == nullptr || !Py_IsInitialized()) return;
  WithGil lock;
  detail::drop_reference(object);
}

}  // namespace qvm::py
