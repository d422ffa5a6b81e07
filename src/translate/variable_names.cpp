/*
 * Builds the packed name table of VariableNames in two passes over the environment's records, and
 * derives the writers' variable lists of a model. The first pass maps each id below the dense end
 * to its record's position, enters ids from that end up to next_idx as hashed, and sums all name
 * bytes. The second pass appends names in id order, so that neighbouring starts_ bound each name.
 * Hashed names follow the dense ones, and lookups that miss both go to the environment.
 */
#include "translate/variable_names.hpp"

#include "core/expression_iter.hpp"
#include "error/model_error.hpp"

namespace qvm::translate {

VariableNames::VariableNames(const Environment& env) : env_(env) {
  const std::size_t n = dense_id_end(env.next_idx(), env.num_variables());
  std::vector<std::uint32_t> position_by_id(n, kNoPosition);
  std::size_t bytes = 0;
  const VariableList variables = env.variables();
  for (auto it = variables.begin(); it != variables.end(); ++it) {
    const auto [id, data] = *it;
    if (id < n) {
      position_by_id[id] = static_cast<std::uint32_t>(it.position());
    } else if (id < env.next_idx()) {
      hashed_.emplace(id, Hashed{0, data.name.size(), data.vtype});
    }
    bytes += data.name.size();
  }
  text_.reserve(bytes);
  // n + 1 starts: an id without a variable gets an empty span, and present_ tells it apart from an
  // empty name. Example: ids 0 and 2 named "x" and "yz" with n = 3 give text_ "xyz" and starts_ 0,
  // 1, 1, 3.
  starts_.assign(n + 1, 0);
  present_.assign(n, 0);
  vtypes_.assign(n, Vtype::Real);
  for (std::size_t id = 0; id < n; ++id) {
    starts_[id] = text_.size();
    if (position_by_id[id] != kNoPosition) {
      const VarData data = variables.nth(position_by_id[id])->second;
      text_ += data.name;
      present_[id] = 1;
      vtypes_[id] = data.vtype;
    }
  }
  starts_[n] = text_.size();
  for (auto& [id, hashed] : hashed_) {
    hashed.start = text_.size();
    text_ += env.var_data(id).name;
  }
}

ModelVariableLists model_variable_lists(const Model& model, const VariableNames& names) {
  ModelVariableLists lists;
  IdTable<char> in_model(names.id_end(), names.count()), in_constraints(names.id_end(), names.count());
  auto first_time = [](IdTable<char>& seen, VarId id) {
    char& flag = seen.at(id);
    if (flag) return false;
    flag = 1;
    return true;
  };
  // The objective's ids are visited first, then each constraint's ids right after their own check,
  // so model keeps first-occurrence order; InvertedBinary ids are still marked seen.
  auto visit_model = [&](VarId id) {
    if (first_time(in_model, id) && names.vtype(id) != Vtype::InvertedBinary) lists.model.push_back(id);
  };
  for_each_stored_id(model.objective(), visit_model);
  for (const auto& [key, constraint] : model.constraints()) {
    for_each_stored_id(constraint.lhs(), [&](VarId id) {
      if (first_time(in_constraints, id) && names.vtype(id) != Vtype::InvertedBinary)
        lists.constraints.push_back(id);
      visit_model(id);
    });
  }
  return lists;
}

std::string_view VariableNames::missing(VarId id) const {
  const auto it = hashed_.find(id);
  if (it == hashed_.end()) return env_.var_data(id).name;
  return std::string_view(text_).substr(it->second.start, it->second.length);
}

Vtype VariableNames::hashed_vtype(VarId id) const {
  const auto it = hashed_.find(id);
  return it == hashed_.end() ? env_.var_data(id).vtype : it->second.vtype;
}

}  // namespace qvm::translate
