// Object codecs and the model hash.
//   Model: 100,000 binary variables; objective with 100,000 linear and about
//   800,000 quadratic terms (each variable with its next eight); 1,000
//   constraints of 100 linear terms over the first 1,000 ids. About 1,000,000
//   terms in all.
//   Encode / decode of its blob, uncompressed (bytes_per_second over the
//   message bytes) and compressed at level 3, next to zstd's own one-shot
//   calls on the same message bytes.
//   Model hash of the same model.
//   Solution: 100,000 samples of 100 binary variables, encode and decode.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/model.hpp"
#include "core/solution.hpp"
#include "hashing/model_hash.hpp"
#include "serializer/envelope.hpp"
#include "serializer/environment_codec.hpp"
#include "serializer/expression_codec.hpp"
#include "serializer/model_codec.hpp"
#include "serializer/solution_codec.hpp"

namespace {

using qvm::Bytes;

// With ids 0 to 99,999, the eight-neighbour loop below is clipped at the last id, so the objective
// gets 8 × 100,000 − (8+7+…+1) = 799,964 pairs rather than 800,000.
constexpr qvm::VarId kVariables = 100'000;

// Joins the prefix and the decimal k, so name_of("c", 12) gives "c12". Variable and constraint
// names stay distinct within each prefix.
std::string name_of(const char* prefix, std::uint64_t k) {
  std::string out(prefix);
  out += std::to_string(k);
  return out;
}

// Built once, on the first call, by the lambda into a function-local static. Every benchmark below
// then reads the same model.
const qvm::Model& model() {
  static const qvm::Model m = [] {
    qvm::ArcEnv env;
    for (qvm::VarId i = 0; i < kVariables; ++i) env.add_variable(name_of("x", i), qvm::Vtype::Binary, {});
    qvm::Model out(std::string("bench"), qvm::Sense::Min, env);
    // A fixed seed gives the same coefficients on every run, so message sizes and timings compare
    // across runs.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coefficient(-10.0, 10.0);
    std::vector<qvm::OneVarTerm> linear;
    std::vector<qvm::PairTerm> pairs;
    for (qvm::VarId i = 0; i < kVariables; ++i) {
      linear.push_back({i, coefficient(rng)});
      // Pairs (i, j) with i < j over the next eight ids, clipped at kVariables. Variable 99,998
      // gets only the pair with 99,999, and 99,999 gets none.
      for (qvm::VarId j = i + 1; j <= i + 8 && j < kVariables; ++j) pairs.push_back({i, j, coefficient(rng)});
    }
    out.objective_mut().add_linear_terms(linear);
    out.objective_mut().add_quadratic_terms(pairs);
    // Constraint k uses ids (k + 7i) mod 1000 for i < 100. 7i stays below 700, so the 100 ids of a
    // row are distinct. For k = 5 they are 5, 12, 19, …, 698, with coefficients 1 to 100.
    for (int k = 0; k < 1000; ++k) {
      qvm::Expression lhs(env);
      std::vector<qvm::OneVarTerm> terms;
      for (qvm::VarId i = 0; i < 100; ++i)
        terms.push_back({static_cast<qvm::VarId>((k + 7 * i) % 1000), 1.0 + i});
      lhs.add_linear_terms(terms);
      out.constraints_mut().add(
          qvm::Constraint::create(std::move(lhs), qvm::Comparator::Le, name_of("c", k), 50.0));
    }
    return out;
  }();
  return m;
}

// Encoded once and kept. Its size is the byte count behind every model throughput figure, so both
// the compressed and uncompressed rates are per message byte, not per blob byte.
const Bytes& model_message() {
  static const Bytes bytes = qvm::SerModel::encode_v0(model());
  return bytes;
}

void BM_ModelEncode(benchmark::State& state) {
  // Arg(0) times the raw blob and Arg(1) the zstd-compressed one.
  const bool compress = state.range(0) != 0;
  for (auto _ : state) {
    // Each iteration times the encode and the seal together.
    const Bytes message = qvm::SerModel::encode_v0(model());
    Bytes blob = qvm::BlobEnvelope::seal(message, compress, 3, 0);
    benchmark::DoNotOptimize(blob.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * model_message().size()));
}

void BM_ModelDecode(benchmark::State& state) {
  // The blob is sealed once, outside the timed loop, so only opening and decoding are measured.
  const Bytes blob = qvm::BlobEnvelope::seal(model_message(), state.range(0) != 0, 3, 0);
  for (auto _ : state) {
    std::optional<qvm::Model> m;
    {
      const qvm::MessageBytes opened = qvm::BlobEnvelope::open(blob);
      m.emplace(qvm::SerModel::decode_v0(opened.bytes()));
    }
    benchmark::DoNotOptimize(&m);
    state.PauseTiming();  // freeing the decoded model is not decoding
    m.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * model_message().size()));
  // The sealed size, to be read against the message bytes for the compression ratio.
  state.counters["blob_bytes"] = static_cast<double>(blob.size());
}

