// PyExpression: the Python handle of a polynomial (an ExprContent).
#pragma once

#include <optional>

#include "core/expression.hpp"
#include "python/binding/args.hpp"
#include "python/binding/class.hpp"
#include "python/expression/content.hpp"

namespace qvm::py {

struct ExpressionPayload {
  ExprContent content;
};

Class<ExpressionPayload>& PyExpression();

// A new PyExpression (the class itself) around the content.
Ref create_expression_object(ExprContent content);
// A new PyExpression around a fresh content holding the expression.
Ref create_fresh_expression(Expression expression);
// The same for the expression that make() returns, built in place.
template <typename Make>
Ref create_built_expression(Make&& make) {
  return create_expression_object(ExprContent::fresh_built(make));
}

// A PyExpression or an object whose `_expr` holds one; else TypeError
// "Expected (Py)Expression". The result shares the native expression.
ExprContent extract_expression(PyObject* object);

// Bodies defined in the other files of this directory.
Ref expression_add(PyObject* a, PyObject* b);
Ref expression_sub(PyObject* a, PyObject* b);
Ref expression_mul(PyObject* a, PyObject* b);
Ref expression_neg(PyObject* a);
Ref expression_pow(PyObject* a, PyObject* b, PyObject* m);
Ref expression_iadd(PyObject* a, PyObject* b);
Ref expression_isub(PyObject* a, PyObject* b);
Ref expression_imul(PyObject* a, PyObject* b);
Ref expression_ipow(PyObject* a, PyObject* b, PyObject* m);
Ref expression_richcompare(PyObject* a, PyObject* b, int op);
Ref expression_str(PyObject* self);
Ref expression_is_equal(PyObject* self, const Args& args);
Ref expression_equal_contents(PyObject* self, const Args& args);
Ref expression_evaluate_sample(PyObject* self, const Args& args);
// Over solutions (defined with the solution classes): `evaluate(sol)`, and
// the value on a sample view, or nothing when `sample` is no sample view.
Ref expression_evaluate(PyObject* self, const Args& args);
std::optional<double> evaluate_on_sample_view(const ExprContent& content, PyObject* sample);
Ref expression_substitute(PyObject* self, const Args& args);
Ref expression_separate(PyObject* self, const Args& args);
Ref expression_items(PyObject* self);
std::vector<PyMethodDef> expression_accessor_methods();
std::vector<PyMethodDef> expression_encoding_methods();
std::vector<PyGetSetDef> expression_accessor_getset();

}  // namespace qvm::py
