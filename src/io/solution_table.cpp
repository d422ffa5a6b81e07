#include "io/solution_table.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/solution.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "util/number_format.hpp"
#include "util/unicode.hpp"

namespace qvm {
namespace {

// Below this many display positions the order is found by selection rather
// than by sorting every sample.
constexpr std::size_t kSelectionLimit = 256;

// The widths a real cell can be written in: the scientific form needs 4
// characters, the fixed form more than the integral characters c.
bool real_width_fits(std::uint64_t width, std::uint64_t integral_chars) {
  if (width >= 2 && integral_chars > width - 2) return width >= SolutionTable::kMinRealCellWidth;
  return integral_chars < width;
}

template <typename Compare>
void stable_merge_sort(std::vector<std::size_t>& items, Compare before) {
  // Bottom-up merging; takes from the right run only when it comes strictly
  // first, so equal samples keep their stored order. Every step is bounded
  // by the run ends, whatever the comparison answers.
  std::vector<std::size_t> buffer(items.size());
  for (std::size_t run = 1; run < items.size(); run *= 2) {
    for (std::size_t left = 0; left < items.size(); left += 2 * run) {
      const std::size_t middle = std::min(left + run, items.size());
      const std::size_t right = std::min(left + 2 * run, items.size());
      std::size_t i = left, j = middle, k = left;
      while (i < middle && j < right) buffer[k++] = before(items[j], items[i]) ? items[j++] : items[i++];
      while (i < middle) buffer[k++] = items[i++];
      while (j < right) buffer[k++] = items[j++];
    }
    items.swap(buffer);
  }
}

void check_lengths(const SolutionTableView& view) {
  const std::size_t n = view.sample_count();
  if (view.columns.empty()) return;
  bool agree = view.counts.size() == n;
  for (const TableColumn& column : view.columns) agree = agree && column.values.size() == n;
  if (view.raw_energies) agree = agree && view.raw_energies->size() == n;
  if (view.obj_values) agree = agree && view.obj_values->size() == n;
  if (view.feasible) agree = agree && view.feasible->size() == n;
  if (!agree) internal_fault("solution columns and per-sample vectors disagree in length");
}

}  // namespace

TableCell TableCell::of(std::string text) {
  TableCell cell;
  cell.text_chars = unicode::char_count(text);
  cell.width = cell.text_chars;
  cell.text = std::move(text);
  return cell;
}

// ---- sample order ----

bool SolutionTable::compare_samples(const SolutionTableView& view, int sign, std::size_t a, std::size_t b) {
  if (view.feasible) {
    const bool feasible_a = (*view.feasible)[a] != 0;
    const bool feasible_b = (*view.feasible)[b] != 0;
    if (feasible_a != feasible_b) return feasible_a;
  }
  const auto by_values = [&](std::span<const double> values) -> int {
    const double va = sign * values[a];
    const double vb = sign * values[b];
    if (va > vb) return 1;
    if (va < vb) return -1;
    return 0;  // equal, or NaN involved
  };
  if (view.obj_values) {
    if (const int decided = by_values(*view.obj_values)) return decided > 0;
  }
  if (view.raw_energies) {
    if (const int decided = by_values(*view.raw_energies)) return decided > 0;
  }
  return view.counts[a] > view.counts[b];
}

std::vector<std::size_t> SolutionTable::sample_order(const SolutionTableView& view) {
  return display_prefix(view, view.sample_count());
}

std::vector<std::size_t> SolutionTable::display_prefix(const SolutionTableView& view, std::size_t count) {
  check_lengths(view);
  const std::size_t n = view.sample_count();
  count = std::min(count, n);
  const int sign = view.sense == Sense::Max ? 1 : -1;
  const auto before = [&](std::size_t a, std::size_t b) { return compare_samples(view, sign, a, b); };
  std::vector<std::size_t> order;
  if (count == 0) return order;
  if (count > kSelectionLimit || count > n / 4) {
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    stable_merge_sort(order, before);
    order.resize(count);
    return order;
  }
  // Selection: keep the best `count` samples seen so far in display order.
  // A newcomer goes after every kept sample it does not come strictly before,
  // which is what a stable sort does with it.
  order.reserve(count + 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (order.size() == count && !before(i, order.back())) continue;
    std::size_t low = 0, high = order.size();
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (before(i, order[middle])) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(low), i);
    if (order.size() > count) order.pop_back();
  }
  return order;
}

