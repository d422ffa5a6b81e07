// Environment bulk changes: removing many variables at once, as the passes
// that replace variables do.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/environment.hpp"

namespace qvm {
namespace {

Environment environment_of(std::size_t n) {
  Environment env;
  env.reserve_variables(n);
  for (std::size_t i = 0; i < n; ++i) env.insert_variable("x" + std::to_string(i), Vtype::Binary, LazyBounds::absent());
  return env;
}

// Every other variable of n goes (500,000 of 1,000,000 at the largest).
void BM_RemoveHalfOfTheVariables(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<VarId> gone;
  for (std::size_t i = 0; i < n; i += 2) gone.push_back(static_cast<VarId>(i));
  for (auto _ : state) {
    state.PauseTiming();
    Environment env = environment_of(n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(env.remove_variables(gone));
    state.PauseTiming();
    { Environment drop = std::move(env); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * gone.size()));
}
BENCHMARK(BM_RemoveHalfOfTheVariables)
    ->Arg(10000)
    ->Arg(80000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace qvm
