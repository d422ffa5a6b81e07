// Stored form of the integer-to-binary artifact (SerIntegerToBinaryArtifact
// with its SerVarMapEntry messages).
#include <string>
#include <vector>

#include "serializer/wire/reader.hpp"
#include "serializer/wire/writer.hpp"
#include "transform/passes/artifact_envelope.hpp"
#include "transform/passes/integer_to_binary.hpp"
#include "transform/passes/keyed_pairs.hpp"

namespace qvm {

Bytes IntegerToBinaryArtifact::encode() const {
  return seal_artifact(wire::encode_message([this](wire::Writer& w) {
    // Field 1 lists every integer name first; decode pairs these names by position with the field
    // 2 entries that follow.
    for (const auto& [name, weights] : varmap) w.string(1, name, wire::Presence::Explicit);
    // Named references, not structured bindings, are captured: clang before
    // 16 cannot capture a binding.
    for (const auto& item : varmap) {
      const Weights& weights = item.second;
      // Each SerVarMapEntry holds the binary names as repeated field 1 and their weights as one
      // packed field 2, in the same order, so decode can zip them back together.
      w.message(2, wire::Presence::Explicit, [&weights](wire::Writer& entry) {
        std::vector<std::int64_t> values;
        values.reserve(weights.size());
        for (const auto& [binary, weight] : weights) {
          entry.string(1, binary, wire::Presence::Explicit);
          values.push_back(weight);
        }
        entry.packed_int64(2, values);
      });
    }
    for (const auto& item : offsetmap) {
      const std::string& name = item.first;
      // Each offset key is wrapped in its own SerOffsetMapKey message, unlike the plain varmap
      // keys, while the offsets themselves go out together as one packed field 4.
      w.message(3, wire::Presence::Explicit, [&name](wire::Writer& key) { key.string(1, name); });
    }
    std::vector<std::int64_t> offsets;
    offsets.reserve(offsetmap.size());
    for (const auto& [name, offset] : offsetmap) offsets.push_back(offset);
    w.packed_int64(4, offsets);
  }));
}

IntegerToBinaryArtifact IntegerToBinaryArtifact::decode(ByteView bytes) {
  const MessageBytes message = open_artifact(bytes);
  std::vector<std::string> varmap_keys;
  std::vector<Weights> varmap_vals;
  std::vector<std::string> offset_keys;
  std::vector<std::int64_t> offset_vals;
  wire::decode_message(message.bytes(), "SerIntegerToBinaryArtifact", [&](wire::Reader& r) {
    while (r.next()) {
      switch (r.field()) {
        case 1:
          r.read_repeated("varmap_keys", varmap_keys);
          break;
        case 2: {
          std::vector<std::string> keys;
          std::vector<std::int64_t> vals;
          r.read_message("varmap_vals", "SerVarMapEntry", [&](wire::Reader& entry) {
            while (entry.next()) {
              if (entry.field() == 1) {
                entry.read_repeated("keys", keys);
              } else if (entry.field() == 2) {
                entry.read_repeated("vals", vals);
              } else {
                entry.skip();
              }
            }
          });
          // Within one entry, names and weights pair by position. A surplus of either is dropped,
          // and a repeated binary name keeps its first place but takes the later weight.
          varmap_vals.push_back(pair_by_position(std::move(keys), std::move(vals)));
          break;
        }
        case 3: {
          std::string name;
          r.read_message("offsetmap_keys", "SerOffsetMapKey", [&](wire::Reader& key) {
            while (key.next()) {
              if (key.field() == 1) {
                name = key.read_string("name");
              } else {
                key.skip();
              }
            }
          });
          // A key message without field 1 still adds an empty name, which keeps the keys aligned
          // by position with the offsets in field 4.
          offset_keys.push_back(std::move(name));
          break;
        }
        case 4:
          r.read_repeated("offsetmap_vals", offset_vals);
          break;
        default:
          r.skip();
      }
    }
  });
  IntegerToBinaryArtifact artifact;
  // Keys and values read from separate fields are joined only here, so fields in any order still
  // decode; for example, three names and two entries give two pairs.
  artifact.varmap = pair_by_position(std::move(varmap_keys), std::move(varmap_vals));
  artifact.offsetmap = pair_by_position(std::move(offset_keys), std::move(offset_vals));
  return artifact;
}

}  // namespace qvm
