/*
 * Compares two expressions by how they are stored, not by their value. It checks the offset, the
 * linear terms in stored order, the quadratic pairs in the order for_each walks them, and the
 * higher-order map entries, each coefficient by its bit pattern. A difference in whether a
 * quadratic or higher-order part is present, in any count, or in order gives false, so two
 * expressions with the same value can still differ here.
 */
#include "core/expression_identity.hpp"

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace qvm {
namespace {

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

bool bitwise_identical(const Expression& a, const Expression& b) {
  if (!same_bits(a.offset(), b.offset())) return false;
  auto la = a.linear().terms();
  auto lb = b.linear().terms();
  if (la.size() != lb.size()) return false;
  for (std::size_t i = 0; i < la.size(); ++i) {
    if (la[i].idx != lb[i].idx || !same_bits(la[i].bias, lb[i].bias)) return false;
  }
  if (a.quadratic().has_value() != b.quadratic().has_value()) return false;
  if (a.quadratic()) {
    if (a.quadratic()->num_pairs() != b.quadratic()->num_pairs()) return false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pa, pb;
    a.quadratic()->for_each([&](VarId i, VarId j, double c) {
      // Each pair packs i into the high 32 bits and j into the low 32, so one vector comparison
      // checks ids, walk order and coefficient bits together; for example, pair (3, 5) gives the
      // key 3·2^32 + 5.
      pa.push_back({(std::uint64_t{i} << 32) | j, std::bit_cast<std::uint64_t>(c)});
    });
    b.quadratic()->for_each([&](VarId i, VarId j, double c) {
      pb.push_back({(std::uint64_t{i} << 32) | j, std::bit_cast<std::uint64_t>(c)});
    });
    if (pa != pb) return false;
  }
  if (a.higher_order().has_value() != b.higher_order().has_value()) return false;
  if (a.higher_order()) {
    const auto& ma = a.higher_order()->entries();
    const auto& mb = b.higher_order()->entries();
    if (ma.size() != mb.size()) return false;
    // The sizes are already equal, so stepping both iterators together compares the entries
    // position by position in each map's own order.
    for (auto ia = ma.begin(), ib = mb.begin(); ia != ma.end(); ++ia, ++ib) {
      if (ia->first != ib->first || !same_bits(ia->second, ib->second)) return false;
    }
  }
  return true;
}

}  // namespace qvm
