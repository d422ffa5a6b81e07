// Stored form of the binary-spin artifact (SerBinSpinArtifact).
#include <string>
#include <vector>

#include "error/model_error.hpp"
#include "serializer/wire/reader.hpp"
#include "serializer/wire/writer.hpp"
#include "transform/passes/artifact_envelope.hpp"
#include "transform/passes/binary_spin.hpp"
#include "transform/passes/keyed_pairs.hpp"

namespace qvm {
namespace {

// Exactly one of the five type names, case-sensitive.
Vtype vtype_from_text(std::string_view text) {
  // Tries each type code from 0 up to kVtypeCount and compares its text exactly; when nothing
  // matches, it throws a Decoding error.
  for (int code = 0; code < kVtypeCount; ++code) {
    const auto vtype = static_cast<Vtype>(code);
    if (vtype_text(vtype) == text) return vtype;
  }
  throw ModelError(ErrorKind::Decoding, "Matching variant not found");
}

}  // namespace

Bytes BinarySpinArtifact::encode() const {
  return seal_artifact(wire::encode_message([this](wire::Writer& w) {
    // All replaced names go to field 1 first, then all replacement names to field 2 in the same
    // order, so decode can pair them by position.
    for (const auto& [old_name, new_name] : map) w.string(1, old_name, wire::Presence::Explicit);
    for (const auto& [old_name, new_name] : map) w.string(2, new_name, wire::Presence::Explicit);
    w.string(3, vtype_text(old_vtype));
    w.string(4, vtype_text(new_vtype));
  }));
}

BinarySpinArtifact BinarySpinArtifact::decode(ByteView bytes) {
  const MessageBytes message = open_artifact(bytes);
  std::vector<std::string> keys;
  std::vector<std::string> vals;
  std::string old_text;
  std::string new_text;
  // Unknown fields are skipped. A repeated field 3 or 4 keeps its last value, and repeated fields
  // 1 and 2 accumulate.
  wire::decode_message(message.bytes(), "SerBinSpinArtifact", [&](wire::Reader& r) {
    while (r.next()) {
      switch (r.field()) {
        case 1:
          r.read_repeated("keys", keys);
          break;
        case 2:
          r.read_repeated("vals", vals);
          break;
        case 3:
          old_text = r.read_string("old_vtype");
          break;
        case 4:
          new_text = r.read_string("new_vtype");
          break;
        default:
          r.skip();
      }
    }
  });
  BinarySpinArtifact artifact;
  // The type texts are checked before the map is built, so a bad type throws before any names are
  // paired.
  artifact.new_vtype = vtype_from_text(new_text);
  artifact.old_vtype = vtype_from_text(old_text);
  artifact.map = pair_by_position(std::move(keys), std::move(vals));
  return artifact;
}

}  // namespace qvm
