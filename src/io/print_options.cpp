/*
 * Parses the layout and metadata-placement texts of PySolution.print and checks its numeric
 * options, returning the text for the first limit that is broken. The solution-aware check tests
 * the real-cell width only once the general limits on max_line_len and max_col_len hold, and then
 * falls back to the general check. That way a broken general limit keeps its own text.
 */
#include "io/print_options.hpp"

#include "util/number_format.hpp"
#include "core/solution.hpp"
#include "io/solution_table.hpp"

namespace qvm {
namespace {

// Keeps the option limit equal to the table's least column width.
static_assert(kMinRealMaxColLen == SolutionTable::kMinColLen);

// For example, ("`max_lines` needs", 1, 0) gives "`max_lines` needs to be at least 1; actual
// value: 0".
std::string at_least(std::string_view head, std::uint64_t least, std::uint64_t actual) {
  std::string text(head);
  text += " to be at least ";
  append_decimal(text, least);
  text += "; actual value: ";
  append_decimal(text, actual);
  return text;
}

}  // namespace

// The match is exact and case-sensitive, so "Row" gives nothing.
std::optional<SolutionLayout> parse_solution_layout(std::string_view text) {
  if (text == "row") return SolutionLayout::Row;
  if (text == "column") return SolutionLayout::Column;
  return std::nullopt;
}

std::optional<MetadataPlacement> parse_metadata_placement(std::string_view text) {
  if (text == "before") return MetadataPlacement::Before;
  if (text == "after") return MetadataPlacement::After;
  if (text == "hide") return MetadataPlacement::Hide;
  return std::nullopt;
}

std::string invalid_layout_message(std::string_view text) {
  return std::string("Invalid spec '").append(text).append("'. Expected one of 'row', 'column'.");
}

std::string invalid_metadata_placement_message(std::string_view text) {
  return std::string("Invalid spec '").append(text).append("'. Expected one of 'before', 'after', 'hide'.");
}

// Any real column gives 4 whatever the placement. Raw energies or objective values count only when
// the metadata is shown, so a spin table with energies and Hide gives 1.
std::uint64_t min_col_len_for(const Solution& solution, MetadataPlacement placement) {
  for (const auto& [name, column] : solution.samples()) {
    if (column.kind() == SampleKind::Real) return kMinRealMaxColLen;
  }
  const bool metadata_shown = placement != MetadataPlacement::Hide;
  if (metadata_shown && (solution.raw_energies() || solution.obj_values())) return kMinRealMaxColLen;
  return kMinMaxColLen;
}

std::optional<std::string> print_options_error(const SolutionPrintOptions& options, const Solution& solution) {
  // For example, a max_line_len of 80 and a max_col_len of 2 on a table with a real column give
  // "at least 4; actual value: 2". A max_col_len of 0 skips this check and gets the general text
  // with 1.
  if (options.max_line_len >= kMinMaxLineLen && options.max_col_len >= kMinMaxColLen) {
    const std::uint64_t least = min_col_len_for(solution, options.show_metadata);
    if (options.max_col_len < least) return at_least("`max_col_len` needs", least, options.max_col_len);
  }
  return print_options_error(options);
}

std::optional<std::string> print_options_error(const SolutionPrintOptions& options) {
  // The first text keeps its long-standing placement of the backtick.
  if (options.max_line_len < kMinMaxLineLen) {
    return at_least("`max_line_len needs`", kMinMaxLineLen, options.max_line_len);
  }
  if (options.max_col_len < kMinMaxColLen) {
    return at_least("`max_col_len` needs", kMinMaxColLen, options.max_col_len);
  }
  if (options.max_lines < kMinMaxLines) return at_least("`max_lines` needs", kMinMaxLines, options.max_lines);
  if (options.max_var_name_len < kMinMaxVarNameLen) {
    return at_least("`max_var_name_len` needs", kMinMaxVarNameLen, options.max_var_name_len);
  }
  return std::nullopt;
}

}  // namespace qvm
