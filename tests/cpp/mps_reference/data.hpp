// Reference copy of the previous reader (see reader.hpp).
// What the MPS line reader gathers for model building. Names are views into
// the text, which outlives the record, or into the record's own copy of them
// (own_names) once the text is released.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bounds.hpp"
#include "core/sense.hpp"
#include "entry_list.hpp"

namespace qvm::mps_reference {

enum class MpsRowType : std::uint8_t { N, L, G, E };

struct MpsRow {
  std::string_view name;
  MpsRowType type = MpsRowType::N;
  double rhs = 0.0;
};

// One coefficient of a column in a row.
struct MpsEntry {
  std::uint32_t column;  // symbol
  std::uint32_t row;     // index into rows
  double value;
};

struct MpsQuadEntry {
  std::uint32_t first;   // symbol
  std::uint32_t second;  // symbol
  double coefficient;
};

// Per name met in COLUMNS, BOUNDS or a quadratic section: what the file says
// of it, in eight bytes. A bounds entry other than [0, 1] lives in
// MpsData::bounds.
struct MpsSymbol {
  static constexpr std::uint32_t kNoBounds = UINT32_MAX;      // no BOUNDS line (yet)
  static constexpr std::uint32_t kUnitBounds = UINT32_MAX - 1;  // the entry [0, 1]

  std::uint32_t bounds = kNoBounds;  // or the index in MpsData::bounds
  bool column = false;               // named in COLUMNS: becomes a variable
  bool integer = false;              // between integer markers, or LI / UI
  bool binary = false;               // BV
};

struct MpsData {
  std::optional<std::string_view> model_name;
  Sense sense = Sense::Min;
  std::vector<MpsRow> rows;  // file order
  std::optional<std::uint32_t> objective_row;
  BlockList<MpsEntry> entries;  // file order
  std::vector<std::string_view> symbol_names;  // by symbol
  std::vector<MpsSymbol> symbols;              // by symbol
  std::vector<Bounds> bounds;                  // the bounds entries held apart
  std::vector<MpsQuadEntry> quadratic_objective;                                // diagonal already halved
  std::unordered_map<std::uint32_t, std::vector<MpsQuadEntry>> row_quadratics;  // by row index
  std::vector<char> own_names;  // a vector: its bytes stay put when the record moves

  // The bounds entry of a symbol, if it has one.
  std::optional<Bounds> bounds_of(const MpsSymbol& s) const {
    if (s.bounds == MpsSymbol::kNoBounds) return std::nullopt;
    if (s.bounds == MpsSymbol::kUnitBounds) return Bounds{Bound::of(0.0), Bound::of(1.0)};
    return bounds[s.bounds];
  }
};

}  // namespace qvm::mps_reference

#include <string>

#include "core/model.hpp"

namespace qvm::mps_reference {

MpsData mps_parse_lines(std::string_view text);
Model mps_build_model(MpsData data);

}  // namespace qvm::mps_reference
