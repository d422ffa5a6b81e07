#include "serializer/environment_codec.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/environment_restore.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "serializer/wire/decode_failure.hpp"
#include "serializer/wire/list_growth.hpp"
#include "serializer/wire/reader.hpp"
#include "serializer/wire/varint.hpp"

namespace qvm {
namespace {

using wire::Presence;
using wire::Writer;

constexpr std::string_view kMessage = "SerEnvironment";

[[noreturn]] void fail(std::string_view field, const std::string& text) {
  throw wire::decoding_error(kMessage, field, text);
}

void write_names(Writer& w, std::uint32_t field, const std::vector<std::string_view>& names) {
  for (std::string_view name : names) w.string(field, name, Presence::Explicit);
}

// ---- reading ----

// The stored lists of both layouts, as views into the message bytes.
struct StoredEnvironment {
  SerEnvironment lists;
  std::vector<std::uint32_t> ghosts;      // layout 0, read and checked, not used
  std::vector<bool> binary_is_inverted;   // layout 1
  std::optional<std::uint32_t> next_idx;  // layout 1
};

// Field names of one group's lists.
struct GroupFields {
  std::string_view ids, names, has_lower, has_upper, lower, upper;
};

constexpr GroupFields kBinaryFields{"binary", "binary_names", "", "", "", ""};
constexpr GroupFields kInvertedFields{"inverted_binary", "inverted_binary_names", "", "", "", ""};
constexpr GroupFields kSpinFields{"spin", "spin_names", "", "", "", ""};
constexpr GroupFields kIntegerFields{"integer",
                                     "integer_names",
                                     "integer_bounds_has_lower",
                                     "integer_bounds_has_upper",
                                     "integer_bounds_lower",
                                     "integer_bounds_upper"};
constexpr GroupFields kRealFields{"real",
                                  "real_names",
                                  "real_bounds_has_lower",
                                  "real_bounds_has_upper",
                                  "real_bounds_lower",
                                  "real_bounds_upper"};

// The id list a variable of a type comes from, for failure texts.
std::string_view id_field_of(Vtype vtype) {
  switch (vtype) {
    case Vtype::Binary:
      return kBinaryFields.ids;
    case Vtype::InvertedBinary:
      return kInvertedFields.ids;
    case Vtype::Spin:
      return kSpinFields.ids;
    case Vtype::Integer:
      return kIntegerFields.ids;
    case Vtype::Real:
      break;
  }
  return kRealFields.ids;
}

void check_names(std::size_t num_ids, std::size_t num_names, const GroupFields& fields) {
  if (num_names < num_ids) fail(fields.names, "fewer names than ids");
}

std::size_t arena_bytes_of(const std::vector<std::string_view>& names) {
  std::size_t bytes = 0;
  for (std::string_view name : names) bytes += wire::varint_size(name.size()) + name.size();
  return bytes;
}

// Layout 0 writes every id list before the names, and restores the binary
// group first, then the inverted binaries, then the spins. The records of
// the first group with names, binary or (with no binary ids read) spin, are
// made as their names are read, straight from the message into the
// environment, with room reserved once when the first name comes. A name
// read before its id waits for it. Should spins have been made while binary
// or inverted binary ids follow (a message in another order), the records
// are restored again without streaming.
class StreamedRecords {
 public:
  StreamedRecords(EnvironmentRestorer& restorer, const SerEnvironment& lists, ByteView message)
      : restorer_(restorer), lists_(lists), message_end_(as_text(message).data() + message.size()) {}

  // Whether the names of `vtype` come here; the first name of either group
  // decides.
  bool takes(Vtype vtype) {
    if (!decided_) {
      if (vtype != Vtype::Binary && !lists_.binary.empty()) return false;
      vtype_ = vtype;
      decided_ = true;
    }
    return vtype == vtype_;
  }
  bool streams(Vtype vtype) const { return decided_ && vtype == vtype_; }

  void name(std::string_view name) {
    const std::vector<std::uint32_t>& ids = ids_of_group();
    if (!waiting_.empty() || made_ >= ids.size()) {
      wire::append(waiting_, name);
      return;
    }
    if (made_ == 0) reserve_from(name);
    restorer_.append(ids[made_++], name, vtype_);
  }

  // After the message is read: whether the records made are the first ones
  // to restore.
  bool came_first() const {
    return !decided_ || vtype_ == Vtype::Binary || (lists_.binary.empty() && lists_.inverted_binary.empty());
  }
  // The names read, for restoring without streaming (views into the records
  // made and into the message).
  std::vector<std::string_view> names() const {
    std::vector<std::string_view> all;
    all.reserve(made_ + waiting_.size());
    for (std::size_t k = 0; k < made_; ++k) all.push_back(restorer_.name_at(k));
    all.insert(all.end(), waiting_.begin(), waiting_.end());
    return all;
  }

