// Column values in runs of a shared block: every change gives what the
// same change gives on a plain vector, no run reaches into its neighbour,
// copies own their values, and a run given back leaves the others whole.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/column_block.hpp"
#include "core/column_values.hpp"
#include "core/sample_column.hpp"
#include "core_test_util.hpp"
#include "util/chacha.hpp"

namespace qvm {
namespace {

using testing::expect_internal_fault;

std::vector<double> as_vector(const ColumnValues& v) { return v.to_vector(); }

// One random change, applied to the column and to its plain reference.
void change_both(ColumnValues& column, std::vector<double>& reference, ChaCha12Rng& rng, double next) {
  switch (rng.next_u32() % 6) {
    case 0:
      column.push_back(next);
      reference.push_back(next);
      break;
    case 1: {
      std::vector<double> more(rng.next_u32() % 9, next);
      column.append(more);
      reference.insert(reference.end(), more.begin(), more.end());
      break;
    }
    case 2: {  // some of its own values, appended to itself
      const std::size_t from = reference.empty() ? 0 : rng.next_u32() % reference.size();
      const std::size_t n = reference.size() - from;
      column.append(std::span<const double>(column.data() + from, n));
      const std::vector<double> copy(reference.begin() + static_cast<std::ptrdiff_t>(from), reference.end());
      reference.insert(reference.end(), copy.begin(), copy.end());
      break;
    }
    case 3: {
      const std::size_t n = reference.empty() ? 0 : rng.next_u32() % (reference.size() + 1);
      column.truncate(n);
      reference.resize(n);
      break;
    }
    case 4:
      column.reserve(reference.size() + rng.next_u32() % 20);
      break;
    case 5: {  // changed in place, as compaction does
      if (!reference.empty()) {
        const std::size_t i = rng.next_u32() % reference.size();
        column.mutable_data()[i] = next;
        reference[i] = next;
      }
      break;
    }
  }
}

// Several runs of one block changed in turn, against plain vectors; runs
// that grow past their room move out while their neighbours stay put.
TEST(ColumnValues, RunsChangeAsVectorsDo) {
  for (std::size_t capacity : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{33}}) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    const auto block = ColumnBlock::allocate(5, capacity);
    std::vector<ColumnValues> columns;
    std::vector<std::vector<double>> references(5);
    for (std::size_t j = 0; j < 5; ++j) columns.emplace_back(block, j);
    ChaCha12Rng rng = ChaCha12Rng::from_seed(capacity);
    for (int step = 0; step < 400; ++step) {
      const std::size_t j = rng.next_u32() % 5;
      change_both(columns[j], references[j], rng, static_cast<double>(step) + 0.25 * static_cast<double>(j));
      for (std::size_t k = 0; k < 5; ++k) ASSERT_EQ(as_vector(columns[k]), references[k]) << step << " " << k;
    }
  }
}

TEST(ColumnValues, CopiesOwnTheirValues) {
  const auto block = ColumnBlock::allocate(2, 4);
  ColumnValues run(block, 0);
  run.append(std::vector<double>{1.0, 2.0, 3.0});
  ColumnValues copy(run);
  EXPECT_EQ(copy, run);
  EXPECT_NE(copy.data(), run.data());
  copy.mutable_data()[0] = 9.0;
  copy.push_back(4.0);
  EXPECT_EQ(run, (std::vector<double>{1.0, 2.0, 3.0}));
  ColumnValues assigned;
  assigned = run;
  EXPECT_NE(assigned.data(), run.data());
  EXPECT_EQ(assigned, run);

  // A move takes the run along and leaves nothing behind.
  const double* where = run.data();
  ColumnValues moved(std::move(run));
  EXPECT_EQ(moved.data(), where);
  EXPECT_TRUE(run.empty());  // NOLINT(bugprone-use-after-move): a moved-from column is empty
  run = std::move(moved);
  EXPECT_EQ(run.data(), where);
  EXPECT_EQ(run, (std::vector<double>{1.0, 2.0, 3.0}));
}