// ---- cells ----

namespace {

// Decimal digits when they fit the width, else the one-digit scientific form.
template <typename Integer>
TableCell integer_cell(Integer value, std::uint64_t width) {
  std::string text;
  append_decimal(text, value);
  if (text.size() <= width) return TableCell::of(std::move(text));
  text.clear();
  append_integer_scientific(text, value);
  TableCell cell = TableCell::of(std::move(text));
  cell.pad_to(width);
  return cell;
}

}  // namespace

TableCell SolutionTable::format_integer_cell(std::int64_t value, std::uint64_t width) {
  return integer_cell(value, width);
}

TableCell SolutionTable::format_integer_cell(std::uint64_t value, std::uint64_t width) {
  return integer_cell(value, width);
}

TableCell SolutionTable::format_real_cell(std::uint64_t width, double value) {
  const std::uint64_t integral_chars = rounded_integral_length(value);
  if (!real_width_fits(width, integral_chars)) {
    // Too narrow for this value: the narrowest width that holds it.
    width = integral_chars <= 1 ? 3 : kMinRealCellWidth;
  }
  std::string text;
  if (width >= 2 && integral_chars > width - 2) {
    // Only values with a long integral part (at most 309 characters) get
    // here, so the digit count is small.
    append_scientific(text, value, static_cast<std::size_t>(width - 4));
    TableCell cell = TableCell::of(std::move(text));
    cell.pad_to(width);
    return cell;
  }
  const std::uint64_t precision = width - integral_chars - 1;
  // Digits past the exact expansion are zeros that trimming removes again:
  // write at most the exact ones, but pad as if all were written.
  const std::uint64_t written = std::min<std::uint64_t>(precision, kMaxExactFractionDigits);
  append_fixed(text, value, static_cast<std::size_t>(written));
  const std::uint64_t full_length =
      std::isfinite(value) ? text.size() + (precision - written) : static_cast<std::uint64_t>(text.size());
  const std::uint64_t padding = width > full_length ? width - full_length : 0;
  trim_fraction_zeros(text);
  TableCell cell = TableCell::of(std::move(text));
  cell.width = cell.text_chars + padding;
  return cell;
}

void SolutionTable::trim_fraction_zeros(std::string& text) {
  const std::size_t point = text.find('.');
  if (point == std::string::npos || text.find('e') != std::string::npos) return;
  std::size_t end = text.size();
  while (end > point + 2 && text[end - 1] == '0') --end;
  text.resize(end);
}

