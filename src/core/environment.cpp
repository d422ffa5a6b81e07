/*
 * Keeps the variables of one environment. A VariableStore holds each variable's id, name, type,
 * bounds and inverse partner in insertion order, and a NameIndex maps name tags to ids, settling
 * tag collisions by comparing the names held in the store. The mutators keep store and index in
 * step, and new ids come from next_idx_, which never hands out UINT32_MAX. ArcEnv shares one
 * Environment in a cell with a mutex and takes a read or write lock for each call.
 */
#include "core/environment.hpp"

#include <algorithm>
#include <atomic>

#include "core/var_ref.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "util/sqids.hpp"

namespace qvm {
namespace {

// fetch_add gives every call its own environment id, even across threads.
std::atomic<EnvId> g_environment_counter{0};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_name_char(char c) {
  return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == ',' || c == '(' || c == ')';
}

// The last id is never handed out, so that next_idx can always count past
// every stored id; an environment that reached it refuses new variables.
void check_ids_left(VarId next_idx) {
  if (next_idx == UINT32_MAX) {
    throw ModelError(ErrorKind::UnsupportedOperation,
                     "the environment has no variable ids left (ids are below 4294967295)");
  }
}

// The names of a store, for a name index that grows or is filled again.
auto names_in(const VariableStore& store) {
  // The returned callback feeds each stored name tag to the index's put function; it refers to the
  // store, so it must not outlive it.
  return [&store](auto&& put) { store.each_name_tag(put); };
}

[[noreturn]] void fail_missing_id(VarId id) {
  throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id));
}

}  // namespace

void Environment::require_id_left(VarId next_idx) { check_ids_left(next_idx); }

// The derived name is the taken name, an underscore and the holder's id as encoded by
// sqids_encode_one.
std::string Environment::fallback_name(std::string_view name, VarId holder) {
  return std::string(name) + "_" + sqids_encode_one(holder);
}

EnvId Environment::next_environment_id() { return g_environment_counter.fetch_add(1); }

Environment::Environment() : Environment(next_environment_id()) {}

Environment::Environment(EnvId id) : id_(id) {}

// Throws VariableNotExisting with the id as text when it is absent; var_data, vtype_of and
// set_inverse all depend on this.
std::size_t Environment::position_of(VarId id) const {
  const std::size_t position = store_.position_of(id);
  if (position == VariableStore::npos) fail_missing_id(id);
  return position;
}

std::optional<VarData> Environment::find(VarId id) const {
  const std::size_t position = store_.position_of(id);
  if (position == VariableStore::npos) return std::nullopt;
  return store_.data_at(position);
}

VarData Environment::var_data(VarId id) const { return store_.data_at(position_of(id)); }

Vtype Environment::vtype_of(VarId id) const { return store_.vtype_at(position_of(id)); }

void Environment::set_inverse(VarId id, VarId partner) { store_.set_partner_at(position_of(id), partner); }

std::optional<VarId> Environment::find_by_name(std::string_view name) const {
  // The index is searched by tag; the callback supplies each candidate's stored name, so two names
  // sharing a tag are told apart by their full text.
  return names_.find(NameIndex::tag_of(name), name, [this](VarId id) { return name_of(id); });
}

VarId Environment::id_by_name(std::string_view name) const {
  auto id = find_by_name(name);
  if (!id) throw ModelError(ErrorKind::VariableNotExisting, std::string(name));
  return *id;
}

// The first character is checked before the rest, so "1x" fails with the first message and "x-1"
// with the second.
void Environment::check_name(std::string_view name) {
  if (name.empty() || !is_ascii_letter(name.front())) {
    throw ModelError(ErrorKind::VariableNameInvalid, std::string(name),
                     "must start with an alphabetic character.");
  }
  for (char c : name) {
    if (!is_name_char(c)) {
      throw ModelError(ErrorKind::VariableNameInvalid, std::string(name),
                       "must only contain alphanumeric characters, '_', ',', ')' or '('");
    }
  }
}

