#include "core/environment_restore.hpp"

#include <algorithm>

namespace qvm {

EnvironmentRestorer::EnvironmentRestorer() : env_(Environment::kUnnumbered) {}

void EnvironmentRestorer::reserve(std::size_t count, std::size_t arena_bytes) {
  env_.store_.reserve_exact(count, arena_bytes);
  tags_.reserve(tags_.size() + count);
}

std::size_t EnvironmentRestorer::append(VarId id, std::string_view name, Vtype vtype, const Bounds& bounds) {
  track(id);
  env_.store_.append_unindexed(id, name, vtype, bounds, std::nullopt);
  tags_.push_back(NameIndex::tag_of(name));
  return env_.store_.size() - 1;
}

void EnvironmentRestorer::link(std::size_t place, VarId partner) { env_.store_.set_partner_at(place, partner); }

EnvironmentRestorer::Outcome EnvironmentRestorer::finish() {
  Environment& env = env_;
  VariableStore& store = env.store_;
  if (env.id_ == Environment::kUnnumbered) env.id_ = Environment::next_environment_id();
  // Ids are checked first: up to the first repeated one they are distinct,
  // and the first failure in id order is the earlier of a repeated id and a
  // name that an earlier record holds.
  std::size_t distinct = store.size();
  if (ascending_) {
    store.index_ascending(positional_);
  } else {
    distinct = store.sort_by_id_and_index();
    // The tags were taken in the order of appending.
    for (std::size_t k = 0; k < store.size(); ++k) tags_[k] = NameIndex::tag_of(store.name_at(k));
  }
  const std::size_t taken = enter_names(distinct);
  tags_ = {};
  store.release_spare_side_room();  // bound values came one by one
  if (!store.empty()) env.count_past(store.id_at(store.size() - 1));  // the highest id
  env.refresh_dense_end();
  return Outcome{distinct, taken < distinct ? taken : store.size()};
}

std::size_t EnvironmentRestorer::enter_names(std::size_t count) {
  Environment& env = env_;
  NameIndex& names = env.names_;
  const VariableStore& store = env.store_;
  // The index of a new environment holds no names yet: none to enter again.
  names.reserve(names.size() + count, [](auto&&) {});
  // In record order: of two equal names the earlier record is entered
  // first. The table is larger than the caches: each name's slot is
  // fetched some names ahead of its lookup.
  constexpr std::size_t kAhead = 8;
  for (std::size_t k = 0; k < std::min(count, kAhead); ++k) names.prefetch(tags_[k]);
  for (std::size_t k = 0; k < count; ++k) {
    if (k + kAhead < count) names.prefetch(tags_[k + kAhead]);
    const auto same_name = [&](VarId held) { return env.name_of(held) == store.name_at(k); };
    if (names.try_insert_unless(tags_[k], store.id_at(k), same_name)) return k;
  }
  return count;
}

}  // namespace qvm
