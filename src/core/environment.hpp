// The registry of variables (`Environment`) and its shared, lock-guarded
// handle (`ArcEnv`).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <compare>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bounds.hpp"
#include "core/environment_names.hpp"
#include "core/environment_store.hpp"
#include "core/vtype.hpp"
#include "error/internal_fault.hpp"

namespace qvm {

using EnvId = std::uint64_t;

class VarRef;
class Environment;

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

// The variables of an environment in its order, as (id, VarData) pairs made
// on the fly: a view, valid while the environment is not changed.
class VariableList {
 public:
  using value_type = std::pair<VarId, VarData>;

  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = VariableList::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = value_type;
    struct pointer {
      value_type value;
      const value_type* operator->() const noexcept { return &value; }
    };

    iterator() = default;
    iterator(const VariableStore* store, std::size_t position) : store_(store), position_(position) {}

    value_type operator*() const { return {store_->id_at(position_), store_->data_at(position_)}; }
    pointer operator->() const { return pointer{**this}; }
    value_type operator[](difference_type n) const { return *(*this + n); }
    // The position in the environment's order.
    std::size_t position() const noexcept { return position_; }

    iterator& operator++() noexcept { return ++position_, *this; }
    iterator operator++(int) noexcept { return iterator(store_, position_++); }
    iterator& operator--() noexcept { return --position_, *this; }
    iterator operator--(int) noexcept { return iterator(store_, position_--); }
    iterator& operator+=(difference_type n) noexcept { return position_ += static_cast<std::size_t>(n), *this; }
    iterator& operator-=(difference_type n) noexcept { return position_ -= static_cast<std::size_t>(n), *this; }
    friend iterator operator+(iterator it, difference_type n) noexcept { return it += n; }
    friend iterator operator+(difference_type n, iterator it) noexcept { return it += n; }
    friend iterator operator-(iterator it, difference_type n) noexcept { return it -= n; }
    friend difference_type operator-(const iterator& a, const iterator& b) noexcept {
      return static_cast<difference_type>(a.position_) - static_cast<difference_type>(b.position_);
    }
    friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.position_ == b.position_; }
    friend auto operator<=>(const iterator& a, const iterator& b) noexcept { return a.position_ <=> b.position_; }

   private:
    const VariableStore* store_ = nullptr;
    std::size_t position_ = 0;
  };
  using const_iterator = iterator;

  explicit VariableList(const VariableStore& store) : store_(&store) {}

  std::size_t size() const noexcept { return store_->size(); }
  bool empty() const noexcept { return store_->empty(); }
  iterator begin() const noexcept { return iterator(store_, 0); }
  iterator end() const noexcept { return iterator(store_, store_->size()); }
  // The k-th variable.
  iterator nth(std::size_t k) const noexcept { return iterator(store_, k); }
  value_type back() const { return *nth(size() - 1); }
  // The variable of an id, or end().
  iterator find(VarId id) const noexcept {
    const std::size_t position = store_->position_of(id);
    return position == VariableStore::npos ? end() : nth(position);
  }

 private:
  const VariableStore* store_;
};

// Plain registry; the caller holds the lock of its ArcEnv (writer side for
// the operations that change it). Records are read as VarData copies whose
// names are views into the environment (see environment_store.hpp).
class Environment {
 public:
  using VariableMap = VariableList;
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
  std::size_t num_variables() const noexcept { return store_.size(); }
  VariableList variables() const noexcept { return VariableList(store_); }
  // name -> id; the names themselves are those of the records.
  const NameMap& names() const noexcept { return names_; }

  bool contains(VarId id) const noexcept { return store_.position_of(id) != VariableStore::npos; }
  // True when every id below the returned bound is present: next_idx while
  // the ids 0 .. next_idx - 1 are all stored, else 0. Kept current by every
  // change; readable without the lock (see ArcEnv::surely_contains).
  VarId dense_end() const noexcept {
    return std::atomic_ref<VarId>(dense_end_).load(std::memory_order_acquire);
  }
  // The record, or nothing.
  std::optional<VarData> find(VarId id) const;
  // The record; throws ModelError(VariableNotExisting, id).
  VarData var_data(VarId id) const;
  // The type alone; throws as var_data.
  Vtype vtype_of(VarId id) const;
  // Sets the inversion partner of a stored variable; throws as var_data.
  void set_inverse(VarId id, VarId partner);