VarId Environment::insert_variable(std::string_view name, Vtype vtype, const LazyBounds& bounds) {
  check_name(name);
  // One search of the name map: the name is entered first and taken back
  // when anything after it fails.
  const std::uint32_t tag = NameIndex::tag_of(name);
  const VarId id = next_idx_;
  // Makes room for one more name before inserting; the name source lets the index rebuild from the
  // store's tags if it has to grow.
  names_.reserve_more(1, names_in(store_));
  // A true result means the name is already held, and the call throws VariableExists.
  if (names_.try_insert(tag, name, id, [this](VarId held) { return name_of(held); })) {
    throw ModelError(ErrorKind::VariableExists, std::string(name));
  }
  // Resolving bounds, the id check and the append can each throw; the catch takes the name back
  // out, so the index never names an id the store lacks.
  try {
    const Bounds resolved = Bounds::resolve(bounds, vtype);
    check_ids_left(next_idx_);
    store_.append(id, name, vtype, resolved, std::nullopt);
  } catch (...) {
    names_.erase(tag, id, [this](VarId held) { return NameIndex::tag_of(name_of(held)); });
    throw;
  }
  // The counter moves only after the store has accepted the record, so a failed insert uses up no
  // id.
  ++next_idx_;
  refresh_dense_end();
  return id;
}

VarId Environment::invert_binary(VarId id) {
  const VarData data = var_data(id);
  if (data.vtype != Vtype::Binary) {
    throw ModelError(ErrorKind::InvalidInversion,
                     "vtype " + std::string(vtype_text(data.vtype)) + " cannot be inverted");
  }
  // An already inverted variable returns its existing partner, so repeated calls yield one
  // partner.
  if (data.inverse) return *data.inverse;
  // The name is copied: appending may move the arena it points into.
  std::string partner_name(1, '~');
  partner_name.append(data.name);
  const std::uint32_t tag = NameIndex::tag_of(partner_name);
  // The partner's name is "~" followed by the name, e.g. x gets "~x"; if another variable already
  // holds it, the call throws before anything changes.
  if (names_.find(tag, partner_name, [this](VarId held) { return name_of(held); })) {
    throw ModelError(ErrorKind::VariableExists, partner_name);
  }
  // Every check comes before the first change; then the record is appended, its name entered, the
  // counter moved, and the original linked last.
  check_ids_left(next_idx_);
  const VarId partner = next_idx_;
  names_.reserve_more(1, names_in(store_));
  store_.append(partner, partner_name, Vtype::InvertedBinary, Bounds::defaults(Vtype::InvertedBinary), id);
  names_.insert_new(tag, partner);
  ++next_idx_;
  refresh_dense_end();
  // The partner already records id as its inverse through the append; this sets the link in the
  // other direction.
  set_inverse(id, partner);
  return partner;
}

void Environment::remove_variable(VarId id) {
  const std::size_t position = store_.position_of(id);
  // Unlike the other lookups, an unknown id here is an internal fault rather than a model error.
  if (position == VariableStore::npos) internal_fault("no entry found for key");
  names_.erase(NameIndex::tag_of(store_.name_at(position)), id,
               [this](VarId held) { return NameIndex::tag_of(name_of(held)); });
  store_.erase_at(position);  // keeps the order of the others
  refresh_dense_end();
}

std::size_t Environment::remove_variables(std::span<const VarId> ids) {
  // The single-id path ignores an unknown id and counts zero.
  if (ids.size() == 1) {
    if (!contains(ids[0])) return 0;
    remove_variable(ids[0]);
    return 1;
  }
  if (ids.empty() || store_.empty()) return 0;
  // The listed ids, found through a bit per id while the id range is small
  // next to the storage, else by binary search; ids not stored never match.
  std::vector<VarId> listed(ids.begin(), ids.end());
  std::vector<bool> bits;
  // Bits are used when next_idx_ / 8 is at most the stored count plus the list length, e.g.
  // next_idx_ 800 with 60 stored and 50 listed (100 <= 110) gives an 800-bit table; otherwise the
  // list is sorted for binary search.
  if (next_idx_ / 8 <= store_.size() + listed.size()) {
    bits.assign(next_idx_, false);
    for (VarId id : listed) {
      // An id at or past next_idx_ gets no bit and so never matches.
      if (id < next_idx_) bits[id] = true;
    }
  } else {
    std::sort(listed.begin(), listed.end());
  }
  auto is_listed = [&](VarId id) {
    return bits.empty() ? std::binary_search(listed.begin(), listed.end(), id) : bits[id];
  };
  // One pass over the records keeps the others in their order (erasing one
  // by one would shift the storage once per removal); the name index is
  // filled again from the names left.
  const std::size_t removed = store_.erase_if(is_listed);
  if (removed == 0) return 0;
  // The index is rebuilt from the remaining names instead of losing one entry per removal.
  names_.refill(names_in(store_));
  refresh_dense_end();
  return removed;
}

