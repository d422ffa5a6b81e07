// Column layout: one line per shown sample, one column per variable, the
// metadata columns (feasibility, raw energy, objective value, count) on
// the left, on the right or hidden.
#include <algorithm>
#include <array>

#include "error/internal_fault.hpp"
#include "io/solution_table.hpp"
#include "io/solution_table_output.hpp"
#include "util/unicode.hpp"

namespace qvm {
namespace {

using table_output::put_cell;
using table_output::put_padded;
using table_output::saturating_add;

// Sits between the metadata and variable sections of the header.
constexpr std::string_view kBar = "\u2502";
constexpr std::string_view kElision = "...";

// The width is the largest of the label's least width and every cell width.
struct MetadataColumn {
  std::string_view label;
  std::uint64_t width = 0;
  std::vector<TableCell> cells;  // one per shown sample
};

struct VariableColumn {
  std::string_view name;
  std::uint64_t width = 0;
  bool elision = false;          // the "..." column
  std::vector<TableCell> cells;  // one per shown sample (none for the elision column)
};

// Complete cell data for one render, so emit can run twice over identical content.
struct ColumnTable {
  std::size_t shown = 0;                  // N
  std::vector<MetadataColumn> metadata;   // empty when hidden
  std::vector<VariableColumn> variables;  // kept columns, then the elision column if any
  std::size_t header_columns = 0;         // variable-section columns named in the header
  bool more_samples = false;
};

// Builds four columns in a fixed order (feas, raw, obj, count) with one cell per entry of order.
// Feasibility cells are already four characters wide. A missing raw energy or objective value
// prints "?".
std::vector<MetadataColumn> metadata_columns(const SolutionTableView& view,
                                             std::span<const std::size_t> order, std::uint64_t cell_width) {
  std::vector<MetadataColumn> columns(4);
  columns[0].label = "feas";
  columns[1].label = "raw";
  columns[2].label = "obj";
  columns[3].label = "count";
  for (const Feasibility flag : SolutionTable::gather_feasibility(view, order)) {
    columns[0].cells.push_back(TableCell::of(flag == Feasibility::Feasible     ? "   t"
                                             : flag == Feasibility::Infeasible ? "   f"
                                                                               : "   ?"));
  }
  const auto real_cells = [&](MetadataColumn& column, const std::optional<std::span<const double>>& values) {
    for (const std::optional<double>& value : SolutionTable::gather_optional_values(values, order)) {
      column.cells.push_back(value ? SolutionTable::format_real_cell(cell_width, *value)
                                   : TableCell::of("?"));
    }
  };
  real_cells(columns[1], view.raw_energies);
  real_cells(columns[2], view.obj_values);
  for (const std::uint64_t count : SolutionTable::gather_counts(view, order)) {
    columns[3].cells.push_back(SolutionTable::format_integer_cell(count, cell_width));
  }
  // These least widths are the label lengths ("feas", "raw", "obj", "count"), so a label always
  // fits its column.
  const std::array<std::uint64_t, 4> least = {4, 3, 3, 5};
  for (std::size_t i = 0; i < 4; ++i) {
    columns[i].width = least[i];
    for (const TableCell& cell : columns[i].cells) columns[i].width = std::max(columns[i].width, cell.width);
  }
  return columns;
}

VariableColumn variable_column(const TableColumn& source, std::span<const std::size_t> order,
                               std::uint64_t cell_width) {
  VariableColumn column;
  column.name = source.name;
  // The name sets the least width, capped at cell_width, so long names are cut in the header. For
  // example, "alpha" with cell_width 3 gives least 3 and the header shows "alp". Spin and integer
  // columns need 2 characters ("-1"), real columns 4.
  std::uint64_t least = std::min<std::uint64_t>(cell_width, unicode::char_count(source.name));
  if (source.kind == SampleKind::Spin || source.kind == SampleKind::Integer)
    least = std::max<std::uint64_t>(least, 2);
  if (source.kind == SampleKind::Real) least = std::max<std::uint64_t>(least, 4);
  // Binary and spin cells are padded to the column's least width, numbers
  // are formatted at the cell width.
  const bool fixed = source.kind == SampleKind::Binary || source.kind == SampleKind::Spin;
  column.width = least;
  column.cells.reserve(order.size());
  for (const std::size_t sample : order) {
    column.cells.push_back(SolutionTable::format_fixed_cell(source.kind, checked_at(source.values, sample),
                                                            fixed ? least : cell_width));
    // A cell wider than it was asked to be, such as a real widened to hold its value, widens the
    // whole column.
    column.width = std::max(column.width, column.cells.back().width);
  }
  return column;
}

ColumnTable build(const SolutionTableView& view, const SolutionPrintOptions& options) {
  ColumnTable table;
  const std::size_t samples = view.sample_count();
  // max_lines caps the shown samples, and display_prefix returns only their indices, in display
  // order.
  table.shown = static_cast<std::size_t>(std::min<std::uint64_t>(samples, options.max_lines));
  // The "..." trailer is added only when there are columns and some samples are hidden.
  table.more_samples = !view.columns.empty() && table.shown < samples;
  const std::vector<std::size_t> order = SolutionTable::display_prefix(view, table.shown);

  std::uint64_t running = 0;
  if (options.show_metadata != MetadataPlacement::Hide) {
    table.metadata = metadata_columns(view, order, options.max_col_len);
    // The 9 is the feas width 4, three spaces between the four metadata columns, and " │". For
    // example, widths raw 5, obj 3 and count 5 give running 22.
    running = saturating_add(saturating_add(saturating_add(table.metadata[1].width, table.metadata[2].width),
                                            table.metadata[3].width),
                             9);
  }

  const std::uint64_t limit = options.max_line_len;
  // Columns are added left to right while the line stays within max_line_len. The first column
  // that does not fit ends the loop, so later, narrower columns are never tried.
  for (std::size_t index = 0; index < view.columns.size(); ++index) {
    VariableColumn column = variable_column(view.columns[index], order, options.max_col_len);
    // The 1 is the space before the column.
    const std::uint64_t needed = saturating_add(saturating_add(running, 1), column.width);
    if (needed <= limit) {
      running = needed;
      table.variables.push_back(std::move(column));
      table.header_columns = index + 1;
      continue;
    }
    // No room for this column: an elision column takes its place, or, when
    // even that does not fit, the place of the previous column too.
    if (saturating_add(running, 4) <= limit) {
      table.header_columns = index + 1;
    } else {
      // If even " ..." does not fit, the last kept column gives way to it. For example, at index 3
      // with three kept columns, two remain plus the elision, and header_columns is 3. At index 0
      // nothing is kept, so header_columns is 0.
      if (!table.variables.empty()) table.variables.pop_back();
      table.header_columns = index;
    }
    // Has no cells: emit writes "..." on every sample line and spaces in the header.
    VariableColumn elision;
    elision.width = kElision.size();
    elision.elision = true;
    table.variables.push_back(std::move(elision));
    break;
  }
  return table;
}

// Templated on the sink so one routine both counts bytes and writes them. Both passes must make
// identical calls, or the reservation would be wrong.
template <typename Sink>
void emit(const ColumnTable& table, MetadataPlacement placement, Sink& sink) {
  bool first = true;
  // Puts single spaces between header items, with none before the first.
  const auto join = [&] {
    if (!first) sink.text(" ");
    first = false;
  };
  const auto labels = [&] {
    for (const MetadataColumn& column : table.metadata) {
      join();
      put_padded(sink, column.label, column.label.size(), column.width);
    }
  };
  if (placement == MetadataPlacement::Before) {
    labels();
    join();
    sink.text(kBar);
  }
  // Limits the header entries. When the elision replaced column 0, it gets no header entry, while
  // each sample line still shows "...".
  const std::size_t named = std::min(table.variables.size(), table.header_columns);
  for (std::size_t i = 0; i < named; ++i) {
    const VariableColumn& column = table.variables[i];
    join();
    if (column.elision) {
      sink.spaces(kElision.size());
    } else {
      // A name longer than its column is cut to the column width in characters.
      const std::string_view cut = unicode::prefix_chars(column.name, column.width);
      put_padded(sink, cut, unicode::char_count(cut), column.width);
    }
  }
  if (placement == MetadataPlacement::After) {
    join();
    sink.text(kBar);
    labels();
  }

  for (std::size_t line = 0; line < table.shown; ++line) {
    // Each sample line begins with its own newline, so the text ends without one before the
    // footer.
    sink.text("\n");
    const auto metadata_cells = [&] {
      for (std::size_t i = 0; i < table.metadata.size(); ++i) {
        if (i > 0) sink.text(" ");
        put_cell(sink, table.metadata[i].cells[line], table.metadata[i].width);
      }
    };
    const auto variable_cells = [&] {
      for (std::size_t i = 0; i < table.variables.size(); ++i) {
        if (i > 0) sink.text(" ");
        const VariableColumn& column = table.variables[i];
        if (column.elision) {
          sink.text(kElision);
        } else {
          put_cell(sink, column.cells[line], column.width);
        }
      }
    };
    if (placement == MetadataPlacement::Before) {
      metadata_cells();
      // Matches the " │" the header builds with join, so the sections line up.
      sink.text(" \u2502 ");
      variable_cells();
    } else if (placement == MetadataPlacement::After) {
      variable_cells();
      sink.text(" \u2502 ");
      metadata_cells();
    } else {
      variable_cells();
    }
  }
  if (table.more_samples) sink.text("\n...");
}

}  // namespace

void SolutionTable::render_column_layout(const SolutionTableView& view, const SolutionPrintOptions& options,
                                         std::string& out) {
  // Every cell is built before emitting, so both emit passes see the same data. The footer is
  // appended after the reserved text.
  const ColumnTable table = build(view, options);
  table_output::emit_reserved(out, [&](auto& sink) { emit(table, options.show_metadata, sink); });
  render_footer(view, out);
}

}  // namespace qvm
