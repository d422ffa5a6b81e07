// The solution table: the text of `PySolution.print` and of `str()` of a
// solution, in the column layout (one line per sample) or the row layout (one
// row per variable), followed by a footer.
//
// The layouts read a SolutionTableView: spans over the solution's columns and
// per-sample vectors, built in O(columns) from a Solution. Widths are counted
// in characters (code points).
//
// No option can make the table fail: any width is honoured (padding is never
// materialised before a cell is known to be shown), and a real cell narrower
// than its value can be written in is widened to the narrowest width that
// holds it. Only a text too large for memory ends in std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/sample_column.hpp"
#include "core/sense.hpp"
#include "core/timing.hpp"
#include "io/format_options.hpp"

namespace qvm {

class Solution;

struct TableColumn {
  std::string_view name;
  SampleKind kind;
  std::span<const double> values;  // stored values, one per sample
};

struct SolutionTableView {
  std::vector<TableColumn> columns;  // the solution's column order
  std::span<const std::uint64_t> counts;
  std::optional<std::span<const double>> raw_energies;
  std::optional<std::span<const double>> obj_values;
  const std::vector<bool>* feasible = nullptr;  // absent when null
  Sense sense = Sense::Min;
  std::optional<Timing> timing;

  // The view of a solution; it borrows the solution's vectors.
  static SolutionTableView of(const Solution& solution);

  // The length of the first column; 0 without columns.
  std::size_t sample_count() const { return columns.empty() ? 0 : columns.front().values.size(); }
};

// One cell: its text and its width once padded (spaces on the left).
struct TableCell {
  std::string text;
  std::uint64_t text_chars = 0;
  std::uint64_t width = 0;  // at least text_chars

  static TableCell of(std::string text);
  void pad_to(std::uint64_t target) { width = target > width ? target : width; }
};

enum class Feasibility : std::uint8_t { Feasible, Infeasible, Unknown };

struct SolutionTable {
  // A real cell needs this width to hold any value (sign, digit, point,
  // digit; or a one-digit scientific form such as "-1e5").
  static constexpr std::uint64_t kMinRealCellWidth = 4;
  // The smallest `max_col_len` at which every cell of every table (real
  // variables, raw energies and objective values included) is written at the
  // width asked for; print-option validation refuses smaller values.
  static constexpr std::uint64_t kMinColLen = kMinRealCellWidth;

  // The table of a solution (the caller holds its reader lock): Pretty with
  // the default options, PySol with its own.
  static void render(const Solution& solution, const FormatOptions& mode, std::string& out);
  static std::string render(const Solution& solution, const FormatOptions& mode);
  static void render(const SolutionTableView& view, const FormatOptions& mode, std::string& out);
  static std::string render(const SolutionTableView& view, const FormatOptions& mode);
  static void render_column_layout(const SolutionTableView& view, const SolutionPrintOptions& options,
                                   std::string& out);
  static void render_row_layout(const SolutionTableView& view, const SolutionPrintOptions& options,
                                std::string& out);

  // True when sample a is shown before sample b; sign is -1 to minimise and
  // +1 to maximise.
  static bool compare_samples(const SolutionTableView& view, int sign, std::size_t a, std::size_t b);
  // All sample indices in display order (a stable sort).
  static std::vector<std::size_t> sample_order(const SolutionTableView& view);
  // The first `count` entries of the display order, found without sorting
  // every sample when `count` is small.
  static std::vector<std::size_t> display_prefix(const SolutionTableView& view, std::size_t count);

  static TableCell format_integer_cell(std::int64_t value, std::uint64_t width);
  static TableCell format_integer_cell(std::uint64_t value, std::uint64_t width);
  static TableCell format_real_cell(std::uint64_t width, double value);
  static void trim_fraction_zeros(std::string& text);
  static TableCell format_fixed_cell(SampleKind kind, double stored, std::uint64_t width);

  static std::vector<Feasibility> gather_feasibility(const SolutionTableView& view,
                                                     std::span<const std::size_t> order);
  static std::vector<std::optional<double>> gather_optional_values(
      const std::optional<std::span<const double>>& values, std::span<const std::size_t> order);
  static std::vector<std::uint64_t> gather_counts(const SolutionTableView& view,
                                                  std::span<const std::size_t> order);

  static void render_footer(const SolutionTableView& view, std::string& out);
};

}  // namespace qvm
