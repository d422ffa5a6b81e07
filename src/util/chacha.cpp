/*
 * Implements a 12-round ChaCha stream as a random generator. refill() computes kBlocksPerRefill
 * consecutive 16-word blocks at once, one per vector lane, and fill_u32 copies words out of that
 * buffer, refilling whenever index_ passes its end. The key comes from a seed through a small
 * integer generator or from the system random source. Each refill advances the 64-bit block
 * counter by the block count, so successive refills give successive blocks.
 */
#include "util/chacha.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "error/internal_fault.hpp"

namespace qvm {
namespace {

// One lane per block: the blocks of a refill run side by side.
constexpr unsigned kLanes = ChaCha12Rng::kBlocksPerRefill;
// Each Lanes value holds one state word of every block: 4 * kLanes bytes, one 32-bit word per
// lane.
typedef std::uint32_t Lanes __attribute__((vector_size(4 * kLanes)));

constexpr int kDoubleRounds = 6;  // 12 rounds

// Macros rather than functions: the refill is compiled once per processor
// target, and 32-byte vectors must not cross a call between them.
#define QVM_ROTL(x, n) (((x) << (n)) | ((x) >> (32 - (n))))
#define QVM_QUARTER_ROUND(a, b, c, d) \
  do {                                \
    a += b;                           \
    d ^= a;                           \
    d = QVM_ROTL(d, 16);              \
    c += d;                           \
    b ^= c;                           \
    b = QVM_ROTL(b, 12);              \
    a += b;                           \
    d ^= a;                           \
    d = QVM_ROTL(d, 8);               \
    c += d;                           \
    b ^= c;                           \
    b = QVM_ROTL(b, 7);               \
  } while (false)

}  // namespace

ChaCha12Rng::ChaCha12Rng(const Key& key) : key_(key) {}

// Each key word comes from one step of a 64-bit linear congruential state, output as a xorshift of
// it rotated right by the state's top five bits. The & 31 keeps the left shift in range when rot
// is 0, where the word is the xorshifted value itself.
ChaCha12Rng::Key ChaCha12Rng::key_from_seed(std::uint64_t seed) {
  constexpr std::uint64_t kMul = 6364136223846793005ULL;
  constexpr std::uint64_t kInc = 11634580027462260723ULL;
  Key key{};
  std::uint64_t state = seed;
  for (auto& word : key) {
    state = state * kMul + kInc;
    const auto xorshifted = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
    const auto rot = static_cast<unsigned>(state >> 59);
    word = (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
  }
  return key;
}

ChaCha12Rng ChaCha12Rng::from_seed(std::uint64_t seed) { return ChaCha12Rng(key_from_seed(seed)); }

ChaCha12Rng ChaCha12Rng::from_os_entropy() {
  unsigned char bytes[32];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // getrandom may return fewer bytes than asked or be interrupted, so the loop retries until all
    // 32 bytes are filled.
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      internal_fault(std::string("the system random source failed: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    // The bytes are read little-endian, four to a key word.
    key[i] = static_cast<std::uint32_t>(bytes[4 * i]) | static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
             static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 |
             static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
  }
  return ChaCha12Rng(key);
}

void ChaCha12Rng::fill_u32(std::uint32_t* out, std::size_t count) {
  while (count > 0) {
    // The buffer is refilled only after its last word is taken, so a request across the end first
    // takes the rest of the current blocks.
    if (index_ >= kBufferWords) refill();
    const std::size_t take = std::min(count, kBufferWords - index_);
    std::memcpy(out, buffer_.data() + index_, take * sizeof(std::uint32_t));
    index_ += take;
    out += take;
    count -= take;
  }
}

namespace {

// The blocks counter .. counter + kLanes - 1 into buffer. A free function so
// that its vector clones are declared before any use (clang needs that).
__attribute__((target_clones("avx2", "default"))) void chacha_blocks(
    const std::uint32_t* key, std::uint64_t counter, std::uint32_t* buffer) {
  Lanes input[16];
  input[0] = Lanes{} + 0x61707865u;  // "expand 32-byte k"
  input[1] = Lanes{} + 0x3320646eu;
  input[2] = Lanes{} + 0x79622d32u;
  input[3] = Lanes{} + 0x6b206574u;
  for (int i = 0; i < 8; ++i) input[4 + i] = Lanes{} + key[i];
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    const std::uint64_t block = counter + lane;
    // The 64-bit block number is split over words 12 (low) and 13 (high): block 2^32 gives 0 and
    // 1.
    input[12][lane] = static_cast<std::uint32_t>(block);
    input[13][lane] = static_cast<std::uint32_t>(block >> 32);
  }
  // Words 14 and 15, the nonce, stay zero.
  input[14] = Lanes{};
  input[15] = Lanes{};

  Lanes x[16];
  for (int i = 0; i < 16; ++i) x[i] = input[i];
  for (int r = 0; r < kDoubleRounds; ++r) {
    QVM_QUARTER_ROUND(x[0], x[4], x[8], x[12]);
    QVM_QUARTER_ROUND(x[1], x[5], x[9], x[13]);
    QVM_QUARTER_ROUND(x[2], x[6], x[10], x[14]);
    QVM_QUARTER_ROUND(x[3], x[7], x[11], x[15]);
    QVM_QUARTER_ROUND(x[0], x[5], x[10], x[15]);
    QVM_QUARTER_ROUND(x[1], x[6], x[11], x[12]);
    QVM_QUARTER_ROUND(x[2], x[7], x[8], x[13]);
    QVM_QUARTER_ROUND(x[3], x[4], x[9], x[14]);
  }
  for (int i = 0; i < 16; ++i) x[i] += input[i];
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    // Blocks are stored one after another, 16 words each, transposed out of the lane layout.
    for (unsigned w = 0; w < 16; ++w) buffer[lane * 16 + w] = x[w][lane];
  }
}

}  // namespace

void ChaCha12Rng::refill() {
  static_assert(kBufferWords == kLanes * 16);
  chacha_blocks(key_.data(), counter_, buffer_.data());
  counter_ += kLanes;
  index_ = 0;
}

#undef QVM_QUARTER_ROUND
#undef QVM_ROTL

}  // namespace qvm
