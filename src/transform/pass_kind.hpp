// The six kinds of pass-list elements, and of the record entries a run
// writes for them: one enumeration for both.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvm {

enum class PassKind : std::uint8_t {
  Transformation = 0,
  Analysis = 1,
  MetaAnalysis = 2,
  ControlFlow = 3,
  Composite = 4,
  Pipeline = 5,
};

inline constexpr int kPassKindCount = 6;

// "Transformation", "Analysis", "MetaAnalysis", "ControlFlow", "Composite",
// "Pipeline".
std::string_view pass_kind_name(PassKind kind);

}  // namespace qvm
