/*
 * Tests the ChaCha12Rng generator and the UniformInt and UniformReal samplers that draw from it.
 * Generator tests pin fixed reference output for seed 0 and show that 64-bit draws and bulk fills
 * line up with the stream of 32-bit words. Sampler tests mostly seed two generators alike, then
 * compare a sampler's result with a value worked out by hand from the second generator's raw
 * 64-bit draw. Range checks must raise a ModelError of kind RandomSampling with exact messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "error/model_error.hpp"
#include "util/chacha.hpp"
#include "util/uniform.hpp"

namespace qvm {
namespace {

// Fixed reference key and first four words for seed 0: any change to key setup or word order
// changes them.
TEST(ChaCha12Rng, GoldenKeyAndStreamForSeedZero) {
  const ChaCha12Rng::Key expected_key{0xf973f2ec, 0x45cdb581, 0x7346f087, 0xad6cad06,
                                      0xe3a3d0d0, 0x67e71733, 0x72ea9bf2, 0xfe7d8ad7};
  ChaCha12Rng rng = ChaCha12Rng::from_seed(0);
  EXPECT_EQ(rng.key(), expected_key);
  EXPECT_EQ(rng.next_u32(), 0xcd2c6f7fu);
  EXPECT_EQ(rng.next_u32(), 0xbb2a3fb2u);
  EXPECT_EQ(rng.next_u32(), 0x8e27697bu);
  EXPECT_EQ(rng.next_u32(), 0xc6017c94u);
}

// A 64-bit draw is two consecutive words, low first, wherever the words
// fall: inside one batch of blocks or across two.
TEST(ChaCha12Rng, SixtyFourBitDrawsPairConsecutiveWords) {
  ChaCha12Rng words = ChaCha12Rng::from_seed(7);
  std::vector<std::uint32_t> stream(600);
  for (auto& w : stream) w = words.next_u32();
  // With skip kBufferWords - 1, the low word is the last one of the buffer and the high word comes
  // from the next refill.
  for (std::size_t skip : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64},
                           ChaCha12Rng::kBufferWords - 1, ChaCha12Rng::kBufferWords}) {
    ChaCha12Rng rng = ChaCha12Rng::from_seed(7);
    for (std::size_t i = 0; i < skip; ++i) rng.next_u32();
    EXPECT_EQ(rng.next_u64(), (std::uint64_t{stream[skip + 1]} << 32) | stream[skip]) << skip;
    EXPECT_EQ(rng.next_u32(), stream[skip + 2]) << skip;
  }
}

TEST(ChaCha12Rng, BulkFillMatchesSingleWords) {
  ChaCha12Rng single = ChaCha12Rng::from_seed(99);
  ChaCha12Rng bulk = ChaCha12Rng::from_seed(99);
  // Both generators drop one word first, so the bulk fill starts partway into a buffer; afterwards
  // both are at the same stream position.
  bulk.next_u32();
  single.next_u32();
  std::vector<std::uint32_t> filled(1000);
  bulk.fill_u32(filled.data(), filled.size());
  for (std::uint32_t w : filled) ASSERT_EQ(w, single.next_u32());
  EXPECT_EQ(bulk.next_u64(), single.next_u64());
}

TEST(ChaCha12Rng, SeedsGiveDistinctStreamsAndOsKeysDiffer) {
  EXPECT_NE(ChaCha12Rng::from_seed(0).key(), ChaCha12Rng::from_seed(1).key());
  EXPECT_NE(ChaCha12Rng::from_os_entropy().key(), ChaCha12Rng::from_os_entropy().key());
}

TEST(UniformInt, StaysInClosedRangeAndCoversIt) {
  ChaCha12Rng rng = ChaCha12Rng::from_seed(3);
  const UniformInt uniform = UniformInt::inclusive(2, 4);
  std::set<std::int64_t> seen;
  // A thousand draws over three values reach each of them.
  for (int i = 0; i < 1000; ++i) seen.insert(uniform.sample(rng));
  EXPECT_EQ(seen, (std::set<std::int64_t>{2, 3, 4}));

  // A range with low equal to high is allowed and always gives that value.
  const UniformInt single = UniformInt::inclusive(-5, -5);
  EXPECT_EQ(single.sample(rng), -5);
}

TEST(UniformInt, FullRangeTakesTheDrawAsSigned) {
  ChaCha12Rng a = ChaCha12Rng::from_seed(11);
  ChaCha12Rng b = ChaCha12Rng::from_seed(11);
  // The full int64 range spans 2^64 values, so the sampler takes one 64-bit draw and reinterprets
  // it as signed.
  const UniformInt all = UniformInt::inclusive(INT64_MIN, INT64_MAX);
  EXPECT_EQ(all.sample(a), static_cast<std::int64_t>(b.next_u64()));
}

TEST(UniformInt, WidenedProductTakesTheHighHalf) {
  // range 3: threshold (2^64 - 3) mod 3 = 1; one draw is accepted unless its
  // low product is 0, so the first value is low + hi of the first draw.
  ChaCha12Rng a = ChaCha12Rng::from_seed(5);
  ChaCha12Rng b = ChaCha12Rng::from_seed(5);
  const std::uint64_t v = b.next_u64();
  // The high half of the 128-bit product v * 3 lies in 0..2, and the ASSERT confirms the low half
  // is not rejected for this seed.
  const auto product = static_cast<unsigned __int128>(v) * 3;
  ASSERT_GE(static_cast<std::uint64_t>(product), 1u);
  EXPECT_EQ(UniformInt::inclusive(10, 12).sample(a), 10 + static_cast<std::int64_t>(product >> 64));
}

TEST(UniformReal, UnitFromUpperBitsTimesScalePlusLow) {
  ChaCha12Rng a = ChaCha12Rng::from_seed(9);
  ChaCha12Rng b = ChaCha12Rng::from_seed(9);
  const UniformReal uniform = UniformReal::inclusive(-1.0, 1.0);
  const std::uint64_t v = b.next_u64();
  // Keeps the top 52 bits and divides by 2^52, which gives u in [0, 1).
  const double u = static_cast<double>(v >> 12) / 4503599627370496.0;  // 2^52
  EXPECT_EQ(uniform.sample(a), u * uniform.scale() + -1.0);
  for (int i = 0; i < 1000; ++i) {
    const double x = uniform.sample(a);
    EXPECT_GE(x, -1.0);
    EXPECT_LE(x, 1.0);
  }
  // The largest unit value cannot pass high.
  EXPECT_LE((1.0 - 2.220446049250313e-16) * uniform.scale() + -1.0, 1.0);
}

// A NaN low fails the low > high check rather than the finiteness check. The range from 0 to the
// largest finite double is refused as non-finite, although both of its ends are finite.
TEST(Uniform, RangeErrors) {
  const struct {
    std::function<void()> make;
    const char* message;
  } cases[] = {
      {[] { UniformInt::inclusive(3, 2); },
       "random sampling failed due to: low > high (or equal if exclusive) in uniform distribution"},
      {[] { UniformReal::inclusive(1.0, 0.0); },
       "random sampling failed due to: low > high (or equal if exclusive) in uniform distribution"},
      {[] { UniformReal::inclusive(NAN, 1.0); },
       "random sampling failed due to: low > high (or equal if exclusive) in uniform distribution"},
      {[] { UniformReal::inclusive(0.0, 1.7976931348623157e308); },
       "random sampling failed due to: Non-finite range in uniform distribution"},
      {[] { UniformReal::inclusive(-INFINITY, INFINITY); },
       "random sampling failed due to: Non-finite range in uniform distribution"},
  };
  for (const auto& c : cases) {
    try {
      c.make();
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const ModelError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::RandomSampling);
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

}  // namespace
}  // namespace qvm
