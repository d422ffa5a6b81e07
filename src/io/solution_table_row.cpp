// Row layout: one row per variable, one column per sample in display order,
// the metadata rows above or below a horizontal rule, or hidden.
#include <algorithm>
#include <limits>

#include "error/internal_fault.hpp"
#include "io/solution_table.hpp"
#include "io/solution_table_output.hpp"
#include "util/unicode.hpp"

namespace qvm {
namespace {

using table_output::put_cell;
using table_output::saturating_add;

// The rule character; emit_rule repeats it rule_width times, so the rule spans the shown columns
// and the " ..." marker when one is written.
constexpr std::string_view kRule = "\u2500";

// The display order, computed as far as the rows reach. Rows stop once the
// line is full, so only the first few positions are normally needed.
class DisplayOrder {
 public:
  // Starts with the first `expected` positions; build passes no more than a row can reach.
  DisplayOrder(const SolutionTableView& view, std::size_t expected)
      : view_(view), order_(SolutionTable::display_prefix(view, expected)) {}

  std::size_t at(std::size_t position) {
    if (position >= order_.size()) {
      // Asks for at least double the known prefix, so a walk past the end recomputes only a few
      // times: with 4 positions known, position 4 asks for 8; with none known, position 0 asks for
      // 1.
      const std::size_t wanted = std::max(position + 1, 2 * order_.size());
      order_ = SolutionTable::display_prefix(view_, wanted);
    }
    return checked_at(order_, position);
  }

