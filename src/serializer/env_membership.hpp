// Whether the ids a decoder reads belong to the environment it decodes over.
// A few ids are looked up one by one; many ids switch to a snapshot of the
// environment's ids (a bitmap for dense ids, a sorted list otherwise), so the
// cost stays proportional to the environment plus the ids checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/environment.hpp"

namespace qvm {

class EnvMembership {
 public:
  explicit EnvMembership(ArcEnv env) : env_(std::move(env)) {}

  bool contains(VarId id);

 private:
  void take_snapshot();

  ArcEnv env_;
  std::size_t lookups_ = 0;
  std::optional<VarId> last_found_;
  bool snapshot_ = false;
  std::vector<bool> dense_;    // indexed by id
  std::vector<VarId> sparse_;  // ascending
};

}  // namespace qvm
