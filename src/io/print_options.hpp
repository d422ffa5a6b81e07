// Checking the arguments of `PySolution.print` before a table is built. The
// binding raises ValueError with the returned text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/format_options.hpp"

namespace qvm {

class Solution;

// "row" / "column"; nothing for any other text.
std::optional<SolutionLayout> parse_solution_layout(std::string_view text);
// "before" / "after" / "hide"; nothing for any other text.
std::optional<MetadataPlacement> parse_metadata_placement(std::string_view text);

// "Invalid spec '{}'. Expected one of 'row', 'column'."
std::string invalid_layout_message(std::string_view text);
// "Invalid spec '{}'. Expected one of 'before', 'after', 'hide'."
std::string invalid_metadata_placement_message(std::string_view text);

// The least values every table accepts.
inline constexpr std::uint64_t kMinMaxLineLen = 5;
inline constexpr std::uint64_t kMinMaxColLen = 1;
inline constexpr std::uint64_t kMinMaxLines = 1;
inline constexpr std::uint64_t kMinMaxVarNameLen = 1;
// The least `max_col_len` of a table that shows a real cell: below it a real
// value could not be written at the width asked for
// (SolutionTable::kMinColLen).
inline constexpr std::uint64_t kMinRealMaxColLen = 4;

// The text of the first limit the options break, checked in the order
// max_line_len, max_col_len, max_lines, max_var_name_len; nothing when all
// hold. ("`max_col_len` needs to be at least 1; actual value: 0")
std::optional<std::string> print_options_error(const SolutionPrintOptions& options);

// The least `max_col_len` at which every cell of this solution's table is
// written at the width asked for: kMinRealMaxColLen when it shows a real
// cell (a real column, or raw energies or objective values with the
// metadata shown), else kMinMaxColLen (binary, spin and integer cells widen
// to their digits).
std::uint64_t min_col_len_for(const Solution& solution, MetadataPlacement placement);

// print_options_error, with one more limit in the place of `max_col_len`: a
// width of 1 to 3 for a table that shows a real cell is refused as well
// ("`max_col_len` needs to be at least 4; actual value: 2"). A width below
// 1 keeps the text of every table's own limit.
std::optional<std::string> print_options_error(const SolutionPrintOptions& options, const Solution& solution);

}  // namespace qvm
