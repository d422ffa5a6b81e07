// What the two array translators (dense QUBO matrices, sparse BQM arrays)
// share: the refusal of input arrays they cannot read, the checks a model
// must pass before it becomes arrays, the check of the type of the
// variables they create, and the map from variable ids to array positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/environment.hpp"
#include "core/model.hpp"
#include "core/vtype.hpp"

namespace qvm {

// A refusal of input arrays whose layout or lengths cannot be read. It is
// no ModelError: the bindings raise the interpreter's TypeError for a layout
// ("The given array is not contiguous") and ValueError for lengths.
class ArrayInputError : public std::exception {
 public:
  enum class Kind : std::uint8_t { NotContiguous, Lengths };

  static ArrayInputError not_contiguous() { return ArrayInputError(Kind::NotContiguous, kNotContiguous); }
  static ArrayInputError lengths(std::string text) { return ArrayInputError(Kind::Lengths, std::move(text)); }

  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return message_.c_str(); }

  static constexpr const char* kNotContiguous = "The given array is not contiguous";

 private:
  ArrayInputError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

// An input array read in place, and whether it is stored as one row-major
// or column-major block.
template <typename T>
struct ArrayInput {
  std::span<const T> values;
  bool contiguous = true;

  // Throws ArrayInputError::not_contiguous() unless it is one block.
  std::span<const T> contiguous_values() const {
    if (!contiguous) throw ArrayInputError::not_contiguous();
    return values;
  }
};

// In this order: a higher-order term with a coefficient unequal to 0.0
// (NaN counts) throws ModelError(ModelNotQuadratic); a constraint throws
// ModelNotUnconstrained; the sense Max throws ModelSenseNotMinimize.
void check_unconstrained_quadratic_minimization(const Model& model);

// The distinct variables of the objective of an unconstrained model, by
// one walk over its stored terms: their ids in first-seen order (linear
// terms, then the pairs row by row, then higher-order terms) and their
// distinct types in first-seen order; the same as the model's own variable
// and type walks once the model has no constraints. An InvertedBinary
// variable stands for 1 - x of its partner x; as a column of its own it
// would let the optimum give both the same value, so one is refused with
// ModelError(Vtype). An id the environment no longer holds throws
// ModelError(VariableNotExisting).
struct ObjectiveVariables {
  std::vector<VarId> ids;
  std::vector<Vtype> vtypes;
};
ObjectiveVariables objective_variables(const Model& model);

// Arrays create variables without partners, so an InvertedBinary type for
// them is refused with ModelError(Vtype).
void refuse_inverted_binary_vtype(Vtype vtype);

// Adds one variable of the type, with its default bounds, per name in
// order, under one write lock. Throws VariableNameInvalid or VariableExists
// for the first name that fails; in a fresh environment the ids are the
// positions of the names.
void add_array_variables(const ArcEnv& env, std::span<const std::string> names, Vtype vtype);

// The detail of both InvertedBinary refusals.
inline constexpr const char* kInvertedBinaryUnsupported = "InvertedBinary variables are not supported";

// Position of each listed variable id in the list: a table indexed by id
// while the ids are few enough for one, a hash map otherwise.
class IdPositions {
 public:
  explicit IdPositions(std::span<const VarId> ids);

  // The position, or nothing for an id not in the list.
  std::optional<std::size_t> find(VarId id) const {
    if (!sparse_) return id < dense_.size() && dense_[id] != kAbsent ? std::optional<std::size_t>(dense_[id])
                                                                     : std::nullopt;
    auto it = map_.find(id);
    return it == map_.end() ? std::nullopt : std::optional<std::size_t>(it->second);
  }
  // The position; an id not in the list throws ModelError(VariableNotExisting).
  std::size_t at(VarId id) const {
    if (!sparse_ && id < dense_.size() && dense_[id] != kAbsent) [[likely]]
      return dense_[id];
    return at_slow(id);
  }

 private:
  std::size_t at_slow(VarId id) const;

  static constexpr std::uint32_t kAbsent = UINT32_MAX;
  bool sparse_ = false;
  std::vector<std::uint32_t> dense_;
  std::unordered_map<VarId, std::size_t> map_;
};

}  // namespace qvm
