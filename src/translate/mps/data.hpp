// What the MPS line reader gathers for model building. Names are views into
// the text, which outlives the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bounds.hpp"
#include "core/sense.hpp"

namespace qvm::translate::mps {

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

// Per name met in COLUMNS, BOUNDS or a quadratic section.
struct MpsSymbol {
  std::string_view name;
  std::optional<Bounds> bounds;
  bool column = false;   // named in COLUMNS: becomes a variable
  bool integer = false;  // between integer markers, or LI / UI
  bool binary = false;   // BV
};

struct MpsData {
  std::optional<std::string_view> model_name;
  Sense sense = Sense::Min;
  std::vector<MpsRow> rows;  // file order
  std::optional<std::uint32_t> objective_row;
  std::vector<MpsEntry> entries;  // file order
  std::vector<MpsSymbol> symbols;
  std::vector<MpsQuadEntry> quadratic_objective;                                // diagonal already halved
  std::unordered_map<std::uint32_t, std::vector<MpsQuadEntry>> row_quadratics;  // by row index
};

}  // namespace qvm::translate::mps
