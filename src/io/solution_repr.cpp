/*
 * Builds the repr text of a solution in one pass, appending each field in a fixed order to a
 * single string. Per-sample parts (samples, constraints, bound flags) walk row indices from 0 to
 * num_samples, while fields already held as vectors go through append_list. Missing optional data
 * prints as "None", and the constraint and bound sections stay "[]" when their maps are empty.
 */
#include "io/solution_repr.hpp"

#include <cstdint>

#include "core/solution.hpp"
#include "error/model_error.hpp"
#include "util/number_format.hpp"

namespace qvm {
namespace {

// Puts ", " between items and calls write once per item, in iteration order, so an empty range
// gives "[]".
template <typename Items, typename Write>
void append_list(std::string& out, const Items& items, Write&& write) {
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    write(item);
  }
  out += ']';
}

void append_optional_floats(std::string& out, const std::optional<std::vector<double>>& values) {
  if (!values) {
    out += "None";
    return;
  }
  append_list(out, *values, [&](double v) { append_float(out, v); });
}

// Python spellings of a flag.
const char* flag_text(bool flag) { return flag ? "True" : "False"; }

}  // namespace

std::string solution_repr_text(const Solution& solution) {
  const std::size_t n = solution.num_samples();
  std::string out = "Solution(samples=[";
  // sample_text supplies each row's bracketed values; rows are only separated here.
  for (std::size_t row = 0; row < n; ++row) {
    if (row > 0) out += ", ";
    out += solution.sample_text(row);
  }
  out += "], obj_values=";
  append_optional_floats(out, solution.obj_values());
  out += ", raw_energies=";
  append_optional_floats(out, solution.raw_energies());
  out += ", counts=";
  append_list(out, solution.counts(), [&](std::uint64_t c) { append_decimal(out, c); });

  out += ", constraints=[";
  // Without constraints the list stays "[]" instead of one empty map per sample. Each row names
  // every constraint, and a constraint whose flag vector ends before the row prints "None".
  if (!solution.constraints().empty()) {
    for (std::size_t row = 0; row < n; ++row) {
      if (row > 0) out += ", ";
      out += '{';
      bool first = true;
      for (const auto& [name, flags] : solution.constraints()) {
        if (!first) out += ", ";
        first = false;
        out += name;
        out += ": ";
        out += row < flags.size() ? flag_text(flags[row]) : "None";
      }
      out += '}';
    }
  }
  out += "], variable_bounds=[";
  if (!solution.variable_bounds().empty()) {
    for (std::size_t row = 0; row < n; ++row) {
      if (row > 0) out += ", ";
      out += '[';
      bool first = true;
      // Walks the sample columns, not the bounds map, so each row has one entry per variable in
      // column order. A variable with no bound entry, or whose flags end before this row, shows
      // "None".
      for (const auto& [name, column] : solution.samples()) {
        if (!first) out += ", ";
        first = false;
        auto it = solution.variable_bounds().find(name);
        out += it != solution.variable_bounds().end() && row < it->second.size() ? flag_text(it->second[row])
                                                                                 : "None";
      }
      out += ']';
    }
  }
  out += "], feasible=";
  if (!solution.feasible()) {
    out += "None";
  } else {
    append_list(out, *solution.feasible(), [&](bool f) { out += flag_text(f); });
  }
  out += ", runtime=";
  if (!solution.timing()) {
    out += "None";
  } else {
    // If computing the elapsed time raises ModelError, its message stands in for the number, so
    // the repr still completes.
    try {
      append_float(out, solution.timing()->elapsed().total_seconds());
    } catch (const ModelError& error) {
      out += error.message();
    }
  }
  out += ", n_samples=";
  // Sums in uint64, which wraps on overflow; counts [2, 3] give n_samples=5.
  std::uint64_t total = 0;
  for (std::uint64_t c : solution.counts()) total += c;
  append_decimal(out, total);
  out += ", variable_names=";
  append_list(out, solution.samples(), [&](const auto& entry) { out += entry.first; });
  out += ", sense=";
  // Any sense other than Max prints "Minimize".
  out += solution.sense() == Sense::Max ? "Maximize" : "Minimize";
  out += ')';
  return out;
}

}  // namespace qvm
