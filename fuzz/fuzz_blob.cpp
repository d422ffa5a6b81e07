// Fuzzes the blob readers: the envelope, the transformation record codec,
// every object reader (environments, expressions, constraint collections,
// models, solutions, timings) and every kind of field read of the wire
// reader. Malformed input may only end in ModelError::Decoding (solutions
// also in the errors of their checked column insertions) or an IoFailure;
// anything else (an internal fault, a crash, a sanitizer report, a huge
// allocation) is a finding. Objects that read must write back to bytes that
// read and write to the same bytes; models also hash the same by both paths.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "error/model_error.hpp"
#include "hashing/expression_hash.hpp"
#include "hashing/model_hash.hpp"
#include "serializer/envelope.hpp"
#include "serializer/environment_codec.hpp"
#include "serializer/expression_codec.hpp"
#include "serializer/io_failure.hpp"
#include "serializer/model_codec.hpp"
#include "serializer/solution_codec.hpp"
#include "serializer/timing_codec.hpp"
#include "serializer/wire/reader.hpp"
#include "transform/record_codec.hpp"
#include "util/siphash.hpp"

namespace {

using qvm::ByteView;
using qvm::ErrorKind;
using qvm::ModelError;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "fuzz_blob: %s\n", what);
  std::abort();
}

void expect_decoding(const ModelError& e) {
  if (e.kind() != ErrorKind::Decoding) finding("a reader failed with another error than Decoding");
}

void read_record(ByteView bytes) {
  try {
    const qvm::TransformationRecord record = qvm::SerTransformationRecord::decode(bytes);
    const qvm::Bytes again = qvm::SerTransformationRecord::encode(record);
    if (!(qvm::SerTransformationRecord::decode(again) == record)) finding("record round trip differs");
    if (qvm::SerTransformationRecord::encode(qvm::SerTransformationRecord::decode(again)) != again) {
      finding("record encoding is not stable");
    }
  } catch (const ModelError& e) {
    expect_decoding(e);
  }
}

// ---- object readers ----

// Dense stored lists and the hash encoding are sized by the highest id, so
// re-encoding is only tried while ids stay small.
constexpr std::uint64_t kMaxReencodedId = 1u << 16;

bool small_ids(const qvm::Environment& env) {
  for (const auto& entry : env.variables()) {
    if (entry.first >= kMaxReencodedId) return false;
  }
  return true;
}

void expect_solution_error(const ModelError& e) {
  if (e.kind() != ErrorKind::Decoding && e.kind() != ErrorKind::SampleIncorrectLength &&
      e.kind() != ErrorKind::SampleIncompatibleVtype) {
    finding("a solution reader failed with an unexpected error");
  }
}

// A fixed environment for expressions and collections: binaries 0..3, the
// inverse of 0 (id 4), a spin, an integer and a real.
const qvm::ArcEnv& fixed_env() {
  static const qvm::ArcEnv env = [] {
    qvm::ArcEnv e;
    for (const char* name : {"a", "b", "c", "d"}) e.add_variable(name, qvm::Vtype::Binary, {});
    e.write()->invert_binary(0);
    e.add_variable("s", qvm::Vtype::Spin, {});
    e.add_variable("i", qvm::Vtype::Integer, {});
    e.add_variable("r", qvm::Vtype::Real, {});
    return e;
  }();
  return env;
}

// Terms stored with a coefficient of 0.0 do not come back from their first
// writing (quadratic terms that cancel, for example), so the bytes of every
// object are compared from the second writing on.

void read_environment(ByteView bytes, qvm::PayloadVersion version) {
  try {
    const qvm::Environment env = qvm::SerEnvironment::decode_versioned(bytes, version);
    if (!small_ids(env)) return;
    const qvm::Bytes once = qvm::SerEnvironment::encode(env);
    if (qvm::SerEnvironment::encode(qvm::SerEnvironment::decode_v0(once)) != once) {
      finding("environment encoding is not stable");
    }
  } catch (const ModelError& e) {
    expect_decoding(e);
  }
}

