// Name lookups for printers: holds the environment's reader lock while a text
// is written (the printers call nothing that takes it again).
#pragma once

#include <string_view>

#include "core/environment.hpp"

namespace qvm {

class VariableNames {
 public:
  explicit VariableNames(const ArcEnv& env) : lock_(env.read()) {}

  // The record of a variable; a variable that is gone (removed by a model's
  // substitution while an expression still uses it) throws
  // ModelError::VariableNotExisting with the id.
  VarData data(VarId id) const;
  std::string_view name(VarId id) const { return data(id).name; }

  const Environment& environment() const { return *lock_; }
  // True when these are the names of `env` (the same environment id).
  bool covers(const ArcEnv& env) const { return env.id() == lock_->id(); }

 private:
  ArcEnv::ReadLock lock_;
};

}  // namespace qvm
