#include "translate/lp/numbered_names.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qvm::translate::lp {

bool NumberedNames::take(std::size_t bytes) {
  if (bytes > budget_) return false;
  budget_ -= bytes;
  return true;
}

NumberedNames::Prefix* NumberedNames::prefix(std::string_view text) {
  if (last_ < prefixes_.size() && prefixes_[last_].text == text) return &prefixes_[last_];
  for (std::size_t k = 0; k < prefixes_.size(); ++k) {
    if (prefixes_[k].text == text) {
      last_ = k;
      return &prefixes_[k];
    }
  }
  // The set of prefixes only grows, and stops growing for good.
  if (prefixes_.size() == kMaxPrefixes) return nullptr;
  last_ = prefixes_.size();
  prefixes_.push_back(Prefix{std::string(text), {}});
  return &prefixes_.back();
}

// The budget only shrinks: a page table that could not grow to cover a
// page, or a page that could not be allocated, cannot later either (growing
// to cover a further page costs at least as much), so a name refused once
// is always refused.

std::uint32_t* NumberedNames::entry_in_full(std::string_view name) {
  // Most names are the prefix met last and a plain number of at most nine
  // digits, read forward here. (A prefix never ends in a digit, so the
  // digits after it are all the name's trailing digits.)
  if (last_ < prefixes_.size()) {
    Prefix& p = prefixes_[last_];
    const std::size_t digits = p.text.size();
    const std::size_t count = name.size() - digits;
    if (name.size() > digits && count <= 9 && same_bytes(name.data(), p.text.data(), digits) &&
        (count == 1 || name[digits] != '0')) {
      std::size_t number = 0;
      if (count <= 8 && name.size() >= 4) {
        if (trailing_digits_value(name, count, number)) return entry_in(p, number);
      } else {
        std::size_t i = digits;
        for (; i < name.size(); ++i) {
          const auto digit = static_cast<unsigned char>(name[i] - '0');
          if (digit >= 10) break;
          number = number * 10 + digit;
        }
        if (i == name.size()) return entry_in(p, number);
      }
    }
  }
  // The trailing digits, read from the last one back.
  const char* text = name.data();
  std::size_t digits = name.size();
  std::size_t number = 0;
  std::size_t scale = 1;
  while (digits > 0) {
    const auto digit = static_cast<unsigned char>(text[digits - 1] - '0');
    if (digit >= 10) break;
    if (name.size() - digits == 9) return nullptr;  // a tenth digit
    number += digit * scale;
    scale *= 10;
    --digits;
  }
  const std::size_t count = name.size() - digits;
  if (count == 0 || (count > 1 && text[digits] == '0')) return nullptr;
  // Names mostly share the prefix met last.
  Prefix* p = nullptr;
  if (last_ < prefixes_.size() && prefixes_[last_].text.size() == digits &&
      same_bytes(text, prefixes_[last_].text.data(), digits)) {
    p = &prefixes_[last_];
  } else {
    p = prefix(name.substr(0, digits));
    if (p == nullptr) return nullptr;
  }
  return entry_in(*p, number);
}

std::uint32_t* NumberedNames::entry_in(Prefix& p, std::size_t number) {
  const std::size_t page = number >> kPageBits;
  if (page < p.pages.size() && p.pages[page]) return &p.pages[page][number & (kPage - 1)];
  return new_entry(p, number);
}

std::uint32_t* NumberedNames::new_entry(Prefix& p, std::size_t number) {
  const std::size_t page = number >> kPageBits;
  if (page >= p.pages.size()) {
    if (!take((page + 1 - p.pages.size()) * sizeof(p.pages[0]))) return nullptr;
    p.pages.resize(page + 1);
  }
  std::unique_ptr<std::uint32_t[]>& slots = p.pages[page];
  if (!slots) {
    if (!take(kPage * sizeof(std::uint32_t))) return nullptr;
    slots = std::make_unique_for_overwrite<std::uint32_t[]>(kPage);
    std::fill(slots.get(), slots.get() + kPage, kNone);
  }
  return &slots[number & (kPage - 1)];
}

}  // namespace qvm::translate::lp
