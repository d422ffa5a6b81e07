// SipHash-1-3 with zero keys against digests produced by CPython, whose
// hash(bytes) under PYTHONHASHSEED=0 is that function (as a signed value):
//   PYTHONHASHSEED=0 python -c 'print(hash(bytes.fromhex("...")) & (2**64 - 1))'
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/siphash.hpp"

namespace qvm {
namespace {

std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i);
  return out;
}

struct Golden {
  std::vector<std::uint8_t> input;
  std::uint64_t digest;
};

std::vector<Golden> golden_table() {
  return {
      {from_hex("61"), 0x407448d2b89b1813ULL},
      {from_hex("6162"), 0x555508cbc6add439ULL},
      {from_hex("616263"), 0xc03bc3a0042630f2ULL},
      {from_hex("61626364656667"), 0x6db12aae9070f506ULL},
      {from_hex("6162636465666768"), 0x3f7b849c0b8e35eaULL},
      {from_hex("616263646566676869"), 0xf89b34a3d11eb6e5ULL},
      {from_hex("68656c6c6f20776f726c64"), 0xb1b1f2e707e4ac8aULL},
      {from_hex("00"), 0x68a914128e01e473ULL},
      {from_hex("0000000000000000"), 0xbd60acb658c79e45ULL},
      {from_hex("756e6e616d6564"), 0xa88cc0adfe069553ULL},
      {counting(15), 0xf30eb725bb91c9eaULL},
      {counting(16), 0x8972188433a5c5b7ULL},
      {counting(17), 0x4883c49a2c009c1dULL},
      {counting(64), 0x75e05fd5bbc870c6ULL},
      {counting(256), 0x31ae646afba70308ULL},
  };
}

TEST(SipHash13, MatchesCPythonDigestsWithZeroKeys) {
  for (const Golden& g : golden_table()) {
    EXPECT_EQ(siphash13(g.input), g.digest) << "input length " << g.input.size();
  }
}

TEST(SipHash13, PiecewiseWritesEqualOneWrite) {
  for (const Golden& g : golden_table()) {
    for (std::size_t cut = 0; cut <= g.input.size(); cut += 3) {
      SipHasher13 hasher;
      const std::span<const std::uint8_t> all(g.input);
      hasher.write(all.first(cut));
      // The rest one byte at a time, to cross every word boundary.
      for (std::size_t i = cut; i < all.size(); ++i) hasher.write(all.subspan(i, 1));
      EXPECT_EQ(hasher.finish(), g.digest) << "cut at " << cut;
    }
  }
}

TEST(SipHash13, LengthPrefixIsEightLittleEndianBytes) {
  // The model digest feeds the length as u64 little-endian before the bytes.
  const std::vector<std::uint8_t> body = from_hex("756e6e616d6564");
  std::vector<std::uint8_t> joined = {7, 0, 0, 0, 0, 0, 0, 0};
  joined.insert(joined.end(), body.begin(), body.end());
  SipHasher13 hasher;
  hasher.write_u64_le(body.size());
  hasher.write(body);
  EXPECT_EQ(hasher.finish(), siphash13(joined));
}

TEST(SipHash13, ZeroRunsEqualWrittenZeros) {
  // (bytes before the run, zeros, bytes after): runs that start and end at
  // every offset within a word, shorter than the pending word included.
  struct Case {
    std::size_t before, zeros, after;
  };
  const std::vector<Case> cases = {{0, 0, 0},  {0, 1, 0},  {0, 8, 0},  {0, 64, 3}, {3, 2, 0},
                                   {3, 5, 0},  {3, 6, 1},  {7, 1, 7},  {7, 9, 0},  {5, 1000, 11},
                                   {1, 4099, 2}, {16, 24, 16}};
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> head = counting(c.before);
    std::vector<std::uint8_t> tail = counting(c.after + 1);
    tail.erase(tail.begin());  // non-zero bytes after the run
    std::vector<std::uint8_t> whole = head;
    whole.resize(c.before + c.zeros, 0);
    whole.insert(whole.end(), tail.begin(), tail.end());
    SipHasher13 hasher;
    hasher.write(head);
    hasher.write_zeros(c.zeros);
    hasher.write(tail);
    EXPECT_EQ(hasher.finish(), siphash13(whole)) << c.before << " + " << c.zeros << " + " << c.after;
  }
  // The same oracle digest as eight written zeros.
  SipHasher13 zeros;
  zeros.write_zeros(8);
  EXPECT_EQ(zeros.finish(), 0xbd60acb658c79e45ULL);
}

TEST(SipHash13, KeysChangeTheDigest) {
  const std::vector<std::uint8_t> input = from_hex("61");
  EXPECT_NE(siphash13(input, 1, 0), siphash13(input));
  EXPECT_NE(siphash13(input, 0, 1), siphash13(input));
}

}  // namespace
}  // namespace qvm
