// Stored form of transformation records:
//   SerTransformationRecord { 1 entries: repeated SerPassEntry bytes }
//   SerPassEntry { 1 entry_type: string, 2 id: optional string, 3 name: string,
//                  4 content: optional bytes }
//   SerErasedArtifact { 1 type_tag: string, 2 data: bytes }
// Nested records and artifacts travel as plain message bytes inside their
// entry's content, without an envelope.
#pragma once

#include "serializer/wire/bytes.hpp"
#include "transform/record.hpp"

namespace qvm {

struct SerErasedArtifact {
  static Bytes encode(const ErasedArtifact& artifact);
  static ErasedArtifact decode(ByteView bytes);  // throws ModelError::Decoding
};

struct SerPassEntry {
  static Bytes encode(const PassEntry& entry);
  static PassEntry decode(ByteView bytes);  // throws ModelError::Decoding
};

struct SerTransformationRecord {
  // The message bytes of the whole record, nested records included, written
  // in one pass into one buffer.
  static Bytes encode(const TransformationRecord& record);
  // A record from message bytes of any payload version. Fails with
  // ModelError::Decoding on malformed bytes, an unknown entry kind ("Matching
  // variant not found"), a missing required field or nesting deeper than
  // kMaxRecordNesting; no partial record is returned.
  static TransformationRecord decode(ByteView bytes);
};

}  // namespace qvm
