#include "transform/record_text.hpp"

#include <string_view>
#include <variant>

#include "transform/pass_kind.hpp"

namespace qvm {

namespace {

// The word an entry of the kind is shown with; a transformation's entry is
// a "Transform" entry.
std::string_view entry_word(PassKind kind) {
  return kind == PassKind::Transformation ? std::string_view("Transform") : pass_kind_name(kind);
}

}  // namespace

std::string entry_text(const PassEntry& entry) {
  const std::string_view text = std::visit(
      [](const auto& v) -> std::string_view {
        if constexpr (requires { v.pass_name; })
          return v.pass_name;
        else
          return v.name;
      },
      entry.value);
  std::string out(entry_word(entry.kind()));
  out += "Entry(";
  out += text;
  out += ')';
  return out;
}

}  // namespace qvm