  // In its place among the groups: the records of the names that waited.
  void complete() {
    const std::vector<std::uint32_t>& ids = ids_of_group();
    check_names(ids.size(), made_ + waiting_.size(), vtype_ == Vtype::Binary ? kBinaryFields : kSpinFields);
    for (std::size_t k = made_; k < ids.size(); ++k) restorer_.append(ids[k], waiting_[k - made_], vtype_);
  }

  std::size_t waiting_arena_bytes() const { return arena_bytes_of(waiting_); }

 private:
  const std::vector<std::uint32_t>& ids_of_group() const {
    return vtype_ == Vtype::Binary ? lists_.binary : lists_.spin;
  }
  // The ids read so far count the records; the names still to come, each
  // after its length as the arena keeps it, lie in the rest of the message.
  void reserve_from(std::string_view first_name) {
    const SerEnvironment& s = lists_;
    const std::size_t count =
        s.binary.size() + s.spin.size() + s.integer.size() + s.real.size() + s.inverted_binary.size();
    const auto rest = static_cast<std::size_t>(message_end_ - first_name.data());
    restorer_.reserve(count, rest + wire::varint_size(first_name.size()));
  }

  EnvironmentRestorer& restorer_;
  const SerEnvironment& lists_;
  const char* message_end_;
  bool decided_ = false;
  Vtype vtype_ = Vtype::Binary;
  std::size_t made_ = 0;
  std::vector<std::string_view> waiting_;
};

void read_flags(wire::Reader& r, std::string_view name, std::vector<std::uint8_t>& out) {
  std::vector<bool> flags;
  r.read_repeated(name, flags);
  wire::make_room(out, flags.size());
  out.insert(out.end(), flags.begin(), flags.end());
}

void read_names(wire::Reader& r, std::string_view field, std::vector<std::string_view>& out) {
  r.read_string_run(field, [&](std::string_view name) { wire::append(out, name); });
}

// Reads either layout; with `streamed` (layout 0) the names of the group it
// takes go there instead of into the lists.
void parse(ByteView bytes, int layout, StoredEnvironment& stored, StreamedRecords* streamed) {
  SerEnvironment& s = stored.lists;
  wire::decode_message(bytes, kMessage, [&](wire::Reader& r) {
    while (r.next()) {
      switch (r.field()) {
        case 2:
          s.varcount = r.read_uint32("varcount");
          break;
        case 3:
          r.read_repeated("binary", s.binary);
          break;
        case 4:
          r.read_repeated("spin", s.spin);
          break;
        case 5:
          r.read_repeated("integer", s.integer);
          break;
        case 6:
          r.read_repeated("real", s.real);
          break;
        case 7:
          if (streamed != nullptr && streamed->takes(Vtype::Binary)) {
            r.read_string_run("binary_names", [&](std::string_view name) { streamed->name(name); });
          } else {
            read_names(r, "binary_names", s.binary_names);
          }
          break;
        case 8:
          if (streamed != nullptr && streamed->takes(Vtype::Spin)) {
            r.read_string_run("spin_names", [&](std::string_view name) { streamed->name(name); });
          } else {
            read_names(r, "spin_names", s.spin_names);
          }
          break;
        case 9:
          read_names(r, "integer_names", s.integer_names);
          break;
        case 10:
          read_names(r, "real_names", s.real_names);
          break;
        case 11:
          read_flags(r, "integer_bounds_has_lower", s.integer_bounds.has_lower);
          break;
        case 12:
          read_flags(r, "integer_bounds_has_upper", s.integer_bounds.has_upper);
          break;
        case 13:
          r.read_repeated("integer_bounds_lower", s.integer_bounds.lower);
          break;
        case 14:
          r.read_repeated("integer_bounds_upper", s.integer_bounds.upper);
          break;
        case 15:
          read_flags(r, "real_bounds_has_lower", s.real_bounds.has_lower);
          break;
        case 16:
          read_flags(r, "real_bounds_has_upper", s.real_bounds.has_upper);
          break;
        case 17:
          r.read_repeated("real_bounds_lower", s.real_bounds.lower);
          break;
        case 18:
          r.read_repeated("real_bounds_upper", s.real_bounds.upper);
          break;
        case 19:
          if (layout != 0) {
            r.skip();
            break;
          }
          s.variables_len = r.read_uint64("variables_len");
          break;
        case 20:
          if (layout != 0) {
            r.skip();
            break;
          }
          r.read_repeated("ghosts", stored.ghosts);
          break;
        case 21:
          r.read_repeated("inverted_binary", s.inverted_binary);
          break;
        case 22:
          if (layout != 0) {
            r.skip();
            break;
          }
          read_names(r, "inverted_binary_names", s.inverted_binary_names);
          break;
        case 23:
          if (layout != 1) {
            r.skip();
            break;
          }
          r.read_repeated("binary_is_inverted", stored.binary_is_inverted);
          break;
        case 24:
          if (layout != 1) {
            r.skip();
            break;
          }
          stored.next_idx = r.read_uint32("next_idx");
          break;
        default:
          r.skip();
      }
    }
  });
}

// Reads the sides of stored bounds with a cursor per value list.
class BoundsCursor {
 public:
  BoundsCursor(const StoredBounds& stored, const GroupFields& fields, std::size_t num_ids)
      : stored_(stored), fields_(fields) {
    if (stored.has_lower.size() < num_ids) fail(fields.has_lower, "fewer bound flags than ids");
    if (stored.has_upper.size() < num_ids) fail(fields.has_upper, "fewer bound flags than ids");
  }

