/*
 * Converts variable types to their display text, and numeric codes back to types.
 */
#include "core/vtype.hpp"

#include "error/internal_fault.hpp"

namespace qvm {

std::string_view vtype_text(Vtype vtype) {
  switch (vtype) {
    case Vtype::Binary:
      return "Binary";
    case Vtype::InvertedBinary:
      return "InvertedBinary";
    case Vtype::Spin:
      return "Spin";
    case Vtype::Integer:
      return "Integer";
    case Vtype::Real:
      return "Real";
  }
  // Only a value outside the five listed cases gets here; internal_fault throws, so nothing is
  // returned.
  internal_fault("unknown vtype code " + std::to_string(static_cast<int>(vtype)));
}

std::optional<Vtype> vtype_from_code(std::uint64_t code) {
  if (code >= static_cast<std::uint64_t>(kVtypeCount)) return std::nullopt;
  return static_cast<Vtype>(code);
}

}  // namespace qvm
