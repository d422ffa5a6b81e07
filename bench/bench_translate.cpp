// LP and MPS reading and writing of a 10^6-variable knapsack and of a
// 180,000-variable model with 360,000 constraint nonzeros; counters give MB/s
// of text and the peak memory of a read relative to the file size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_names.hpp"
#include "core/constraint.hpp"
#include "core/model.hpp"
#include "translate/lp/reader.hpp"
#include "translate/lp/writer.hpp"
#include "translate/mps/reader.hpp"
#include "translate/mps/writer.hpp"

namespace qvm {
namespace {

using bench_names::indexed;

// Maximise sum v_i x_i subject to sum w_i x_i <= capacity, x binary.
Model knapsack(std::size_t n) {
  ArcEnv env;
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> value(1, 1000);
  std::vector<OneVarTerm> objective, weights;
  for (std::size_t k = 0; k < n; ++k) {
    const VarId id = env.add_variable(indexed("x", k), Vtype::Binary, LazyBounds::absent()).id();
    objective.push_back({id, static_cast<double>(value(rng))});
    weights.push_back({id, static_cast<double>(value(rng))});
  }
  Model model(std::string("knapsack"), Sense::Max, env);
  Expression obj(env);
  obj.add_linear_terms(objective);
  model.set_objective(std::move(obj));
  Expression lhs(env);
  lhs.add_linear_terms(weights);
  model.constraints_mut().add(Constraint::create(std::move(lhs), Comparator::Le, "capacity", 250.0 * n));
  return model;
}

// 180,000 bounded integer and real variables, 90,000 constraints of four
// terms each, an objective over every variable.
Model sparse_model() {
  constexpr std::size_t kVars = 180000, kRows = 90000, kPerRow = 4;
  ArcEnv env;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> coef(-10.0, 10.0);
  std::uniform_int_distribution<VarId> pick(0, kVars - 1);
  std::vector<OneVarTerm> objective;
  for (std::size_t k = 0; k < kVars; ++k) {
    const bool integer = k % 3 == 0;
    const LazyBounds bounds = integer ? LazyBounds::of(Bound::of(0), Bound::of(20))
                                      : LazyBounds::of(Bound::of(-5.5), Bound::of(100.25));
    const VarId id = env.add_variable(indexed("v", k), integer ? Vtype::Integer : Vtype::Real, bounds).id();
    objective.push_back({id, coef(rng)});
  }
  Model model(std::string("sparse"), Sense::Min, env);
  Expression obj(env);
  obj.add_linear_terms(objective);
  model.set_objective(std::move(obj));
  for (std::size_t r = 0; r < kRows; ++r) {
    std::vector<OneVarTerm> terms;
    for (std::size_t t = 0; t < kPerRow; ++t) terms.push_back({pick(rng), coef(rng)});
    Expression lhs(env);
    lhs.add_linear_terms(terms);
    model.constraints_mut().add(Constraint::create(std::move(lhs), r % 2 ? Comparator::Le : Comparator::Ge,
                                                   indexed("r", r), coef(rng)));
  }
  return model;
}

const Model& knapsack_model() {
  static const Model model = knapsack(1000000);
  return model;
}

const Model& sparse() {
  static const Model model = sparse_model();
  return model;
}

// A size line of /proc/self/status ("VmHWM:", "VmRSS:"), in bytes; 0 when
// it is missing.
long status_size_bytes(const char* key) {
  const std::size_t key_length = std::strlen(key);
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key_length)) * 1024;
  }
  return 0;
}

// The peak resident size since the last reset, in bytes.
long peak_rss_bytes() { return status_size_bytes("VmHWM:"); }

long current_rss_bytes() { return status_size_bytes("VmRSS:"); }

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

template <std::string (*Write)(const Model&)>
void write_bench(benchmark::State& state, const Model& model) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = Write(model);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(bytes) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["file_MB"] = static_cast<double>(bytes) * 1e-6;
}

