// Model evaluation and model-wide substitution.
#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_names.hpp"
#include "core/constraint_collection.hpp"
#include "core/model.hpp"
#include "core/solution_evaluate.hpp"

namespace qvm {
namespace {

using bench_names::indexed;

// Members are initialized in declaration order. `env` must stay above `model`, which takes it in
// its initializer.
struct Fixture {
  ArcEnv env;
  std::vector<VarRef> vars;
  Model model{std::nullopt, Sense::Min, env};
  // The work unit for the per-sample-term counters: quadratic_terms plus constraints ×
  // constraint_terms.
  std::size_t num_terms = 0;
};

// `num_vars` binary variables, an objective of `quadratic_terms` distinct
// random pairs plus a linear term per variable, and `constraints` linear
// constraints of `constraint_terms` terms each.
Fixture make_fixture(std::size_t num_vars, std::size_t quadratic_terms, std::size_t constraints,
                     std::size_t constraint_terms, Vtype vtype = Vtype::Binary) {
  Fixture f;
  for (std::size_t k = 0; k < num_vars; ++k) f.vars.push_back(f.env.add_variable(indexed("x", k), vtype, {}));
  std::mt19937_64 rng(42);
  // Draws ids in [0, num_vars − 1]. The pair loop below ends only if quadratic_terms is at most
  // num_vars(num_vars − 1)/2. With 1000 variables that is 499,500 possible pairs against 100,000
  // requested; with 2000 it is 1,999,000 against 1,000,000.
  std::uniform_int_distribution<VarId> pick(0, static_cast<VarId>(num_vars - 1));
  std::uniform_real_distribution<double> coef(-1.0, 1.0);
  std::set<std::pair<VarId, VarId>> seen;
  std::vector<PairTerm> pairs;
  while (pairs.size() < quadratic_terms) {
    VarId i = pick(rng), j = pick(rng);
    // Self-pairs are dropped and each pair is ordered i < j. The set keeps only the first draw of
    // a pair, so every pair is distinct.
    if (i == j) continue;
    if (i > j) std::swap(i, j);
    if (seen.insert({i, j}).second) pairs.push_back({i, j, coef(rng)});
  }
  Expression objective(f.env);
  objective.add_quadratic_terms(pairs);
  f.model.set_objective(std::move(objective));
  for (std::size_t c = 0; c < constraints; ++c) {
    std::vector<OneVarTerm> terms;
    // Ids are drawn with replacement, so one row may name a variable more than once.
    for (std::size_t t = 0; t < constraint_terms; ++t) terms.push_back({pick(rng), coef(rng)});
    Expression lhs(f.env);
    lhs.add_linear_terms(terms);
    f.model.constraints_mut().add(Constraint::create(std::move(lhs), Comparator::Le, std::nullopt, 1.0));
  }
  f.num_terms = quadratic_terms + constraints * constraint_terms;
  return f;
}

// Seed 7 gives every variable, in fixture order, its own column of random bits. The same buffer is
// refilled for each column.
Solution random_binary_solution(const Fixture& f, std::size_t samples) {
  std::mt19937_64 rng(7);
  Solution s;
  s.set_counts(std::vector<std::uint64_t>(samples, 1));
  std::vector<double> column(samples);
  for (const VarRef& v : f.vars) {
    for (double& x : column) x = static_cast<double>(rng() & 1);
    s.add_binary_column(v.name(), column, std::nullopt);
  }
  return s;
}

// 1,000 variables, 100,000 quadratic terms, 100 constraints of 10 terms.
void BM_Evaluate(benchmark::State& state) {
  const auto samples = static_cast<std::size_t>(state.range(0));
  const Fixture f = make_fixture(1000, 100000, 100, 10);
  const Solution solution = random_binary_solution(f, samples);
  for (auto _ : state) {
    Solution out = f.model.evaluate(solution, std::nullopt);
    benchmark::DoNotOptimize(out);
  }
  // 10,000 samples × 101,000 terms gives 1.01 × 10^9 sample-terms per iteration.
  const double work = static_cast<double>(samples) * static_cast<double>(f.num_terms);
  state.counters["ns_per_sample_term"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * work,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Wall-clock time, not the main thread's CPU time.
BENCHMARK(BM_Evaluate)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same work sample by sample through the value vector and
// Expression::evaluate, for comparison.
void BM_EvaluateScalarReference(benchmark::State& state) {
  const auto samples = static_cast<std::size_t>(state.range(0));
  const Fixture f = make_fixture(1000, 100000, 100, 10);
  const Solution solution = random_binary_solution(f, samples);
  for (auto _ : state) {
    // Each sample's values are written into one reused IdValues by fill_row. The objective and
    // every constraint's left side are then evaluated on it.
    SampleValueSource source(*f.env.read(), solution);
    IdValues values;
    double total = 0.0;
    for (std::size_t row = 0; row < samples; ++row) {
      source.fill_row(row, values);
      total += f.model.objective().evaluate(values);
      for (const auto& [key, c] : f.model.constraints()) total += c.lhs().evaluate(values);
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["ns_per_sample_term"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(samples) * static_cast<double>(f.num_terms),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Run with 1,000 samples against BM_Evaluate's 10,000. The per-sample-term counter puts both on
// the same scale.
BENCHMARK(BM_EvaluateScalarReference)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Binary to spin over every variable of a 1,000,000-term quadratic model:
// all substitutions in one pass.
void BM_SubstituteManyBinaryToSpin(benchmark::State& state) {
  const auto num_vars = static_cast<std::size_t>(state.range(0));
  const auto quadratic_terms = static_cast<std::size_t>(state.range(1));
  for (auto _ : state) {
    // substitute_many changes the model, so each iteration needs a fresh fixture and substitution
    // list. Both are built outside the timing.
    state.PauseTiming();
    Fixture f = make_fixture(num_vars, quadratic_terms, 100, 10);
    std::vector<Substitution> subs;
    for (std::size_t k = 0; k < num_vars; ++k) {
      const VarRef s = f.env.add_variable(indexed("s", k), Vtype::Spin, {});
      // 0.5 s + 0.5 maps s = −1 to 0 and s = +1 to 1, the binary values.
      Expression r = s.mul_f64(0.5);
      r.add_offset(0.5);
      subs.push_back({f.vars[k], std::move(r)});
    }
    state.ResumeTiming();
    f.model.substitute_many(subs);
    benchmark::DoNotOptimize(f.model.objective());
  }
}
BENCHMARK(BM_SubstituteManyBinaryToSpin)
    ->Args({1000, 100000})
    ->Args({2000, 1000000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_VariableWalkAndSpecs(benchmark::State& state) {
  // 2000 variables, 1,000,000 distinct pairs and 1000 constraints of 10 terms. The fixture is
  // built once, outside the loop.
  const Fixture f = make_fixture(2000, 1000000, 1000, 10);
  for (auto _ : state) {
    ModelSpecs specs = f.model.specs();
    benchmark::DoNotOptimize(specs);
  }
}
BENCHMARK(BM_VariableWalkAndSpecs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The allocator's bytes in use (0 where the C library cannot tell).
std::size_t allocated_bytes() {
#if defined(__GLIBC__)
  // In glibc's figures, uordblks is the heap in use and hblkhd the bytes in separately mapped
  // chunks. Their sum is the total handed out.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#else
  return 0;
#endif
}

// Bytes a collection keeps per constraint of `range(1)` linear terms in
// random order under the names "r0", "r1", ..., added as the file readers
// add them (room reserved first): the constraint object, its entry and
// bucket in the collection, and its terms. The objects' sizes are printed
// beside it.
void BM_ConstraintBytes(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto per_row = static_cast<std::size_t>(state.range(1));
  ArcEnv env;
  // 2 × count real variables give the random picks a wide range of ids.
  for (std::size_t k = 0; k < 2 * count; ++k) env.add_variable(indexed("v", k), Vtype::Real, {});
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<VarId> pick(0, static_cast<VarId>(2 * count - 1));
  double bytes = 0.0;
  for (auto _ : state) {
    // The difference covers everything allocated while building, including the collection's
    // reserved room.
    const std::size_t before = allocated_bytes();
    ConstraintCollection constraints;
    constraints.reserve(count);
    // One buffer is refilled for every row, so its allocation is not counted per constraint.
    std::vector<OneVarTerm> terms(per_row);
    for (std::size_t r = 0; r < count; ++r) {
      for (OneVarTerm& t : terms) t = {pick(rng), 1.5};
      Expression lhs(env);
      lhs.reserve_linear(per_row);
      lhs.add_linear_terms(terms);
      constraints.add(Constraint::create(std::move(lhs), Comparator::Le, indexed("r", r), 1.0));
    }
    bytes = static_cast<double>(allocated_bytes() - before);
    benchmark::DoNotOptimize(constraints);
  }
  state.counters["bytes_per_constraint"] = bytes / static_cast<double>(count);
  // Type sizes, printed beside the measured bytes to show how much of each constraint is fixed
  // layout.
  state.counters["sizeof_entry"] = static_cast<double>(sizeof(ConstraintCollection::Map::value_type));
  state.counters["sizeof_constraint"] = static_cast<double>(sizeof(Constraint));
  state.counters["sizeof_expression"] = static_cast<double>(sizeof(Expression));
  state.counters["sizeof_linear"] = static_cast<double>(sizeof(Linear));
}
BENCHMARK(BM_ConstraintBytes)->Args({90000, 4})->Args({1000000, 4})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qvm
