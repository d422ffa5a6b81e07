// Variable types and their texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qvm {

// The numbers are the codes the Python enumeration exposes.
enum class Vtype : std::uint8_t {
  Binary = 0,
  InvertedBinary = 1,
  Spin = 2,
  Integer = 3,
  Real = 4,
};

inline constexpr int kVtypeCount = 5;

// "Binary", "InvertedBinary", "Spin", "Integer", "Real".
std::string_view vtype_text(Vtype vtype);

// The type of a code, or nothing for a code outside 0..4.
std::optional<Vtype> vtype_from_code(std::uint64_t code);

constexpr std::uint8_t vtype_code(Vtype vtype) { return static_cast<std::uint8_t>(vtype); }

}  // namespace qvm
