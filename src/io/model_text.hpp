// Texts of a model: the sectioned listing wrapped at 80 columns (`str`) and
// the one-line representation (`repr`), the same in every mode.
//
// The caller holds the model's reader lock; the environment's reader lock is
// taken here, once for the whole text.
#pragma once

#include <string>

namespace qvm {

class Expression;
class LineWrapWriter;
class Model;
class VariableNames;

// The terms of an expression in model notation ("-3 * x * y + 2 * x - y + 4"):
// higher-order, quadratic, then linear terms, then the offset.
void write_model_expression(LineWrapWriter& writer, const Expression& expression, const VariableNames& names);

// The model text, appended to `out` (it never ends with a line feed).
void write_model_text(std::string& out, const Model& model);
std::string model_text(const Model& model);

// "Model(name={}, sense={}, objective={}, constraints={})" with the
// expression and collection texts.
void write_model_repr(std::string& out, const Model& model);
std::string model_repr(const Model& model);

}  // namespace qvm
