/*
 * Converts every variable of one two-valued type into a new variable of the other type and records
 * the name pairs so that solutions can be mapped back. forward first plans under a read lock, with
 * plan_replacements naming each variable through replacement_name. It then adds the new variables,
 * builds one Substitution per replaced variable (and one per partner when the target is Spin), and
 * applies them all in a single substitute_many call. backward converts each replacement column
 * back with the inverse formula and swaps the columns in the Solution. step and backward_erased
 * wrap both directions in an erased artifact tagged kBinarySpinId.
 */
#include "transform/passes/binary_spin.hpp"

#include <exception>
#include <string>
#include <utility>

#include "core/model.hpp"
#include "core/sample_column.hpp"
#include "core/solution.hpp"
#include "error/model_error.hpp"
#include "transform/transpiler_error.hpp"
#include "util/sqids.hpp"

namespace qvm {
namespace {

// A variable to replace: its id, its inverted partner (if any), both names.
struct Replacement {
  VarId id;
  // Set only when the linked inverse still exists in the environment; forward reads it only when
  // the target is Spin.
  std::optional<VarId> partner;
  std::string old_name;
  std::string new_name;
};

// An explicit prefix always wins; otherwise the default follows the target type, "x" for Binary
// and "s" for Spin.
std::string settled_prefix(const BinarySpinPass& pass) {
  if (pass.prefix()) return *pass.prefix();
  return pass.vtype() == Vtype::Binary ? "x" : "s";
}

// "{prefix}_{name}", extended by "_{short id}" when that name is taken.
std::string replacement_name(const Environment& env, const std::string& prefix, VarId id,
                             const VarData& data) {
  // Example: prefix "b" and name "s1" give "b_s1"; if a variable named "b_s1" already exists, the
  // encoded id is appended as "b_s1_<id>".
  std::string candidate = prefix + "_";
  candidate += data.name;
  if (!env.find_by_name(candidate)) return candidate;
  // An encoding failure becomes a TransformationPass error under the pass name and keeps the
  // original message.
  try {
    candidate += "_";
    candidate += sqids_encode_one(id);
  } catch (const std::exception& e) {
    throw ModelError(ErrorKind::TransformationPass, std::string(kBinarySpinName), e.what());
  }
  return candidate;
}

std::vector<Replacement> plan_replacements(const ArcEnv& env, const std::string& prefix, Vtype source) {
  std::vector<Replacement> plan;
  // The read lock is held for the whole scan, so names and partner links come from one consistent
  // view; it is released on return, before forward writes.
  auto lock = env.read();
  for (const auto& [id, data] : lock->variables()) {
    // Every variable draws its name, as the name scan always has; only the
    // source type keeps it.
    std::string name = replacement_name(*lock, prefix, id, data);
    if (data.vtype != source) continue;
    // A partner link may outlive the partner (links stay when it is removed).
    std::optional<VarId> partner;
    if (data.inverse && lock->contains(*data.inverse)) partner = data.inverse;
    plan.push_back(Replacement{id, partner, std::string(data.name), std::move(name)});
  }
  return plan;
}

// Turns a core failure into a Compilation error whose text is the context followed by the detail;
// it never returns normally.
[[noreturn]] void rethrow_as_compilation(const char* what, const std::string& detail) {
  std::string text = what;
  text += detail;
  throw ModelError(ErrorKind::Compilation, std::move(text));
}

}  // namespace

BinarySpinArtifact BinarySpinPass::forward(const BinarySpinPass& pass, Model& model) {
  const Vtype target = pass.vtype();
  // Checked before any planning, so an unsupported target leaves the model untouched.
  if (target != Vtype::Binary && target != Vtype::Spin) {
    throw ModelError(ErrorKind::Compilation,
                     "BinarySpinPass: unsupported target vtype '" + std::string(vtype_text(target)) + "'");
  }
  // The source is the opposite two-valued type: a Binary target converts Spin variables, and a
  // Spin target converts Binary ones.
  const Vtype source = target == Vtype::Binary ? Vtype::Spin : Vtype::Binary;
  const ArcEnv& env = model.env();
  const std::vector<Replacement> plan = plan_replacements(env, settled_prefix(pass), source);

  BinarySpinArtifact artifact;
  artifact.old_vtype = source;
  artifact.new_vtype = target;
  // With nothing to replace the map stays empty, which backward treats as a no-op.
  if (plan.empty()) return artifact;

  std::vector<Substitution> substitutions;
  substitutions.reserve(plan.size());
  // Room for all the new variables is reserved under one write lock before the additions.
  env.write()->reserve_variables(plan.size());
  for (const Replacement& r : plan) {
    // Any ModelError from the insertion is rethrown as a Compilation error that names the new
    // variable.
    VarRef created = [&] {
      try {
        return env.add_variable(r.new_name, target, LazyBounds::absent());
      } catch (const ModelError& e) {
        rethrow_as_compilation("binary-spin insert ('", r.new_name + "'): " + e.message());
      }
    }();
    // Check: s = +1 gives x = 0.5 - 0.5 = 0, and s = -1 gives x = 1; the partner gets the
    // complement, 1 and 0.
    if (target == Vtype::Spin) {
      // x = 0.5 - 0.5 s, and its partner ~x = 1 - x = 0.5 + 0.5 s.
      Expression x = created.mul_f64(-0.5);
      x.add_offset(0.5);
      substitutions.push_back(Substitution{VarRef(env, r.id), std::move(x)});
      if (r.partner) {
        Expression inverted = created.mul_f64(0.5);
        inverted.add_offset(0.5);
        substitutions.push_back(Substitution{VarRef(env, *r.partner), std::move(inverted)});
      }
    } else {
      // s = 1 - 2b: b = 0 gives s = 1, and b = 1 gives s = -1. Partners get no substitution in
      // this branch.
      Expression s = created.mul_f64(-2.0);
      s.add_offset(1.0);
      substitutions.push_back(Substitution{VarRef(env, r.id), std::move(s)});
    }
    // One map entry per replaced variable, in environment order; partners get no entry of their
    // own.
    artifact.map.emplace_back(r.old_name, r.new_name);
  }
  try {
    // All substitutions are applied together, so the model is rewritten in one pass rather than
    // once per variable.
    model.substitute_many(substitutions);
  } catch (const ModelError& e) {
    rethrow_as_compilation("binary-spin substitute: ", e.message());
  }
  return artifact;
}

Solution BinarySpinPass::backward(const BinarySpinArtifact& artifact, Solution solution) {
  // An empty map means forward changed nothing, so the solution is returned as it is.
  if (artifact.map.empty()) return solution;
  SampleKind old_kind;
  SampleKind new_kind;
  // The kinds follow the replaced type: a Binary source means the solution holds Spin columns that
  // must be turned back into binary ones.
  if (artifact.old_vtype == Vtype::Binary) {
    old_kind = SampleKind::Binary;
    new_kind = SampleKind::Spin;
  } else if (artifact.old_vtype == Vtype::Spin) {
    old_kind = SampleKind::Spin;
    new_kind = SampleKind::Binary;
  } else {
    throw ModelError(
        ErrorKind::TransformationPass, std::string(kBinarySpinName),
        "artifact names the unsupported source type '" + std::string(vtype_text(artifact.old_vtype)) + "'");
  }

  std::vector<std::pair<std::string, SampleColumn>> restored;
  std::vector<std::string> replacements;
  restored.reserve(artifact.map.size());
  replacements.reserve(artifact.map.size());
  for (const auto& [old_name, new_name] : artifact.map) {
    replacements.push_back(new_name);
    const SampleColumn* column = solution.column_by_name(new_name);
    // A column that is missing or has an unexpected kind is not converted, but its name is still
    // in the removal list.
    if (column == nullptr || column->kind() != new_kind) continue;
    std::vector<double> values;
    values.reserve(column->size());
    for (double v : column->values()) {
      // Stored values are exact whole numbers of their kind.
      values.push_back(old_kind == SampleKind::Binary ? (1.0 - v) / 2.0 : 1.0 - 2.0 * v);
    }
    restored.emplace_back(old_name, SampleColumn::exact(old_kind, std::move(values)));
  }
  // Every replacement column is dropped first; the restored columns are then inserted under the
  // replaced names.
  solution.remove_columns(replacements);
  for (auto& [name, column] : restored) solution.insert_column(std::move(name), std::move(column));
  return solution;
}

// Wraps the typed artifact from forward in an erased artifact tagged with the pass id.
ErasedArtifact BinarySpinPass::step(Model& model, PassContext&) const {
  return ErasedArtifact::of(std::string(kBinarySpinId), forward(*this, model));
}

Solution BinarySpinPass::backward_erased(const ErasedArtifact& artifact, Solution solution) {
  // The tag is checked before the stored value is read as a BinarySpinArtifact.
  expect_artifact_tag(artifact, kBinarySpinId);
  return backward(*artifact_value<BinarySpinArtifact>(artifact), std::move(solution));
}

}  // namespace qvm
