// The registry of variables (`Environment`) and its shared, lock-guarded
// handle (`ArcEnv`).
#pragma once

#include <tsl/ordered_map.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bounds.hpp"
#include "core/environment_names.hpp"
#include "core/vtype.hpp"
#include "error/internal_fault.hpp"

namespace qvm {

using EnvId = std::uint64_t;

class VarRef;
class Environment;
struct VariableSpec;
VarId insert_variables(Environment& env, std::span<const VariableSpec> specs);

// The record of one variable.
struct VarData {
  Bounds bounds;
  std::string name;
  std::optional<VarId> inverse;  // the inversion partner
  Vtype vtype = Vtype::Binary;
};

// Transparent string hashing so that names can be looked up by string_view.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

}  // namespace qvm

#if defined(__GLIBCXX__)
// libstdc++ keeps each node's hash code only for hashes it deems slow; as for
// std::hash<std::string>, keep it for names, or every step along a bucket
// (finding, inserting, growing) hashes a name again.
template <>
struct std::__is_fast_hash<qvm::NameHash> : std::false_type {};
#endif

namespace qvm {

// Plain registry; the caller holds the lock of its ArcEnv (writer side for
// the operations that change it).
class Environment {
 public:
  // The records in one vector (not the default deque, which allocates a
  // block per few records): growing is amortised and walks are sequential.
  // Inserting may move records, so no reference to one is kept across an
  // insertion (all insertions happen under the writer side anyway).
  using VariableMap =
      tsl::ordered_map<VarId, VarData, std::hash<VarId>, std::equal_to<VarId>,
                       std::allocator<std::pair<VarId, VarData>>, std::vector<std::pair<VarId, VarData>>>;
  // name -> id; the names themselves are those of the records.
  using NameMap = NameIndex;

  // An empty environment with a fresh environment id.
  Environment();

  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  Environment(Environment&&) noexcept = default;
  Environment& operator=(Environment&&) noexcept = default;

  // The process-wide environment counter: each call takes the next id.
  static EnvId next_environment_id();

  EnvId id() const noexcept { return id_; }
  VarId next_idx() const noexcept { return next_idx_; }
  std::size_t num_variables() const noexcept { return vars_.size(); }
  const VariableMap& variables() const noexcept { return vars_; }
  const NameMap& names() const noexcept { return names_; }

  bool contains(VarId id) const { return vars_.find(id) != vars_.end(); }
  // True when every id below the returned bound is present: next_idx while
  // the ids 0 .. next_idx - 1 are all stored, else 0. Kept current by every
  // change; readable without the lock (see ArcEnv::surely_contains).
  VarId dense_end() const noexcept {
    return std::atomic_ref<VarId>(dense_end_).load(std::memory_order_acquire);
  }
  // The record, or nullptr.
  const VarData* find(VarId id) const;
  // The record; throws ModelError(VariableNotExisting, id).
  const VarData& var_data(VarId id) const;
  VarData& var_data_mut(VarId id);

  // The id of a name, or nothing.
  std::optional<VarId> find_by_name(std::string_view name) const;
  // The id of a name; throws ModelError(VariableNotExisting, name).
  VarId id_by_name(std::string_view name) const;

  // Name rules, existence and bounds checks, then insertion; returns the new
  // id. Throws VariableNameInvalid, VariableExists or InvalidBounds and then
  // leaves the environment unchanged.
  VarId insert_variable(const std::string& name, Vtype vtype, const LazyBounds& bounds);

  // Throws ModelError(UnsupportedOperation) when next_idx has reached the
  // last id, which is never handed out (the check of insert_variable).
  static void require_id_left(VarId next_idx);
  // The name add_variable_with_fallback tries when `name` is taken by the
  // variable `holder`: "{name}_{short id of holder}".
  static std::string fallback_name(std::string_view name, VarId holder);

  // The partner of a Binary variable, created as "~name" (InvertedBinary,
  // bounds [0, 1]) when it has none. Throws VariableNotExisting,
  // InvalidInversion or VariableExists.
  VarId invert_binary(VarId id);

  // Removes a variable, keeping the order of the others; next_idx stays and
  // partner links to it stay. A missing id is an internal fault.
  void remove_variable(VarId id);
  // Removes every listed id that is stored (others and repeats are ignored)
  // in one compacting pass over the variables, keeping the order of the
  // rest; otherwise as remove_variable. Use it whenever more than one goes.
  // Returns the number removed.
  std::size_t remove_variables(std::span<const VarId> ids);
  // Gives a variable another name, without the name rules (for passes that
  // set a name aside until the variable goes); returns false and changes
  // nothing when the name is taken. A missing id throws VariableNotExisting.
  bool rename_variable(VarId id, std::string name);

