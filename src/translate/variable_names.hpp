// The names of an environment's variables by id, packed into one buffer: the
// writers look names up per term, and a compact table stays in cache where
// the variable records would not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment.hpp"

namespace qvm::translate {

class VariableNames {
 public:
  // Reads every record once; the caller holds the environment's lock.
  explicit VariableNames(const Environment& env);

  // The name of an id; an id the environment does not hold throws
  // ModelError::VariableNotExisting.
  std::string_view operator[](VarId id) const {
    if (id + 1 < starts_.size() && starts_[id + 1] != kAbsent && present_[id]) {
      return std::string_view(text_).substr(starts_[id], starts_[id + 1] - starts_[id]);
    }
    return missing(id);
  }

 private:
  static constexpr std::uint64_t kAbsent = UINT64_MAX;
  std::string_view missing(VarId id) const;

  const Environment& env_;
  std::string text_;
  std::vector<std::uint64_t> starts_;  // per id, then the end
  std::vector<char> present_;
};

}  // namespace qvm::translate
