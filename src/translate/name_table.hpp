// Interning of names met while reading: each distinct name gets the next
// number. Open addressing over views into texts that outlive the table, so
// a lookup hashes the bytes once and allocates nothing. Files list their
// names in the same order section after section, so the name that followed
// the previous one last time is tried first.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace qvm::translate {

class NameTable {
 public:
  // The number of the name, entering it when it is new.
  std::uint32_t intern(std::string_view name);
  // The number of the name, or kMissing.
  std::uint32_t find(std::string_view name) const;
  std::string_view name(std::uint32_t number) const { return names_[number]; }
  const std::vector<std::string_view>& names() const { return names_; }
  std::size_t size() const { return names_.size(); }
  // Frees the lookup index once no more names are looked up; the names stay.
  void release_index();
  // The names by number; the table is left empty.
  std::vector<std::string_view> take_names();

  static constexpr std::uint32_t kMissing = UINT32_MAX;

 private:
  // Slots are small so that the table stays in cache as long as it can; a
  // name is compared only when its 32-bit hash matches.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t number = kMissing;
  };

  static std::uint64_t hash_of(std::string_view name);
  void grow();

  std::uint32_t lookup(std::string_view name);

  std::vector<Slot> slots_;
  std::vector<std::string_view> names_;
  std::vector<std::uint32_t> next_;  // per number: the number met after it last
  std::uint32_t last_ = kMissing;
  std::uint32_t calls_ = 0;
  bool guessing_ = true;  // the last guess was right
  std::size_t mask_ = 0;
};

}  // namespace qvm::translate
