// The section reader of LP text: follows the headers and gathers the
// objective, the constraints, the bounds and the type lists by name.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bounds.hpp"
#include "core/comparator.hpp"
#include "core/sense.hpp"
#include "translate/lp/term_parser.hpp"
#include "translate/lp/token.hpp"

namespace qvm::translate::lp {

struct LpConstraintEntry {
  SymbolicExpression lhs;
  std::optional<std::string_view> name;
  double rhs = 0.0;
  Comparator comparator = Comparator::Le;
};

struct LpBoundEntry {
  Bound lower = Bound::not_given();
  Bound upper = Bound::not_given();
};

// Per symbol: what the sections said of that name.
struct LpSymbolFacts {
  std::optional<LpBoundEntry> bounds;
  bool general = false;
  bool binary = false;
};

struct LpDocument {
  SymbolicExpression objective;
  Sense sense = Sense::Min;
  std::optional<std::string> problem_name;
  std::vector<LpConstraintEntry> constraints;
  LpSymbols symbols;                 // every name met, in order of meeting
  std::vector<LpSymbolFacts> facts;  // indexed by symbol
  std::deque<std::string> buffers;   // joined texts the symbols point into
};

// Reads the sections. The document's views point into `text` and into its
// own buffers. Throws ModelError::Translation.
void lp_parse_sections(std::string_view text, LpDocument& document);

}  // namespace qvm::translate::lp