bool Environment::rename_variable(VarId id, std::string name) {
  const std::size_t position = store_.position_of(id);
  if (position == VariableStore::npos) fail_missing_id(id);
  // A name already in use, the variable's own included, returns false with nothing changed.
  if (find_by_name(name)) return false;
  // The old entry makes room for the new one, so entering it never grows
  // the index (nothing here can fail halfway).
  names_.erase(NameIndex::tag_of(store_.name_at(position)), id,
               [this](VarId held) { return NameIndex::tag_of(name_of(held)); });
  names_.insert_new(NameIndex::tag_of(name), id);
  store_.rename_at(position, name);
  return true;
}

void Environment::reserve_variables(std::size_t additional) {
  // Names are guessed at 8 bytes each; the arena grows as needed.
  reserve_variables(additional, additional * 8);
}

// The index is sized for the present count plus the additional names, after the store has reserved
// records and name bytes.
void Environment::reserve_variables(std::size_t additional, std::size_t name_bytes) {
  store_.reserve(additional, name_bytes);
  names_.reserve(names_.size() + additional, names_in(store_));
}

// Restores a record under its own id: an id already present or a name already held returns false
// and adds no record.
bool Environment::restore_variable_once(VarId id, const VarData& data) {
  const std::uint32_t tag = NameIndex::tag_of(data.name);
  if (contains(id)) return false;
  names_.reserve_more(1, names_in(store_));
  if (names_.try_insert(tag, data.name, id, [this](VarId held) { return name_of(held); })) return false;
  store_.append(id, data.name, data.vtype, data.bounds, data.inverse);
  count_past(id);
  return true;
}

// The counter is clamped to one past the largest stored id, e.g. stored ids 3 and 9 with next 5
// give 10; a stored UINT32_MAX holds the floor at UINT32_MAX.
void Environment::set_next_idx(VarId next) {
  VarId floor = 0;
  for (std::size_t k = 0; k < store_.size(); ++k) {
    const VarId id = store_.id_at(k);
    if (id >= floor) floor = id == UINT32_MAX ? UINT32_MAX : id + 1;
  }
  next_idx_ = next < floor ? floor : next;
  refresh_dense_end();
}

void Environment::refresh_dense_end() noexcept {
  // dense_end_ is next_idx_ only while the store holds exactly that many records, and 0 otherwise;
  // it is written through atomic_ref with release ordering.
  const VarId dense = store_.size() == next_idx_ ? next_idx_ : 0;
  std::atomic_ref<VarId>(dense_end_).store(dense, std::memory_order_release);
}

// The copy draws a fresh environment id, so eq, which compares ids first, treats it as a different
// environment.
Environment Environment::clone_with_new_id() const {
  Environment copy(next_environment_id());
  copy.store_ = store_;
  copy.names_ = names_;
  copy.next_idx_ = next_idx_;
  copy.refresh_dense_end();
  return copy;
}

// Different ids mean unequal even with the same contents; records are matched by id, so their
// order does not matter, and the name indexes must also compare equal.
bool Environment::eq(const Environment& a, const Environment& b) {
  if (a.id_ != b.id_ || a.store_.size() != b.store_.size() || a.next_idx_ != b.next_idx_) return false;
  for (std::size_t k = 0; k < a.store_.size(); ++k) {
    const VarData da = a.store_.data_at(k);
    const std::optional<VarData> db = b.find(a.store_.id_at(k));
    if (!db) return false;
    if (da.name != db->name || da.vtype != db->vtype || !(da.bounds == db->bounds) ||
        da.inverse != db->inverse) {
      return false;
    }
  }
  return a.names_ == b.names_;
}

std::size_t Environment::memory_bytes() const noexcept { return store_.memory_bytes() + names_.memory_bytes(); }

