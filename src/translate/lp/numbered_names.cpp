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
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  const std::string_view number_text = name.substr(digits);
  if (number_text.empty() || number_text.size() > 9 || (number_text.size() > 1 && number_text.front() == '0')) {
    return nullptr;
  }
  std::size_t number = 0;
  for (char c : number_text) number = number * 10 + static_cast<std::size_t>(c - '0');
  Prefix* p = prefix(name.substr(0, digits));
  if (p == nullptr) return nullptr;
  const std::size_t page = number >> kPageBits;
  if (page >= p->pages.size()) {
    if (!take((page + 1 - p->pages.size()) * sizeof(p->pages[0]))) return nullptr;
    p->pages.resize(page + 1);
  }
  std::unique_ptr<std::uint32_t[]>& slots = p->pages[page];
  if (!slots) {
    if (!take(kPage * sizeof(std::uint32_t))) return nullptr;
    slots = std::make_unique_for_overwrite<std::uint32_t[]>(kPage);
    std::fill(slots.get(), slots.get() + kPage, kNone);
  }
  return &slots[number & (kPage - 1)];
}

}  // namespace qvm::translate::lp
