/*
 * Maps each pass kind to its enumerator's spelling.
 */
#include "transform/pass_kind.hpp"

#include "error/internal_fault.hpp"

namespace qvm {

std::string_view pass_kind_name(PassKind kind) {
  switch (kind) {
    case PassKind::Transformation:
      return "Transformation";
    case PassKind::Analysis:
      return "Analysis";
    case PassKind::MetaAnalysis:
      return "MetaAnalysis";
    case PassKind::ControlFlow:
      return "ControlFlow";
    case PassKind::Composite:
      return "Composite";
    case PassKind::Pipeline:
      return "Pipeline";
  }
  // Reached only for a value that is none of the six enumerators, such as one cast from an
  // out-of-range integer.
  internal_fault("unknown pass kind");
}

}  // namespace qvm
