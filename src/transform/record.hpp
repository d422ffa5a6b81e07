// The record a pass-manager run writes: one entry per executed pass, in
// execution order; pipelines and control-flow plans nest a record of their own.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qvm {

// Deepest nesting of records: the top-level record is at nesting 0, a record
// inside one of its entries at nesting 1. The record reader accepts no
// deeper record, so runs, pass lists and their renderings are held to the
// same limit: every record the module writes reads back, and no walk over
// nested passes or records recurses further than this.
inline constexpr int kMaxRecordNesting = 100;

// What a transformation leaves behind for backward mapping.
struct ErasedArtifact {
  std::string type_tag;            // id of the pass that produced it
  std::vector<std::uint8_t> data;  // the pass's own artifact encoding
  bool operator==(const ErasedArtifact&) const = default;
};

struct PassEntry;

struct TransformationRecord {
  std::vector<PassEntry> entries;
  bool operator==(const TransformationRecord&) const;
};

struct PassEntry {
  // Tags in this fixed order; the numbers are the variant indices.
  enum class Tag : std::uint8_t { Transform = 0, Analysis, MetaAnalysis, Pipeline, ControlFlow, Composite };

  struct Transform {
    std::string pass_id;
    std::string pass_name;
    ErasedArtifact artifact;
    bool operator==(const Transform&) const = default;
  };
  struct Analysis {
    std::string pass_name;
    bool operator==(const Analysis&) const = default;
  };
  struct MetaAnalysis {
    std::string pass_name;
    bool operator==(const MetaAnalysis&) const = default;
  };
  struct Pipeline {
    std::string name;
    TransformationRecord record;
    bool operator==(const Pipeline&) const = default;
  };
  struct ControlFlow {
    std::string pass_name;
    std::string name;  // the plan the pass chose
    TransformationRecord record;
    bool operator==(const ControlFlow&) const = default;
  };
  struct Composite {
    std::string pass_id;
    std::string pass_name;
    ErasedArtifact artifact;
    bool operator==(const Composite&) const = default;
  };

  using Value = std::variant<Transform, Analysis, MetaAnalysis, Pipeline, ControlFlow, Composite>;
  Value value;

  Tag tag() const noexcept { return static_cast<Tag>(value.index()); }
  bool operator==(const PassEntry&) const = default;
};

inline bool TransformationRecord::operator==(const TransformationRecord& other) const {
  return entries == other.entries;
}

}  // namespace qvm