template <std::string (*Write)(const Model&), Model (*Read)(std::string_view)>
void read_bench(benchmark::State& state, const Model& model) {
  const std::string text = Write(model);
  double peak_over_file = 0.0, model_over_file = 0.0;
  for (auto _ : state) {
    const long before = current_rss_bytes();
    reset_peak_rss();
    std::optional<Model> read;
    read.emplace(Read(text));
    state.PauseTiming();
    model_over_file = std::max(model_over_file, static_cast<double>(current_rss_bytes() - before) /
                                                    static_cast<double>(text.size()));
    peak_over_file = std::max(
        peak_over_file, static_cast<double>(peak_rss_bytes() - before) / static_cast<double>(text.size()));
    read.reset();
    state.ResumeTiming();
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(text.size()) * 1e-6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["file_MB"] = static_cast<double>(text.size()) * 1e-6;
  // Memory beyond the text itself: the peak while reading, and what the
  // finished model keeps, each as a multiple of the file size.
  state.counters["peak_x_file"] = peak_over_file;
  state.counters["model_x_file"] = model_over_file;
}

void BM_WriteLpKnapsack(benchmark::State& s) {
  write_bench<&translate::lp::lp_write_model>(s, knapsack_model());
}
void BM_WriteMpsKnapsack(benchmark::State& s) {
  write_bench<&translate::mps::mps_write_model>(s, knapsack_model());
}
void BM_ReadLpKnapsack(benchmark::State& s) {
  read_bench<&translate::lp::lp_write_model, &translate::lp::lp_read_model>(s, knapsack_model());
}
void BM_ReadMpsKnapsack(benchmark::State& s) {
  read_bench<&translate::mps::mps_write_model, &translate::mps::mps_read_model>(s, knapsack_model());
}
void BM_WriteLpSparse(benchmark::State& s) { write_bench<&translate::lp::lp_write_model>(s, sparse()); }
void BM_WriteMpsSparse(benchmark::State& s) { write_bench<&translate::mps::mps_write_model>(s, sparse()); }
void BM_ReadLpSparse(benchmark::State& s) {
  read_bench<&translate::lp::lp_write_model, &translate::lp::lp_read_model>(s, sparse());
}
void BM_ReadMpsSparse(benchmark::State& s) {
  read_bench<&translate::mps::mps_write_model, &translate::mps::mps_read_model>(s, sparse());
}

// Adversarial LP: one constraint of n terms in descending name order, and
// one constraint spread over n lines; time per term stays flat as n grows.
void BM_ReadLpDescendingTerms(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string text = "Subject To\n c:";
  for (std::size_t k = n; k-- > 0;) text += " + " + indexed("x", k);
  text += " <= 1\nEnd";
  for (auto _ : state) benchmark::DoNotOptimize(translate::lp::lp_read_model(text));
  state.SetComplexityN(state.range(0));
}

void BM_ReadLpConstraintOverLines(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string text = "Subject To\n c:";
  for (std::size_t k = 0; k < n; ++k) text += "\n + " + indexed("y", k);
  text += "\n <= 1\nEnd";
  for (auto _ : state) benchmark::DoNotOptimize(translate::lp::lp_read_model(text));
  state.SetComplexityN(state.range(0));
}

// Adversarial LP objectives: one product of n distinct variables, and a
// product of k sums (x + y), which forms 2^k terms of k factors; time per
// factor stays flat as n and k grow (larger products of sums are refused).
void BM_ReadLpLongProduct(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string text = "Minimize\n obj:";
  for (std::size_t k = 0; k < n; ++k) text += " " + indexed("x", k);
  text += "\nEnd";
  for (auto _ : state) benchmark::DoNotOptimize(translate::lp::lp_read_model(text));
  state.SetComplexityN(state.range(0));
}

void BM_ReadLpProductOfSums(benchmark::State& state) {
  const auto k = static_cast<std::size_t>(state.range(0));
  std::string text = "Minimize\n obj:";
  for (std::size_t g = 0; g < k; ++g) text += " (x + y)";
  text += "\nEnd";
  for (auto _ : state) benchmark::DoNotOptimize(translate::lp::lp_read_model(text));
  // Real x and y: collected after each group, the product holds k + 1 terms.
  state.counters["terms"] = static_cast<double>(k + 1);
}

// `products` products of fifteen groups (x + y) over binaries, joined by
// '+': the read grows with the products, each collected as it is read.
void BM_ReadLpManyProductsOfSums(benchmark::State& state) {
  const auto products = static_cast<std::size_t>(state.range(0));
  std::string product;
  for (int g = 0; g < 15; ++g) product += "(x + y)";
  std::string text = "Minimize\n obj: " + product;
  for (std::size_t p = 1; p < products; ++p) text += " + " + product;
  text += "\nBinaries\n x y\nEnd";
  for (auto _ : state) benchmark::DoNotOptimize(translate::lp::lp_read_model(text));
  state.SetComplexityN(static_cast<std::int64_t>(products));
}

// A sum of n binaries times an infinite number, then n groups (y): once a
// coefficient is not finite every factor is a step of the core's product
// over every term, so the read grows with terms times factors (quadratic
// here), up to the pair limit of a product, past which it is refused.
void BM_ReadLpNonFiniteProductSteps(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string text = "Minimize\n obj: (a0";
  for (std::size_t k = 1; k < n; ++k) text += " + " + indexed("a", k);
  text += ") 1e999";
  for (std::size_t k = 0; k < n; ++k) text += " (y)";
  text += "\nBinaries\n y\nEnd";
  for (auto _ : state) benchmark::DoNotOptimize(translate::lp::lp_read_model(text));
  state.SetComplexityN(static_cast<std::int64_t>(n));
}

// n products `1e-200 x y 1e-200` joined by '+': numbers other than 0 whose
// product comes to 0.0 leave each term stored, so every product takes the
// whole read of its factors; time per product stays flat as n grows.
void BM_ReadLpUnderflowingProducts(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string text = "Minimize\n obj: 1e-200 x0 y 1e-200";
  for (std::size_t k = 1; k < n; ++k) text += " + 1e-200 " + indexed("x", k) + " y 1e-200";
  text += "\nEnd";
  for (auto _ : state) benchmark::DoNotOptimize(translate::lp::lp_read_model(text));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_WriteLpKnapsack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteMpsKnapsack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadLpKnapsack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadMpsKnapsack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteLpSparse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WriteMpsSparse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadLpSparse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadMpsSparse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadLpDescendingTerms)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_ReadLpConstraintOverLines)
    ->RangeMultiplier(10)
    ->Range(100, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_ReadLpLongProduct)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ReadLpProductOfSums)->Arg(16)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLpManyProductsOfSums)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ReadLpNonFiniteProductSteps)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ReadLpUnderflowingProducts)
    ->Arg(100000)
    ->Arg(400000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
}  // namespace qvm