// Runs large enough to be mapped from the system: runs given back (their
// pages returned) leave the run still held whole, however it was moved.
TEST(ColumnValues, RunsGivenBackLeaveTheOthersWhole) {
  constexpr std::size_t kRows = 1'500'000;  // 12 MB per run: mapped from the system
  const auto block = ColumnBlock::allocate(3, kRows);
  std::vector<double> expected(kRows);
  for (std::size_t r = 0; r < kRows; ++r) expected[r] = static_cast<double>(r % 1000) - 0.5;
  ColumnValues kept(block, 1);
  {
    ColumnValues before(block, 0);
    ColumnValues after(block, 2);
    before.append(std::vector<double>(kRows, 7.0));
    kept.append(expected);
    after.append(std::vector<double>(kRows, 8.0));
  }
  EXPECT_TRUE(kept == expected);
  ColumnValues moved(std::move(kept));
  { ColumnValues gone(std::move(moved)); kept = std::move(gone); }
  EXPECT_TRUE(kept == expected);
  // The last holder of the block.
  kept.push_back(1.0);
  expected.push_back(1.0);
  EXPECT_TRUE(kept == expected);
}

// Many runs given back in a shuffled order, pages released in batches: the
// runs still held keep their values throughout.
TEST(ColumnValues, RunsGivenBackInBatches) {
  constexpr std::size_t kRuns = 40;
  constexpr std::size_t kRows = 131'072;  // 40 x 1 MiB: mapped from the system
  const auto block = ColumnBlock::allocate(kRuns, kRows);
  std::vector<ColumnValues> columns;
  for (std::size_t j = 0; j < kRuns; ++j) {
    columns.emplace_back(block, j);
    columns.back().append(std::vector<double>(kRows, static_cast<double>(j) + 0.5));
  }
  ChaCha12Rng rng = ChaCha12Rng::from_seed(11);
  std::vector<std::size_t> order;
  for (std::size_t j = 0; j < kRuns; ++j) order.push_back(j);
  for (std::size_t j = kRuns - 1; j > 0; --j) std::swap(order[j], order[rng.next_u32() % (j + 1)]);
  for (std::size_t step = 0; step + 1 < kRuns; ++step) {
    columns[order[step]] = ColumnValues();
    // One value of every page of every run still held.
    for (std::size_t later = step + 1; later < kRuns; ++later) {
      const std::size_t j = order[later];
      ASSERT_EQ(columns[j].size(), kRows);
      for (std::size_t r = 0; r < kRows; r += 509) {
        ASSERT_EQ(columns[j][r], static_cast<double>(j) + 0.5) << step << " " << j << " " << r;
      }
      ASSERT_EQ(columns[j].back(), static_cast<double>(j) + 0.5);
    }
  }
}

TEST(ColumnValues, MisuseIsAnInternalFault) {
  const auto block = ColumnBlock::allocate(1, 3);
  expect_internal_fault([&] { ColumnValues past(block, 1); });
  expect_internal_fault([] { ColumnValues(std::vector<double>{1.0}).truncate(2); });
  expect_internal_fault([] { SampleColumn(SampleKind::Real, ColumnValues(std::vector<double>{1.0})); });
  ColumnValues zero_room(ColumnBlock::allocate(2, 0), 1);
  zero_room.push_back(2.0);
  EXPECT_EQ(zero_room, (std::vector<double>{2.0}));
}

// A column in a run takes values through the typed check as any other.
TEST(ColumnValues, SampleColumnInARun) {
  const auto block = ColumnBlock::allocate(1, 4);
  SampleColumn column(SampleKind::Binary, ColumnValues(block, 0));
  column.append_converted(std::vector<double>{1.0, -0.0, 0.9999999}, 1e-6);
  EXPECT_EQ(column.values().data(), block->run(0));
  column.push_converted(1.0, std::nullopt);
  column.push_converted(0.0, std::nullopt);  // past the run
  EXPECT_EQ(column.values(), (std::vector<double>{1.0, 0.0, 1.0, 1.0, 0.0}));
  EXPECT_FALSE(std::signbit(column.values()[1]));
  column.compact({1, 0, 1, 0, 1});
  EXPECT_EQ(column.values(), (std::vector<double>{1.0, 1.0, 0.0}));
}

}  // namespace
}  // namespace qvm
