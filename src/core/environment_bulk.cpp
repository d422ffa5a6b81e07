#include "core/environment_bulk.hpp"

#include <array>
#include <cmath>
#include <exception>
#include <vector>

#include "error/internal_fault.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

// Names often lie in a text in another order than the specs': the pass
// over the specs fetches each name, and its slot in the name table, some
// steps ahead: far enough for a miss to memory to land before its use.
constexpr std::size_t kAhead = 32;

// The bytes a name may hold after its first (letters, digits, '_', ',',
// '(' and ')'), as Environment::check_name accepts them.
constexpr std::array<bool, 256> kNameBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (char c : {'_', ',', '(', ')'}) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool is_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a name surely passes Environment::check_name; the names that do
// not are checked there, which throws its error.
bool plain_name(std::string_view name) noexcept {
  if (name.empty() || !is_letter(name.front())) return false;
  bool plain = true;
  for (char c : name) plain &= kNameBytes[static_cast<unsigned char>(c)];
  return plain;
}

// Whether a side is no value, or a whole one, as an integer's sides must be.
bool whole_or_no_value(const Bound& side) noexcept {
  return !side.is_value() || side.value - std::trunc(side.value) == 0.0;
}

// Bounds::resolve, with the bounds given of a real or an integer variable
// (nearly all bounds given) resolved in place; an integer's that are not
// whole, and the other types, go through Bounds::resolve, which throws.
Bounds resolved(const LazyBounds& requested, Vtype vtype) {
  if (vtype != Vtype::Real && vtype != Vtype::Integer) return Bounds::resolve(requested, vtype);
  const Bounds out{requested.lower.is_not_given() ? Bound::of(0.0) : requested.lower,
                   requested.upper.is_not_given() ? Bound::unbounded() : requested.upper};
  if (vtype == Vtype::Integer && !(whole_or_no_value(out.lower) && whole_or_no_value(out.upper))) {
    return Bounds::resolve(requested, vtype);
  }
  return out;
}

// The arena bytes the specs' names take.
std::size_t arena_bytes_of(std::span<const VariableSpec> specs) {
  std::size_t bytes = 0;
  for (const VariableSpec& spec : specs) bytes += VariableStore::stored_name_bytes(spec.name);
  return bytes;
}

// The specs' name probes (home slot and kept tag bits), each worked out
// (and its slot fetched) kAhead specs before it is used, so that each name
// is hashed once.
class ProbesAhead {
 public:
  ProbesAhead(std::span<const VariableSpec> specs, const NameIndex& names) : specs_(specs), names_(names) {
    for (std::size_t k = 0; k < std::min(specs.size(), kAhead); ++k) fetch(k);
  }
  // The probe of spec k, fetching the one kAhead after it.
  NameIndex::Probe take(std::size_t k) noexcept {
    const NameIndex::Probe probe = ring_[k % kAhead];
    if (k + 2 * kAhead < specs_.size()) __builtin_prefetch(specs_[k + 2 * kAhead].name.data());
    if (k + kAhead < specs_.size()) fetch(k + kAhead);
    return probe;
  }

 private:
  void fetch(std::size_t k) noexcept {
    ring_[k % kAhead] = names_.probe_fetched(NameIndex::tag_of(specs_[k].name));
  }

  std::span<const VariableSpec> specs_;
  const NameIndex& names_;
  std::array<NameIndex::Probe, kAhead> ring_{};
};

}  // namespace

// The pass that enters new variables, with the environment's internals.
class VariableBulkEntry {
 public:
  static VarId enter(Environment& env, std::span<const VariableSpec> specs, std::size_t own_bounds_room,
                     std::size_t& reached);
};

// One pass in the given order: each variable's name is checked, entered in
// the name index and its record written in place; the first error that one
// by one insertion would meet (an invalid name, then a name taken, then
// invalid bounds, for each variable in turn) takes back the names entered
// and the records written. `reached` is left at the position of the spec
// being entered when an error struck.
VarId VariableBulkEntry::enter(Environment& env, std::span<const VariableSpec> specs,
                               std::size_t own_bounds_room, std::size_t& reached) {
  const VarId first_id = env.next_idx_;
  if (specs.size() > UINT32_MAX - static_cast<std::size_t>(first_id))
    internal_fault("variable ids exhausted");
  env.store_.reserve_stored(specs.size(), arena_bytes_of(specs), own_bounds_room);
  env.names_.reserve_more(specs.size(), [&](auto&& put) { env.store_.each_name_tag(put); });
  const VariableStore::Mark mark = env.store_.mark();
  // The new ids have no index entries yet: their names are the specs'.
  const auto name_of = [&](VarId id) {
    return id >= first_id ? specs[id - first_id].name : env.name_of(id);
  };
  std::size_t entered = 0;
  const auto take_back = [&] {
    const auto tag_of_id = [&](VarId id) { return NameIndex::tag_of(name_of(id)); };
    for (std::size_t k = 0; k < entered; ++k) {
      env.names_.erase(NameIndex::tag_of(specs[k].name), first_id + static_cast<VarId>(k), tag_of_id);
    }
    env.store_.take_back(mark);
  };

  if (!env.names_.has_room_for(specs.size())) internal_fault("name index entered without room");
  ProbesAhead probes(specs, env.names_);
  try {
    for (std::size_t k = 0; k < specs.size(); ++k) {
      reached = k;
      const VariableSpec& spec = specs[k];
      const NameIndex::Probe probe = probes.take(k);
      if (!plain_name(spec.name)) Environment::check_name(spec.name);
      const VarId id = first_id + static_cast<VarId>(k);
      if (env.names_.try_insert_probed(probe, id, [&](VarId held) { return name_of(held) == spec.name; })) {
        throw ModelError(ErrorKind::VariableExists, std::string(spec.name));
      }
      ++entered;
      if (spec.bounds.present) {
        env.store_.put_reserved(id, spec.name, spec.vtype, resolved(spec.bounds, spec.vtype));
      } else {
        env.store_.put_reserved(id, spec.name, spec.vtype);
      }
    }
  } catch (...) {
    take_back();
    throw;
  }
  env.store_.index_put(mark);
  // The part that completes those expected with bounds (once): the room for
  // values they did not need goes back.
  if (mark.slots < own_bounds_room && env.store_.size() >= own_bounds_room) {
    env.store_.release_spare_side_room();
  }
  env.next_idx_ = first_id + static_cast<VarId>(specs.size());
  env.refresh_dense_end();
  return first_id;
}

VarId insert_variables(Environment& env, std::span<const VariableSpec> specs, std::size_t own_bounds_room) {
  std::size_t reached = 0;
  return VariableBulkEntry::enter(env, specs, own_bounds_room, reached);
}

// A refusal is rare: the pass that met it is taken back whole and the
// variables before the refused one are entered by a second pass, which the
// checks they passed let through.
VarId insert_variables_before_refusal(Environment& env, std::span<const VariableSpec> specs) {
  std::size_t reached = 0;
  try {
    return VariableBulkEntry::enter(env, specs, 0, reached);
  } catch (const ModelError&) {
    const std::exception_ptr refusal = std::current_exception();
    std::size_t again = 0;
    if (reached > 0) VariableBulkEntry::enter(env, specs.first(reached), 0, again);
    std::rethrow_exception(refusal);
  }
}

}  // namespace qvm
