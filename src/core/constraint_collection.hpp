// Constraints under unique names, in insertion order.
#pragma once

#include <tsl/ordered_hash.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/constraint.hpp"
#include "core/constraint_collection_entry.hpp"
#include "core/constraint_batch.hpp"
#include "core/environment.hpp"

namespace qvm {

// The hash of collection keys. Keys are mostly made in sequence ("c0",
// "c1", ..., "p_17"). A key ending in a decimal number n hashes so that the
// keys of one prefix with the same n / 8 fill one aligned block of 8
// neighbouring buckets (one cache line of bucket entries), blocks spread at
// random: a large collection is filled and searched a block at a time
// rather than a bucket at random. Blocks are kept this small because two
// blocks that land on the same place push one of them a whole block on,
// and the table grows once a key lies too far from its bucket (with blocks
// of 64 a reserved table for 90,000 keys grew twice, to 4 times its room).
// Other keys hash as std::hash does.
struct ConstraintKeyHash {
  using is_transparent = void;
  static constexpr unsigned kBlockBits = 3;
  std::size_t operator()(std::string_view key) const noexcept {
    constexpr std::size_t kMaxDigits = 18;  // the number fits 64 bits
    constexpr std::uint64_t kInBlock = (std::uint64_t{1} << kBlockBits) - 1;
    std::size_t start = key.size();
    while (start > 0 && key.size() - start < kMaxDigits && key[start - 1] >= '0' && key[start - 1] <= '9') {
      --start;
    }
    const std::uint64_t prefix = std::hash<std::string_view>{}(key.substr(0, start));
    if (start == key.size()) return prefix;
    std::uint64_t number = 0;
    for (std::size_t i = start; i < key.size(); ++i)
      number = number * 10 + static_cast<std::uint64_t>(key[i] - '0');
    return (mix(prefix + (number >> kBlockBits)) & ~kInBlock) | (number & kInBlock);
  }

