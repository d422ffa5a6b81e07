#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "translate/lp/term_blocks.hpp"

namespace qvm {
namespace {

using translate::lp::TermBlocks;

struct Stored {
  std::uint32_t symbol;
  std::uint64_t bits;
  bool operator==(const Stored&) const = default;
};

// Terms of every encoding (coefficients 1 and -1, -0.0, NaN, others; small
// symbols and symbols from 2^30 on) over many blocks, in ranges of random
// lengths: each range reads back its terms in order, also while the blocks
// before it are freed, and read a second time through a symbol mapping.
TEST(LpTermBlocks, RangesReadBackTheirTerms) {
  std::mt19937_64 rng(17);
  const double coefficients[] = {1.0, -1.0, 0.5, -0.0, 2.0, std::numeric_limits<double>::quiet_NaN(), 1e300, -1.0};
  TermBlocks blocks;
  std::vector<std::vector<Stored>> expected;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (int r = 0; r < 400; ++r) {
    const std::size_t count = rng() % 4 == 0 ? rng() % 40000 : rng() % 300;
    std::vector<Stored>& terms = expected.emplace_back();
    const std::size_t begin = blocks.size();
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint32_t symbol = rng() % 5 == 0 ? (std::uint32_t{1} << 30) - 1 + static_cast<std::uint32_t>(rng() % 3)
                                                  : static_cast<std::uint32_t>(rng() % 100000);
      const double c = coefficients[rng() % 8];
      blocks.push_back(symbol, c);
      terms.push_back(Stored{symbol, std::bit_cast<std::uint64_t>(c)});
    }
    ranges.emplace_back(begin, blocks.size());
  }
  const auto read = [&](std::size_t r, bool consume, std::uint32_t shift) {
    std::vector<Stored> got;
    const auto id_of = [&](std::uint32_t symbol) { return symbol + shift; };
    const auto keep = [&](std::span<const OneVarTerm> piece) {
      for (const OneVarTerm& t : piece) got.push_back(Stored{t.idx - shift, std::bit_cast<std::uint64_t>(t.bias)});
    };
    if (consume) {
      blocks.consume_spans(ranges[r].first, ranges[r].second, id_of, keep);
    } else {
      blocks.for_each_span(ranges[r].first, ranges[r].second, id_of, keep);
    }
    return got;
  };
  for (std::size_t r = 0; r < ranges.size(); ++r) ASSERT_EQ(read(r, false, 7), expected[r]) << "range " << r;
  for (std::size_t r = 0; r < ranges.size(); ++r) ASSERT_EQ(read(r, true, 0), expected[r]) << "range " << r;
}

}  // namespace
}  // namespace qvm
