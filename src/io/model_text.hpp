// Texts of a model: the sectioned listing wrapped at 80 columns (`str`) and
// the one-line representation (`repr`), the same in every mode.
//
// The printers read a model as its parts, so they do not depend on how a
// model record keeps them. The caller holds the model's reader lock; the
// environment's reader lock is taken here.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/environment.hpp"
#include "core/sense.hpp"
#include "io/constraint_text.hpp"

namespace qvm {

class Expression;
class LineWrapWriter;
class VariableNames;

struct ModelParts {
  std::string_view name;
  Sense sense;
  const Expression* objective;
  std::span<const ConstraintParts> constraints;  // in collection order
  const ArcEnv* env;
};

// The terms of an expression in model notation ("-3 * x * y + 2 * x - y + 4"):
// higher-order, quadratic, then linear terms, then the offset.
void write_model_expression(LineWrapWriter& writer, const Expression& expression, const VariableNames& names);

// The model text, appended to `out` (it never ends with a line feed).
void write_model_text(std::string& out, const ModelParts& model);
std::string model_text(const ModelParts& model);

// "Model(name={}, sense={}, objective={}, constraints={})" with the
// expression and collection texts.
void write_model_repr(std::string& out, const ModelParts& model);
std::string model_repr(const ModelParts& model);

}  // namespace qvm
