// The names of an environment's variables by id, packed into one buffer: the
// writers look names up per term, and a compact table stays in cache where
// the variable records would not. The tables by id end at dense_id_end, so
// they grow with the variables and not with the highest id; ids past that
// end (only in decoded environments) are hashed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/environment.hpp"
#include "core/id_table.hpp"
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
    return hashed_vtype(id);
  }

  // The environment's next id and number of variables: what id tables over
  // the same variables are sized by.
  VarId id_end() const noexcept { return env_.next_idx(); }
  std::size_t count() const noexcept { return env_.num_variables(); }

 private:
  // A hashed id's name in text_.
  struct Hashed {
    std::uint64_t start;
    std::uint64_t length;
    Vtype vtype;
  };

  // An id past the tables: hashed, or missing (VariableNotExisting).
  std::string_view missing(VarId id) const;
  Vtype hashed_vtype(VarId id) const;

  static constexpr std::uint32_t kNoPosition = UINT32_MAX;

  const Environment& env_;
  std::string text_;
  std::vector<std::uint64_t> starts_;  // per id below the dense end, then the end
  std::vector<char> present_;
  std::vector<Vtype> vtypes_;
  std::unordered_map<VarId, Hashed> hashed_;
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
ModelVariableLists model_variable_lists(const Model& model, const VariableNames& names);

}  // namespace qvm::translate
