/*
 * Converts transformation records, pass entries and erased artifacts to and from wire message
 * bytes. Writing walks the record recursively: each entry becomes a nested message in field 1,
 * holding its kind string, optional id, name, and either an artifact or a nested record as field 4
 * content. Reading first parses an entry's fields into views, then picks the kind by its
 * entry_type string and decodes the content. Nested records recurse with a nesting counter capped
 * at kMaxRecordNesting.
 */
#include "transform/record_codec.hpp"

#include <optional>
#include <string_view>
#include <vector>

#include "error/model_error.hpp"
#include "serializer/wire/reader.hpp"
#include "serializer/wire/writer.hpp"
#include "util/overloaded.hpp"

namespace qvm {
namespace {

using wire::Presence;
using wire::Writer;

// This message name is used in the decoding errors that entry parsing reports.
constexpr std::string_view kEntryMessage = "SerPassEntry";

// These strings are the stored entry_type values, and reading compares against them exactly.
// Changing one makes bytes written with the old string fail with "Matching variant not found".
constexpr std::string_view kTransformText = "PassEntry::Transform";
constexpr std::string_view kAnalysisText = "PassEntry::Analysis";
constexpr std::string_view kMetaAnalysisText = "PassEntry::MetaAnalysis";
constexpr std::string_view kPipelineText = "PassEntry::Pipeline";
constexpr std::string_view kControlFlowText = "PassEntry::ControlFlow";
constexpr std::string_view kCompositeText = "PassEntry::Composite";

// ---- writing ----

// A typed artifact is encoded here, as the record is stored.
void write_artifact(Writer& w, const ErasedArtifact& artifact) {
  w.string(1, artifact.type_tag());
  // A typed artifact is encoded only for the duration of this call; held bytes are written as they
  // are.
  artifact.with_data([&w](ByteView data) { w.bytes(2, data); });
}

void write_record(Writer& w, const TransformationRecord& record);

// Fields 1 to 3 of an entry; `id` is written whenever present, empty included.
void write_entry_head(Writer& w, std::string_view entry_type, const std::string* id, std::string_view name) {
  w.string(1, entry_type, Presence::Explicit);
  // A null id leaves field 2 absent. Analysis, MetaAnalysis and Pipeline pass null, and decoding
  // them never asks for an id.
  if (id != nullptr) w.string(2, *id, Presence::Explicit);
  w.string(3, name);
}

void write_entry(Writer& w, const PassEntry& entry) {
  // Both helpers write field 4; the entry kind alone decides whether the content is read back as
  // an artifact or as a record.
  const auto artifact_content = [&w](const ErasedArtifact& artifact) {
    w.message(4, Presence::Explicit, [&](Writer& inner) { write_artifact(inner, artifact); });
  };
  const auto record_content = [&w](const TransformationRecord& record) {
    w.message(4, Presence::Explicit, [&](Writer& inner) { write_record(inner, record); });
  };
  std::visit(
      Overloaded{
          [&](const PassEntry::Transform& e) {
            write_entry_head(w, kTransformText, &e.pass_id, e.pass_name);
            artifact_content(e.artifact);
          },
          [&](const PassEntry::Analysis& e) { write_entry_head(w, kAnalysisText, nullptr, e.pass_name); },
          [&](const PassEntry::MetaAnalysis& e) {
            write_entry_head(w, kMetaAnalysisText, nullptr, e.pass_name);
          },
          [&](const PassEntry::Pipeline& e) {
            write_entry_head(w, kPipelineText, nullptr, e.name);
            record_content(e.record);
          },
          [&](const PassEntry::ControlFlow& e) {
            // The plan name travels in the id slot and pass_name in the name slot. decode_entry
            // reads the plan back with required_id.
            write_entry_head(w, kControlFlowText, &e.name, e.pass_name);
            record_content(e.record);
          },
          [&](const PassEntry::Composite& e) {
            write_entry_head(w, kCompositeText, &e.pass_id, e.pass_name);
            artifact_content(e.artifact);
          },
      },
      entry.value);
}

void write_record(Writer& w, const TransformationRecord& record) {
  for (const PassEntry& entry : record.entries) {
    // Each entry becomes its own field-1 message, so the entry order is kept.
    w.message(1, Presence::Explicit, [&](Writer& inner) { write_entry(inner, entry); });
  }
}

// ---- reading ----

struct StoredEntry {
  // These are views rather than owned strings, so decode_entry copies whatever it keeps.
  std::string_view entry_type;
  std::optional<std::string_view> id;
  std::string_view name;
  std::optional<ByteView> content;
};

StoredEntry parse_entry(ByteView bytes) {
  StoredEntry stored;
  wire::decode_message(bytes, kEntryMessage, [&](wire::Reader& r) {
    // A field that appears more than once keeps its last value, because each case assigns. Unknown
    // fields are skipped.
    while (r.next()) {
      switch (r.field()) {
        case 1:
          stored.entry_type = r.read_string_view("entry_type");
          break;
        case 2:
          // The optional separates an absent id from an empty one, which the writer stores
          // explicitly.
          stored.id = r.read_string_view("id");
          break;
        case 3:
          stored.name = r.read_string_view("name");
          break;
        case 4:
          stored.content = r.read_bytes("content");
          break;
        default:
          r.skip();
      }
    }
  });
  return stored;
}

TransformationRecord decode_record(ByteView bytes, int nesting);

std::string required_id(const StoredEntry& stored, std::string_view missing_text) {
  // The missing-field text passed in names what the entry kind needed, for example "name was not
  // serialized" for a control-flow plan.
  if (!stored.id) throw wire::decoding_error(kEntryMessage, "id", missing_text);
  return std::string(*stored.id);
}

ByteView required_content(const StoredEntry& stored, std::string_view missing_text) {
  if (!stored.content) throw wire::decoding_error(kEntryMessage, "content", missing_text);
  return *stored.content;
}

TransformationRecord nested_record(const StoredEntry& stored, int nesting) {
  // The content is required before the depth is checked. The top record decodes at nesting 0, so a
  // record at nesting 100 still decodes, but any record nested inside it throws.
  const ByteView content = required_content(stored, "record was not serialized");
  if (nesting >= kMaxRecordNesting)
    throw wire::decoding_error(kEntryMessage, "content", "recursion limit reached");
  return decode_record(content, nesting + 1);
}

PassEntry decode_entry(ByteView bytes, int nesting) {
  const StoredEntry stored = parse_entry(bytes);
  const std::string_view type = stored.entry_type;
  // name is copied out of the view before the entry is built.
  std::string name(stored.name);
  if (type == kAnalysisText) return {PassEntry::Analysis{std::move(name)}};
  if (type == kMetaAnalysisText) return {PassEntry::MetaAnalysis{std::move(name)}};
  // Transform and Composite share a layout. The artifact decodes to held bytes, not a typed value,
  // so artifact_value must decode those bytes later.
  if (type == kTransformText || type == kCompositeText) {
    std::string pass_id = required_id(stored, "id was not serialized");
    ErasedArtifact artifact =
        SerErasedArtifact::decode(required_content(stored, "artifact was not serialized"));
    if (type == kTransformText)
      return {PassEntry::Transform{std::move(pass_id), std::move(name), std::move(artifact)}};
    return {PassEntry::Composite{std::move(pass_id), std::move(name), std::move(artifact)}};
  }
  if (type == kPipelineText) return {PassEntry::Pipeline{std::move(name), nested_record(stored, nesting)}};
  if (type == kControlFlowText) {
    std::string plan = required_id(stored, "name was not serialized");
    return {PassEntry::ControlFlow{std::move(name), std::move(plan), nested_record(stored, nesting)}};
  }
  // Also reached when entry_type is absent, since an empty view matches no kind string.
  throw ModelError(ErrorKind::Decoding, "Matching variant not found");
}

TransformationRecord decode_record(ByteView bytes, int nesting) {
  // Parse the whole message before converting any entry.
  std::vector<ByteView> stored_entries;
  wire::decode_message(bytes, "SerTransformationRecord", [&](wire::Reader& r) {
    while (r.next()) {
      if (r.field() == 1) {
        // Every field-1 occurrence is collected, so stored entries keep their order.
        r.read_repeated("entries", stored_entries);
      } else {
        r.skip();
      }
    }
  });
  TransformationRecord record;
  record.entries.reserve(stored_entries.size());
  // Entries are decoded in stored order at the same nesting. Any failure throws, so no partial
  // record escapes.
  for (ByteView entry : stored_entries) record.entries.push_back(decode_entry(entry, nesting));
  return record;
}

}  // namespace

Bytes SerErasedArtifact::encode(const ErasedArtifact& artifact) {
  return wire::encode_message([&](Writer& w) { write_artifact(w, artifact); });
}

ErasedArtifact SerErasedArtifact::decode(ByteView bytes) {
  std::string type_tag;
  Bytes data;
  wire::decode_message(bytes, "SerErasedArtifact", [&](wire::Reader& r) {
    while (r.next()) {
      switch (r.field()) {
        case 1:
          // Absent fields leave an empty tag or empty data rather than failing.
          type_tag = r.read_string("type_tag");
          break;
        case 2:
          data = to_bytes(r.read_bytes("data"));
          break;
        default:
          r.skip();
      }
    }
  });
  return ErasedArtifact(std::move(type_tag), std::move(data));
}

Bytes SerPassEntry::encode(const PassEntry& entry) {
  return wire::encode_message([&](Writer& w) { write_entry(w, entry); });
}

// A lone entry starts at nesting 0, like a top-level record.
PassEntry SerPassEntry::decode(ByteView bytes) { return decode_entry(bytes, 0); }

Bytes SerTransformationRecord::encode(const TransformationRecord& record) {
  return wire::encode_message([&](Writer& w) { write_record(w, record); });
}

TransformationRecord SerTransformationRecord::decode(ByteView bytes) { return decode_record(bytes, 0); }

}  // namespace qvm