// zstd alone on the same message bytes, for the ratio to the codec.
void BM_ZstdCompressModelBytes(benchmark::State& state) {
  const Bytes& message = model_message();
  // ZSTD_compressBound is the worst-case compressed size, so the one-shot call always has room.
  // The buffer is allocated once, outside the timing.
  Bytes out(ZSTD_compressBound(message.size()));
  for (auto _ : state) {
    const std::size_t n = ZSTD_compress(out.data(), out.size(), message.data(), message.size(), 3);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

void BM_ZstdDecompressModelBytes(benchmark::State& state) {
  const Bytes& message = model_message();
  Bytes frame(ZSTD_compressBound(message.size()));
  // Compressed once, then the frame is shrunk to its compressed size, because ZSTD_decompress
  // expects the source length to be exactly the frame's.
  frame.resize(ZSTD_compress(frame.data(), frame.size(), message.data(), message.size(), 3));
  // Sized to the original message, the exact decompressed size.
  Bytes out(message.size());
  for (auto _ : state) {
    const std::size_t n = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

// The parts of the model decode: its environment and its objective.
void BM_EnvironmentDecode(benchmark::State& state) {
  // The environment is encoded on its own, without an envelope, so only its decoder is timed.
  const Bytes message = qvm::SerEnvironment::encode(model().env());
  for (auto _ : state) {
    std::optional<qvm::Environment> env(qvm::SerEnvironment::decode_v0(message));
    benchmark::DoNotOptimize(&env);
    state.PauseTiming();
    env.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

void BM_ObjectiveDecode(benchmark::State& state) {
  const Bytes message = qvm::SerExpression::encode(model().objective());
  for (auto _ : state) {
    // The objective is decoded against the model's existing environment, which its decoder takes
    // as an argument.
    std::optional<qvm::Expression> e(qvm::SerExpression::decode_v0(message, model().env()));
    benchmark::DoNotOptimize(&e);
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

void BM_ModelHash(benchmark::State& state) {
  // Only time per hash is reported; there is no byte counter.
  for (auto _ : state) benchmark::DoNotOptimize(qvm::model_hash_digest(model()));
}

const qvm::Solution& solution() {
  // 100,000 samples, each with count 1, over 100 binary columns "x0" to "x99". Bits come from seed
  // 3, so the encoded solution is the same on every run.
  static const qvm::Solution s = [] {
    constexpr std::size_t kSamples = 100'000;
    qvm::Solution out;
    out.set_counts(std::vector<std::uint64_t>(kSamples, 1));
    std::mt19937_64 rng(3);
    for (int v = 0; v < 100; ++v) {
      std::vector<double> values(kSamples);
      // The low bit of each draw gives 0 or 1.
      for (double& x : values) x = static_cast<double>(rng() & 1);
      out.insert_column(name_of("x", v),
                        qvm::SampleColumn::exact(qvm::SampleKind::Binary, std::move(values)));
    }
    return out;
  }();
  return s;
}

void BM_SolutionEncode(benchmark::State& state) {
  for (auto _ : state) {
    Bytes message = qvm::SerSolution::encode_v1(solution());
    benchmark::DoNotOptimize(message.data());
  }
}

void BM_SolutionDecode(benchmark::State& state) {
  const Bytes message = qvm::SerSolution::encode_v1(solution());
  for (auto _ : state) {
    std::optional<qvm::Solution> s(qvm::SerSolution::decode_v1(message));
    benchmark::DoNotOptimize(&s);
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
}

}  // namespace

// Benchmarks run in registration order, so each codec figure is followed by zstd's own figure on
// the same message.
BENCHMARK(BM_ModelEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZstdCompressModelBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZstdDecompressModelBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnvironmentDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectiveDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolutionEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolutionDecode)->Unit(benchmark::kMillisecond);
