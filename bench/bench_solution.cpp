// Figures: merging duplicate samples and seeded random sampling.
#include <benchmark/benchmark.h>

#include "core/solution.hpp"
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

}  // namespace
}  // namespace qvm
