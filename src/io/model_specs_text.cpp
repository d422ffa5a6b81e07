#include "io/model_specs_text.hpp"

#include <array>

#include "core/vtype.hpp"
#include "io/number_format.hpp"

namespace qvm {
namespace {

constexpr std::array<std::string_view, 5> kCtypeTexts = {"Unconstrained", "Equality", "Inequality",
                                                         "LessEqual", "GreaterEqual"};

template <typename TextOf>
void write_members(std::string& out, std::uint8_t bits, unsigned count, TextOf text_of) {
  bool first = true;
  for (unsigned code = 0; code < count; ++code) {
    if ((bits & (1u << code)) == 0) continue;
    if (!first) out += " | ";
    first = false;
    out += text_of(code);
  }
}

void write_count(std::string& out, const std::optional<std::uint64_t>& count) {
  if (count) {
    append_decimal(out, *count);
  } else {
    out += "None";
  }
}

}  // namespace

std::string_view ctype_text_of_code(unsigned code) {
  return code < kCtypeTexts.size() ? kCtypeTexts[code] : "";
}

void write_vtype_set_text(std::string& out, std::uint8_t bits) {
  write_members(out, bits, kVtypeCount, [](unsigned code) { return vtype_text(static_cast<Vtype>(code)); });
}

void write_ctype_set_text(std::string& out, std::uint8_t bits) {
  write_members(out, bits, kCtypeTexts.size(), ctype_text_of_code);
}

std::string model_specs_text(const ModelSpecsParts& specs) {
  std::string text = "ModelSpecs(sense=";
  text += specs.sense ? sense_text(*specs.sense) : std::string_view("None");
  text += ", vtype=";
  if (specs.vtypes) {
    write_vtype_set_text(text, *specs.vtypes);
  } else {
    text += "None";
  }
  text += ", constraints=";
  if (specs.constraints) {
    write_ctype_set_text(text, *specs.constraints);
  } else {
    text += "None";
  }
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
