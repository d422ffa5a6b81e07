// The core's own figures for the model that bench/bench_python_model.py
// drives from Python, so the binding's share can be read off:
//   500,000 binary variables "x{i}", all in the objective as linear terms
//   with the coefficient ((37 i) mod 101) / 10 + 0.5; 10,000 constraints
//   "c{k}": sum over j < 50 of (1 + j) x{(k + 7 j) mod 1000} <= 50. So
//   1,000,000 terms in all. (The stored expression layout lists linear
//   coefficients densely by id, so the constraints use low ids, as the
//   codec benchmark's do.)
//   encode (compressed, level 3, the default of `encode()`), decode, hash,
//   and the model text, each on the model as decoded from its blob (so both
//   sides work on a model with the decoder's memory layout).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/model.hpp"
#include "hashing/model_hash.hpp"
#include "io/model_text.hpp"
#include "serializer/envelope.hpp"
#include "serializer/model_codec.hpp"

namespace {

constexpr std::size_t kVariables = 500'000;
constexpr std::size_t kConstraints = 10'000;
constexpr std::size_t kPerConstraint = 50;

double coefficient(std::size_t i) { return static_cast<double>((37 * i) % 101) / 10.0 + 0.5; }

qvm::Model built_model() {
  return [] {
    qvm::ArcEnv env;
    for (std::size_t i = 0; i < kVariables; ++i) {
      env.add_variable("x" + std::to_string(i), qvm::Vtype::Binary, qvm::LazyBounds::absent());
    }
    qvm::Model out(std::string("bench"), qvm::Sense::Min, env);
    std::vector<qvm::OneVarTerm> terms;
    for (std::size_t i = 0; i < kVariables; ++i)
      terms.push_back({static_cast<qvm::VarId>(i), coefficient(i)});
    out.objective_mut().add_linear_terms(terms);
    for (std::size_t k = 0; k < kConstraints; ++k) {
      terms.clear();
      for (std::size_t j = 0; j < kPerConstraint; ++j) {
        terms.push_back({static_cast<qvm::VarId>((k + 7 * j) % 1000), 1.0 + static_cast<double>(j)});
      }
      qvm::Expression lhs(env);
      lhs.add_linear_terms(terms);
      out.constraints_mut().add(
          qvm::Constraint::create(std::move(lhs), qvm::Comparator::Le, "c" + std::to_string(k), 50.0));
    }
    return out;
  }();
}

const qvm::Bytes& blob() {
  static const qvm::Bytes bytes = qvm::BlobEnvelope::seal(qvm::SerModel::encode_v0(built_model()), true, 3, 0);
  return bytes;
}

const qvm::Model& model() {
  static const qvm::Model m = qvm::SerModel::decode_v0(qvm::BlobEnvelope::open(blob()).bytes());
  return m;
}

void BM_BindingModelEncode(benchmark::State& state) {
  model();  // built outside the timed loop
  for (auto _ : state) {
    qvm::Bytes out = qvm::BlobEnvelope::seal(qvm::SerModel::encode_v0(model()), true, 3, 0);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BindingModelEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

void BM_BindingModelDecode(benchmark::State& state) {
  blob();
  for (auto _ : state) {
    const qvm::MessageBytes message = qvm::BlobEnvelope::open(blob());
    qvm::Model decoded = qvm::SerModel::decode_v0(message.bytes());
    benchmark::DoNotOptimize(&decoded);
  }
}
BENCHMARK(BM_BindingModelDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

void BM_BindingModelHash(benchmark::State& state) {
  model();
  for (auto _ : state) benchmark::DoNotOptimize(qvm::model_hash_digest(model()));
  state.counters["digest_low32"] = static_cast<double>(qvm::model_hash_digest(model()) & 0xffffffffu);
}
BENCHMARK(BM_BindingModelHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

void BM_BindingModelText(benchmark::State& state) {
  model();
  for (auto _ : state) {
    std::string text = qvm::model_text(model());
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_BindingModelText)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
