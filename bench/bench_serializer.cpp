// Throughput of the wire layer and the blob envelope.
//   Wire: 1,000,000 packed doubles, 1,000,000 packed varints, 1,000,000 small
//   submessages {1: uint32, 2: double}; each written and read.
//   Envelope: zstd level 3 through the envelope against zstd's one-shot calls
//   on the same bytes.
// bytes_per_second is over the encoded message bytes.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdint>
#include <random>
#include <vector>

#include "serializer/envelope.hpp"
#include "serializer/wire/reader.hpp"
#include "serializer/wire/writer.hpp"

namespace {

using qvm::Bytes;
using qvm::ByteView;
using qvm::wire::Presence;
using qvm::wire::Writer;

// Every list holds this many elements, the submessage benchmark writes this many entries, and the
// model-like payload uses it for both of its lists. Writers and readers share it, so each read
// decodes exactly what the matching write produced.
constexpr std::size_t kCount = 1'000'000;

const std::vector<double>& doubles() {
  // Built once, on the first call, from a fixed seed. Every benchmark and every run therefore
  // encodes the same values.
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> dist(-1000.0, 1000.0);
    std::vector<double> v(kCount);
    for (double& x : v) x = dist(rng);
    return v;
  }();
  return values;
}

// Varints of mixed widths, as ids and counts are: mostly 1-3 bytes, some 5.
const std::vector<std::uint64_t>& varints() {
  static const std::vector<std::uint64_t> values = [] {
    std::mt19937_64 rng(2);
    std::vector<std::uint64_t> v(kCount);
    // The width is 7*j bits for j in 1..5, picked uniformly, and the shift keeps that many top
    // bits. For j = 3 the shift is 43, which leaves a value below 2^21; that fits in at most 3
    // varint bytes of 7 payload bits each.
    for (std::size_t i = 0; i < kCount; ++i) v[i] = rng() >> (64 - 7 * (1 + rng() % 5));
    return v;
  }();
  return values;
}

const std::vector<std::uint32_t>& ids() {
  static const std::vector<std::uint32_t> values = [] {
    std::vector<std::uint32_t> v(kCount);
    // Ascending ids 0..kCount-1, so their varint widths grow with the index.
    for (std::size_t i = 0; i < kCount; ++i) v[i] = static_cast<std::uint32_t>(i);
    return v;
  }();
  return values;
}

Bytes write_doubles() {
  // The whole list goes into one packed field number 1. read_list decodes it back.
  return qvm::wire::encode_message([](Writer& w) { w.packed_double(1, doubles()); });
}
Bytes write_varints() {
  return qvm::wire::encode_message([](Writer& w) { w.packed_uint64(1, varints()); });
}
Bytes write_submessages() {
  const auto& id = ids();
  const auto& value = doubles();
  return qvm::wire::encode_message([&](Writer& w) {
    for (std::size_t i = 0; i < kCount; ++i) {
      // Each entry is its own submessage on field 1, with id[i] in field 1 and value[i] in field
      // 2. read_submessages decodes these by those field numbers.
      w.message(1, Presence::Explicit, [&](Writer& m) {
        m.uint32(1, id[i]);
        m.float64(2, value[i]);
      });
    }
  });
}

template <typename T>
std::vector<T> read_list(ByteView bytes) {
  std::vector<T> out;
  // Every top-level field is appended to out through read_repeated, whatever its number.
  qvm::wire::decode_message(bytes, "Bench", [&](qvm::wire::Reader& r) {
    while (r.next()) r.read_repeated("values", out);
  });
  return out;
}

struct Entry {
  std::uint32_t id = 0;
  double value = 0.0;
};

std::vector<Entry> read_submessages(ByteView bytes) {
  std::vector<Entry> out;
  qvm::wire::decode_message(bytes, "Bench", [&](qvm::wire::Reader& r) {
    while (r.next()) {
      // Each top-level field is decoded as one Entry. Inside it, skip() advances past field
      // numbers other than 1 and 2, so the loop still ends. A missing field leaves its default of
      // 0.
      r.read_message("entries", "Entry", [&](qvm::wire::Reader& m) {
        Entry e;
        while (m.next()) {
          switch (m.field()) {
            case 1:
              e.id = m.read_uint32("id");
              break;
            case 2:
              e.value = m.read_double("value");
              break;
            default:
              m.skip();
          }
        }
        out.push_back(e);
      });
    }
  });
  return out;
}

template <typename Write>
void bench_write(benchmark::State& state, Write write) {
  // The size kept is the last iteration's. Each iteration encodes the same fixed input, so that
  // size holds for all of them.
  std::size_t size = 0;
  for (auto _ : state) {
    Bytes out = write();
    size = out.size();
    // This keeps the encode from being dropped as unused.
    benchmark::DoNotOptimize(out.data());
  }
  // The throughput is iterations times the encoded size, not the size of the source values.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["bytes"] = static_cast<double>(size);
}

