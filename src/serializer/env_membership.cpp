/*
 * Answers whether an id is in one environment. A repeat of the last id found answers at once. The
 * first 256 other lookups each read the shared environment. The 256th lookup then copies its ids
 * into a private snapshot, which all later lookups use without touching the environment again.
 */
#include "serializer/env_membership.hpp"

#include <algorithm>

namespace qvm {
namespace {

constexpr std::size_t kLookupsBeforeSnapshot = 256;

}  // namespace

bool EnvMembership::contains(VarId id) {
  if (last_found_ == id) return true;
  bool found;
  if (snapshot_) {
    found = dense_.empty() ? std::binary_search(sparse_.begin(), sparse_.end(), id)
                           : id < dense_.size() && dense_[id];
  } else {
    found = env_.read()->contains(id);
    if (++lookups_ == kLookupsBeforeSnapshot) take_snapshot();
  }
  if (found) last_found_ = id;
  return found;
}

void EnvMembership::take_snapshot() {
  const auto env = env_.read();
  const std::size_t count = env->num_variables();
  VarId max_id = 0;
  for (const auto& entry : env->variables()) max_id = std::max(max_id, entry.first);
  const std::uint64_t span = static_cast<std::uint64_t>(max_id) + 1;
  // The bitmap is used when the highest id is within 64 slots per variable plus 4096. For example,
  // 100 variables with a highest id of 9000 give a span of 9001, which is at most 10496, so a
  // bitmap is built. No variables always gives the (empty) sorted list.
  if (count != 0 && span <= 64 * static_cast<std::uint64_t>(count) + 4096) {
    dense_.assign(span, false);
    for (const auto& entry : env->variables()) dense_[entry.first] = true;
  } else {
    sparse_.reserve(count);
    for (const auto& entry : env->variables()) sparse_.push_back(entry.first);
    std::sort(sparse_.begin(), sparse_.end());
  }
  snapshot_ = true;
}

}  // namespace qvm
