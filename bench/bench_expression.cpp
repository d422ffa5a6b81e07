// Expression building, products, evaluation and memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/expression.hpp"

namespace qvm {
namespace {

// Passed as range(1) and read back as an int by ids_in_order.
enum Order { kAscending = 0, kDescending = 1, kRandom = 2 };

// Returns ids 0 to n−1 in the chosen order. The shuffle uses a seeded std::mt19937(42), so every
// run sees the same permutation. For n = 3, kDescending gives 2, 1, 0.
std::vector<VarId> ids_in_order(std::size_t n, int order) {
  std::vector<VarId> ids(n);
  std::iota(ids.begin(), ids.end(), 0u);
  if (order == kDescending) std::reverse(ids.begin(), ids.end());
  if (order == kRandom) std::shuffle(ids.begin(), ids.end(), std::mt19937(42));
  return ids;
}

// On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB. It is the process-wide peak
// so far, so a benchmark reports no less than any earlier one's peak.
double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// n single linear terms added one at a time (as `e += c * x` does), then one
// read that merges what is pending.
void BM_AddSingleLinearTerms(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<VarId> ids = ids_in_order(n, static_cast<int>(state.range(1)));
  ArcEnv env;
  double bytes_per_term = 0.0;
  for (auto _ : state) {
    Expression e(env);
    for (VarId id : ids) e.add_linear(id, 1.5);
    benchmark::DoNotOptimize(e.linear().size());
    // Kept from the last iteration only. It is the stored bytes divided by the merged term count.
    bytes_per_term = static_cast<double>(e.linear().memory_bytes()) / static_cast<double>(e.linear().size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  // kIsRate with kInvert turns terms per second into time per term.
  state.counters["ns_per_term"] = benchmark::Counter(static_cast<double>(state.iterations() * n),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_term"] = bytes_per_term;
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_AddSingleLinearTerms)
    ->ArgsProduct({{100000, 1000000}, {kAscending, kDescending, kRandom}})
    ->ArgNames({"n", "order"})
    ->Unit(benchmark::kMillisecond);

// The bulk path: append everything, sort once.
void BM_AddLinearTermsBulk(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  // The random order gives the one sort real work, matching the random row of the single-term
  // benchmark.
  const std::vector<VarId> ids = ids_in_order(n, kRandom);
  std::vector<OneVarTerm> terms;
  for (VarId id : ids) terms.push_back({id, 1.5});
  ArcEnv env;
  for (auto _ : state) {
    Expression e(env);
    e.add_linear_terms(terms);
    benchmark::DoNotOptimize(e.linear().size());
  }
  state.counters["ns_per_term"] = benchmark::Counter(static_cast<double>(state.iterations() * n),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddLinearTermsBulk)->Arg(1000000)->Unit(benchmark::kMillisecond);

// (sum of 1000 variables)^2: about 500,000 quadratic pairs.
void BM_SquareOfSum(benchmark::State& state) {
  // The registrations pass the enum's integer values, which are cast back here.
  const Vtype vtype = static_cast<Vtype>(state.range(0));
  ArcEnv env;
  Expression sum(env);
  for (int i = 0; i < 1000; ++i) {
    std::string name = "x";
    name += std::to_string(i);
    sum.add_var_assign(env.add_variable(name, vtype, LazyBounds::absent()), 1.0);
  }
  std::size_t pairs = 0;
  for (auto _ : state) {
    // Each iteration squares a fresh copy, so the copy's cost is part of the timed work. `sum`
    // stays unchanged.
    Expression square = sum;
    square.mul_assign(sum);
    // quadratic() can be empty, in which case 0 pairs are reported. Otherwise 1000 × 999 / 2 =
    // 499,500 pairs of different variables feed the count.
    pairs = square.quadratic() ? square.quadratic()->num_pairs() : 0;
    benchmark::DoNotOptimize(pairs);
  }
  state.SetLabel(std::string(vtype_text(vtype)));
  state.counters["pairs"] = static_cast<double>(pairs);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_SquareOfSum)
    ->Arg(static_cast<int>(Vtype::Binary))
    ->Arg(static_cast<int>(Vtype::Spin))
    ->Arg(static_cast<int>(Vtype::Integer))
    ->Unit(benchmark::kMillisecond);

// Evaluating an expression of 1,000,000 quadratic pairs (a dense square of
// 1414 real variables) on one value vector.
void BM_EvaluateQuadratic1M(benchmark::State& state) {
  ArcEnv env;
  Expression sum(env);
  // 1414 × 1413 / 2 = 998,991 pairs of different variables, the largest dense square below about
  // one million.
  const int n = 1414;
  for (int i = 0; i < n; ++i) {
    std::string name = "r";
    name += std::to_string(i);
    // Coefficients 1 + i mod 5 cycle through 1 to 5.
    sum.add_var_assign(env.add_variable(name, Vtype::Real, LazyBounds::absent()), 1.0 + i % 5);
  }
  Expression square = sum;
  square.mul_assign(sum);
  std::vector<double> values(n);
  // Values are indexed by id, in the order the variables were added: r0 gets 0, r1 gets 0.001, and
  // so on.
  for (int i = 0; i < n; ++i) values[i] = 0.001 * i;
  for (auto _ : state) benchmark::DoNotOptimize(square.evaluate(values));
  const auto pairs = square.quadratic()->num_pairs();
  state.counters["pairs"] = static_cast<double>(pairs);
  state.counters["bytes_per_pair"] =
      static_cast<double>(square.quadratic()->memory_bytes()) / static_cast<double>(pairs);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_EvaluateQuadratic1M)->Unit(benchmark::kMillisecond);

// Memory of 1,000,000 sparse pairs (one pair per row, the worst case for the
// row overhead), added one at a time in random order.
void BM_SparsePairs1M(benchmark::State& state) {
  // Rows come in a shuffled order of 0 to 999,999. Each column is the row plus 1,000,000, so no
  // column id is also a row, and every pair has a row of its own.
  const std::vector<VarId> rows = ids_in_order(1000000, kRandom);
  double bytes_per_pair = 0.0;
  for (auto _ : state) {
    // Built directly, with no environment, so only the quadratic store's own cost is measured.
    Quadratic q;
    for (VarId r : rows) q.add(r, r + 1000000, 0.5);
    benchmark::DoNotOptimize(q.num_pairs());
    bytes_per_pair = static_cast<double>(q.memory_bytes()) / static_cast<double>(q.num_pairs());
  }
  state.counters["ns_per_pair"] = benchmark::Counter(static_cast<double>(state.iterations() * rows.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_pair"] = bytes_per_pair;
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_SparsePairs1M)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qvm
