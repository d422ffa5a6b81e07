// Environment figures: what a variable and a term cost in memory, how fast an
// environment is decoded, and bulk removal of variables, as the passes that
// replace variables do.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <optional>
#include <string>
#include <vector>

#include "bench_names.hpp"
#include "core/environment.hpp"
#include "core/environment_bulk.hpp"
#include "core/expression.hpp"
#include "serializer/envelope.hpp"
#include "serializer/environment_codec.hpp"
#include "translate/variable_builder.hpp"

namespace qvm {
namespace {

using bench_names::indexed;

// Bytes the allocator hands out at the moment.
std::size_t bytes_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

std::vector<std::string> names_of(std::size_t n) {
  std::vector<std::string> names;
  names.reserve(n);
  for (std::size_t i = 0; i < n; ++i) names.push_back(indexed("x", i));
  return names;
}

Environment environment_of(const std::vector<std::string>& names) {
  std::vector<VariableSpec> specs;
  specs.reserve(names.size());
  for (const std::string& name : names) specs.push_back(VariableSpec{name, Vtype::Binary, LazyBounds::absent()});
  Environment env;
  insert_variables(env, specs);
  return env;
}

Environment environment_of(std::size_t n) { return environment_of(names_of(n)); }

// n binary variables named x0, x1, ...: the bytes of the environment per
// variable (records, names, indexes), as the allocator counts them.
void BM_EnvironmentBytesPerVariable(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> names = names_of(n);
  double per_variable = 0.0;
  for (auto _ : state) {
    const std::size_t before = bytes_in_use();
    Environment env = environment_of(names);
    per_variable = static_cast<double>(bytes_in_use() - before) / static_cast<double>(n);
    benchmark::DoNotOptimize(env.num_variables());
  }
  state.counters["bytes_per_variable"] = per_variable;
}
BENCHMARK(BM_EnvironmentBytesPerVariable)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Minor page faults of this process so far.
long page_faults() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// 7-byte names (y000000, y000001, ...) as a sparse model's, every variable
// with bounds of its own when the second argument is 1.
std::vector<VariableSpec> bounded_specs(const std::vector<std::string>& names, bool bounded) {
  std::vector<VariableSpec> specs;
  specs.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    LazyBounds bounds = LazyBounds::absent();
    if (bounded) bounds = LazyBounds::of(Bound::of(-static_cast<double>(i % 5)), Bound::of(10.0 + static_cast<double>(i % 3)));
    specs.push_back(VariableSpec{names[i], bounded ? Vtype::Real : Vtype::Binary, bounds});
  }
  return specs;
}

std::vector<std::string> seven_byte_names(std::size_t n) {
  std::vector<std::string> names;
  names.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string digits = std::to_string(i);
    std::string name(7 - std::min<std::size_t>(6, digits.size()), '0');
    name[0] = 'y';
    name += digits;
    names.push_back(std::move(name));
  }
  return names;
}

// A reader's creation of n new variables (names x0, x1, ... when the second
// argument is 0; 7-byte names with bounds of their own when it is 1) with
// the names' room known, every environment kept, so that each one writes
// into memory fresh from the system: time and page faults per variable, and
// the environment's bytes per variable.
constexpr int kKeptCreations = 5;

void BM_CreateVariablesKept(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bool bounded = state.range(1) != 0;
  const std::vector<std::string> names = bounded ? seven_byte_names(n) : names_of(n);
  const std::vector<VariableSpec> specs = bounded_specs(names, bounded);
  std::size_t name_bytes = 0;
  for (const std::string& name : names) name_bytes += name.size();
  std::vector<ArcEnv> kept;
  kept.reserve(kKeptCreations);
  const long faults_before = page_faults();
  const std::size_t bytes_before = bytes_in_use();
  for (auto _ : state) {
    kept.push_back(translate::create_variables(n, [&](std::size_t k) { return specs[k]; }, name_bytes));
  }
  const double made = static_cast<double>(state.iterations() * n);
  state.counters["faults_per_1000"] = static_cast<double>(page_faults() - faults_before) * 1000.0 / made;
  state.counters["bytes_per_variable"] = static_cast<double>(bytes_in_use() - bytes_before) / made;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_CreateVariablesKept)
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({180000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kKeptCreations);

// An expression with one linear term per variable: its bytes per term.
void BM_ExpressionBytesPerTerm(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  ArcEnv env(environment_of(n));
  std::vector<OneVarTerm> terms;
  for (std::size_t i = 0; i < n; ++i) terms.push_back({static_cast<VarId>(i), 1.0 + static_cast<double>(i % 7)});
  double per_term = 0.0;
  for (auto _ : state) {
    const std::size_t before = bytes_in_use();
    Expression e(env);
    e.add_linear_terms(terms);
    per_term = static_cast<double>(bytes_in_use() - before) / static_cast<double>(n);
    benchmark::DoNotOptimize(e.linear().size());
  }
  state.counters["bytes_per_term"] = per_term;
}
BENCHMARK(BM_ExpressionBytesPerTerm)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Decoding the layout-0 message of n binary variables (PyEnvironment.decode
// without the envelope): MB/s of message and time per variable. The decoded
// environment is dropped untimed, so its memory serves the next decode.
void BM_DecodeEnvironment(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Bytes message = SerEnvironment::encode(environment_of(n));
  for (auto _ : state) {
    Environment env = SerEnvironment::decode_v0(message);
    benchmark::DoNotOptimize(env.num_variables());
    state.PauseTiming();
    { Environment drop = std::move(env); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_DecodeEnvironment)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// As PyEnvironment.decode is used: a blob (compressed when the second
// argument is 1) opened and decoded, every environment kept until the end,
// so that each decode writes into memory fresh from the system. MB/s of the
// message. Beside it the floor: the same blob only opened (its payload
// decompressed).
constexpr int kKeptDecodes = 8;

Bytes blob_of(std::size_t n, bool compressed) {
  const Bytes message = SerEnvironment::encode(environment_of(n));
  return BlobEnvelope::seal(message, compressed, std::nullopt, 0);
}

void BM_DecodeEnvironmentBlobKept(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Bytes blob = blob_of(n, state.range(1) != 0);
  const std::size_t message_bytes = BlobEnvelope::open(blob).bytes().size();
  std::vector<Environment> kept;
  kept.reserve(kKeptDecodes);
  for (auto _ : state) {
    const MessageBytes message = BlobEnvelope::open(blob);
    kept.push_back(SerEnvironment::decode_versioned(message.bytes(), message.version()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message_bytes));
}
BENCHMARK(BM_DecodeEnvironmentBlobKept)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kKeptDecodes);

void BM_OpenEnvironmentBlob(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Bytes blob = blob_of(n, state.range(1) != 0);
  const std::size_t message_bytes = BlobEnvelope::open(blob).bytes().size();
  for (auto _ : state) benchmark::DoNotOptimize(BlobEnvelope::open(blob).bytes().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message_bytes));
}
BENCHMARK(BM_OpenEnvironmentBlob)->Args({100000, 1})->Args({1000000, 1})->Unit(benchmark::kMillisecond);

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
