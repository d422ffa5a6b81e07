// A model blob read as its message arrives (stored_message_stream.hpp), not
// from one buffer: what this reader keeps is the parts it will build from.
// The message itself is held only as far as its source holds it: plain
// bytes are the blob's own, and of compressed ones the frame reader holds a
// frame that zstd decodes in one pass (zstd_stream.hpp) while it is read;
// other frames pass through the stream's window.
//
// The model's message lists the objective and the constraints before the
// environment they are read over, so both are kept as their parts
// (expression_scan.hpp) until the end, and built then in the order, and
// with the failures, of SerModel::decode_v0.
//
// Failures keep their order: the decompressor's first (the stream is read
// to its end before a failure of the message is reported), then the
// message's own, the sense, the environment, the objective and the
// constraints; a nested message that does not read reports its failure
// where it would have been read from its own bytes.
#include "serializer/model_blob_reader.hpp"

#include <optional>
#include <string>
#include <vector>

#include "serializer/collection_scan.hpp"
#include "serializer/environment_codec.hpp"
#include "serializer/expression_parts.hpp"
#include "serializer/expression_scan.hpp"
#include "serializer/sense_text.hpp"
#include "serializer/stored_message_stream.hpp"
#include "serializer/wire/byte_stream.hpp"
#include "serializer/wire/decode_failure.hpp"
#include "serializer/wire/stream_reader.hpp"

namespace qvm {
namespace {

constexpr std::string_view kModelMessage = "SerModel";

// The fields of a SerModel as read; a field that occurs again replaces
// what the earlier one left.
struct ScannedModel {
  ScannedExpressions objective;  // none or one
  ScannedCollection constraints;
  Bytes environment;
  std::string name;
  std::optional<std::string> sense;
};

// Runs `read` on the field `field_name` of the message `r`: a stream that
// ends inside the field's bytes is the field's underflow.
template <typename Read>
void read_field(wire::StreamReader& r, std::string_view field_name, Read&& read) {
  try {
    read();
  } catch (const wire::StreamCut&) {
    r.fail(field_name, "buffer underflow");
  }
}

void scan_model(wire::ByteStream& in, ScannedModel& m) {
  wire::StreamReader r(in, kModelMessage);
  while (r.next()) {
    switch (r.field()) {
      case 1:
        read_field(r, "objective", [&] {
          const std::uint64_t length = r.read_length("objective");
          m.objective.clear();
          m.objective.scan(in, length);
        });
        break;
      case 2:
        read_field(r, "constraints", [&] { m.constraints.scan(in, r.read_length("constraints")); });
        break;
      case 3:
        read_field(r, "environment", [&] {
          m.environment.clear();
          r.read_bytes_into("environment", m.environment);
        });
        break;
      case 4:
        read_field(r, "name", [&] { r.read_text("name", m.name); });
        break;
      case 5:
        read_field(r, "sense", [&] {
          std::string sense;
          r.read_text("sense", sense);
          m.sense = std::move(sense);
        });
        break;
      default:
        r.skip();
    }
  }
}

void read_message(wire::ByteStream& in, ScannedModel& m) {
  try {
    scan_model(in, m);
  } catch (const wire::DecodeFailure& failure) {
    // As when the message was decompressed whole before it was read.
    in.drain();
    throw failure.to_model_error();
  }
}

Model build_model(ScannedModel& m) {
  const Sense sense = parse_sense_text(m.sense.value_or(std::string()));
  ArcEnv env(SerEnvironment::decode_v0(m.environment));
  Model model(std::move(m.name), sense, env);
  EnvMembership membership(env);
  model.set_objective(build_expression(m.objective.size() == 0 ? ExpressionParts{} : m.objective.parts(0), env,
                                       membership));
  model.set_constraints(m.constraints.build(env, membership));
  return model;
}

}  // namespace

Model read_model_blob(ByteView blob) {
  StoredMessageStream message(blob, StoredMessageStream::Length::Unneeded);
  ScannedModel scanned;
  read_message(message.bytes(), scanned);
  return build_model(scanned);
}

}  // namespace qvm
