#include "translate/lp/numbered_names.hpp"

#include <algorithm>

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
std::uint32_t* NumberedNames::entry(std::string_view name) {
  const char* text = name.data();
  std::size_t digits = name.size();
  while (digits > 0 && static_cast<unsigned char>(text[digits - 1] - '0') < 10) --digits;
  const std::size_t count = name.size() - digits;
  if (count == 0 || count > 9 || (count > 1 && text[digits] == '0')) return nullptr;
  std::size_t number = 0;
  for (std::size_t i = digits; i < name.size(); ++i) number = number * 10 + static_cast<std::size_t>(text[i] - '0');
  // Names mostly share the prefix met last.
  Prefix* p = nullptr;
  if (last_ < prefixes_.size() && prefixes_[last_].text.size() == digits &&
      std::equal(text, text + digits, prefixes_[last_].text.data())) {
    p = &prefixes_[last_];
  } else {
    p = prefix(name.substr(0, digits));
    if (p == nullptr) return nullptr;
  }
  const std::size_t page = number >> kPageBits;
  if (page < p->pages.size() && p->pages[page]) return &p->pages[page][number & (kPage - 1)];
  return new_entry(*p, number);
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
