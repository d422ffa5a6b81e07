// Names of the form <prefix><number> ("x17", "v0"), as generated models
// name their variables: numbered through an array indexed by the number,
// without hashing. Files meet such names in order of their numbers or of
// their text, and either way the array is read nearly in order, where a
// hash table is read at random places.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "translate/decimal_number.hpp"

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
  // Inline for the common name: the prefix met last, then one to eight
  // digits whose page is there.
  std::uint32_t* entry(std::string_view name) {
    if (last_ < prefixes_.size() && name.size() >= 4) {
      const Prefix& p = prefixes_[last_];
      const std::size_t digits = p.text.size();
      const std::size_t count = name.size() - digits;
      std::size_t number = 0;
      if (name.size() > digits && count <= 8 && (count == 1 || name[digits] != '0') &&
          same_bytes(name.data(), p.text.data(), digits) && trailing_digits_value(name, count, number)) {
        const std::size_t page = number >> kPageBits;
        if (page < p.pages.size() && p.pages[page]) return &p.pages[page][number & (kPage - 1)];
      }
    }
    return entry_in_full(name);
  }

  // For each k in order: found(k, entry) with the entry of names[k] as
  // entry() gives it, or other(k) for a name left to the caller's table.
  // While the names keep to the prefix met last, its text and pages are
  // held across names instead of being looked up for each. The calls must
  // not change these arrays.
  template <typename Found, typename Other>
  void each_entry(std::span<const std::string_view> names, Found&& found, Other&& other) {
    std::size_t k = 0;
    while (k < names.size()) {
      if (last_ < prefixes_.size()) {
        const Prefix& p = prefixes_[last_];
        const char* const prefix = p.text.data();
        const std::size_t digits = p.text.size();
        const std::unique_ptr<std::uint32_t[]>* const pages = p.pages.data();
        const std::size_t page_count = p.pages.size();
        std::uint32_t* ahead[kAhead];
        while (k < names.size()) {
          const std::size_t group = std::min(kAhead, names.size() - k);
          std::size_t held = 0;
          for (; held < group; ++held) {
            const std::string_view name = names[k + held];
            const std::size_t count = name.size() - digits;
            std::size_t number = 0;
            if (name.size() < 4 || name.size() <= digits || count > 8 || (count > 1 && name[digits] == '0') ||
                !same_bytes(name.data(), prefix, digits) || !trailing_digits_value(name, count, number)) {
              break;
            }
            const std::size_t page = number >> kPageBits;
            if (page >= page_count || !pages[page]) break;
            ahead[held] = &pages[page][number & (kPage - 1)];
            __builtin_prefetch(ahead[held]);
          }
          for (std::size_t h = 0; h < held; ++h) found(k + h, *ahead[h]);
          k += held;
          if (held < group) break;
        }
        if (k == names.size()) return;
      }
      std::uint32_t* entry = entry_in_full(names[k]);
      if (entry != nullptr) {
        found(k, *entry);
      } else {
        other(k);
      }
      ++k;
    }
  }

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
  // Entries fetched ahead of their use: enough misses in flight to hide
  // their latency.
  static constexpr std::size_t kAhead = 32;

  struct Prefix {
    std::string text;  // a copy: the names' text may be gone when they are met again
    std::vector<std::unique_ptr<std::uint32_t[]>> pages;
  };

  // entry(), for any name.
  std::uint32_t* entry_in_full(std::string_view name);

  // Byte-wise equality; a short prefix without a library call.
  static bool same_bytes(const char* a, const char* b, std::size_t n) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  // The value of the last `count` bytes (1 to 8) of a name of at least four
  // bytes when they are all decimal digits, in a few steps over one word
  // (the digits are not read one after another); false otherwise.
  static bool trailing_digits_value(std::string_view name, std::size_t count, std::size_t& value) {
    constexpr std::uint64_t kZeros = 0x3030303030303030ULL;  // eight '0'
    // The last bytes of the name, up to eight, the last one highest.
    std::uint64_t word = 0;
    std::size_t held = 8;
    if (name.size() >= 8) {
      word = load_eight_bytes(name.data() + name.size() - 8);
    } else {
      // Two loads that overlap: the bytes both hold are the same.
      const std::uint32_t low = load_four_bytes(name.data());
      const std::uint32_t high = load_four_bytes(name.data() + name.size() - 4);
      word = std::uint64_t{low} | std::uint64_t{high} << ((name.size() - 4) * 8);
      held = name.size();
    }
    // The digits last, '0's before them.
    word = (word >> ((held - count) * 8)) << ((8 - count) * 8);
    if (count < 8) word |= kZeros >> (count * 8);
    if (!eight_digits(word)) return false;
    value = static_cast<std::size_t>(eight_digits_value(word));
    return true;
  }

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