void read_expression(ByteView bytes, qvm::PayloadVersion version) {
  try {
    const qvm::ArcEnv& env = fixed_env();
    const qvm::Expression e = qvm::SerExpression::decode_versioned(bytes, version, env);
    (void)qvm::hashing::encode_expression_for_hash(e);
    const qvm::Bytes twice =
        qvm::SerExpression::encode(qvm::SerExpression::decode_v0(qvm::SerExpression::encode(e), env));
    if (qvm::SerExpression::encode(qvm::SerExpression::decode_v0(twice, env)) != twice) {
      finding("expression encoding is not stable");
    }
  } catch (const ModelError& e) {
    expect_decoding(e);
  }
}

void read_collection(ByteView bytes) {
  try {
    const qvm::ArcEnv& env = fixed_env();
    const qvm::ConstraintCollection c = qvm::SerConstraintCollection::decode_v0(bytes, env);
    const qvm::Bytes twice = qvm::SerConstraintCollection::encode(
        qvm::SerConstraintCollection::decode_v0(qvm::SerConstraintCollection::encode(c), env));
    if (qvm::SerConstraintCollection::encode(qvm::SerConstraintCollection::decode_v0(twice, env)) != twice) {
      finding("collection encoding is not stable");
    }
  } catch (const ModelError& e) {
    expect_decoding(e);
  }
}

// Writes and reads a model twice; the second writing must read back to the
// same bytes and the same hash, and both hash paths must agree.
void check_model_round_trip(const qvm::Model& m) {
  const qvm::Model second = qvm::SerModel::decode_v0(qvm::SerModel::encode_v0(m));
  const qvm::Bytes twice = qvm::SerModel::encode_v0(second);
  const qvm::Model third = qvm::SerModel::decode_v0(twice);
  if (qvm::SerModel::encode_v0(third) != twice) finding("model encoding is not stable");
  const qvm::Bytes encoding = qvm::encode_model_for_hash(second);
  qvm::Bytes input(8);
  const std::uint64_t length = encoding.size();
  std::memcpy(input.data(), &length, 8);
  input.insert(input.end(), encoding.begin(), encoding.end());
  if (qvm::model_hash_digest(second) != qvm::siphash13(input)) finding("model hash paths differ");
  if (qvm::model_hash_digest(third) != qvm::model_hash_digest(second)) {
    finding("a model read back hashes differently");
  }
}

void read_model(ByteView bytes) {
  try {
    const qvm::Model m = qvm::SerModel::decode_v0(bytes);
    if (!small_ids(*m.env().read())) return;
    check_model_round_trip(m);
  } catch (const ModelError& e) {
    expect_decoding(e);
  }
}

// What a model reader makes of a blob, with generated constraint names left
// out (each read draws new ones).
std::string model_outcome(qvm::Model (*read)(ByteView), ByteView blob) {
  try {
    const qvm::Model m = read(blob);
    std::string out = "model " + m.name() + " " + std::string(qvm::sense_text(m.sense()));
    const auto append = [&out](const qvm::Bytes& bytes) { out.append(bytes.begin(), bytes.end()).push_back('|'); };
    append(qvm::SerEnvironment::encode(*m.env().read()));
    append(qvm::SerExpression::encode(m.objective()));
    for (std::size_t k = 0; k < m.constraints().size(); ++k) {
      const auto& [key, c] = m.constraints().at_position(k);
      out += c.auto_name() ? std::string("<auto>") : key;
      out += std::to_string(static_cast<int>(c.comparator())) + " " + std::to_string(c.rhs());
      append(qvm::SerExpression::encode(c.lhs()));
    }
    return out;
  } catch (const qvm::IoFailure&) {
    // zstd's name for a corrupt frame can depend on what the thread's
    // decompressor read before (both readers share it), so only the kind.
    return "io";
  } catch (const ModelError& e) {
    return "error " + std::to_string(static_cast<int>(e.kind())) + " " + e.message();
  }
}

