// Figures: merging duplicate samples, seeded random sampling and solutions
// from a matrix of samples in either memory order.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "core/column_block.hpp"
#include "core/solution.hpp"
#include "core/solution_build.hpp"
#include "core/solution_random.hpp"
#include "util/chacha.hpp"

namespace qvm {
namespace {

// 100,000 samples of 64 binary variables, half of them repeats of the rest.
Solution half_duplicates(std::size_t n, std::size_t k) {
  ChaCha12Rng rng = ChaCha12Rng::from_seed(1);
  const std::size_t distinct = n / 2;
  std::vector<std::vector<double>> columns(k, std::vector<double>(n));
  for (std::size_t r = 0; r < n; ++r) {
    // Rows past `distinct` copy a random earlier distinct row.
    const std::size_t source = r < distinct ? r : rng.next_u32() % distinct;
    for (std::size_t c = 0; c < k; ++c) {
      columns[c][r] = r < distinct ? static_cast<double>(rng.next_u32() >> 31) : columns[c][source];
    }
  }
  Solution s;
  s.set_counts(std::vector<std::uint64_t>(n, 1));
  for (std::size_t c = 0; c < k; ++c) {
    s.insert_column("x" + std::to_string(c), SampleColumn::exact(SampleKind::Binary, columns[c]));
  }
  s.set_raw_energies(std::vector<double>(n, 0.0));
  return s;
}

void BM_AggregateHalfDuplicates(benchmark::State& state) {
  const Solution source = half_duplicates(100'000, 64);
  for (auto _ : state) {
    state.PauseTiming();
    Solution s = source.clone();
    state.ResumeTiming();
    s.aggregate();
    benchmark::DoNotOptimize(s.counts().data());
  }
}
BENCHMARK(BM_AggregateHalfDuplicates)->Unit(benchmark::kMillisecond);

void BM_RandomBinary(benchmark::State& state) {
  std::vector<RandomVariable> vars;
  for (int i = 0; i < 100; ++i) vars.push_back({"x" + std::to_string(i), SampleKind::Binary, {}, {}});
  for (auto _ : state) {
    Solution s = random_solution(vars, 100'000, 42, Sense::Min);
    benchmark::DoNotOptimize(s.counts().data());
  }
}
BENCHMARK(BM_RandomBinary)->Unit(benchmark::kMillisecond);

void BM_ChaChaWords(benchmark::State& state) {
  ChaCha12Rng rng = ChaCha12Rng::from_seed(0);
  for (auto _ : state) {
    std::uint32_t acc = 0;
    for (int i = 0; i < 10'000'000; ++i) acc ^= rng.next_u32();
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_ChaChaWords)->Unit(benchmark::kMillisecond);

// A rows x cols matrix of random binary values (distinct rows), row-major
// or column-major, and the environment of its variables.
struct MatrixInput {
  ArcEnv env;
  std::vector<double> values;
  StridedMatrix matrix;
};

MatrixInput matrix_input(std::size_t rows, std::size_t cols, bool row_major, Vtype vtype) {
  MatrixInput in;
  for (std::size_t c = 0; c < cols; ++c) {
    in.env.add_variable("x" + std::to_string(c), vtype, LazyBounds::absent());
  }
  ChaCha12Rng rng = ChaCha12Rng::from_seed(3);
  in.values.resize(rows * cols);
  for (double& v : in.values) {
    v = vtype == Vtype::Binary ? static_cast<double>(rng.next_u32() >> 31) : rng.next_u32() * 0x1p-16;
  }
  const auto item = static_cast<std::ptrdiff_t>(sizeof(double));
  in.matrix = StridedMatrix{reinterpret_cast<const char*>(in.values.data()), rows, cols,
                            row_major ? item * static_cast<std::ptrdiff_t>(cols) : item,
                            row_major ? item : item * static_cast<std::ptrdiff_t>(rows)};
  return in;
}

// Args: rows, columns, row-major (1) or column-major (0), real values (1)
// or binary (0). BM_CopyMatrix below is the floor.
void BM_SolutionFromMatrix(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const auto cols = static_cast<std::size_t>(state.range(1));
  const Vtype vtype = state.range(3) != 0 ? Vtype::Real : Vtype::Binary;
  const MatrixInput in = matrix_input(rows, cols, state.range(2) != 0, vtype);
  for (auto _ : state) {
    Solution s = solution_from_matrix(in.env, in.matrix, std::nullopt, SampleExtras{}, std::nullopt);
    benchmark::DoNotOptimize(s.counts().data());
    state.PauseTiming();
    s = Solution();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rows * cols * sizeof(double)));
}
BENCHMARK(BM_SolutionFromMatrix)
    ->ArgsProduct({{100'000, 10'000}, {1'000}, {1, 0}, {0, 1}})
    ->ArgNames({"rows", "cols", "row_major", "real"})
    ->Unit(benchmark::kMillisecond);

// The floor: one copy of the matrix into one new block of memory, mapped
// and faulted in as a column block is (and as NumPy's copy of a large
// array gets large pages).
void BM_CopyMatrix(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0) * state.range(1));
  std::vector<double> source(n, 1.0);
  for (auto _ : state) {
    std::shared_ptr<ColumnBlock> copy = ColumnBlock::allocate(1, n);
    std::memcpy(copy->run(0), source.data(), n * sizeof(double));
    benchmark::DoNotOptimize(copy->run(0));
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n * sizeof(double)));
}
BENCHMARK(BM_CopyMatrix)
    ->ArgsProduct({{100'000, 10'000}, {1'000}})
    ->ArgNames({"rows", "cols"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qvm
