/*
 * Tests the text rendering of solution tables: how single integer and real cells fit a column
 * width, how samples are ordered and cut to a prefix, the footer with totals and timing, the
 * column and row layouts with metadata before, after or hidden, and the checks on print options. A
 * Fixture owns the data, and view() builds a SolutionTableView over it. render passes that view,
 * together with FormatOptions::py_sol of the given options, to SolutionTable::render. Most
 * expected texts come from example(), whose three samples appear in the order 2, 0, 1 and whose
 * footer is kExampleFooter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/solution.hpp"
#include "io/print_options.hpp"
#include "io/solution_table.hpp"
#include "text_test_util.hpp"

namespace qvm {
namespace {

const double kNaN = std::nan("");
constexpr double kInf = std::numeric_limits<double>::infinity();
// The largest uint64_t, used as a width or line length with no practical limit.
constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();

using text_test::cat;

std::string repeat(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text.append(piece);
  return text;
}

// A solution owned by the test, seen through the table's view.
struct Fixture {
  struct Column {
    std::string name;
    SampleKind kind;
    std::vector<double> values;
  };
  // Samples are the positions within each column's values; counts, raw, obj and feasible hold one
  // entry per sample when set.
  std::vector<Column> columns;
  std::vector<std::uint64_t> counts;
  // Left unset, these leave the matching field of the view empty, which lets the ordering tests
  // drop one sort key at a time.
  std::optional<std::vector<double>> raw, obj;
  std::optional<std::vector<bool>> feasible;
  Sense sense = Sense::Min;
  std::optional<Timing> timing;

  // The spans and the feasible pointer refer into this Fixture, so a view is only valid while the
  // Fixture lives and its vectors are not reassigned; the tests call view() anew after each
  // change.
  SolutionTableView view() const {
    SolutionTableView v;
    for (const Column& c : columns) v.columns.push_back(TableColumn{c.name, c.kind, c.values});
    v.counts = counts;
    if (raw) v.raw_energies = std::span<const double>(*raw);
    if (obj) v.obj_values = std::span<const double>(*obj);
    if (feasible) v.feasible = &*feasible;
    v.sense = sense;
    v.timing = timing;
    return v;
  }
};

// x Binary, s Spin, n Integer, y Real; three samples shown in the order 2, 0, 1.
Fixture example() {
  Fixture f;
  f.columns = {{"x", SampleKind::Binary, {1, 0, 1}},
               {"s", SampleKind::Spin, {-1, 1, 1}},
               {"n", SampleKind::Integer, {3, 12, -7}},
               {"y", SampleKind::Real, {0.5, 2.25, -3.0}}};
  // The counts sum to 2 + 1 + 3 = 6, the total in kExampleFooter, while 3 rows and 4 columns give
  // the unique-sample and variable totals.
  f.counts = {2, 1, 3};
  f.raw = std::vector<double>{-1.5, 0.25, -2.0};
  f.obj = std::vector<double>{-1.5, 0.25, -2.0};
  // Under Min, feasible rows 2 (-2.0) and 0 (-1.5) come first by objective, then infeasible row 1,
  // giving the order 2, 0, 1.
  f.feasible = std::vector<bool>{true, false, true};
  return f;
}

// The arguments follow the field order max_line_len, max_col_len, max_lines, max_var_name_len,
// then metadata placement and layout.
SolutionPrintOptions options(std::uint64_t line, std::uint64_t col, std::uint64_t lines, std::uint64_t name,
                             MetadataPlacement placement, SolutionLayout layout) {
  return SolutionPrintOptions{line, col, lines, name, placement, layout};
}

std::string render(const Fixture& f, const SolutionPrintOptions& o) {
  // The view is a temporary bound to f, which outlives the call.
  return SolutionTable::render(f.view(), FormatOptions::py_sol(o));
}

const std::string kExampleFooter = "\n\nTotal samples: 6\nUnique samples: 3\nTotal variables: 4";

// ---- cells ----

TEST(SolutionTableCells, IntegerCells) {
  // A value whose digits fit prints plainly. Otherwise it switches to mantissa and exponent and
  // keeps every digit, so 123456 at width 5 becomes 1.23456e5, wider than asked. The short form
  // 1e5 is padded to five characters, while 12 gets no padding at width 5 or at kHuge, and width 0
  // still yields 7e0.
  const struct {
    std::int64_t value;
    std::uint64_t width;
    const char* text;
  } cases[] = {
      {123456, 5, "1.23456e5"},
      {12, 5, "12"},
      {-1234567, 5, "-1.234567e6"},
      {100000, 5, "  1e5"},
      {-12, 2, "-1.2e1"},
      {7, 0, "7e0"},
      {0, 1, "0"},
      {12, kHuge, "12"},
  };
  for (const auto& c : cases) {
    const TableCell cell = SolutionTable::format_integer_cell(c.value, c.width);
    // text_chars counts characters, so width − text_chars is the left padding that right-aligns
    // the text; rebuilding the full string checks the padding and the text together.
    EXPECT_EQ(std::string(cell.width - cell.text_chars, ' ') + cell.text, c.text) << c.value;
  }
  // The unsigned overload writes all twenty digits of 2^64 − 1 in mantissa form.
  const TableCell count = SolutionTable::format_integer_cell(std::uint64_t{18446744073709551615u}, 5);
  EXPECT_EQ(count.text, "1.8446744073709551615e19");
}

std::string real_cell(std::uint64_t width, double value) {
  const TableCell cell = SolutionTable::format_real_cell(width, value);
  // A width below text_chars would make the unsigned subtraction below wrap, so it is checked
  // first.
  EXPECT_GE(cell.width, cell.text_chars);
  return std::string(cell.width - cell.text_chars, ' ') + cell.text;
}

TEST(SolutionTableCells, RealCells) {
  // Reals are rounded to fit. 99.999 at width 5 becomes 100.0, 0.0001 becomes 0.0, and -0.0001
  // keeps its sign as -0.0. -12.5 fits only as -1e1 at width 4, while -1234567 at width 7 takes
  // eight characters. NaN and the infinities are right-aligned.
  const struct {
    std::uint64_t width;
    double value;
    const char* text;
  } cases[] = {
      {5, 0.5, "0.5"},     {5, 2.0, "2.0"},      {5, -1.5, "-1.5"},     {5, 123456, "1.2e5"},
      {5, kNaN, "  NaN"},  {5, 9.96, " 9.96"},   {5, 2.25, "2.25"},     {7, -1234567, "-1.235e6"},
      {5, 0.0001, "0.0"},  {5, -0.0001, "-0.0"}, {5, -0.0, "-0.0"},     {5, kInf, "  inf"},
      {5, -kInf, " -inf"}, {5, 99.999, "100.0"}, {4, -12.5, "-1e1"},    {4, 12.5, "12.5"},
      {3, 0.25, "0.2"},    {3, 0.5, "0.5"},      {5, 1e300, "1.0e300"},
  };
  for (const auto& c : cases) EXPECT_EQ(real_cell(c.width, c.value), c.text) << c.width << " " << c.value;
}

TEST(SolutionTableCells, TrimFractionZeros) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {{"2.250", "2.25"},  {"-2.00", "-2.0"}, {"0.000", "0.0"}, {"  NaN", "  NaN"},
               {"1.0e5", "1.0e5"}, {"100", "100"},    {"1.5", "1.5"}};
  for (const auto& c : cases) {
    std::string text = c.before;
    // Trailing zeros after the point are removed, but one digit stays (-2.00 keeps -2.0); texts
    // with an exponent, with no point, or NaN are left as they are.
    SolutionTable::trim_fraction_zeros(text);
    EXPECT_EQ(text, c.after);
  }
}

// Widths too narrow for a real value used to end the call with an internal
// fault; the cell now takes the narrowest width that holds the value.
TEST(SolutionTableCells, NarrowRealCellsWidenInsteadOfFaulting) {
  const double values[] = {0.25, -0.25, 12.5, -12.5, 123456, kNaN, kInf, -kInf, 1e300, -0.0};
  for (const double value : values) {
    // For every width below kMinColLen the test lets the cell grow, but not beyond the cell made
    // at kMinColLen, and it requires some text.
    for (std::uint64_t width = 0; width < SolutionTable::kMinColLen; ++width) {
      const TableCell cell = SolutionTable::format_real_cell(width, value);
      const TableCell at_least = SolutionTable::format_real_cell(SolutionTable::kMinColLen, value);
      EXPECT_LE(cell.width, at_least.width) << value;
      EXPECT_FALSE(cell.text.empty());
    }
  }
  // 12.5 needs four characters, so width 1 widens to 12.5; NaN at width 1 ends as a four-character
  // cell with one space.
  EXPECT_EQ(real_cell(1, 12.5), "12.5");
  EXPECT_EQ(real_cell(2, -12.5), "-1e1");
  EXPECT_EQ(real_cell(1, 0.25), "0.2");
  EXPECT_EQ(real_cell(1, kNaN), " NaN");
}

// Widths above 65535 used to be an internal fault; padding is honoured and
// never written out before the cell is known to be shown.
TEST(SolutionTableCells, HugeWidthsAreHonouredLazily) {
  // A finite value shorter than the asked width gets no padding: 2.25 at width 100000 is a
  // four-character cell.
  TableCell cell = SolutionTable::format_real_cell(100000, 2.25);
  EXPECT_EQ(cell.text, "2.25");
  EXPECT_EQ(cell.width, 4u);
  // Every exact digit fits; the rounded integral part "10" reserved one
  // character too many, which stays as padding.
  cell = SolutionTable::format_real_cell(100000, 9.96);
  // With room enough, 9.96 is printed as the exact decimal expansion of its double.
  EXPECT_EQ(cell.text, "9.96000000000000085265128291212022304534912109375");
  EXPECT_EQ(cell.width, cell.text.size() + 1);
  // NaN keeps the full requested width, kHuge, as a number, while its text stays three characters.
  cell = SolutionTable::format_real_cell(kHuge, kNaN);
  EXPECT_EQ(cell.text, "NaN");
  EXPECT_EQ(cell.width, kHuge);
  // 0.1 likewise shows every digit of its binary value.
  cell = SolutionTable::format_real_cell(kHuge, 0.1);
  EXPECT_EQ(cell.text, "0.1000000000000000055511151231257827021181583404541015625");
}

// ---- sample order ----

TEST(SolutionTableOrder, Keys) {
  // The keys in turn are feasible before infeasible, objective by sense, raw energy by sense when
  // no objective is set, larger count, then stored position.
  Fixture f = example();
  EXPECT_EQ(SolutionTable::sample_order(f.view()), (std::vector<std::size_t>{2, 0, 1}));
  f.sense = Sense::Max;  // feasibility still first
  // Under Max the feasible rows 0 (-1.5) and 2 (-2.0) swap, and infeasible row 1 stays last.
  EXPECT_EQ(SolutionTable::sample_order(f.view()), (std::vector<std::size_t>{0, 2, 1}));
  f.feasible.reset();
  // Without flags, Max sorts by objective alone: 0.25, -1.5 and -2.0 give 1, 0, 2.
  EXPECT_EQ(SolutionTable::sample_order(f.view()), (std::vector<std::size_t>{1, 0, 2}));
  f.obj.reset();  // raw energies decide
  f.raw = std::vector<double>{1, 3, 2};
  // The sense is still Max, so the raw values 3, 2, 1 give rows 1, 2, 0.
  EXPECT_EQ(SolutionTable::sample_order(f.view()), (std::vector<std::size_t>{1, 2, 0}));
  f.raw.reset();  // counts decide, larger first
  // Counts 2, 1, 3 give rows 2, 0, 1.
  EXPECT_EQ(SolutionTable::sample_order(f.view()), (std::vector<std::size_t>{2, 0, 1}));
  f.counts = {1, 1, 1};  // all equal: stored order
  EXPECT_EQ(SolutionTable::sample_order(f.view()), (std::vector<std::size_t>{0, 1, 2}));
  f.columns.clear();
  // With no columns there is no sample to order, even though counts still holds three entries.
  EXPECT_TRUE(SolutionTable::sample_order(f.view()).empty());
}

TEST(SolutionTableOrder, NaNPassesToTheNextKey) {
  Fixture f;
  f.columns = {{"x", SampleKind::Binary, {0, 0, 0}}};
  // Rows 1 and 2 tie on 1.0, and count 5 puts row 1 first. Row 0's NaN settles nothing against
  // either row, and its count 1 is the smallest, so it comes last.
  f.counts = {1, 5, 2};
  f.obj = std::vector<double>{kNaN, 1.0, 1.0};
  // obj NaN against 1.0 decides nothing; counts do.
  EXPECT_EQ(SolutionTable::sample_order(f.view()), (std::vector<std::size_t>{1, 2, 0}));
}

TEST(SolutionTableOrder, PrefixesAgreeWithTheFullStableOrder) {
  // A fixed seed makes each of the 200 rounds repeat exactly.
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = random() % 400;
    Fixture f;
    f.columns = {{"x", SampleKind::Binary, std::vector<double>(n, 0.0)}};
    f.sense = random() % 2 ? Sense::Max : Sense::Min;
    f.counts.resize(n);
    std::vector<double> obj(n);
    std::vector<bool> feasible(n);
    const bool with_nan = round % 4 == 3;
    for (std::size_t i = 0; i < n; ++i) {
      // Counts 0 to 3 and objectives 0 to 4 make many ties, so the tie-breaking keys are
      // exercised.
      f.counts[i] = random() % 4;
      obj[i] = static_cast<double>(random() % 5);
      if (with_nan && random() % 3 == 0) obj[i] = kNaN;
      feasible[i] = random() % 2;
    }
    if (random() % 2) f.obj = obj;
    if (random() % 2) f.feasible = feasible;
    const std::vector<std::size_t> full = SolutionTable::sample_order(f.view());
    std::vector<std::size_t> sorted = full;
    std::sort(sorted.begin(), sorted.end());
    // Whatever the data, NaN included, sample_order must be a permutation of 0 to n − 1.
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(sorted[i], i);  // every index exactly once
    if (with_nan) continue;                                       // no single order to compare with
    // display_prefix(count) must equal the first min(count, n) entries of the full order, so its
    // partial selection must break ties exactly as the stable sort does; count 10 exceeds n
    // whenever n is below 10.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{10}, n / 2, n}) {
      const std::vector<std::size_t> prefix = SolutionTable::display_prefix(f.view(), count);
      ASSERT_EQ(prefix, std::vector<std::size_t>(full.begin(), full.begin() + std::min(count, n)));
    }
  }
}

// ---- footer ----

TEST(SolutionTableFooter, CountsAndTiming) {
  Fixture f;
  f.counts = {5, 7};  // no variables: no samples, but the counts still add up
  std::string out;
  // render_footer appends to out, so out is cleared before each later call.
  SolutionTable::render_footer(f.view(), out);
  EXPECT_EQ(out, "\n\nTotal samples: 12\nUnique samples: 0\nTotal variables: 0");

  // Timing holds start and end as seconds and nanoseconds, plus an optional QPU time.
  // 1700000001.25 − 1700000000.5 = 0.75 s, and the QPU line appears here and not in the later
  // cases, where that third value is nullopt.
  f.timing = Timing{{1700000000, 500000000}, {1700000001, 250000000}, 0.003};
  out.clear();
  SolutionTable::render_footer(f.view(), out);
  EXPECT_EQ(
      out,
      "\n\nTotal samples: 12\nUnique samples: 0\nTotal variables: 0\n\nTiming:\nTotal: 0.75s\nQPU: 0.003s");

  // The negative span prints as 0s.
  f.timing = Timing{{10, 1}, {10, 0}, std::nullopt};  // end before start
  out.clear();
  SolutionTable::render_footer(f.view(), out);
  EXPECT_EQ(out.substr(out.find("Timing")), "Timing:\nTotal: 0s");

  // The span of 2^64 − 1 seconds does not fit in int64_t; it is printed as a rounded double with
  // no exponent.
  f.timing = Timing{{std::numeric_limits<std::int64_t>::min(), 0},
                    {std::numeric_limits<std::int64_t>::max(), 0},
                    std::nullopt};
  out.clear();
  SolutionTable::render_footer(f.view(), out);
  EXPECT_EQ(out.substr(out.find("Total: ")), "Total: 18446744073709552000s");

  f.counts = {std::numeric_limits<std::uint64_t>::max(), 2};  // wraps
  out.clear();
  SolutionTable::render_footer(f.view(), out);
  // Only the leading 1 is checked: 2^64 − 1 + 2 wraps to 1.
  EXPECT_EQ(out.substr(0, 18), "\n\nTotal samples: 1");
}

// ---- column layout ----

TEST(SolutionTableColumns, ColumnsInEveryPlacement) {
  const Fixture f = example();
  EXPECT_EQ(SolutionTable::render(f.view(), FormatOptions::pretty()),
            cat("x  s  n    y \u2502 feas  raw  obj count\n"
                "1  1 -7 -3.0 \u2502    t -2.0 -2.0     3\n"
                "1 -1  3  0.5 \u2502    t -1.5 -1.5     2\n"
                "0  1 12 2.25 \u2502    f 0.25 0.25     1",
                kExampleFooter));
  // Before swaps the two blocks, and Hide drops both the metadata and the separator.
  EXPECT_EQ(render(f, options(80, 5, 10, 10, MetadataPlacement::Before, SolutionLayout::Column)),
            cat("feas  raw  obj count \u2502 x  s  n    y\n"
                "   t -2.0 -2.0     3 \u2502 1  1 -7 -3.0\n"
                "   t -1.5 -1.5     2 \u2502 1 -1  3  0.5\n"
                "   f 0.25 0.25     1 \u2502 0  1 12 2.25",
                kExampleFooter));
  EXPECT_EQ(render(f, options(80, 5, 10, 10, MetadataPlacement::Hide, SolutionLayout::Column)),
            cat("x  s  n    y\n1  1 -7 -3.0\n1 -1  3  0.5\n0  1 12 2.25", kExampleFooter));
  // n and y merge into the elision column; the sample line is 31 characters.
  EXPECT_EQ(render(f, options(30, 5, 10, 10, MetadataPlacement::After, SolutionLayout::Column)),
            cat("x  s     \u2502 feas  raw  obj count\n"
                "1  1 ... \u2502    t -2.0 -2.0     3\n"
                "1 -1 ... \u2502    t -1.5 -1.5     2\n"
                "0  1 ... \u2502    f 0.25 0.25     1",
                kExampleFooter));
  // Room for the elision column after n.
  EXPECT_EQ(render(f, options(34, 5, 2, 10, MetadataPlacement::After, SolutionLayout::Column)),
            cat("x  s  n     \u2502 feas  raw  obj count\n"
                "1  1 -7 ... \u2502    t -2.0 -2.0     3\n"
                "1 -1  3 ... \u2502    t -1.5 -1.5     2\n...",
                kExampleFooter));
}

// A Solution holding the same columns, values and flags must render exactly like the fixture view.
TEST(SolutionTableColumns, FromASolution) {
  Solution solution(Sense::Min);
  solution.set_counts({2, 1, 3});
  const double x[] = {1, 0, 1}, s[] = {-1, 1, 1}, n[] = {3, 12, -7};
  solution.add_binary_column("x", x, std::nullopt);
  solution.add_spin_column("s", s, std::nullopt);
  solution.add_integer_column("n", n, std::nullopt);
  solution.add_real_column("y", {0.5, 2.25, -3.0});
  solution.set_raw_energies(std::vector<double>{-1.5, 0.25, -2.0});
  solution.set_obj_values(std::vector<double>{-1.5, 0.25, -2.0});
  solution.set_feasible(Solution::FlagVec{true, false, true});
  const std::string expected = SolutionTable::render(example().view(), FormatOptions::pretty());
  EXPECT_EQ(SolutionTable::render(solution, FormatOptions::pretty()), expected);
  // A timing of 2.5 s adds its block after the footer.
  solution.set_timing(Timing{{0, 0}, {2, 500000000}, std::nullopt});
  EXPECT_EQ(SolutionTable::render(solution, FormatOptions::pretty()),
            cat(expected, "\n\nTiming:\nTotal: 2.5s"));
}

TEST(SolutionTableColumns, EdgeCases) {
  // With no columns, the header shows only the metadata names at their own widths, no sample line
  // follows, and the footer still sums the count 4.
  Fixture empty;
  empty.counts = {4};
  const std::string footer = "\n\nTotal samples: 4\nUnique samples: 0\nTotal variables: 0";
  EXPECT_EQ(render(empty, options(80, 5, 10, 10, MetadataPlacement::After, SolutionLayout::Column)),
            cat("\u2502 feas raw obj count", footer));
  EXPECT_EQ(render(empty, options(80, 5, 10, 10, MetadataPlacement::Before, SolutionLayout::Column)),
            cat("feas raw obj count \u2502", footer));
  // With the metadata hidden as well, only the footer is left.
  EXPECT_EQ(render(empty, options(80, 5, 10, 10, MetadataPlacement::Hide, SolutionLayout::Column)), footer);

  Fixture no_samples;
  no_samples.columns = {
      {"energy", SampleKind::Binary, {}}, {"r", SampleKind::Real, {}}, {"s", SampleKind::Spin, {}}};
  no_samples.raw = std::vector<double>{};
  // Names are cut to max_col_len 5, so energy shows as energ, even with no samples to print.
  EXPECT_EQ(render(no_samples, options(80, 5, 10, 10, MetadataPlacement::Hide, SolutionLayout::Column)),
            "energ    r  s\n\nTotal samples: 0\nUnique samples: 0\nTotal variables: 3");

  // A long name is cut by characters; cells hold four spaces and the digit.
  Fixture names;
  names.columns = {{"energy", SampleKind::Binary, {1}},
                   {"\xc3\xa9t\xc3\xa9s", SampleKind::Binary, {0}},
                   {"\xc3\xa9t\xc3\xa9\xc3\xa9s\xc3\xa9", SampleKind::Binary, {0}}};
  names.counts = {1};
  EXPECT_EQ(render(names, options(80, 5, 10, 10, MetadataPlacement::Hide, SolutionLayout::Column)),
            "energ \xc3\xa9t\xc3\xa9s \xc3\xa9t\xc3\xa9\xc3\xa9s\n    1    0     0"
            "\n\nTotal samples: 1\nUnique samples: 1\nTotal variables: 3");

  // The first column does not fit and there is no room for the elision
  // column: the lines show "..." while the header names nothing.
  Fixture wide = example();
  // At line length 23 the metadata block leaves no room for column x, and max_lines 1 shows one
  // sample followed by a ... line.
  EXPECT_EQ(render(wide, options(23, 5, 1, 10, MetadataPlacement::After, SolutionLayout::Column)),
            cat("\u2502 feas  raw  obj count\n... \u2502    t -2.0 -2.0     3\n...", kExampleFooter));
  // Hidden metadata: the first column always fits or leaves room for "...".
  EXPECT_EQ(render(wide, options(5, 5, 1, 10, MetadataPlacement::Hide, SolutionLayout::Column)),
            cat("x    \n1 ...\n...", kExampleFooter));
}

TEST(SolutionTableColumns, NoAcceptedWidthFaults) {
  Fixture f = example();
  // A NaN raw energy, a large raw energy, and real values of 1e300 and -inf give the widest cells.
  f.raw = std::vector<double>{-1.5, kNaN, 123456.75};
  f.columns[3].values = {1e300, -kInf, 12.5};
  // Widths 1 to 3 lie below the real minimum, 65536 sits just above 65535, and 2^40 is far beyond
  // it.
  for (const std::uint64_t width :
       {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{65536}, std::uint64_t{1} << 40}) {
    for (const SolutionLayout layout : {SolutionLayout::Column, SolutionLayout::Row}) {
      SolutionPrintOptions o = options(80, width, 10, 10, MetadataPlacement::Hide, layout);
      EXPECT_NO_THROW(render(f, o)) << width;
      o.show_metadata = MetadataPlacement::After;
      // In column layout with the metadata shown, the NaN raw cell is padded to the full width, so
      // only 65536 is rendered, giving 65533 spaces before NaN; 2^40 would mean padding of that
      // size.
      if (layout == SolutionLayout::Column && width > 65535) {
        // The NaN raw energy fills its cell: the metadata column is as wide as asked.
        if (width <= 65536) {
          const std::string text = render(f, o);
          EXPECT_NE(text.find(cat(std::string(65533, ' '), "NaN")), std::string::npos);
        }
        continue;
      }
      EXPECT_NO_THROW(render(f, o)) << width;
    }
  }
  // A text too large for memory is an allocation failure, never a fault.
  EXPECT_THROW(render(f, options(80, kHuge, 10, 10, MetadataPlacement::After, SolutionLayout::Column)),
               std::bad_alloc);
}

// ---- row layout ----

TEST(SolutionTableRows, RowsInEveryPlacement) {
  const Fixture f = example();
  // Row layout gives each variable a line: its name right-aligned in max_var_name_len 10
  // characters, then one five-character cell per sample in the order 2, 0, 1. The rule is 10 + 3 ×
  // 6 = 28 characters.
  const std::string rows =
      "         x     1     1     0\n"
      "         s     1    -1     1\n"
      "         n    -7     3    12\n"
      "         y  -3.0   0.5  2.25";
  const std::string metadata =
      "  feasible     t     t     f\n"
      "raw energy  -2.0  -1.5  0.25\n"
      " objective  -2.0  -1.5  0.25\n"
      "     count     3     2     1";
  EXPECT_EQ(render(f, options(80, 5, 10, 10, MetadataPlacement::After, SolutionLayout::Row)),
            cat(rows, "\n", repeat("\u2500", 28), "\n", metadata, kExampleFooter));
  EXPECT_EQ(render(f, options(80, 5, 10, 10, MetadataPlacement::Before, SolutionLayout::Row)),
            cat(metadata, "\n", repeat("\u2500", 28), "\n", rows, kExampleFooter));
  EXPECT_EQ(render(f, options(80, 5, 10, 10, MetadataPlacement::Hide, SolutionLayout::Row)),
            cat("x     1     1     0\ns     1    -1     1\nn    -7     3    12\ny  -3.0   0.5  2.25",
                kExampleFooter));
  // At line length 20 only the name and one cell fit (10 + 6 = 16), then " ..." ends each line and
  // the rule shrinks to 20.
  EXPECT_EQ(render(f, options(20, 5, 10, 10, MetadataPlacement::After, SolutionLayout::Row)),
            cat("         x     1 ...\n"
                "         s     1 ...\n"
                "         n    -7 ...\n"
                "         y  -3.0 ...\n",
                repeat("\u2500", 20),
                "\n"
                "  feasible     t ...\n"
                "raw energy  -2.0 ...\n"
                " objective  -2.0 ...\n"
                "     count     3 ...",
                kExampleFooter));
}

TEST(SolutionTableRows, EdgeCases) {
  // With max_col_len 1, each sample column widens to its widest cell: -2.0 for the first two and
  // 0.2 for the third. With the name width 4 the rule is 4 + 5 + 5 + 4 = 18.
  const Fixture f = example();
  // More variables than max_lines; labels cut and stripped; real cells too
  // narrow for their values widened (0.25 at width 3).
  EXPECT_EQ(render(f, options(80, 1, 2, 4, MetadataPlacement::After, SolutionLayout::Row)),
            cat("   x    1    1   0\n   s    1   -1   1\n...\n", repeat("\u2500", 18),
                "\nfeas    t    t   f\n raw -2.0 -1.5 0.2\nobje -2.0 -1.5 0.2\ncoun    3    2   1",
                kExampleFooter));
  // Not even the name column fits: every row reads " ...".
  EXPECT_EQ(render(f, options(5, 5, 1, 10, MetadataPlacement::After, SolutionLayout::Row)),
            cat(" ...\n...\n", repeat("\u2500", 3), "\n ...\n ...\n ...\n ...", kExampleFooter));

  Fixture empty;
  // With no variables, the block above the rule is a single empty line, the rule spans the name
  // width 10, and only the metadata labels remain.
  EXPECT_EQ(render(empty, options(80, 5, 10, 10, MetadataPlacement::After, SolutionLayout::Row)),
            cat("\n", repeat("\u2500", 10), "\n  feasible\nraw energy\n objective\n     count",
                "\n\nTotal samples: 0\nUnique samples: 0\nTotal variables: 0"));

  // A row that overflows lowers the limit for every later row.
  Fixture rows;
  // 1234567 cannot fit width 1 and becomes 1.234567e6, which widens its whole sample column.
  rows.columns = {{"a", SampleKind::Integer, {1, 1234567, 3}}, {"b", SampleKind::Integer, {5, 6, 7}}};
  rows.counts = {3, 2, 1};
  const std::string footer = "\n\nTotal samples: 6\nUnique samples: 3\nTotal variables: 2";
  // Row a overflows at position 1: u = 1 and only the name column is shown.
  EXPECT_EQ(render(rows, options(12, 1, 10, 10, MetadataPlacement::Hide, SolutionLayout::Row)),
            cat("a ...\nb ...", footer));
  // Row a overflows at position 2: row b stops after position u = 2, k = 2.
  EXPECT_EQ(render(rows, options(14, 1, 10, 10, MetadataPlacement::Hide, SolutionLayout::Row)),
            cat("a 1 ...\nb 5 ...", footer));
  // Line length 80 shows everything, and b's 6 is padded to the ten characters of 1.234567e6.
  EXPECT_EQ(render(rows, options(80, 1, 10, 10, MetadataPlacement::Hide, SolutionLayout::Row)),
            cat("a 1 1.234567e6 3\nb 5          6 7", footer));
}

TEST(SolutionTableRows, WideCellsWithLongLines) {
  // With an unlimited line length and max_col_len 70000, shown cells are padded in full, 69999
  // spaces before each digit.
  Fixture f;
  f.columns = {{"x", SampleKind::Binary, {1, 0}}};
  f.counts = {1, 1};
  const std::string text =
      render(f, options(kHuge, 70000, 10, 10, MetadataPlacement::Hide, SolutionLayout::Row));
  EXPECT_EQ(text.substr(0, text.find('\n')),
            cat("x ", std::string(69999, ' '), "1 ", std::string(69999, ' '), "0"));
}

}  // namespace
}  // namespace qvm

namespace qvm {
namespace {

TEST(PrintOptions, ParsingAndLimits) {
  // Specs must match exactly, including case, so Row and the empty string are refused.
  EXPECT_EQ(parse_solution_layout("row"), SolutionLayout::Row);
  EXPECT_EQ(parse_solution_layout("column"), SolutionLayout::Column);
  EXPECT_EQ(parse_solution_layout("Row"), std::nullopt);
  EXPECT_EQ(parse_metadata_placement("hide"), MetadataPlacement::Hide);
  EXPECT_EQ(parse_metadata_placement(""), std::nullopt);
  // Each message quotes the spec and lists the accepted ones.
  EXPECT_EQ(invalid_layout_message("diag"), "Invalid spec 'diag'. Expected one of 'row', 'column'.");
  EXPECT_EQ(invalid_metadata_placement_message("x"),
            "Invalid spec 'x'. Expected one of 'before', 'after', 'hide'.");

  // The first limit broken, in the order line, column, lines, names; a table
  // that shows a real cell also refuses widths 1 to 3, in the column's place.
  Solution binary(Sense::Min);
  binary.set_counts({1});
  const double one[] = {1};
  binary.add_binary_column("x", one, std::nullopt);
  Solution real(Sense::Min);
  real.set_counts({1});
  real.add_real_column("y", {0.5});
  // Each case gives the expected error with no table, with the binary table and with the real
  // table; nullopt means the options are accepted.
  struct Case {
    SolutionPrintOptions options;
    std::optional<std::string> any_table;  // print_options_error(options)
    std::optional<std::string> binary;     // ... with the binary solution
    std::optional<std::string> real;       // ... with the real solution
  };
  auto opts = [](std::uint64_t line, std::uint64_t col, std::uint64_t lines, std::uint64_t names) {
    return SolutionPrintOptions{line, col, lines, names, MetadataPlacement::Hide, SolutionLayout::Row};
  };
  const std::string col0 = "`max_col_len` needs to be at least 1; actual value: 0";
  const std::string col3 = "`max_col_len` needs to be at least 4; actual value: 3";
  const std::string line4 = "`max_line_len needs` to be at least 5; actual value: 4";
  const std::string lines0 = "`max_lines` needs to be at least 1; actual value: 0";
  const std::string names0 = "`max_var_name_len` needs to be at least 1; actual value: 0";
  // Default options pass everywhere, and 5, 4, 1, 1 is the smallest set every table accepts; width
  // 1 fails only for the real table, whose limit is 4.
  const Case cases[] = {
      {SolutionPrintOptions{}, std::nullopt, std::nullopt, std::nullopt},
      {opts(5, 4, 1, 1), std::nullopt, std::nullopt, std::nullopt},
      {opts(5, 1, 1, 1), std::nullopt, std::nullopt, "`max_col_len` needs to be at least 4; actual value: 1"},
      {opts(80, 5, 10, 0), names0, names0, names0},
      {opts(80, 5, 0, 0), lines0, lines0, lines0},
      {opts(80, 3, 0, 0), lines0, lines0, col3},
      {opts(80, 0, 0, 0), col0, col0, col0},  // below 1, every table's own limit
      {opts(4, 0, 0, 0), line4, line4, line4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.options.max_line_len << " " << c.options.max_col_len << " "
                                    << c.options.max_lines << " " << c.options.max_var_name_len);
    EXPECT_EQ(print_options_error(c.options), c.any_table);
    EXPECT_EQ(print_options_error(c.options, binary), c.binary);
    EXPECT_EQ(print_options_error(c.options, real), c.real);
  }
}

}  // namespace
}  // namespace qvm