 private:
  // The SplitMix64 finalizer.
  static std::uint64_t mix(std::uint64_t z) noexcept {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

// The caller holds the writer side of whatever guards the collection for
// changes and the reader side for queries. A failed operation leaves the
// collection as it was, except add_all and add_many, which keep what they
// added before.
//
// An entry is the constraint alone, found through its key: the key is the
// constraint's name, kept once, unless replace or put stored a constraint
// named otherwise (it then holds the key beside its name). Entries lie in
// one array in insertion order, so adding may move them: nothing keeps a
// reference to an entry across a change of the collection.
class ConstraintCollection {
  struct KeyOf {
    using key_type = std::string_view;
    std::string_view operator()(const Constraint& constraint) const noexcept { return constraint.key(); }
  };
  struct Stored {
    using value_type = Constraint;
    const Constraint& operator()(const Constraint& constraint) const noexcept { return constraint; }
    Constraint& operator()(Constraint& constraint) const noexcept { return constraint; }
  };

 public:
  using Map = tsl::detail_ordered_hash::ordered_hash<Constraint, KeyOf, Stored, ConstraintKeyHash, std::equal_to<>,
                                                     std::allocator<Constraint>, std::vector<Constraint>,
                                                     std::uint_least32_t>;

  // Iterates the entries in order as ConstraintEntry views.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ConstraintEntry;
    using difference_type = std::ptrdiff_t;
    using reference = ConstraintEntry;
    struct pointer {
      ConstraintEntry entry;
      const ConstraintEntry* operator->() const noexcept { return &entry; }
    };

    const_iterator() = default;
    explicit const_iterator(Map::const_iterator at) noexcept : at_(at) {}
    ConstraintEntry operator*() const noexcept { return entry_of(*at_); }
    pointer operator->() const noexcept { return pointer{entry_of(*at_)}; }
    const_iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) noexcept {
      const_iterator before = *this;
      ++at_;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept { return a.at_ == b.at_; }

   private:
    Map::const_iterator at_;
  };

  ConstraintCollection() = default;
  ConstraintCollection(const ConstraintCollection&) = default;
  ConstraintCollection& operator=(const ConstraintCollection&) = default;
  ConstraintCollection(ConstraintCollection&&) noexcept = default;
  ConstraintCollection& operator=(ConstraintCollection&&) noexcept = default;

  // The key is the given name; else "c{count}" for a constraint with
  // auto_name set; else its own name. A key already present throws
  // ModelError::DuplicateConstraintName (checked before the name rules, which
  // throw ModelError::ConstraintNameInvalid). The constraint takes the key
  // as its name, loses auto_name and is appended. Returns the key.
  std::string add(Constraint constraint, std::optional<std::string> name = std::nullopt);

  // The same as add(Constraint::create(std::move(lhs), comparator, name,
  // rhs)), with the same key, errors and error order (and a counter value
  // drawn for a constraint without a name), but the name checked once and
  // no constraint made in between: for readers that build many at once.
  // Defined in constraint_collection_append.cpp.
  void append_created(Expression lhs, Comparator comparator, std::optional<std::string_view> name, double rhs);

  // Adds the batch in its order as add does. Returns the keys; the first
  // failure stops the run, keeping what was added before it.
  std::vector<std::string> add_all(ConstraintBatch& batch);

  // Adds the entries of `other` in its order under "{prefix}{key}" (or the
  // key without a prefix). Returns the keys; the first failure stops the
  // run, keeping what was added before it.
  std::vector<std::string> add_many(ConstraintCollection other,
                                    std::optional<std::string_view> prefix = std::nullopt);

  // Removes an entry, keeping the order of the others (linear time). A
  // missing name throws ModelError::NoConstraintForKey.
  void remove(std::string_view name);

  // Removes, in one pass, every entry for which keep(key, constraint) is
  // false (key a std::string_view); the others keep their order. Returns
  // the removed entries in their order.
  template <typename Keep>
  std::vector<std::pair<std::string, Constraint>> retain(Keep&& keep);

  // Replaces the constraint stored under an existing key, in place; the key
  // and its position stay, and the constraint keeps its own name (no name
  // rules apply). A missing key throws ModelError::NoConstraintForKey.
  void replace(std::string_view key, Constraint constraint);

  // For readers that restore stored entries: replaces the constraint under
  // an existing key in place, or appends a new entry; no naming rules. The
  // constraint keeps its own name.
  void put(std::string key, Constraint constraint);

  // Hands every entry over in order as take(key, constraint), both owned,
  // leaving the collection empty.
  template <typename Take>
  void take_all(Take&& take);

  std::size_t size() const noexcept { return data_.size(); }
  bool empty() const noexcept { return data_.empty(); }
  bool contains(std::string_view key) const { return data_.find(key) != data_.end(); }
  // The constraint under a key, or nullptr.
  const Constraint* find(std::string_view key) const;
  // The constraint under a key open for change but for its name, or
  // nothing.
  std::optional<ConstraintEdit> find_mut(std::string_view key);
  // The constraint under a key; throws ModelError::NoConstraintForKey.
  const Constraint& get(std::string_view key) const;
  // The entry at a position in insertion order; past the end is an internal
  // fault.
  ConstraintEntry at_position(std::size_t position) const;

  // The distinct comparators in the order of their first occurrence.
  std::vector<Comparator> comparators() const;

  const_iterator begin() const { return const_iterator(data_.begin()); }
  const_iterator end() const { return const_iterator(data_.end()); }
  const Map& data() const noexcept { return data_; }

  // Calls f(key, ConstraintEdit) for every entry in order (key a
  // std::string_view); f may change the constraint but not its key.
  template <typename F>
  void for_each_mut(F&& f) {
    for (auto it = data_.begin(); it != data_.end(); ++it) {
      Constraint& constraint = it.value();
      f(constraint.key(), ConstraintEdit(constraint));
    }
  }

  void reserve(std::size_t n) { data_.reserve(n); }

 private:
  static ConstraintEntry entry_of(const Constraint& constraint) noexcept { return {constraint.key(), constraint}; }
  // An empty index with the table's default room and load factor.
  static Map empty_map() {
    return Map(Map::DEFAULT_INIT_BUCKETS_SIZE, ConstraintKeyHash(), std::equal_to<>(), std::allocator<Constraint>(),
               Map::DEFAULT_MAX_LOAD_FACTOR);
  }
  // The constraint given up by an entry, without its key.
  static Constraint released(Constraint& stored);

  Map data_ = empty_map();
};

template <typename Keep>
std::vector<std::pair<std::string, Constraint>> ConstraintCollection::retain(Keep&& keep) {
  // Every decision first, so that a throwing predicate changes nothing.
  std::vector<char> kept_flags;
  kept_flags.reserve(data_.size());
  std::size_t num_kept = 0;
  for (const Constraint& constraint : data_) {
    const bool k = keep(constraint.key(), constraint);
    kept_flags.push_back(k ? 1 : 0);
    num_kept += k ? 1 : 0;
  }
  std::vector<std::pair<std::string, Constraint>> removed;
  if (num_kept == data_.size()) return removed;
  removed.reserve(data_.size() - num_kept);
  Map kept = empty_map();
  kept.reserve(num_kept);
  std::size_t position = 0;
  for (auto it = data_.begin(); it != data_.end(); ++it, ++position) {
    Constraint& constraint = it.value();
    if (kept_flags[position]) {
      kept.insert(std::move(constraint));
    } else {
      std::string key(constraint.key());
      removed.emplace_back(std::move(key), released(constraint));
    }
  }
  data_ = std::move(kept);
  return removed;
}

template <typename Take>
void ConstraintCollection::take_all(Take&& take) {
  Map taken = std::move(data_);
  data_ = empty_map();
  for (auto it = taken.begin(); it != taken.end(); ++it) {
    Constraint& constraint = it.value();
    std::string key(constraint.key());
    take(std::move(key), released(constraint));
  }
}

}  // namespace qvm