// The model reader that decompresses as it reads against decompressing
// whole and reading the buffer: the same model or the same failure.
void compare_model_readers(ByteView blob) {
  const auto whole = [](ByteView b) { return qvm::SerModel::decode_v0(qvm::BlobEnvelope::open(b).bytes()); };
  const auto streamed = [](ByteView b) { return qvm::SerModel::decode_blob(b); };
  if (model_outcome(whole, blob) != model_outcome(streamed, blob)) finding("the two model readers differ");
}

// The same for the collection readers, over the fixed environment.
std::string collection_outcome(qvm::ConstraintCollection (*read)(ByteView), ByteView blob) {
  try {
    const qvm::ConstraintCollection c = read(blob);
    std::string out = "collection";
    for (std::size_t k = 0; k < c.size(); ++k) {
      const auto& [key, constraint] = c.at_position(k);
      out += constraint.auto_name() ? std::string("<auto>") : key;
      out += std::to_string(static_cast<int>(constraint.comparator())) + " " + std::to_string(constraint.rhs());
      const qvm::Bytes lhs = qvm::SerExpression::encode(constraint.lhs());
      out.append(lhs.begin(), lhs.end()).push_back('|');
    }
    return out;
  } catch (const qvm::IoFailure&) {
    return "io";
  } catch (const ModelError& e) {
    return "error " + std::to_string(static_cast<int>(e.kind())) + " " + e.message();
  }
}

void compare_collection_readers(ByteView blob) {
  const auto whole = [](ByteView b) {
    return qvm::SerConstraintCollection::decode_v0(qvm::BlobEnvelope::open(b).bytes(), fixed_env());
  };
  const auto streamed = [](ByteView b) { return qvm::SerConstraintCollection::decode_blob(b, fixed_env()); };
  if (collection_outcome(whole, blob) != collection_outcome(streamed, blob)) {
    finding("the two collection readers differ");
  }
}

void read_solution(ByteView bytes, qvm::PayloadVersion version) {
  try {
    // Flag columns of a solution without samples do not come back either.
    const qvm::Solution s = qvm::SerSolution::decode(bytes, version);
    const qvm::Bytes twice =
        qvm::SerSolution::encode_v1(qvm::SerSolution::decode_v1(qvm::SerSolution::encode_v1(s)));
    if (qvm::SerSolution::encode_v1(qvm::SerSolution::decode_v1(twice)) != twice) {
      finding("solution encoding is not stable");
    }
  } catch (const ModelError& e) {
    expect_solution_error(e);
  }
}

void read_timing(ByteView bytes) {
  try {
    const qvm::Timing t = qvm::SerTiming::decode(bytes);
    (void)qvm::SerTiming::encode(t);
  } catch (const ModelError& e) {
    expect_decoding(e);
  }
}

void read_objects(ByteView bytes, qvm::PayloadVersion version) {
  read_environment(bytes, version);
  read_expression(bytes, version);
  read_collection(bytes);
  read_model(bytes);
  read_solution(bytes, version);
  read_timing(bytes);
}