  // The id of a name, or nothing.
  std::optional<VarId> find_by_name(std::string_view name) const;
  // The id of a name; throws ModelError(VariableNotExisting, name).
  VarId id_by_name(std::string_view name) const;

  // Name rules, existence and bounds checks, then insertion; returns the new
  // id. Throws VariableNameInvalid, VariableExists or InvalidBounds and then
  // leaves the environment unchanged.
  VarId insert_variable(std::string_view name, Vtype vtype, const LazyBounds& bounds);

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

  // Room for `additional` more variables, so that entering them does not
  // grow the storage step by step.
  void reserve_variables(std::size_t additional);
  // As above, where the new names are known to take `name_bytes` in all.
  void reserve_variables(std::size_t additional, std::size_t name_bytes);
  // For decoders and translators: enters a record as it is, without name
  // rules, with one lookup per map (the name is entered first and taken back
  // when the id is taken). Returns false (and changes nothing) when the id or
  // the name is taken. next_idx grows to at least id + 1; set_next_idx
  // afterwards settles the lock-free existence bound.
  bool restore_variable_once(VarId id, const VarData& data);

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

  // Bytes held by the variables, their names and the indexes.
  std::size_t memory_bytes() const noexcept;

 private:
  friend class VariableBulkEntry;    // bulk entry of new variables (environment_bulk.cpp)
  friend class EnvironmentRestorer;  // bulk restoring for decoders (environment_restore.hpp)

  explicit Environment(EnvId id);
  static constexpr EnvId kUnnumbered = UINT64_MAX;

  // Recomputes dense_end_ after a change (called under the writer side).
  void refresh_dense_end() noexcept;
  // The stored name of an id the name index holds.
  std::string_view name_of(VarId id) const { return store_.name_at(store_.position_of(id)); }
  // The position of a stored id; throws ModelError(VariableNotExisting, id).
  std::size_t position_of(VarId id) const;
  void count_past(VarId id) noexcept { if (id >= next_idx_) next_idx_ = id == UINT32_MAX ? UINT32_MAX : id + 1; }

  EnvId id_;
  VariableStore store_;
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
//
// One pointer: the cell carries its own reference count (every expression
// and variable reference holds a handle, so its size counts). A moved-from
// handle is empty and may only be assigned or destroyed.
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
  ArcEnv(const ArcEnv& other) noexcept : cell_(other.cell_) { retain(cell_); }
  ArcEnv(ArcEnv&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
  // Copy-and-swap: self-assignment keeps the count.
  ArcEnv& operator=(const ArcEnv& other) noexcept {
    ArcEnv(other).swap(*this);
    return *this;
  }
  ArcEnv& operator=(ArcEnv&& other) noexcept {
    ArcEnv(std::move(other)).swap(*this);
    return *this;
  }
  ~ArcEnv() { release(cell_); }
  void swap(ArcEnv& other) noexcept { std::swap(cell_, other.cell_); }
  friend void swap(ArcEnv& a, ArcEnv& b) noexcept { a.swap(b); }

  // How many handles share the environment (0 for a moved-from handle);
  // for tests, since other threads may change it at any time.
  std::size_t share_count() const noexcept {
    return cell_ ? cell_->refs.load(std::memory_order_relaxed) : 0;
  }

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
    // A new handle is made from an existing one, which keeps the count
    // above zero meanwhile: relaxed order suffices. The last release
    // acquires every earlier handle's writes before the cell is freed.
    std::atomic<std::size_t> refs{1};
    const EnvId id;
    mutable std::shared_mutex mutex;
    Environment env;
  };
  static void retain(Cell* cell) noexcept {
    if (cell != nullptr) cell->refs.fetch_add(1, std::memory_order_relaxed);
  }
  static void release(Cell* cell) noexcept {
    if (cell != nullptr && cell->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete cell;
  }
  Cell* cell_;
};

}  // namespace qvm
