/*
 * Digests bytes with a four-word state: one round per full 8-byte little-endian word, then a last
 * word holding the leftover bytes and the length, then three finishing rounds; the variable hash
 * runs the name through it.
 */
#include "python/variable/name_hash.hpp"

#include <bit>
#include <cstring>
#include <string>

namespace qvm::py {
namespace {

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{p[i]} << (8 * i);
  return m;
}

}  // namespace

// For 10 bytes, bytes 0 to 7 form one absorbed word, and the last word holds bytes 8 and 9 in its
// low 16 bits and 10 in its top byte; only the low 8 bits of the length are kept, so a 300-byte
// input puts 44 there.
std::uint64_t siphash13_zero_keys(std::string_view data) {
  SipState s;  // keys are zero, so the initial words are the constants
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) s.absorb(load_le(p + i, 8));
  const std::uint64_t last = load_le(p + i, n - i) | (std::uint64_t{n & 0xff} << 56);
  s.absorb(last);
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::int64_t variable_name_hash(std::string_view name) {
  std::string bytes(name);
  bytes.push_back(static_cast<char>(0xFF));
  const auto value = static_cast<std::int64_t>(siphash13_zero_keys(bytes));
  // A CPython hash slot uses -1 to signal an error, so a digest of -1 is moved to -2.
  return value == -1 ? -2 : value;
}

}  // namespace qvm::py
