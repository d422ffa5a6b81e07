/*
 * Renders the fields of a ModelSpecs in a fixed order, appending them to one string. Each field is
 * written as its text, or as "None" when it is absent.
 */
#include "io/model_specs_text.hpp"

#include <cstdint>
#include <optional>

#include "core/model_specs.hpp"
#include "util/number_format.hpp"

namespace qvm {
namespace {

constexpr std::string_view kAbsent = "None";

// A type or kind set as its member texts, "None" when absent.
template <typename Set>
void write_set(std::string& out, const std::optional<Set>& set) {
  if (set) {
    out += set->fmt();
  } else {
    out += kAbsent;
  }
}

void write_count(std::string& out, const std::optional<std::uint64_t>& count) {
  if (count) {
    append_decimal(out, *count);
  } else {
    out += kAbsent;
  }
}

}  // namespace

std::string model_specs_text(const ModelSpecs& specs) {
  std::string text = "ModelSpecs(sense=";
  // The sense is the only field given its own text function here. The counts are decimal and the
  // sets use their fmt().
  text += specs.sense ? sense_text(*specs.sense) : kAbsent;
  text += ", vtype=";
  write_set(text, specs.vtypes);
  text += ", constraints=";
  write_set(text, specs.constraints);
  text += ", max_degree=";
  write_count(text, specs.max_degree);
  text += ", max_constraint_degree=";
  write_count(text, specs.max_constraint_degree);
  text += ", max_num_variables=";
  write_count(text, specs.max_num_variables);
  text += ')';
  return text;
}

}  // namespace qvm
