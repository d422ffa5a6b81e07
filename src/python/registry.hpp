// What the module initialiser adds, in its fixed order.
//
// The order of the module's names (and of __all__) is fixed: "__version__",
// the module functions, the 57 classes, then the 38 exception classes
// (binding/exceptions.hpp). Each row names its entry and holds its accessor.
#pragma once

#include <array>

#include "python/binding/class.hpp"

namespace qvm::py {

// A module function: `entry` returns its (static) method entry, for example
//   PyMethodDef& quicksum_entry() {
//     static PyMethodDef entry = method<&quicksum>("quicksum", "quicksum(iterable, start=None)\n--\n\n");
//     return entry;
//   }
struct FunctionRow {
  const char* name;
  PyMethodDef& (*entry)();
};

struct ClassRow {
  const char* name;
  ClassBase& (*cls)();
};

extern const std::array<FunctionRow, 1> kModuleFunctions;
extern const std::array<ClassRow, 57> kClassRows;

// Fills the process-wide registry of backward steps; runs after the classes
// and before the exception classes.
void register_backward_steps();

}  // namespace qvm::py