// Reads every field with a reader chosen from its wire type and number, now
// and then one that does not fit the wire type, and descends into nested
// messages.
void walk(qvm::wire::Reader& r) {
  std::vector<std::uint32_t> u32;
  std::vector<std::int64_t> i64;
  std::vector<bool> flags;
  std::vector<double> doubles;
  std::vector<std::string> texts;
  while (r.next()) {
    const std::uint32_t pick = r.field() % 8;
    if (pick == 7) {
      (void)r.read_uint64("mismatch");
      continue;
    }
    switch (r.wire_type()) {
      case qvm::wire::WireType::Varint:
        switch (pick % 4) {
          case 0:
            (void)r.read_uint32("u32");
            break;
          case 1:
            (void)r.read_int32("i32");
            break;
          case 2:
            r.read_repeated("flags", flags);
            break;
          default:
            r.read_repeated("i64", i64);
        }
        break;
      case qvm::wire::WireType::SixtyFourBit:
        if (pick % 2 == 0) {
          (void)r.read_double("d");
        } else {
          r.read_repeated("ds", doubles);
        }
        break;
      case qvm::wire::WireType::LengthDelimited:
        switch (pick) {
          case 0:
            r.read_message("nested", "Nested", walk);
            break;
          case 1:
            r.read_repeated("texts", texts);
            break;
          case 2:
            (void)r.read_bytes("b");
            break;
          case 3:
            r.read_repeated("u32s", u32);
            break;
          case 4:
            r.read_repeated("ds", doubles);
            break;
          case 5:
            r.read_repeated("flags", flags);
            break;
          default:
            r.read_repeated("i64s", i64);
        }
        break;
      default:
        r.skip();
    }
  }
}

// Builds a record from fuzz bytes: each entry takes a kind byte and a name
// length byte; pipelines and control-flow entries nest (to a bounded depth).
struct RecordBuilder {
  ByteView in;
  std::size_t pos = 0;

  std::uint8_t byte() { return pos < in.size() ? in[pos++] : 0; }
  // Texts are UTF-8 by contract (they come from Python str): map to ASCII.
  std::string text() {
    const std::size_t n = std::min<std::size_t>(byte() % 8, in.size() - pos);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(0x20 + in[pos++] % 0x5F);
    return out;
  }
  qvm::TransformationRecord record(int depth) {
    qvm::TransformationRecord out;
    const int count = byte() % 4;
    for (int i = 0; i < count && pos < in.size(); ++i) {
      switch (depth < 4 ? byte() % 6 : byte() % 3) {
        case 0:
          out.entries.push_back({qvm::PassEntry::Transform{text(), text(), {text(), {1, 2}}}});
          break;
        case 1:
          out.entries.push_back({qvm::PassEntry::Analysis{text()}});
          break;
        case 2:
          out.entries.push_back({qvm::PassEntry::Composite{text(), text(), {text(), {}}}});
          break;
        case 3:
          out.entries.push_back({qvm::PassEntry::Pipeline{text(), record(depth + 1)}});
          break;
        case 4:
          out.entries.push_back({qvm::PassEntry::ControlFlow{text(), text(), record(depth + 1)}});
          break;
        default:
          out.entries.push_back({qvm::PassEntry::MetaAnalysis{text()}});
      }
    }
    return out;
  }
};

// Valid records, encoded and compressed, then possibly damaged at one byte.
void round_trip_generated(ByteView input) {
  RecordBuilder builder{input.subspan(1)};
  const qvm::TransformationRecord record = builder.record(0);
  const qvm::Bytes message = qvm::SerTransformationRecord::encode(record);
  const bool compress = (input[0] & 0x10) != 0;
  qvm::Bytes blob = qvm::BlobEnvelope::seal(message, compress, 1 + input[0] % 3, input[0] % 2);
  const qvm::MessageBytes opened = qvm::BlobEnvelope::open(blob);
  if (!(qvm::SerTransformationRecord::decode(opened.bytes()) == record))
    finding("generated record round trip differs");
  if (builder.pos < input.size() && !blob.empty()) {
    blob[input[builder.pos] * 131u % blob.size()] ^= static_cast<std::uint8_t>(1 + input[0]);
    try {
      const qvm::MessageBytes damaged = qvm::BlobEnvelope::open(blob);
      read_record(damaged.bytes());
    } catch (const qvm::IoFailure&) {
    } catch (const ModelError& e) {
      expect_decoding(e);
    }
  }
}

// Builds a model and a solution from fuzz bytes: variables of every type
// (inverted binaries too), terms of every degree, constraints and flag
// columns; both are encoded, read back, then damaged at one byte and read.
struct ObjectBuilder {
  ByteView in;
  std::size_t pos = 0;

