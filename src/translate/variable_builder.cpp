#include "translate/variable_builder.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include "core/radix_sort.hpp"
#include "error/model_error.hpp"

namespace qvm::translate {

void throw_too_many_variables() { throw ModelError(ErrorKind::Translation, "too many variables"); }

ArcEnv create_variables(const std::vector<NewVariable>& variables) {
  if (variables.size() >= UINT32_MAX) throw_too_many_variables();
  ArcEnv env;
  insert_variables(*env.write(), variables);
  return env;
}

namespace {

// The first eight bytes, big-endian, zero-padded: comparing keys compares
// the names' prefixes byte-wise (names hold no NUL byte, so a shorter name
// sorts first).
std::uint64_t prefix_key(std::string_view name) {
  std::uint64_t key = 0;
  const std::size_t n = std::min<std::size_t>(name.size(), 8);
  for (std::size_t i = 0; i < n; ++i)
    key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (56 - 8 * i);
  return key;
}

}  // namespace

std::vector<std::uint32_t> byte_order(const std::vector<std::string_view>& names) {
  struct Keyed {
    std::uint64_t key;
    std::uint32_t index;
  };
  std::vector<Keyed> keyed(names.size());
  for (std::uint32_t i = 0; i < names.size(); ++i) keyed[i] = Keyed{prefix_key(names[i]), i};
  detail::stable_sort_by_key(keyed, [](const Keyed& k) { return k.key; });
  // Runs of equal prefixes are ordered by the whole names.
  for (std::size_t begin = 0; begin < keyed.size();) {
    std::size_t end = begin + 1;
    while (end < keyed.size() && keyed[end].key == keyed[begin].key) ++end;
    if (end - begin > 1) {
      std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(begin),
                keyed.begin() + static_cast<std::ptrdiff_t>(end),
                [&](const Keyed& a, const Keyed& b) { return names[a.index] < names[b.index]; });
    }
    begin = end;
  }
  std::vector<std::uint32_t> order(names.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].index;
  return order;
}

}  // namespace qvm::translate
