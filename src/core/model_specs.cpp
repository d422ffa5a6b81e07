/*
 * Gives texts for constraint kinds and bit sets, and tests whether one shape meets a requirement.
 * join_members turns set bits into texts in ascending code order. satisfies applies field_passes
 * to each optional field with that field's own test: equality for sense, subset for sets, and at
 * most for counts.
 */
#include "core/model_specs.hpp"

#include "error/internal_fault.hpp"

namespace qvm {
namespace {

// The texts of the set bits below `count`, ascending, joined by " | ".
template <typename TextOf>
std::string join_members(std::uint8_t bits, int count, TextOf text_of) {
  std::string out;
  for (int code = 0; code < count; ++code) {
    // Bit `code` marks membership. For example, bits 0b01010 with count 5 give codes 1 and 3,
    // producing "Equality | LessEqual".
    if (((bits >> code) & 1u) == 0) continue;
    if (!out.empty()) out += " | ";
    out += text_of(code);
  }
  return out;
}

// A set field passes when `required` is unset, or both are set and `actual`
// is within it.
template <typename T, typename Within>
bool field_passes(const std::optional<T>& actual, const std::optional<T>& required, Within within) {
  if (!required) return true;
  // A requirement on a field the shape leaves unset fails rather than passing.
  if (!actual) return false;
  return within(*actual, *required);
}

}  // namespace

std::string_view ctype_text(Ctype ctype) {
  switch (ctype) {
    case Ctype::Unconstrained:
      return "Unconstrained";
    case Ctype::Equality:
      return "Equality";
    case Ctype::Inequality:
      return "Inequality";
    case Ctype::LessEqual:
      return "LessEqual";
    case Ctype::GreaterEqual:
      return "GreaterEqual";
  }
  // This is reached only for a value outside the five enumerators, such as one cast from an
  // unchecked code.
  internal_fault("invalid constraint kind code");
}

std::optional<Ctype> ctype_from_code(std::uint64_t code) {
  // Codes 0 to 4 map directly to kinds; 5 and above give nothing.
  if (code >= kCtypeCount) return std::nullopt;
  return static_cast<Ctype>(code);
}

std::string VtypeSet::fmt() const {
  return join_members(bits_, kVtypeCount, [](int code) { return vtype_text(static_cast<Vtype>(code)); });
}

std::string CtypeSet::fmt() const {
  return join_members(bits_, kCtypeCount, [](int code) { return ctype_text(static_cast<Ctype>(code)); });
}

bool ModelSpecs::satisfies(const ModelSpecs& self, const ModelSpecs& other) {
  auto equal = [](Sense a, Sense b) { return a == b; };
  // For example, {Equality} has bits 0b10 and {Equality, LessEqual} has 0b1010. Their union equals
  // the second set, so the first is a subset.
  auto subset = [](auto a, auto b) { return a.is_subset_of(b); };
  auto at_most = [](std::uint64_t a, std::uint64_t b) { return a <= b; };
  return field_passes(self.sense, other.sense, equal) && field_passes(self.vtypes, other.vtypes, subset) &&
         field_passes(self.constraints, other.constraints, subset) &&
         field_passes(self.max_degree, other.max_degree, at_most) &&
         field_passes(self.max_constraint_degree, other.max_constraint_degree, at_most) &&
         field_passes(self.max_num_variables, other.max_num_variables, at_most);
}

}  // namespace qvm