  Bounds next(std::size_t k, Vtype vtype) {
    const Bound lower = side(stored_.has_lower[k], stored_.lower, next_lower_, fields_.lower);
    const Bound upper = side(stored_.has_upper[k], stored_.upper, next_upper_, fields_.upper);
    try {
      return Bounds::resolve(LazyBounds::of(lower, upper), vtype);
    } catch (const ModelError& e) {
      fail(fields_.ids, e.message());
    }
  }

 private:
  static Bound side(bool has_value, const std::vector<double>& values, std::size_t& cursor,
                    std::string_view field) {
    if (!has_value) return Bound::unbounded();
    if (cursor >= values.size()) fail(field, "fewer bound values than bound flags");
    return Bound::of(values[cursor++]);
  }

  const StoredBounds& stored_;
  const GroupFields& fields_;
  std::size_t next_lower_ = 0;
  std::size_t next_upper_ = 0;
};

// Appends the variables of a group without bounds of their own.
void add_plain_group(EnvironmentRestorer& restorer, const std::vector<std::uint32_t>& ids,
                     const std::vector<std::string_view>& names, Vtype vtype, const GroupFields& fields) {
  check_names(ids.size(), names.size(), fields);
  for (std::size_t k = 0; k < ids.size(); ++k) restorer.append(ids[k], names[k], vtype);
}

void add_bounded_group(EnvironmentRestorer& restorer, const std::vector<std::uint32_t>& ids,
                       const std::vector<std::string_view>& names, const StoredBounds& bounds, Vtype vtype,
                       const GroupFields& fields) {
  check_names(ids.size(), names.size(), fields);
  BoundsCursor cursor(bounds, fields, ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) restorer.append(ids[k], names[k], vtype, cursor.next(k, vtype));
}

// Layout 0: each inverted binary "~x" is linked with the binary variable "x"
// when that variable is stored and has no partner yet. Otherwise the inverted
// binary is kept as written, without a partner: a model whose binary variable
// was substituted away still holds its inverted partner, and the operations
// that follow the missing partner fail with VariableNotExisting. The binary
// group is the first one appended (its k-th variable is at place k), and
// `reserve_rest` made room for these records and names before, so that the
// binary names, read from the restored records, stay in place.
void add_inverted_group(EnvironmentRestorer& restorer, const SerEnvironment& s) {
  const std::vector<std::uint32_t>& ids = s.inverted_binary;
  if (ids.empty()) return;
  check_names(ids.size(), s.inverted_binary_names.size(), kInvertedFields);
  std::unordered_map<std::string_view, std::size_t> binary_by_name;
  binary_by_name.reserve(s.binary.size());
  for (std::size_t k = 0; k < s.binary.size(); ++k) binary_by_name.emplace(restorer.name_at(k), k);
  std::vector<bool> linked(s.binary.size(), false);
  const Bounds defaults = Bounds::defaults(Vtype::InvertedBinary);
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const std::string_view name = s.inverted_binary_names[k];
    const auto it = name.starts_with('~') ? binary_by_name.find(name.substr(1)) : binary_by_name.end();
    const std::size_t place = restorer.append(ids[k], name, Vtype::InvertedBinary, defaults);
    if (it != binary_by_name.end() && !linked[it->second]) {
      linked[it->second] = true;
      restorer.link(it->second, ids[k]);
      restorer.link(place, s.binary[it->second]);
    }
  }
}

// Layout 1: binary_is_inverted names the binary variables with a partner,
// whose ids are taken from inverted_binary in list order.
void add_binary_group_v1(EnvironmentRestorer& restorer, const StoredEnvironment& stored) {
  const SerEnvironment& s = stored.lists;
  check_names(s.binary.size(), s.binary_names.size(), kBinaryFields);
  const bool linked = !stored.binary_is_inverted.empty();
  if (linked && stored.binary_is_inverted.size() < s.binary.size()) {
    fail("binary_is_inverted", "fewer flags than binary ids");
  }
  const Bounds binary_defaults = Bounds::defaults(Vtype::Binary);
  const Bounds inverted_defaults = Bounds::defaults(Vtype::InvertedBinary);
  std::size_t next_partner = 0;
  std::string partner_name(1, '~');
  for (std::size_t k = 0; k < s.binary.size(); ++k) {
    const VarId id = s.binary[k];
    if (linked && stored.binary_is_inverted[k]) {
      if (next_partner >= s.inverted_binary.size())
        fail("inverted_binary", "fewer ids than inverted binaries");
      const VarId partner = s.inverted_binary[next_partner++];
      partner_name.resize(1);  // the "~"
      partner_name.append(s.binary_names[k]);
      restorer.link(restorer.append(partner, partner_name, Vtype::InvertedBinary, inverted_defaults), id);
      restorer.link(restorer.append(id, s.binary_names[k], Vtype::Binary, binary_defaults), partner);
    } else {
      restorer.append(id, s.binary_names[k], Vtype::Binary);
    }
  }
}

void add_bounded_groups(EnvironmentRestorer& restorer, const SerEnvironment& s) {
  add_bounded_group(restorer, s.integer, s.integer_names, s.integer_bounds, Vtype::Integer, kIntegerFields);
  add_bounded_group(restorer, s.real, s.real_names, s.real_bounds, Vtype::Real, kRealFields);
}

// A group without bounds of its own in its place: streamed, or from the lists.
void add_plain_group_here(EnvironmentRestorer& restorer, StreamedRecords* streamed,
                          const std::vector<std::uint32_t>& ids, const std::vector<std::string_view>& names,
                          Vtype vtype, const GroupFields& fields) {
  if (streamed != nullptr && streamed->streams(vtype)) {
    streamed->complete();
  } else {
    add_plain_group(restorer, ids, names, vtype, fields);
  }
}

// Room for the records and names not restored yet (`extra_arena_bytes`:
// names the lists do not hold). Layout 1 makes the name of each partner
// from its binary's, which a later append finds room for.
void reserve_rest(EnvironmentRestorer& restorer, const SerEnvironment& s, std::size_t extra_arena_bytes) {
  const std::size_t count =
      s.binary.size() + s.spin.size() + s.integer.size() + s.real.size() + s.inverted_binary.size();
  std::size_t arena_bytes = extra_arena_bytes;
  for (const auto* names : {&s.binary_names, &s.spin_names, &s.integer_names, &s.real_names,
                            &s.inverted_binary_names}) {
    arena_bytes += arena_bytes_of(*names);
  }
  restorer.reserve(count > restorer.size() ? count - restorer.size() : 0, arena_bytes);
}

// The restored variables in ascending id order; a repeated id or name is
// refused.
Environment finish(EnvironmentRestorer& restorer) {
  const EnvironmentRestorer::Outcome outcome = restorer.finish();
  Environment& env = restorer.environment();
  const std::size_t none = env.num_variables();
  if (outcome.taken_name < none) {
    const auto [id, data] = *env.variables().nth(outcome.taken_name);
    fail(id_field_of(data.vtype), "repeated variable name: " + std::string(data.name));
  }
  if (outcome.repeated_id < none) {
    const auto [id, data] = *env.variables().nth(outcome.repeated_id);
    fail(id_field_of(data.vtype), "repeated variable id " + std::to_string(id));
  }
  return std::move(env);
}

// Layout 0 after the message is read, the records of `streamed` made.
Environment restore_v0(EnvironmentRestorer& restorer, const SerEnvironment& s, StreamedRecords* streamed) {
  reserve_rest(restorer, s, streamed != nullptr ? streamed->waiting_arena_bytes() : 0);
  add_plain_group_here(restorer, streamed, s.binary, s.binary_names, Vtype::Binary, kBinaryFields);
  add_inverted_group(restorer, s);
  add_plain_group_here(restorer, streamed, s.spin, s.spin_names, Vtype::Spin, kSpinFields);
  add_bounded_groups(restorer, s);
  return finish(restorer);
}

}  // namespace

