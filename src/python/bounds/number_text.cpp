#include "python/bounds/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace qvm::py {

std::string plain_number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Fixed notation without a precision gives the shortest round-trip digits;
  // the longest finite double needs fewer than 330 characters.
  std::array<char, 400> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (error != std::errc()) return std::to_string(value);
  return std::string(buffer.data(), end);
}

}  // namespace qvm::py
