#include "core/environment_names.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "error/internal_fault.hpp"

namespace qvm {

namespace {

std::uint64_t load8(const char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint64_t load4(const char* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The last 1 to 7 bytes as one word, without a call for a variable length:
// two overlapping four-byte loads, or three single bytes.
std::uint64_t load_tail(const char* p, std::size_t n) noexcept {
  if (n >= 4) return load4(p) | (load4(p + n - 4) << 32);
  const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
  return byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16);
}

// The two halves of the 128-bit product folded together.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) noexcept {
  const unsigned __int128 product =
      static_cast<unsigned __int128>(a ^ 0x2d358dccaa6c78a5ULL) * (b ^ 0x8bb84b93962eacc9ULL);
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace

// Names are short: eight bytes at a time, one multiplication each.
std::uint32_t NameIndex::tag_of(std::string_view name) noexcept {
  std::uint64_t h = name.size();
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) h = mix(h, load8(name.data() + i));
  if (i < name.size()) h = mix(h, load_tail(name.data() + i, name.size() - i));
  h = mix(h, 0x9E3779B97F4A7C15ULL);
  const auto tag = static_cast<std::uint32_t>(h >> 32);
  return tag == 0 ? 1 : tag;
}

std::size_t NameIndex::capacity_for(std::size_t count) noexcept {
  std::size_t capacity = std::max<std::size_t>(count / 4 * 5 + 5, 10);
  while (capacity / 5 * 4 < count) ++capacity;
  return capacity;
}

void NameIndex::room_missing() { internal_fault("name index entered without room"); }

void NameIndex::out_of_step() { internal_fault("name index out of step with its names"); }

bool operator==(const NameIndex& a, const NameIndex& b) {
  if (a.size_ != b.size_) return false;
  const auto entries = [](const NameIndex& index) {
    std::vector<std::pair<VarId, std::uint16_t>> out;
    out.reserve(index.size_);
    for (const NameIndex::Slot& s : index.slots_) {
      if (s.check != 0) out.emplace_back(s.id(), std::uint16_t{s.check});
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  return entries(a) == entries(b);
}

}  // namespace qvm