  std::uint8_t byte() { return pos < in.size() ? in[pos++] : 0; }
  double value() { return static_cast<double>(static_cast<std::int8_t>(byte())) / 4.0; }

  qvm::Model model() {
    qvm::ArcEnv env;
    const int count = 1 + byte() % 8;
    std::vector<qvm::VarId> ids;
    for (int k = 0; k < count; ++k) {
      const std::uint8_t kind = byte() % 5;
      std::string name(1, static_cast<char>('a' + k));
      if (kind == 1 && !ids.empty()) {  // the inverse of an earlier binary, if it is one
        try {
          ids.push_back(env.write()->invert_binary(ids[byte() % ids.size()]));
        } catch (const ModelError&) {
        }
        continue;
      }
      const qvm::Vtype vtype = kind == 0   ? qvm::Vtype::Binary
                               : kind == 2 ? qvm::Vtype::Spin
                               : kind == 3 ? qvm::Vtype::Integer
                                           : qvm::Vtype::Real;
      ids.push_back(env.add_variable(name, vtype, {}).id());
    }
    // A gap in the ids; a binary with a partner stays (an inverted binary
    // without its binary cannot be read back).
    if (byte() % 4 == 0 && ids.size() > 1 && !env.read()->var_data(ids.front()).inverse) {
      env.write()->remove_variable(ids.front());
    }
    std::vector<qvm::VarId> live;
    for (qvm::VarId id : ids) {
      if (env.read()->contains(id)) live.push_back(id);
    }
    qvm::Model m(std::string(byte() % 2 ? "m" : ""), byte() % 2 ? qvm::Sense::Max : qvm::Sense::Min, env);
    m.set_objective(expression(env, live));
    const int constraints = byte() % 4;
    for (int k = 0; k < constraints; ++k) {
      std::optional<std::string> name;
      if (byte() % 2) name = std::string(1, static_cast<char>('p' + k));
      try {
        m.constraints_mut().add(qvm::Constraint::create(
            expression(env, live), static_cast<qvm::Comparator>(byte() % 3), name, value()));
      } catch (const ModelError&) {
      }
    }
    return m;
  }

  qvm::Expression expression(const qvm::ArcEnv& env, const std::vector<qvm::VarId>& ids) {
    qvm::Expression e = qvm::Expression::constant(env, value());
    if (ids.empty()) return e;
    const int terms = byte() % 6;
    for (int t = 0; t < terms; ++t) {
      const qvm::VarId a = ids[byte() % ids.size()];
      const qvm::VarId b = ids[byte() % ids.size()];
      const qvm::VarId c = ids[byte() % ids.size()];
      switch (byte() % 4) {
        case 0:
          e.add_linear(a, value());
          break;
        case 1:
          e.add_quadratic(a, b, value());
          break;
        case 2:
          e.add_higher_order(std::vector<qvm::VarId>{a, b, c}, value());
          break;
        default:
          e.make_quadratic_present();
      }
    }
    return e;
  }

  qvm::Solution solution() {
    const std::size_t rows = byte() % 5;
    qvm::Solution s(byte() % 2 ? qvm::Sense::Max : qvm::Sense::Min);
    s.set_counts(std::vector<std::uint64_t>(rows, 1 + byte() % 3));
    const int columns = byte() % 4;
    for (int k = 0; k < columns; ++k) {
      std::vector<double> values;
      const std::uint8_t kind = byte() % 4;
      for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t b = byte();
        values.push_back(kind == 0   ? b % 2
                         : kind == 1 ? (b % 2 ? 1.0 : -1.0)
                         : kind == 2 ? b - 128.0
                                     : value());
      }
      s.insert_column(std::string(1, static_cast<char>('a' + k)),
                      qvm::SampleColumn::exact(static_cast<qvm::SampleKind>(kind), std::move(values)));
    }
    if (byte() % 2) s.set_obj_values(std::vector<double>(rows, value()));
    if (byte() % 2) {
      qvm::Solution::FlagVec flags;
      for (std::size_t r = 0; r < rows; ++r) flags.push_back(byte() % 2 != 0);
      s.set_constraint_flags("c", flags);
    }
    if (byte() % 2) {
      const auto start = qvm::Instant::from_epoch_seconds(value() * 1e6);
      s.set_timing(
          qvm::Timing{*start, qvm::Instant{1, 0}, byte() % 2 ? std::optional<double>(0.5) : std::nullopt});
    }
    return s;
  }
};