template <typename Read>
void bench_read(benchmark::State& state, const Bytes& bytes, Read read) {
  for (auto _ : state) {
    auto values = read(bytes);
    benchmark::DoNotOptimize(values.data());
  }
  // The bytes are encoded once, when the BM_Read* caller evaluates its argument before the loop,
  // so only decoding is timed.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_WritePackedDoubles(benchmark::State& s) { bench_write(s, write_doubles); }
void BM_ReadPackedDoubles(benchmark::State& s) { bench_read(s, write_doubles(), read_list<double>); }
void BM_WritePackedVarints(benchmark::State& s) { bench_write(s, write_varints); }
void BM_ReadPackedVarints(benchmark::State& s) { bench_read(s, write_varints(), read_list<std::uint64_t>); }
void BM_WriteSubmessages(benchmark::State& s) { bench_write(s, write_submessages); }
void BM_ReadSubmessages(benchmark::State& s) { bench_read(s, write_submessages(), read_submessages); }

BENCHMARK(BM_WritePackedDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPackedDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePackedVarints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPackedVarints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSubmessages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSubmessages)->Unit(benchmark::kMillisecond);

// ---- zstd level 3: envelope against one-shot ----

// Argument 0: the synthetic message, all three lists in one message (random
// doubles barely compress). Argument 1: a model-like message that compresses
// well: ascending ids and small whole coefficients.
const Bytes& payload(std::int64_t kind) {
  // Both payloads are statics built on the first call, so a payload is encoded only once and every
  // benchmark with the same argument shares it.
  static const Bytes mixed = qvm::wire::encode_message([](Writer& w) {
    w.packed_double(1, doubles());
    w.packed_uint64(2, varints());
    w.packed_uint32(3, ids());
  });
  static const Bytes model_like = qvm::wire::encode_message([](Writer& w) {
    std::vector<double> coefficients(kCount);
    // i % 7 - 3 gives whole numbers from -3 to 3; for example i = 10 gives 3 - 3 = 0.
    for (std::size_t i = 0; i < kCount; ++i) coefficients[i] = static_cast<double>(i % 7) - 3.0;
    w.packed_uint32(1, ids());
    w.packed_double(2, coefficients);
  });
  // Any kind other than 0 selects the model-like payload.
  return kind == 0 ? mixed : model_like;
}

void BM_EnvelopeCompress(benchmark::State& state) {
  const Bytes& message = payload(state.range(0));
  std::size_t size = 0;
  for (auto _ : state) {
    Bytes blob = qvm::BlobEnvelope::seal(message, true, 3, 0);
    size = blob.size();
    benchmark::DoNotOptimize(blob.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
  // The ratio uses the full sealed blob, envelope bytes included. For example, an 8 MB message
  // sealed into 2 MB gives 4.
  state.counters["ratio"] = static_cast<double>(message.size()) / static_cast<double>(size);
}

void BM_ZstdOneShotCompress(benchmark::State& state) {
  const Bytes& message = payload(state.range(0));
  // Sizing the buffer to ZSTD_compressBound once, before the loop, keeps allocation out of the
  // timing. That bound is zstd's worst-case compressed size.
  Bytes out(ZSTD_compressBound(message.size()));
  std::size_t size = 0;
  for (auto _ : state) {
    size = ZSTD_compress(out.data(), out.size(), message.data(), message.size(), 3);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
  state.counters["ratio"] = static_cast<double>(message.size()) / static_cast<double>(size);
}

void BM_EnvelopeDecompress(benchmark::State& state) {
  const Bytes& message = payload(state.range(0));
  // The blob is sealed once before the loop, so only open is timed.
  const Bytes blob = qvm::BlobEnvelope::seal(message, true, 3, 0);
  for (auto _ : state) {
    qvm::MessageBytes opened = qvm::BlobEnvelope::open(blob);
    benchmark::DoNotOptimize(opened.bytes().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

void BM_ZstdOneShotDecompress(benchmark::State& state) {
  const Bytes& message = payload(state.range(0));
  Bytes frame(ZSTD_compressBound(message.size()));
  // Shrinking the buffer to the compressed size hands ZSTD_decompress exactly one frame. The
  // output is sized to the original message.
  frame.resize(ZSTD_compress(frame.data(), frame.size(), message.data(), message.size(), 3));
  Bytes out(message.size());
  for (auto _ : state) {
    const std::size_t n = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

// Arg 0 and Arg 1 select the two payloads, so each envelope row has a one-shot row on the same
// bytes.
BENCHMARK(BM_EnvelopeCompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZstdOneShotCompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnvelopeDecompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZstdOneShotDecompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
