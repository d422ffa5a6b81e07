// A SerConstraintCollection read as it arrives from a stream, its left-hand
// sides kept as their parts (expression_scan.hpp) until the environment they
// are built over is known.
//
// A message that does not read keeps its failure, to be reported when the
// collection is built, as reading it from its own bytes would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/constraint_collection.hpp"
#include "core/environment.hpp"
#include "error/model_error.hpp"
#include "serializer/env_membership.hpp"
#include "serializer/expression_scan.hpp"
#include "serializer/wire/byte_stream.hpp"

namespace qvm {

class ScannedCollection {
 public:
  // Reads the message of `length` bytes at the stream's position (all of
  // them, also after a failure).
  void scan(wire::ByteStream& in, std::uint64_t length);

  ConstraintCollection build(const ArcEnv& env, EnvMembership& membership) const;

 private:
  void read_fields(wire::ByteStream& in, std::uint64_t length);
  std::string_view name_at(std::size_t k) const;
  void clear();

  std::optional<ModelError> failure_;
  ScannedExpressions lhsides_;
  std::vector<double> rhsides_;
  std::vector<std::uint32_t> comparators_;
  std::string names_;  // one after another
  std::vector<std::size_t> name_ends_;
};

}  // namespace qvm
