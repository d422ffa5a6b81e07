// PyEnvironment's variable listing, get_variable and variables: they wrap
// variables, so they sit with the variable class, above the environment.
#include <string_view>
#include <vector>

#include "python/binding/toolkit.hpp"
#include "python/environment/environment.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {
namespace {

// Binds the one argument, `name`; a failure to read it as a string is reported against `name`, and
// the environment's own get_variable does the lookup, whose result is wrapped in a new PyVariable.
Ref get_variable(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyEnvironment.get_variable", {"name"}, 1);
  auto borrowed = PyEnvironment().borrow(self);
  auto [name_object] = signature.bind(args);
  const std::string_view name = argument("name", [&] { return to_str(name_object); });
  return create_variable_object(borrowed->env.get_variable(name));
}

// Wraps every VarRef the environment returns into a Python list, in the same order, so the list is
// complete before Python code walks it.
Ref list_variables(PyObject* self) {
  std::vector<VarRef> vars = PyEnvironment().borrow(self)->env.variables();
  return list_of(vars, [](const VarRef& var) { return create_variable_object(var); });
}

}  // namespace

// The method entries for `get_variable` and `variables`, built from the two functions above.
std::vector<PyMethodDef> environment_variable_methods() {
  return {
      method<&get_variable>("get_variable",
                            "get_variable($self, name)\n--\n\n"
                            "Look up a variable by name and wrap the resulting `VarRef`."),
      method<&list_variables>(
          "variables",
          "variables($self)\n--\n\nMaterialize all variables currently stored in the environment.\n\n"
          "The variables are wrapped eagerly so that Python callers iterate without holding the\n"
          "environment's read lock open."),
  };
}

}  // namespace qvm::py
