// PyVariable: the Python handle of one variable (environment handle + id).
#pragma once

#include "core/var_ref.hpp"
#include "python/binding/class.hpp"

namespace qvm::py {

struct VariablePayload {
  VarRef var;
};

Class<VariablePayload>& PyVariable();

// A new PyVariable around a copy of the reference.
Ref create_variable_object(const VarRef& var);

// A PyVariable, or an object whose `_v` holds one; else TypeError
// "Expected (Py)Variable".
VarRef extract_variable(PyObject* object);

// A variable used as a key beside str keys (sample dicts, solution
// columns): as extract_variable, but TypeError "keys have to be 'str' or
// 'Variable'".
VarRef variable_key(PyObject* object);

// The variable's text forms.
std::string variable_repr_text(const VarRef& var);
std::string variable_str_text(const VarRef& var);

// The slots of the variable operators, which build expressions and
// constraints: defined in the operators area (operators/variable_operators.cpp),
// above the expression and constraint areas.
Ref variable_add(PyObject* a, PyObject* b);
Ref variable_sub(PyObject* a, PyObject* b);
Ref variable_mul(PyObject* a, PyObject* b);
Ref variable_neg(PyObject* a);
Ref variable_pow(PyObject* a, PyObject* b, PyObject* m);
Ref variable_richcompare(PyObject* a, PyObject* b, int op);

}  // namespace qvm::py
