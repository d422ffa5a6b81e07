// The rendering mode every printer receives.
//
// `__str__` and `__repr__` render in the Pretty form. Only the solution table
// reads the other form, which carries the options of `PySolution.print`; the
// table renders Pretty with the default options.
#pragma once

#include <cstdint>
#include <variant>

namespace qvm {

enum class SolutionLayout : std::uint8_t { Row = 0, Column = 1 };

enum class MetadataPlacement : std::uint8_t { Before = 0, After = 1, Hide = 2 };

// Options of one solution table; the defaults are those of `str()`.
struct SolutionPrintOptions {
  std::uint64_t max_line_len = 80;
  std::uint64_t max_col_len = 5;
  std::uint64_t max_lines = 10;
  std::uint64_t max_var_name_len = 10;
  MetadataPlacement show_metadata = MetadataPlacement::After;
  SolutionLayout layout = SolutionLayout::Column;

  friend bool operator==(const SolutionPrintOptions&, const SolutionPrintOptions&) = default;
};

struct FormatOptions {
  struct Pretty {};
  struct PySol {
    SolutionPrintOptions options;
  };

  std::variant<Pretty, PySol> form = Pretty{};

  static FormatOptions pretty() { return FormatOptions{Pretty{}}; }
  static FormatOptions py_sol(const SolutionPrintOptions& options) { return FormatOptions{PySol{options}}; }

  bool is_pretty() const { return std::holds_alternative<Pretty>(form); }

  // The solution-table options this mode stands for: the carried ones, or the
  // defaults for Pretty.
  SolutionPrintOptions solution_options() const {
    if (const auto* sol = std::get_if<PySol>(&form)) return sol->options;
    return SolutionPrintOptions{};
  }
};

}  // namespace qvm