namespace {

// Values as the table reads them from the stored floats: truncated toward
// zero and clamped to the element type (NaN reads 0).
std::int64_t stored_integer(double stored) {
  if (std::isnan(stored)) return 0;
  if (stored >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (stored <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(stored);
}

std::int64_t stored_clamped(double stored, std::int64_t low, std::int64_t high) {
  return std::clamp(stored_integer(stored), low, high);
}

}  // namespace

TableCell SolutionTable::format_fixed_cell(SampleKind kind, double stored, std::uint64_t width) {
  TableCell cell;
  switch (kind) {
    case SampleKind::Binary:
      cell = TableCell::of(stored_clamped(stored, 0, 255) != 0 ? "1" : "0");
      break;
    case SampleKind::Spin:
      cell = TableCell::of(stored_clamped(stored, -128, 127) == 1 ? "1" : "-1");
      break;
    case SampleKind::Integer:
      return format_integer_cell(stored_integer(stored), width);
    case SampleKind::Real:
      return format_real_cell(width, stored);
  }
  cell.pad_to(width);
  return cell;
}

// ---- gathering ----

std::vector<Feasibility> SolutionTable::gather_feasibility(const SolutionTableView& view,
                                                           std::span<const std::size_t> order) {
  std::vector<Feasibility> flags;
  flags.reserve(order.size());
  for (const std::size_t sample : order) {
    if (!view.feasible) {
      flags.push_back(Feasibility::Unknown);
    } else {
      flags.push_back(checked_at(*view.feasible, sample) != 0 ? Feasibility::Feasible
                                                              : Feasibility::Infeasible);
    }
  }
  return flags;
}

std::vector<std::optional<double>> SolutionTable::gather_optional_values(
    const std::optional<std::span<const double>>& values, std::span<const std::size_t> order) {
  std::vector<std::optional<double>> gathered;
  gathered.reserve(order.size());
  for (const std::size_t sample : order) {
    if (values) {
      gathered.emplace_back(checked_at(*values, sample));
    } else {
      gathered.emplace_back(std::nullopt);
    }
  }
  return gathered;
}

std::vector<std::uint64_t> SolutionTable::gather_counts(const SolutionTableView& view,
                                                        std::span<const std::size_t> order) {
  std::vector<std::uint64_t> counts;
  counts.reserve(order.size());
  for (const std::size_t sample : order) counts.push_back(checked_at(view.counts, sample));
  return counts;
}

// ---- footer and entry ----

namespace {

// An end before the start shows as 0 seconds.
double elapsed_seconds(const Timing& timing) {
  try {
    return timing.elapsed().total_seconds();
  } catch (const ModelError&) {
    return 0.0;
  }
}

}  // namespace

void SolutionTable::render_footer(const SolutionTableView& view, std::string& out) {
  std::uint64_t total = 0;
  for (const std::uint64_t count : view.counts) total += count;  // wraps, as counts are unsigned
  out += "\n\nTotal samples: ";
  append_decimal(out, total);
  out += "\nUnique samples: ";
  append_decimal(out, static_cast<std::uint64_t>(view.sample_count()));
  out += "\nTotal variables: ";
  append_decimal(out, static_cast<std::uint64_t>(view.columns.size()));
  if (!view.timing) return;
  out += "\n\nTiming:\nTotal: ";
  append_float(out, elapsed_seconds(*view.timing));
  out += 's';
  if (view.timing->qpu) {
    out += "\nQPU: ";
    append_float(out, *view.timing->qpu);
    out += 's';
  }
}

SolutionTableView SolutionTableView::of(const Solution& solution) {
  SolutionTableView view;
  view.columns.reserve(solution.num_columns());
  for (const auto& [name, column] : solution.samples()) {
    view.columns.push_back(TableColumn{name, column.kind(), column.values()});
  }
  view.counts = solution.counts();
  if (solution.raw_energies()) view.raw_energies = std::span<const double>(*solution.raw_energies());
  if (solution.obj_values()) view.obj_values = std::span<const double>(*solution.obj_values());
  if (solution.feasible()) view.feasible = &*solution.feasible();
  view.sense = solution.sense();
  view.timing = solution.timing();
  return view;
}

void SolutionTable::render(const Solution& solution, const FormatOptions& mode, std::string& out) {
  render(SolutionTableView::of(solution), mode, out);
}

std::string SolutionTable::render(const Solution& solution, const FormatOptions& mode) {
  std::string text;
  render(solution, mode, text);
  return text;
}

void SolutionTable::render(const SolutionTableView& view, const FormatOptions& mode, std::string& out) {
  const SolutionPrintOptions options = mode.solution_options();
  if (mode.is_pretty() || options.layout == SolutionLayout::Column) {
    render_column_layout(view, mode.is_pretty() ? SolutionPrintOptions{} : options, out);
  } else {
    render_row_layout(view, options, out);
  }
}

std::string SolutionTable::render(const SolutionTableView& view, const FormatOptions& mode) {
  std::string text;
  render(view, mode, text);
  return text;
}

}  // namespace qvm