void StoredBounds::append(const Bounds& bounds) {
  has_lower.push_back(bounds.lower.is_value() ? 1 : 0);
  if (bounds.lower.is_value()) lower.push_back(bounds.lower.value);
  has_upper.push_back(bounds.upper.is_value() ? 1 : 0);
  if (bounds.upper.is_value()) upper.push_back(bounds.upper.value);
}

SerEnvironment SerEnvironment::from_environment(const Environment& env) {
  SerEnvironment s;
  VarId prev = 0;
  VarId max = 0;
  for (const auto& [id, data] : env.variables()) {
    if (id > static_cast<std::uint64_t>(prev) + 1) s.ghosts.push_back({prev + 1, id});
    prev = id;
    if (id > max) max = id;
    switch (data.vtype) {
      case Vtype::Binary:
        s.binary.push_back(id);
        s.binary_names.push_back(data.name);
        break;
      case Vtype::InvertedBinary:
        s.inverted_binary.push_back(id);
        s.inverted_binary_names.push_back(data.name);
        break;
      case Vtype::Spin:
        s.spin.push_back(id);
        s.spin_names.push_back(data.name);
        break;
      case Vtype::Integer:
        s.integer.push_back(id);
        s.integer_names.push_back(data.name);
        s.integer_bounds.append(data.bounds);
        break;
      case Vtype::Real:
        s.real.push_back(id);
        s.real_names.push_back(data.name);
        s.real_bounds.append(data.bounds);
        break;
    }
  }
  s.variables_len = static_cast<std::uint64_t>(max) + 1;
  s.varcount = static_cast<std::uint32_t>(env.num_variables());
  return s;
}