void damage_and_read(qvm::Bytes blob, std::uint8_t where, std::uint8_t mask,
                     void (*read)(ByteView, qvm::PayloadVersion)) {
  if (blob.empty()) return;
  blob[where * 131u % blob.size()] ^= static_cast<std::uint8_t>(1 + mask);
  try {
    const qvm::MessageBytes opened = qvm::BlobEnvelope::open(blob);
    read(opened.bytes(), opened.version());
  } catch (const qvm::IoFailure&) {
  } catch (const ModelError& e) {
    expect_decoding(e);
  }
}

void round_trip_generated_objects(ByteView input) {
  ObjectBuilder builder{input.subspan(1)};
  const qvm::Model m = builder.model();
  const qvm::Bytes message = qvm::SerModel::encode_v0(m);
  const bool compress = (input[0] & 0x01) != 0;
  const qvm::Bytes blob = qvm::BlobEnvelope::seal(message, compress, 1, 0);
  const qvm::Model back = qvm::SerModel::decode_v0(qvm::BlobEnvelope::open(blob).bytes());
  check_model_round_trip(back);
  const qvm::Solution s = builder.solution();
  const qvm::Bytes sol_message = qvm::SerSolution::encode_v1(s);
  const qvm::Solution sol_back = qvm::SerSolution::decode_v1(sol_message);
  if (s.num_samples() != 0 && qvm::SerSolution::encode_v1(sol_back) != sol_message) {
    finding("generated solution round trip differs");
  }
  compare_model_readers(blob);
  qvm::Bytes damaged = blob;
  if (!damaged.empty()) {
    damaged[builder.byte() * 131u % damaged.size()] ^= static_cast<std::uint8_t>(1 + builder.byte());
    compare_model_readers(damaged);
  }
  // The model's constraints alone, over the fixed environment (ids it lacks are refused alike).
  qvm::Bytes constraints = qvm::BlobEnvelope::seal(qvm::SerConstraintCollection::encode(m.constraints()), compress, 1, 0);
  compare_collection_readers(constraints);
  if (!constraints.empty()) {
    constraints[builder.byte() * 131u % constraints.size()] ^= static_cast<std::uint8_t>(1 + builder.byte());
    compare_collection_readers(constraints);
  }
  damage_and_read(blob, builder.byte(), builder.byte(),
                  [](ByteView b, qvm::PayloadVersion) { read_model(b); });
  damage_and_read(qvm::BlobEnvelope::seal(sol_message, compress, 1, 1), builder.byte(), builder.byte(),
                  read_solution);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  if (size != 0 && data[0] >= 0xE0) {
    round_trip_generated(input);
    return 0;
  }
  if (size != 0 && data[0] >= 0xC0) {
    round_trip_generated_objects(input);
    return 0;
  }
  try {
    const qvm::MessageBytes message = qvm::BlobEnvelope::open(input);
    read_record(message.bytes());
    read_objects(message.bytes(), message.version());
  } catch (const qvm::IoFailure&) {
  } catch (const ModelError& e) {
    expect_decoding(e);
  }
  compare_model_readers(input);
  compare_collection_readers(input);
  read_record(input);
  read_objects(input, qvm::PayloadVersion::V1);
  try {
    qvm::wire::decode_message(input, "Fuzz", walk);
  } catch (const ModelError& e) {
    expect_decoding(e);
  }
  return 0;
}
