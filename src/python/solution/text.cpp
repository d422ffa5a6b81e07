// PySolution text: str() (the table with the default options), repr() (every
// part on one line) and print() (the table with the caller's options).
#include "io/print_options.hpp"
#include "io/solution_repr.hpp"
#include "io/solution_table.hpp"
#include "python/binding/toolkit.hpp"
#include "python/solution/solution.hpp"

namespace qvm::py {
namespace {

// The value is range-checked as a signed 64-bit number before the cast, so -1 raises ValueError
// instead of wrapping to 18446744073709551615.
std::uint64_t non_negative(const char* name, PyObject* object) {
  const std::int64_t value = argument(name, [&] { return to_i64(object); });
  if (value < 0)
    throw_error(PyExc_ValueError, "Expected a non-negative number, received: " + std::to_string(value));
  return static_cast<std::uint64_t>(value);
}

// All six arguments are required. Each is checked in order: an unknown layout or show_metadata
// text raises ValueError, as does a negative limit. Only then are the options checked against the
// solution.
Ref print_table(PyObject* self, const Args& args) {
  static const Signature<6> signature(
      "PySolution.print",
      {"layout", "max_line_len", "max_col_len", "max_lines", "max_var_name_len", "show_metadata"}, 6);
  // The handle is copied out, so the borrow of self ends with this statement. Every later read
  // goes through the handle's own read guard.
  const SolutionHandle solution = PySolution().borrow(self)->solution;
  auto [layout_o, line_o, col_o, lines_o, name_o, metadata_o] = signature.bind(args);
  SolutionPrintOptions options;
  const std::string_view layout = argument("layout", [&] { return to_str(layout_o); });
  const std::optional<SolutionLayout> parsed_layout = parse_solution_layout(layout);
  if (!parsed_layout) throw_error(PyExc_ValueError, invalid_layout_message(layout));
  options.layout = *parsed_layout;
  options.max_line_len = non_negative("max_line_len", line_o);
  options.max_col_len = non_negative("max_col_len", col_o);
  options.max_lines = non_negative("max_lines", lines_o);
  options.max_var_name_len = non_negative("max_var_name_len", name_o);
  const std::string_view metadata = argument("show_metadata", [&] { return to_str(metadata_o); });
  const std::optional<MetadataPlacement> placement = parse_metadata_placement(metadata);
  if (!placement) throw_error(PyExc_ValueError, invalid_metadata_placement_message(metadata));
  options.show_metadata = *placement;

  std::optional<std::string> error;
  std::string text;
  {
    // The options check and the render share one read guard. The table is therefore built from the
    // same solution state the options were checked against.
    auto guard = solution.read();
    error = print_options_error(options, *guard);
    if (!error) SolutionTable::render(*guard, FormatOptions::py_sol(options), text);
  }
  // A rejected set of options is raised only after the guard's scope has closed. In that case the
  // text stays empty and is never returned.
  if (error) throw_error(PyExc_ValueError, *error);
  return str(text);
}

}  // namespace

Ref solution_str(PyObject* self) {
  const SolutionHandle solution = PySolution().borrow(self)->solution;
  // This path always uses the pretty defaults. The read guard is a temporary that lives until the
  // end of the full expression, so it covers the whole render.
  return str(SolutionTable::render(*solution.read(), FormatOptions::pretty()));
}

Ref solution_repr(PyObject* self) {
  const SolutionHandle solution = PySolution().borrow(self)->solution;
  return str(solution_repr_text(*solution.read()));
}

std::vector<PyMethodDef> solution_text_methods() {
  // The docstring opens with "print(...)\n--\n\n", which CPython reads as the method's text
  // signature for inspect and help.
  return {method<&print_table>(
      "print",
      "print($self, layout, max_line_len, max_col_len, max_lines, max_var_name_len, show_metadata)\n--\n\n")};
}

}  // namespace qvm::py
