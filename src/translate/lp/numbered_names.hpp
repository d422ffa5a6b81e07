// Names of the form <prefix><number> ("x17", "v0"), as generated models
// name their variables: numbered through an array indexed by the number,
// without hashing. Files meet such names in order of their numbers or of
// their text, and either way the array is read nearly in order, where a
// hash table is read at random places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvm::translate::lp {

class NumberedNames {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // The arrays may take at most `budget` bytes in all.
  explicit NumberedNames(std::size_t budget = 0) : budget_(budget) { prefixes_.reserve(kMaxPrefixes); }

  // The entry of a name in the arrays (kNone until it is set), or nullptr
  // for a name left to the caller's table: one whose digits are not the
  // plain decimal form of a number (none, a leading zero, more than nine),
  // or whose prefix or number finds no room within the budget. A name that
  // finds no room once never does later, so every name keeps its place.
  std::uint32_t* entry(std::string_view name);

  // The prefixes met, in order of meeting.
  std::size_t prefix_count() const { return prefixes_.size(); }
  std::string_view prefix_text(std::size_t k) const { return prefixes_[k].text; }
  // Past the largest number that may have an entry under prefix k.
  std::size_t number_limit(std::size_t k) const { return prefixes_[k].pages.size() * kPage; }
  // The entry of <prefix k><number> (number below number_limit(k)), or kNone.
  std::uint32_t entry_of(std::size_t k, std::size_t number) const {
    const std::unique_ptr<std::uint32_t[]>& page = prefixes_[k].pages[number >> kPageBits];
    return page ? page[number & (kPage - 1)] : kNone;
  }

 private:
  static constexpr std::size_t kPageBits = 10;
  static constexpr std::size_t kPage = std::size_t{1} << kPageBits;
  static constexpr std::size_t kMaxPrefixes = 16;

  struct Prefix {
    std::string text;  // a copy: the names' text may be gone when they are met again
    std::vector<std::unique_ptr<std::uint32_t[]>> pages;
  };

  // The prefix's arrays, entered while there are fewer than kMaxPrefixes;
  // nullptr for a new one beyond.
  Prefix* prefix(std::string_view text);
  // The entry of <prefix p><number> (nullptr without room).
  std::uint32_t* entry_in(Prefix& p, std::size_t number);
  // The entry of a number whose page is not there yet (nullptr without room).
  std::uint32_t* new_entry(Prefix& p, std::size_t number);
  // Takes `bytes` of the budget, or false when they do not fit.
  bool take(std::size_t bytes);

  std::vector<Prefix> prefixes_;
  std::size_t last_ = 0;  // the prefix found last
  std::size_t budget_;
};

}  // namespace qvm::translate::lp
