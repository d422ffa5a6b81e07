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
#include "util/page_memory.hpp"
#include "translate/lp/block_list.hpp"
#include "translate/lp/symbols.hpp"
#include "translate/lp/term_parser.hpp"

namespace qvm::translate::lp {

struct LpConstraintEntry {
  SymbolicExpression lhs;
  double rhs = 0.0;
  // The name, when there is one: name_length bytes of the document's
  // constraint names from name_begin.
  std::size_t name_begin = 0;
  std::uint32_t name_length = 0;
  bool named = false;
  Comparator comparator = Comparator::Le;
};

struct LpBoundEntry {
  Bound lower = Bound::not_given();
  Bound upper = Bound::not_given();
};

// What the sections said of each symbol: its bounds lines and the type
// lists that name it. Symbols without a bounds line take no bounds entry.
class LpSymbolFacts {
 public:
  // The bounds entry of a symbol, created with both sides not given.
  LpBoundEntry& bounds(std::uint32_t symbol);
  // The bounds entry, or both sides not given.
  LpBoundEntry bounds_or_none(std::uint32_t symbol) const;
  // Asks for the bounds entry of a symbol read soon to be fetched from
  // memory (the entries lie in the order of the bounds lines).
  void fetch_bounds(std::uint32_t symbol) const {
    if (symbol < bound_index_.size() && bound_index_[symbol] != kNoBounds) {
      __builtin_prefetch(&bounds_[bound_index_[symbol]]);
    }
  }
  // Room for the facts of `symbols` symbols (bounds entries for each), so
  // that a bounds section naming them all fills its lists without growing
  // them a step at a time.
  void reserve(std::size_t symbols);
  void mark_general(std::uint32_t symbol) { flags(symbol) |= kGeneral; }
  void mark_binary(std::uint32_t symbol) { flags(symbol) |= kBinary; }
  bool general(std::uint32_t symbol) const { return symbol < flags_.size() && (flags_[symbol] & kGeneral); }
  bool binary(std::uint32_t symbol) const { return symbol < flags_.size() && (flags_[symbol] & kBinary); }

 private:
  static constexpr std::uint8_t kGeneral = 1;
  static constexpr std::uint8_t kBinary = 2;
  static constexpr std::uint32_t kNoBounds = UINT32_MAX;

  std::uint8_t& flags(std::uint32_t symbol);

  std::vector<std::uint8_t> flags_;
  std::vector<std::uint32_t> bound_index_;
  std::vector<LpBoundEntry> bounds_;
  PresentAhead bounds_ahead_;
};

struct LpDocument {
  SymbolicExpression objective;
  Sense sense = Sense::Min;
  std::optional<std::string> problem_name;
  BlockList<LpConstraintEntry> constraints;  // grows without moving its entries
  LpTermStore terms;               // the terms of the objective and the constraints
  LpSymbols symbols;               // every name met, in order of meeting
  LpSymbolFacts facts;             // by symbol
  std::string constraint_names;    // the names of the constraints one after another
  std::deque<std::string> buffers;  // joined texts, needed while the sections are read

  std::optional<std::string_view> name_of(const LpConstraintEntry& entry) const {
    if (!entry.named) return std::nullopt;
    return std::string_view(constraint_names).substr(entry.name_begin, entry.name_length);
  }
};

// Reads the sections. The document keeps nothing that points into `text`
// (nor into its buffers, which may be freed afterwards). Throws
// ModelError::Translation.
void lp_parse_sections(std::string_view text, LpDocument& document);

}  // namespace qvm::translate::lp
