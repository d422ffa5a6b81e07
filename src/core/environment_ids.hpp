// The index from variable id to record position of an environment.
//
// Variables are added with the next id, so most environments hold the ids
// 0, 1, 2, ... at the positions 0, 1, 2, ...: then the id is the position
// and no table is kept at all. Once that no longer holds (a variable was
// removed, a decoder restored ids with gaps), a table by id keeps each
// position while the ids are dense, and a hash table of (id, position)
// pairs when they are sparse (a decoded environment may hold any ids).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/environment_names.hpp"

namespace qvm {

class IdIndex {
 public:
  static constexpr std::size_t npos = SIZE_MAX;

  // The position of `id` among `count` records, or npos.
  std::size_t find(VarId id, std::size_t count) const noexcept {
    switch (mode_) {
      case Mode::Positional:
        return id < count ? id : npos;
      case Mode::Direct:
        return id < direct_.size() && direct_[id] != kAbsent ? direct_[id] : npos;
      case Mode::Hashed:
        break;
    }
    return find_hashed(id);
  }

  // The record with `id` was appended at `position` (the last one);
  // `id_at(k)` gives the id at position k.
  template <typename IdAt>
  void appended(VarId id, std::size_t position, IdAt&& id_at) {
    switch (mode_) {
      case Mode::Positional:
        if (id == position) return;
        break;
      case Mode::Direct:
        if (id < direct_.size() || fits_direct(id, position + 1)) {
          set_direct(id, position);
          return;
        }
        break;
      case Mode::Hashed:
        insert_hashed(id, position);
        return;
    }
    rebuild(position + 1, id_at);
  }

  // The records at positions [first_position, end) were appended, with the
  // ids first_id, first_id + 1, ...: nothing to do while ids are positions.
  template <typename IdAt>
  void appended_run(VarId first_id, std::size_t first_position, std::size_t end, IdAt&& id_at) {
    if (mode_ == Mode::Positional && first_id == first_position) return;
    for (std::size_t k = first_position; k < end; ++k) appended(id_at(k), k, id_at);
  }

  // The record with `gone` was removed from `position`; the records after
  // it moved one place down. `count` is the number left.
  template <typename IdAt>
  void erased(VarId gone, std::size_t position, std::size_t count, IdAt&& id_at) {
    switch (mode_) {
      case Mode::Positional:
        if (position == count) return;  // the last one: the rest stay in place
        rebuild(count, id_at);
        return;
      case Mode::Direct:
        direct_[gone] = kAbsent;
        for (std::size_t k = position; k < count; ++k) direct_[id_at(k)] = static_cast<std::uint32_t>(k);
        return;
      case Mode::Hashed:
        erase_hashed(gone);
        for (std::size_t k = position; k < count; ++k) move_hashed(id_at(k), k);
        return;
    }
  }

  // Built afresh over `count` records.
  template <typename IdAt>
  void rebuild(std::size_t count, IdAt&& id_at) {
    clear();
    VarId max_id = 0;
    bool positional = true;
    for (std::size_t k = 0; k < count; ++k) {
      const VarId id = id_at(k);
      positional = positional && id == k;
      if (id > max_id) max_id = id;
    }
    if (positional) return;
    if (fits_direct(max_id, count)) {
      mode_ = Mode::Direct;
      direct_.assign(static_cast<std::size_t>(max_id) + 1, kAbsent);
      for (std::size_t k = 0; k < count; ++k) direct_[id_at(k)] = static_cast<std::uint32_t>(k);
      return;
    }
    mode_ = Mode::Hashed;
    reserve_hashed(count);
    for (std::size_t k = 0; k < count; ++k) insert_hashed(id_at(k), k);
  }

  void clear() noexcept;
  // Whether every id is its position (no table kept).
  bool positional() const noexcept { return mode_ == Mode::Positional; }
  std::size_t memory_bytes() const noexcept;

 private:
  enum class Mode : std::uint8_t { Positional, Direct, Hashed };
  static constexpr std::uint32_t kAbsent = UINT32_MAX;

  struct Entry {
    VarId id = 0;
    std::uint32_t position = kAbsent;  // kAbsent: a free entry
  };

  // A table by id wastes at most about half its entries.
  static bool fits_direct(VarId max_id, std::size_t count) noexcept {
    return static_cast<std::size_t>(max_id) < 2 * count + 64;
  }
  void set_direct(VarId id, std::size_t position);

  std::size_t home(VarId id) const noexcept {
    return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  std::size_t next(std::size_t i) const noexcept { return (i + 1) & (hashed_.size() - 1); }
  std::size_t find_hashed(VarId id) const noexcept;
  void reserve_hashed(std::size_t count);
  void insert_hashed(VarId id, std::size_t position);
  void move_hashed(VarId id, std::size_t position) noexcept;
  void erase_hashed(VarId id) noexcept;

  Mode mode_ = Mode::Positional;
  std::vector<std::uint32_t> direct_;  // position by id, kAbsent where none
  std::vector<Entry> hashed_;          // a power of two in size
  std::size_t hashed_size_ = 0;
  unsigned shift_ = 64;
};

}  // namespace qvm