// ---- ArcEnv -----------------------------------------------------------------

ArcEnv::ArcEnv() : cell_(new Cell(Environment())) {}

ArcEnv::ArcEnv(Environment env) : cell_(new Cell(std::move(env))) {}

ArcEnv::ReadLock ArcEnv::read() const { return ReadLock(cell_->mutex, cell_->env); }

ArcEnv::WriteLock ArcEnv::write() const { return WriteLock(cell_->mutex, cell_->env); }

std::size_t ArcEnv::num_variables() const { return read()->num_variables(); }

// The ids are read in one locked section, and the lock is released before the VarRefs are built;
// variables added or removed afterwards are not reflected.
std::vector<VarRef> ArcEnv::variables() const {
  std::vector<VarId> ids;
  {
    auto env = read();
    ids.reserve(env->num_variables());
    for (const auto& entry : env->variables()) ids.push_back(entry.first);
  }
  std::vector<VarRef> out;
  out.reserve(ids.size());
  for (VarId id : ids) out.emplace_back(*this, id);
  return out;
}

VarRef ArcEnv::get_variable(std::string_view name) const {
  VarId id = read()->id_by_name(name);
  return VarRef(*this, id);
}

Vtype ArcEnv::vtype_by_name(std::string_view name) const {
  auto env = read();
  const std::optional<VarId> id = env->find_by_name(name);
  const std::optional<VarData> data = id ? env->find(*id) : std::nullopt;
  if (!data) throw ModelError(ErrorKind::VariableNotExisting, std::string(name));
  return data->vtype;
}

bool ArcEnv::contains_name(std::string_view name) const { return read()->find_by_name(name).has_value(); }

VarRef ArcEnv::add_variable(const std::string& name, Vtype vtype, const LazyBounds& bounds) const {
  VarId id = write()->insert_variable(name, vtype, bounds);
  return VarRef(*this, id);
}

VarRef ArcEnv::add_variable_with_fallback(const std::string& name, Vtype vtype,
                                          const LazyBounds& bounds) const {
  // One write lock covers both attempts. Only VariableExists leads to the derived name, and other
  // errors propagate; if the derived name is also taken, the second insert throws.
  auto env = write();
  try {
    return VarRef(*this, env->insert_variable(name, vtype, bounds));
  } catch (const ModelError& e) {
    if (e.kind() != ErrorKind::VariableExists) throw;
  }
  auto holder = env->find_by_name(name);
  if (!holder) internal_fault("the name of an existing variable is missing from the name map");
  const std::string derived = Environment::fallback_name(name, *holder);
  return VarRef(*this, env->insert_variable(derived, vtype, bounds));
}

// Compares names, types and bounds only, not ids or inverse links. The entries of this side are
// copied out first, so its lock is released before the other side's is taken.
bool ArcEnv::equal_contents(const ArcEnv& other) const {
  if (id() == other.id()) return true;
  struct Entry {
    std::string name;
    Vtype vtype;
    Bounds bounds;
  };
  std::vector<Entry> mine;
  {
    auto env = read();
    mine.reserve(env->num_variables());
    for (const auto& [id, data] : env->variables()) mine.push_back({std::string(data.name), data.vtype, data.bounds});
  }
  auto theirs = other.read();
  // Equal counts, together with every name here being found there, mean the two hold the same set
  // of names.
  if (mine.size() != theirs->num_variables()) return false;
  for (const Entry& e : mine) {
    const std::optional<VarId> id = theirs->find_by_name(e.name);
    const std::optional<VarData> data = id ? theirs->find(*id) : std::nullopt;
    if (!data || data->vtype != e.vtype || !(data->bounds == e.bounds)) return false;
  }
  return true;
}

ArcEnv ArcEnv::deep_clone() const {
  Environment copy = read()->clone_with_new_id();
  return ArcEnv(std::move(copy));
}

// Orders two names by the ids of their variables; a name that is not present is an internal fault.
bool ArcEnv::compare_names_by_id(std::string_view a, std::string_view b) const {
  auto env = read();
  auto ia = env->find_by_name(a);
  auto ib = env->find_by_name(b);
  if (!ia || !ib) internal_fault("no entry found for key");
  return *ia < *ib;
}

}  // namespace qvm