  // Bulk restoring for decoders: room for `additional` more variables, so
  // that entering them does not grow the maps step by step.
  void reserve_variables(std::size_t additional);
  // For decoders and translators: enters a record as it is, without name
  // rules, with one lookup per map (the name is entered first and taken back
  // when the id is taken). Returns false (and changes nothing) when the id or
  // the name is taken. next_idx grows to at least id + 1; set_next_idx
  // afterwards settles the lock-free existence bound.
  bool restore_variable_once(VarId id, VarData data);
  // For decoders, into an empty environment: enters `count` records with
  // distinct ids in the given order, record_at(k) giving the k-th id and a
  // record to move from. The names are entered in the order of their hash
  // tags, so that the name index fills front to back. Returns the first k
  // whose name an earlier record holds (the environment is then to be
  // dropped), or count.
  template <typename RecordAt>
  std::size_t restore_variables(std::size_t count, RecordAt&& record_at) {
    vars_.reserve(vars_.size() + count);
    for (std::size_t k = 0; k < count; ++k) {
      auto&& [id, data] = record_at(k);
      if (!vars_.try_emplace(id, std::move(data)).second) internal_fault("repeated id in restored records");
      if (id >= next_idx_) next_idx_ = id == UINT32_MAX ? UINT32_MAX : id + 1;
    }
    return enter_restored_names(vars_.size() - count);
  }
  // Sets the next id (decoders); never below the highest stored id + 1.
  void set_next_idx(VarId next);

  // A copy with the same variables, ids, names and next_idx and a new
  // environment id.
  Environment clone_with_new_id() const;

  // Same environment id, same records (partner links included), same
  // name map and next_idx.
  static bool eq(const Environment& a, const Environment& b);

  // Checks a name against the name rules; throws VariableNameInvalid.
  static void check_name(std::string_view name);

 private:
  friend VarId insert_variables(Environment& env, std::span<const VariableSpec> specs);

  explicit Environment(EnvId id);

  // Recomputes dense_end_ after a change (called under the writer side).
  void refresh_dense_end() noexcept;
  // Enters the names of the records from position `first` on; see
  // restore_variables.
  std::size_t enter_restored_names(std::size_t first);
  // The stored name of an id the name index holds.
  std::string_view name_of(VarId id) const { return vars_.find(id)->second.name; }

  EnvId id_;
  VariableMap vars_;
  NameMap names_;
  VarId next_idx_ = 0;
  // Ids are distinct and below next_idx_, so the ids 0 .. next_idx_ - 1 are
  // all present exactly when there are next_idx_ of them. Written only
  // through std::atomic_ref, since readers may load it without the lock.
  alignas(std::atomic_ref<VarId>::required_alignment) mutable VarId dense_end_ = 0;
};

// Shared handle of one Environment guarded by a reader/writer lock. Copies
// share the environment. Two handles denote the same environment exactly
// when their ids are equal. The lock is not re-entrant.
class ArcEnv {
 public:
  class ReadLock {
   public:
    const Environment& operator*() const noexcept { return *env_; }
    const Environment* operator->() const noexcept { return env_; }

   private:
    friend class ArcEnv;
    ReadLock(std::shared_mutex& m, const Environment& env) : lock_(m), env_(&env) {}
    std::shared_lock<std::shared_mutex> lock_;
    const Environment* env_;
  };

  class WriteLock {
   public:
    Environment& operator*() const noexcept { return *env_; }
    Environment* operator->() const noexcept { return env_; }

   private:
    friend class ArcEnv;
    WriteLock(std::shared_mutex& m, Environment& env) : lock_(m), env_(&env) {}
    std::unique_lock<std::shared_mutex> lock_;
    Environment* env_;
  };

  // A new, empty environment.
  ArcEnv();
  explicit ArcEnv(Environment env);

  // The environment id; immutable, so no lock is taken.
  EnvId id() const noexcept { return cell_->id; }

  // True when the id surely exists, decided without the lock: while no id
  // below next_idx is missing (nothing ever removed, no gaps from decoding),
  // every id below it exists. False means "take the lock and look".
  bool surely_contains(VarId id) const noexcept { return id < cell_->env.dense_end(); }

  ReadLock read() const;
  WriteLock write() const;

  std::size_t num_variables() const;
  // Every variable in the environment's order.
  std::vector<VarRef> variables() const;
  // Throws VariableNotExisting with the name.
  VarRef get_variable(std::string_view name) const;
  // Throws VariableNotExisting with the name.
  Vtype vtype_by_name(std::string_view name) const;
  bool contains_name(std::string_view name) const;

  VarRef add_variable(const std::string& name, Vtype vtype, const LazyBounds& bounds) const;
  // On VariableExists retries once with "name_<short id of the holder>".
  VarRef add_variable_with_fallback(const std::string& name, Vtype vtype, const LazyBounds& bounds) const;

  // Equal environments (same id) are equal at once; otherwise same names,
  // types and bounds (a NaN bound never matches).
  bool equal_contents(const ArcEnv& other) const;
  ArcEnv deep_clone() const;
  // True when the first name's id is smaller; a missing name is an internal
  // fault.
  bool compare_names_by_id(std::string_view a, std::string_view b) const;

 private:
  struct Cell {
    explicit Cell(Environment e) : id(e.id()), env(std::move(e)) {}
    const EnvId id;
    mutable std::shared_mutex mutex;
    Environment env;
  };
  std::shared_ptr<Cell> cell_;
};

}  // namespace qvm
