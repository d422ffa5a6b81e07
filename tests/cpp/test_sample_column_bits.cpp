// Columns built straight from bit strings, as the solution decoder does.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/sample_column.hpp"
#include "error/internal_fault.hpp"

namespace qvm {
namespace {

// Sweeps start offsets 0 to 16 with every listed length, so runs begin inside a byte, cross 64-bit
// word edges and end anywhere; each value is checked against the bit read directly.
TEST(SampleColumnBits, EveryOffsetAndLengthMatchesBitByBit) {
  std::mt19937_64 rng(11);
  std::vector<std::uint8_t> bits(40);
  for (std::uint8_t& b : bits) b = static_cast<std::uint8_t>(rng());
  struct Kind {
    SampleKind kind;
    double set, clear;
  };
  // Binary stores 1 for a set bit and 0 for a clear one; Spin stores -1 for set and 1 for clear.
  for (const Kind k : {Kind{SampleKind::Binary, 1.0, 0.0}, Kind{SampleKind::Spin, -1.0, 1.0}}) {
    for (std::size_t first = 0; first < 17; ++first) {
      // The largest length, 303, keeps first plus n at most 319, inside the 320 bits of the 40
      // bytes.
      for (std::size_t n : {0, 1, 7, 8, 63, 64, 65, 129, 200, 320 - 17}) {
        const SampleColumn column = SampleColumn::from_bits(k.kind, bits, first, n);
        ASSERT_EQ(column.kind(), k.kind);
        ASSERT_EQ(column.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
          const std::size_t bit = first + i;
          // Bits are read least significant first within each byte, so bit 9 is bit 1 of byte 1.
          const bool set = ((bits[bit / 8] >> (bit % 8)) & 1) != 0;
          ASSERT_EQ(column.values()[i], set ? k.set : k.clear) << first << " " << n << " " << i;
        }
      }
    }
  }
}

// Nine bytes hold 72 bits: an empty column may start at bit 72 but not at 73, 64 bits from bit 8
// end exactly at the end, and 64 bits from bit 9 need one bit too many. Integer and Real columns
// cannot be built from bits.
TEST(SampleColumnBits, RangeAndKindAreChecked) {
  const std::vector<std::uint8_t> bits(9, 0xff);
  EXPECT_EQ(SampleColumn::from_bits(SampleKind::Binary, bits, 72, 0).size(), 0u);
  EXPECT_EQ(SampleColumn::from_bits(SampleKind::Spin, bits, 8, 64).size(), 64u);
  EXPECT_THROW(SampleColumn::from_bits(SampleKind::Binary, bits, 9, 64), InternalFault);
  EXPECT_THROW(SampleColumn::from_bits(SampleKind::Binary, bits, 73, 0), InternalFault);
  EXPECT_THROW(SampleColumn::from_bits(SampleKind::Integer, bits, 0, 1), InternalFault);
  EXPECT_THROW(SampleColumn::from_bits(SampleKind::Real, bits, 0, 1), InternalFault);
}

}  // namespace
}  // namespace qvm
