// The text of a model specification (the same in every mode):
// "ModelSpecs(sense=Minimize, vtype=Binary | Integer, constraints=Equality,
// max_degree=2, max_constraint_degree=1, max_num_variables=10)", absent
// fields as "None".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/sense.hpp"

namespace qvm {

// A specification as its fields; the type and kind sets as their one-byte
// bit sets (bit n for the member with code n).
struct ModelSpecsParts {
  std::optional<Sense> sense;
  std::optional<std::uint8_t> vtypes;
  std::optional<std::uint8_t> constraints;
  std::optional<std::uint64_t> max_degree;
  std::optional<std::uint64_t> max_constraint_degree;
  std::optional<std::uint64_t> max_num_variables;
};

// "Unconstrained", "Equality", "Inequality", "LessEqual", "GreaterEqual" for
// the codes 0 to 4.
std::string_view ctype_text_of_code(unsigned code);

// The members of a set in code order joined by " | " (empty for no member).
void write_vtype_set_text(std::string& out, std::uint8_t bits);
void write_ctype_set_text(std::string& out, std::uint8_t bits);

std::string model_specs_text(const ModelSpecsParts& specs);

}  // namespace qvm
