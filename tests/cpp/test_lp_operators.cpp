#include <gtest/gtest.h>

#include <random>
#include <string>

#include "translate/lp/operators.hpp"

namespace qvm {
namespace {

using namespace translate::lp;

// Texts of every length around the word-wise and the long-text scans, dense
// and sparse in operator characters: the counts and first positions equal
// those of repeated finds.
TEST(LpOperators, CountsAndPositionsEqualRepeatedFinds) {
  const std::string alphabet[] = {"=", "<", ">", "x", " ", "1", "\xc3\xa9", "=="};
  std::mt19937 rng(31);
  for (int round = 0; round < 40000; ++round) {
    const std::size_t length = rng() % 140;
    const std::size_t letters = round % 4 == 0 ? 8 : 5 + rng() % 3;  // some rounds mostly plain
    std::string text;
    while (text.size() < length) text += alphabet[(rng() % 10 < 7 && round % 2) ? 3 + rng() % 3 : rng() % letters];
    OperatorCounts counts{};
    count_operators(text, counts);
    const OperatorPositions positions = operator_positions(text);
    for (std::size_t op = 0; op < kOperators.size(); ++op) {
      std::size_t expected = 0;
      for (std::size_t at = text.find(kOperators[op]); at != std::string::npos;
           at = text.find(kOperators[op], at + kOperators[op].size())) {
        ++expected;
      }
      ASSERT_EQ(counts[op], expected) << text << " op " << kOperators[op];
      ASSERT_EQ(positions[op], text.find(kOperators[op])) << text << " op " << kOperators[op];
    }
  }
}

}  // namespace
}  // namespace qvm