void SerEnvironment::write(Writer& w) const {
  w.uint32(2, varcount);
  w.packed_uint32(3, binary);
  w.packed_uint32(4, spin);
  w.packed_uint32(5, integer);
  w.packed_uint32(6, real);
  write_names(w, 7, binary_names);
  write_names(w, 8, spin_names);
  write_names(w, 9, integer_names);
  write_names(w, 10, real_names);
  w.packed_bool(11, integer_bounds.has_lower);
  w.packed_bool(12, integer_bounds.has_upper);
  w.packed_double(13, integer_bounds.lower);
  w.packed_double(14, integer_bounds.upper);
  w.packed_bool(15, real_bounds.has_lower);
  w.packed_bool(16, real_bounds.has_upper);
  w.packed_double(17, real_bounds.lower);
  w.packed_double(18, real_bounds.upper);
  w.uint64(19, variables_len);
  w.packed_uint32_ranges(20, ghosts);
  w.packed_uint32(21, inverted_binary);
  write_names(w, 22, inverted_binary_names);
}

Bytes SerEnvironment::encode() const {
  return wire::encode_message([this](Writer& w) { write(w); });
}

Bytes SerEnvironment::encode(const Environment& env) { return from_environment(env).encode(); }

Bytes SerEnvironment::encode(const ArcEnv& env) {
  const auto lock = env.read();
  return encode(*lock);
}

Environment SerEnvironment::decode_versioned(ByteView bytes, PayloadVersion version) {
  return version == PayloadVersion::V1 ? decode_v1(bytes) : decode_v0(bytes);
}

Environment SerEnvironment::decode_v0(ByteView bytes) {
  EnvironmentRestorer restorer;
  StoredEnvironment stored;
  StreamedRecords streamed(restorer, stored.lists, bytes);
  parse(bytes, 0, stored, &streamed);
  SerEnvironment& s = stored.lists;
  if (!streamed.came_first()) {
    // Spins were made before binary or inverted binary records: all again
    // in order, the names of the spins read from `restorer`, which stays.
    s.spin_names = streamed.names();
    EnvironmentRestorer in_order;
    return restore_v0(in_order, s, nullptr);
  }
  return restore_v0(restorer, s, &streamed);
}

Environment SerEnvironment::decode_v1(ByteView bytes) {
  EnvironmentRestorer restorer;
  StoredEnvironment stored;
  parse(bytes, 1, stored, nullptr);
  reserve_rest(restorer, stored.lists, 0);
  add_binary_group_v1(restorer, stored);
  add_plain_group(restorer, stored.lists.spin, stored.lists.spin_names, Vtype::Spin, kSpinFields);
  add_bounded_groups(restorer, stored.lists);
  Environment env = finish(restorer);
  if (stored.next_idx) env.set_next_idx(*stored.next_idx);  // never below the highest id + 1
  return env;
}

}  // namespace qvm
