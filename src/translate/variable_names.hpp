// The names of an environment's variables by id, packed into one buffer: the
// writers look names up per term, and a compact table stays in cache where
// the variable records would not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment.hpp"
#include "core/model.hpp"

namespace qvm::translate {

class VariableNames {
 public:
  // Reads every record once; the caller holds the environment's lock.
  explicit VariableNames(const Environment& env);

  // The name of an id; an id the environment does not hold throws
  // ModelError::VariableNotExisting.
  std::string_view operator[](VarId id) const {
    if (id < present_.size() && present_[id]) {
      return std::string_view(text_).substr(starts_[id], starts_[id + 1] - starts_[id]);
    }
    return missing(id);
  }

  Vtype vtype(VarId id) const {
    if (id < present_.size() && present_[id]) return vtypes_[id];
    return env_.var_data(id).vtype;
  }

 private:
  std::string_view missing(VarId id) const;
  static constexpr std::uint32_t kNoPosition = UINT32_MAX;

  const Environment& env_;
  std::string text_;
  std::vector<std::uint64_t> starts_;  // per id, then the end
  std::vector<char> present_;
  std::vector<Vtype> vtypes_;
};

// The variables of a model as the writers list them: `model` holds the
// distinct variables of the objective, then of each left-hand side in
// collection order, each at its first occurrence (stored zero terms count);
// `constraints` those of the left-hand sides alone. InvertedBinary
// variables are left out of both. Ids the environment does not hold throw
// ModelError::VariableNotExisting.
struct ModelVariableLists {
  std::vector<VarId> model;
  std::vector<VarId> constraints;
};
ModelVariableLists model_variable_lists(const Model& model, const VariableNames& names, std::size_t num_ids);

}  // namespace qvm::translate
