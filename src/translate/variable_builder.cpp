#include "translate/variable_builder.hpp"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>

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
  const std::size_t n = names.size();
  std::vector<Keyed> keyed(n);
  std::uint64_t all_or = 0, all_and = ~std::uint64_t{0};
  for (std::uint32_t i = 0; i < n; ++i) {
    keyed[i] = Keyed{prefix_key(names[i]), i};
    all_or |= keyed[i].key;
    all_and &= keyed[i].key;
  }
  // Equal prefixes are ordered by the whole names, equal names by position.
  const auto before = [&](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    const int c = names[a.index].compare(names[b.index]);
    return c != 0 ? c < 0 : a.index < b.index;
  };
  // Least significant digit first, eleven bits at a time (few enough parts
  // for each pass to stay in cache), skipping digits no two prefixes differ
  // in; then runs of equal prefixes are ordered by the whole names.
  const std::uint64_t varying = all_or ^ all_and;
  if (n >= 4096) {
    constexpr unsigned kBits = 11;
    constexpr std::size_t kParts = std::size_t{1} << kBits;
    std::vector<Keyed> spread(n);
    std::vector<std::size_t> starts(kParts);
    for (unsigned shift = 0; shift < 64; shift += kBits) {
      if (((varying >> shift) & (kParts - 1)) == 0) continue;
      std::fill(starts.begin(), starts.end(), 0);
      for (const Keyed& k : keyed) ++starts[(k.key >> shift) & (kParts - 1)];
      std::size_t sum = 0;
      for (std::size_t& c : starts) sum += std::exchange(c, sum);
      for (const Keyed& k : keyed) spread[starts[(k.key >> shift) & (kParts - 1)]++] = k;
      keyed.swap(spread);
    }
    for (std::size_t begin = 0; begin < n;) {
      std::size_t end = begin + 1;
      while (end < n && keyed[end].key == keyed[begin].key) ++end;
      if (end - begin > 1) {
        std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(begin), keyed.begin() + static_cast<std::ptrdiff_t>(end),
                  before);
      }
      begin = end;
    }
  } else {
    std::sort(keyed.begin(), keyed.end(), before);
  }
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = keyed[i].index;
  return order;
}

}  // namespace qvm::translate