 private:
  // Held by reference, so a DisplayOrder must not outlive its view.
  const SolutionTableView& view_;
  std::vector<std::size_t> order_;
};

// The rows and widths of a layout, all measured by build before emit writes anything, so every row
// is written against the final column widths.
struct RowTable {
  std::vector<std::uint64_t> widths;  // entry 0: names; entry j: sample position j - 1
  std::vector<std::vector<TableCell>> variable_rows;
  std::vector<std::vector<TableCell>> metadata_rows;
  bool more_variables = false;
  // Cells written per row, name cell included; emit_row writes " ..." in place of cell k and
  // everything after it.
  std::size_t shown_columns = 0;  // k
  std::uint64_t rule_width = 0;
};

// Widens the entry to at least `width`, first extending the vector with zeros when the entry does
// not exist yet.
void grow_width(std::vector<std::uint64_t>& widths, std::size_t entry, std::uint64_t width) {
  if (widths.size() <= entry) widths.resize(entry + 1, 0);
  widths[entry] = std::max(widths[entry], width);
}

std::uint64_t width_at(const std::vector<std::uint64_t>& widths, std::size_t entry) {
  return entry < widths.size() ? widths[entry] : 0;
}

// Appends cells for positions 0, 1, ... while they fit: a row ends at the
// position past the limit u, or where its running width passes the line
// length; u then drops to that position.
template <typename MakeCell>
void fill_row(std::vector<TableCell>& row, std::vector<std::uint64_t>& widths, std::size_t samples,
              std::uint64_t line_limit, std::size_t& limit, MakeCell make_cell) {
  std::uint64_t running = 0;
  for (std::size_t position = 0; position < samples; ++position) {
    if (position > limit) break;
    TableCell cell = make_cell(position);
    running = saturating_add(running, saturating_add(cell.width, 1));
    if (running > line_limit) {
      // With a line limit of 20 and cells 5 wide, the running width goes 6, 12, 18, then 24 at
      // position 3: limit becomes 3, positions 0 to 2 are kept, and later rows try no further than
      // position 3.
      limit = std::min(limit, position);
      break;
    }
    // A rejected cell never widens its column; the entry is position + 1 because entry 0 is the
    // name column.
    grow_width(widths, position + 1, cell.width);
    row.push_back(std::move(cell));
  }
}

// total(k): the first k widths and the spaces between them.
std::uint64_t shown_width(const std::vector<std::uint64_t>& widths, std::size_t k) {
  // Callers pass only k >= 1, since k - 1 spaces would wrap for k = 0.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < k; ++i) total = saturating_add(total, width_at(widths, i));
  // Widths {4, 3, 3} and k = 3 give 10 plus 2 spaces, 12.
  return saturating_add(total, k - 1);
}

// Variable rows come first, then the metadata rows in the order feasible, raw energy, objective
// value, count. All rows share `limit`, so a row that runs out of room shortens every later row.
RowTable build(const SolutionTableView& view, const SolutionPrintOptions& options) {
  RowTable table;
  table.widths.push_back(0);
  const std::size_t samples = view.sample_count();
  const std::uint64_t line_limit = options.max_line_len;
  const std::size_t rows =
      static_cast<std::size_t>(std::min<std::uint64_t>(view.columns.size(), options.max_lines));
  // When max_lines cuts the variables, emit adds a final "..." line.
  table.more_variables = view.columns.size() > rows;

  // Every cell is at least one character and one space, so a row reaches at
  // most half the line length in positions.
  const std::uint64_t reach = saturating_add(line_limit / 2, 2);
  DisplayOrder order(view, static_cast<std::size_t>(std::min<std::uint64_t>(samples, reach)));
  // The highest position a row may try; samples + 1 lets every sample through until some row
  // overflows, and with no variables it starts at 1.
  std::size_t limit = view.columns.empty() ? 1 : samples + 1;

  for (std::size_t r = 0; r < rows; ++r) {
    const TableColumn& column = view.columns[r];
    std::vector<TableCell> row;
    // The name is cut to max_var_name_len characters before widths[0] is measured.
    const std::string_view name = unicode::prefix_chars(column.name, options.max_var_name_len);
    row.push_back(TableCell::of(std::string(name)));
    table.widths[0] = std::max(table.widths[0], row.front().width);
    fill_row(row, table.widths, samples, line_limit, limit, [&](std::size_t position) {
      // Formats at the larger of max_col_len and the widest cell already in this column.
      const std::uint64_t width = std::max(options.max_col_len, width_at(table.widths, position + 1));
      return SolutionTable::format_fixed_cell(column.kind, checked_at(column.values, order.at(position)),
                                              width);
    });
    table.variable_rows.push_back(std::move(row));
  }

  if (options.show_metadata != MetadataPlacement::Hide) {
    const auto label_row = [&](std::string_view label) {
      const std::string_view cut =
          unicode::trim_white_space(unicode::prefix_chars(label, options.max_var_name_len));
      std::vector<TableCell> row;
      row.push_back(TableCell::of(std::string(cut)));
      table.widths[0] = std::max(table.widths[0], row.front().width);
      return row;
    };
    // Unlike the other rows, this one neither checks the line length nor widens columns; cells
    // past the measured widths are dropped by emit_row.
    std::vector<TableCell> feasible = label_row("feasible");
    for (std::size_t position = 0; position < samples && position <= limit; ++position) {
      const std::size_t sample = order.at(position);
      feasible.push_back(TableCell::of(!view.feasible                            ? "?"
                                       : checked_at(*view.feasible, sample) != 0 ? "t"
                                                                                 : "f"));
    }
    table.metadata_rows.push_back(std::move(feasible));
    // An absent series puts "?" at every position; these rows can still lower limit.
    const auto real_row = [&](std::string_view label, const std::optional<std::span<const double>>& values) {
      std::vector<TableCell> row = label_row(label);
      fill_row(row, table.widths, samples, line_limit, limit, [&](std::size_t position) {
        if (!values) return TableCell::of("?");
        return SolutionTable::format_real_cell(options.max_col_len, checked_at(*values, order.at(position)));
      });
      table.metadata_rows.push_back(std::move(row));
    };
    real_row("raw energy", view.raw_energies);
    real_row("objective value", view.obj_values);
    std::vector<TableCell> counts = label_row("count");
    fill_row(counts, table.widths, samples, line_limit, limit, [&](std::size_t position) {
      return SolutionTable::format_integer_cell(checked_at(view.counts, order.at(position)),
                                                options.max_col_len);
    });
    table.metadata_rows.push_back(std::move(counts));
  }

  // Columns shown: as many as fit with room for " ..." after them.
  std::size_t k = limit;
  while (k >= 1 && saturating_add(shown_width(table.widths, k), 4) > line_limit) --k;
  table.shown_columns = k;
  if (k == 0) {
    table.rule_width = 3;
  } else {
    table.rule_width = shown_width(table.widths, k);
    // k <= samples means some samples are cut, so the rule also covers " ..."; with every sample
    // shown k is samples + 1.
    if (k <= samples) table.rule_width = saturating_add(table.rule_width, 4);
  }
  return table;
}

template <typename Sink>
void emit_row(const RowTable& table, const std::vector<TableCell>& row, Sink& sink) {
  for (std::size_t i = 0; i < row.size() && i < table.widths.size(); ++i) {
    if (i == table.shown_columns) {
      sink.text(" ...");
      return;
    }
    if (i > 0) sink.text(" ");
    put_cell(sink, row[i], table.widths[i]);
  }
}

template <typename Sink>
void emit_rule(const RowTable& table, Sink& sink) {
  sink.repeat(kRule, table.rule_width);
}

template <typename Sink>
void emit(const RowTable& table, MetadataPlacement placement, Sink& sink) {
  if (placement == MetadataPlacement::Before) {
    for (const auto& row : table.metadata_rows) {
      emit_row(table, row, sink);
      sink.text("\n");
    }
    emit_rule(table, sink);
    sink.text("\n");
  }
  // Rows are joined, not ended, by newlines, so the table ends without one before the footer.
  for (std::size_t i = 0; i < table.variable_rows.size(); ++i) {
    if (i > 0) sink.text("\n");
    emit_row(table, table.variable_rows[i], sink);
  }
  if (table.more_variables) sink.text("\n...");
  if (placement == MetadataPlacement::After) {
    sink.text("\n");
    emit_rule(table, sink);
    sink.text("\n");
    for (std::size_t i = 0; i < table.metadata_rows.size(); ++i) {
      if (i > 0) sink.text("\n");
      emit_row(table, table.metadata_rows[i], sink);
    }
  }
}

}  // namespace

void SolutionTable::render_row_layout(const SolutionTableView& view, const SolutionPrintOptions& options,
                                      std::string& out) {
  // The table is measured in full before anything is written; the footer follows in the same
  // string.
  const RowTable table = build(view, options);
  table_output::emit_reserved(out, [&](auto& sink) { emit(table, options.show_metadata, sink); });
  render_footer(view, out);
}

}  // namespace qvm
