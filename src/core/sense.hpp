// Whether smaller or larger objective values are better.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qvm {

// The numbers are the codes the Python enumeration exposes.
enum class Sense : std::uint8_t {
  Min = 0,
  Max = 1,
};

// "Minimize" or "Maximize".
constexpr std::string_view sense_text(Sense sense) {
  return sense == Sense::Max ? std::string_view("Maximize") : std::string_view("Minimize");
}

// The sense of a code, or nothing for a code other than 0 and 1.
constexpr std::optional<Sense> sense_from_code(std::uint64_t code) {
  if (code == 0) return Sense::Min;
  if (code == 1) return Sense::Max;
  return std::nullopt;
}

constexpr std::uint8_t sense_code(Sense sense) { return static_cast<std::uint8_t>(sense); }

}  // namespace qvm
