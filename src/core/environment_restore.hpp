// Bulk restoring for decoders: a new environment filled with stored records
// in one pass.
//
// Records are appended in any id order (each append returns the record's
// place for `link`), into room reserved once from the counts read; a record
// with its type's default bounds is written in place, and its name's tag is
// taken while the name is at hand, so that entering the names later reads no
// name again. `finish` then puts the records in ascending id order (no pass
// when they came in order), indexes the ids and enters the names. The names
// enter in a pass of their own: entered while the records are made, their
// random slots in a table larger than the caches push out the records and
// message bytes at hand, which costs more than the pass over the tags.
//
// The environment takes its environment id only in `finish`: a message
// refused before its records are complete takes none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/bounds.hpp"
#include "core/environment.hpp"
#include "core/environment_names.hpp"
#include "core/vtype.hpp"

namespace qvm {

class EnvironmentRestorer {
 public:
  EnvironmentRestorer();

  // Room for `count` more records whose names take at most `arena_bytes`
  // bytes with their length prefixes (a base-128 varint each, as stored
  // messages write them). Room reserved and never used is never touched.
  void reserve(std::size_t count, std::size_t arena_bytes);

  // Appends a record with its type's default bounds and no partner.
  void append(VarId id, std::string_view name, Vtype vtype) {
    track(id);
    env_.store_.append_plain_unindexed(id, name, vtype);
    tags_.push_back(NameIndex::tag_of(name));
  }
  // Appends any record; returns its place for `link`.
  std::size_t append(VarId id, std::string_view name, Vtype vtype, const Bounds& bounds);
  // Gives the record at `place` a partner.
  void link(std::size_t place, VarId partner);

  std::size_t size() const noexcept { return env_.store_.size(); }
  // The name of the record at `place` (valid until the next append).
  std::string_view name_at(std::size_t place) const noexcept { return env_.store_.name_at(place); }

  // Where finishing stopped: the place, in id order, of the first record
  // whose id an earlier one has, and of the first one before that whose name
  // an earlier one holds (num_variables() for none). Unless both are none
  // the environment is to be dropped; the record at a place is
  // variables().nth(place).
  struct Outcome {
    std::size_t repeated_id;
    std::size_t taken_name;
  };
  // Orders, indexes and names the records; the environment takes its id.
  Outcome finish();
  // The environment, after finish.
  Environment& environment() noexcept { return env_; }

 private:
  void track(VarId id) noexcept {
    const std::size_t place = env_.store_.size();
    ascending_ = ascending_ && (place == 0 || id > last_id_);
    positional_ = positional_ && id == place;
    last_id_ = id;
  }
  // Enters the names of the records at places [0, count) in record order;
  // returns the first place whose name an earlier place holds, or count.
  std::size_t enter_names(std::size_t count);

  Environment env_;
  std::vector<std::uint32_t> tags_;  // the name tag of each record, in record order
  VarId last_id_ = 0;
  bool ascending_ = true;   // ids strictly ascending so far
  bool positional_ = true;  // each id equal to its place so far
};

}  // namespace qvm
