/*
 * Implements the steps both array translators share: the model pre-checks, one walk that collects
 * the objective's variables and distinct types, the bulk creation of array variables, and the map
 * from id to position. The ids objective_variables returns are the list that IdPositions indexes
 * in bqm_from_model.
 */
#include "translate/array_model.hpp"

#include <algorithm>
#include <string>

#include "core/expression_iter.hpp"
#include "error/model_error.hpp"

namespace qvm {

void check_unconstrained_quadratic_minimization(const Model& model) {
  const auto& higher_order = model.objective().higher_order();
  if (higher_order && higher_order->any_nonzero()) throw ModelError(ErrorKind::ModelNotQuadratic);
  if (!model.constraints().empty()) throw ModelError(ErrorKind::ModelNotUnconstrained);
  if (model.sense() == Sense::Max) throw ModelError(ErrorKind::ModelSenseNotMinimize);
}

ObjectiveVariables objective_variables(const Model& model) {
  const Expression& objective = model.objective();
  ObjectiveVariables out;
  out.ids = expression_var_ids(objective);
  // An objective with no variables leaves vtypes empty as well, so a caller that needs exactly one
  // type refuses it.
  if (out.ids.empty()) return out;
  bool seen[kVtypeCount] = {};
  auto env = objective.env().read();
  for (VarId id : out.ids) {
    const std::optional<VarData> data = env->find(id);
    if (!data) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id));
    if (data->vtype == Vtype::InvertedBinary) throw ModelError(ErrorKind::Vtype, kInvertedBinaryUnsupported);
    // seen is indexed by vtype_code, so each type is pushed once, at its first variable: variables
    // typed Binary, Spin, Binary give vtypes [Binary, Spin].
    if (seen[vtype_code(data->vtype)]) continue;
    seen[vtype_code(data->vtype)] = true;
    out.vtypes.push_back(data->vtype);
  }
  return out;
}

void refuse_inverted_binary_vtype(Vtype vtype) {
  if (vtype == Vtype::InvertedBinary) throw ModelError(ErrorKind::Vtype, kInvertedBinaryUnsupported);
}

void add_array_variables(const ArcEnv& env, std::span<const std::string> names, Vtype vtype) {
  auto guard = env.write();
  guard->reserve_variables(names.size());
  for (const std::string& name : names) guard->insert_variable(name, vtype, LazyBounds::absent());
}

IdPositions::IdPositions(std::span<const VarId> ids) {
  VarId max_id = 0;
  for (VarId id : ids) max_id = std::max(max_id, id);
  // A table costs four bytes per id up to the largest; ids of a long-lived
  // environment may have gaps, but a table far larger than the list is not
  // worth it.
  sparse_ = !ids.empty() && static_cast<std::size_t>(max_id) > 4 * ids.size() + 1024;
  // Example: ids {3, 7, 1} have a largest id of 7, within 4*3+1024, so the table gets 8 slots
  // holding 0 at 3, 1 at 7, 2 at 1 and kAbsent elsewhere. Ids {0, 5000} pass 4*2+1024 = 1032, so
  // they use the map instead.
  if (sparse_) {
    map_.reserve(ids.size());
    for (std::size_t p = 0; p < ids.size(); ++p) map_.emplace(ids[p], p);
    return;
  }
  dense_.assign(ids.empty() ? 0 : static_cast<std::size_t>(max_id) + 1, kAbsent);
  for (std::size_t p = 0; p < ids.size(); ++p) dense_[ids[p]] = static_cast<std::uint32_t>(p);
}

std::size_t IdPositions::at_slow(VarId id) const {
  // at() reaches this for a missed table lookup or for any lookup in map mode. find() settles both
  // cases, and only an id absent from the list throws.
  if (auto p = find(id)) return *p;
  throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id));
}

}  // namespace qvm
