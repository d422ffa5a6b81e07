/*
 * Hashes a variable by its name alone: the name's bytes and then one 0xFF byte go through a
 * zero-keyed SipHash-1-3, read as a signed value.
 */
#include "hashing/variable_hash.hpp"

#include <span>

#include "util/siphash.hpp"

namespace qvm::hashing {

std::int64_t variable_name_hash(std::string_view name) {
  SipHasher13 hasher;  // both keys zero
  hasher.write(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  // The trailing 0xFF byte marks where the name ends.
  const std::uint8_t terminator = 0xFF;
  hasher.write(std::span(&terminator, 1));
  const auto value = static_cast<std::int64_t>(hasher.finish());
  return value == -1 ? -2 : value;
}

std::int64_t variable_hash(const VarRef& var) { return variable_name_hash(var.name()); }

}  // namespace qvm::hashing
