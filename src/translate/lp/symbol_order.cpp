// The byte order of the names of a table. Names of the form <prefix><number>
// sit in arrays indexed by their numbers: when those arrays are dense, the
// names of a prefix come in byte order by walking the numbers in the order
// of their decimal texts, without sorting. The other names are sorted and
// merged in.
#include <algorithm>

#include "translate/lp/symbols.hpp"
#include "translate/name_order.hpp"

namespace qvm::translate::lp {
namespace {

// Calls visit(n) for n in [0, limit) in the byte order of their decimal
// texts: 0, 1, 10, 100, ..., 101, ..., 11, ..., 2, ...
template <typename Visit>
void in_text_order(std::size_t limit, Visit&& visit) {
  if (limit == 0) return;
  visit(std::size_t{0});
  const std::size_t last = limit - 1;
  std::size_t n = 1;
  for (std::size_t k = 0; k < last; ++k) {
    visit(n);
    if (n <= last / 10) {
      n *= 10;
    } else {
      if (n >= last) n /= 10;
      ++n;
      while (n % 10 == 0) n /= 10;
    }
  }
}

// Whether every name under prefix a comes before every one under prefix b
// or after all of them, as a block: false when b is a with a digit after it
// and more ("x" and "x1y" interleave: x1 < x1y2 < x2).
bool apart(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.substr(0, a.size()) != a || a.size() == b.size()) return true;
  const char next = b[a.size()];
  return next < '0' || next > '9';
}

// Byte order of the prefixes' blocks: a name's first byte after a shorter
// prefix is a digit, so comparing "<prefix>0" decides between blocks.
bool block_before(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  const int c = a.substr(0, common).compare(b.substr(0, common));
  if (c != 0) return c < 0;
  if (a.size() == b.size()) return false;
  return a.size() < b.size() ? '0' < b[common] : a[common] < '0';
}

}  // namespace

std::vector<std::uint32_t> LpSymbols::byte_order() const {
  const std::size_t count = size();
  const auto name_at = [&](std::size_t k) { return name(static_cast<std::uint32_t>(k)); };
  // The arrays are walked whole: only when they hold few empty entries.
  std::size_t walk = 0;
  for (std::size_t k = 0; k < numbered_.prefix_count(); ++k) walk += numbered_.number_limit(k);
  bool walkable = walk <= 4 * count + 4096;
  for (std::size_t a = 0; walkable && a < numbered_.prefix_count(); ++a) {
    for (std::size_t b = a + 1; b < numbered_.prefix_count(); ++b) {
      walkable = walkable && apart(numbered_.prefix_text(a), numbered_.prefix_text(b));
    }
  }
  if (!walkable || numbered_.prefix_count() == 0) return byte_order_of(count, name_at);

  std::vector<std::size_t> prefixes(numbered_.prefix_count());
  for (std::size_t k = 0; k < prefixes.size(); ++k) prefixes[k] = k;
  std::sort(prefixes.begin(), prefixes.end(), [&](std::size_t a, std::size_t b) {
    return block_before(numbered_.prefix_text(a), numbered_.prefix_text(b));
  });
  // Each name has at most one entry: the walk meets at most `count`.
  std::vector<std::uint32_t> numbered(count);
  std::size_t met = 0;
  // Which names the walk meets, unless it meets them all (none in the table).
  const bool all_numbered = in_table_ == 0;
  std::vector<bool> seen(all_numbered ? 0 : count, false);
  for (std::size_t k : prefixes) {
    in_text_order(numbered_.number_limit(k), [&](std::size_t number) {
      const std::uint32_t symbol = numbered_.entry_of(k, number);
      if (symbol != NumberedNames::kNone && met < count) {
        numbered[met++] = symbol;
        if (!all_numbered) seen[symbol] = true;
      }
    });
  }
  numbered.resize(met);
  if (met == count) return numbered;

  // The names of the table, sorted apart, then merged in (a name is in one
  // place only, so no two are equal).
  std::vector<std::uint32_t> hashed;
  hashed.reserve(count - numbered.size());
  for (std::uint32_t k = 0; k < count; ++k) {
    if (!seen[k]) hashed.push_back(k);
  }
  std::vector<bool>().swap(seen);
  const std::vector<std::uint32_t> hashed_order =
      byte_order_of(hashed.size(), [&](std::size_t k) { return name(hashed[k]); });
  std::vector<std::uint32_t> order;
  order.reserve(count);
  std::size_t i = 0, j = 0;
  while (i < numbered.size() || j < hashed_order.size()) {
    const bool numbered_next =
        j == hashed_order.size() || (i < numbered.size() && name(numbered[i]) < name(hashed[hashed_order[j]]));
    if (numbered_next) {
      order.push_back(numbered[i++]);
    } else {
      order.push_back(hashed[hashed_order[j++]]);
    }
  }
  return order;
}

}  // namespace qvm::translate::lp
