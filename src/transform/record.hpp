// The record a pass-manager run writes: one entry per executed pass, in
// execution order; pipelines and control-flow plans nest a record of their own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "serializer/wire/bytes.hpp"
#include "transform/pass_kind.hpp"

namespace qvm {

// Deepest nesting of records: the top-level record is at nesting 0, a record
// inside one of its entries at nesting 1. The record reader accepts no
// deeper record, so runs, pass lists and their renderings are held to the
// same limit: every record the module writes reads back, and no walk over
// nested passes or records recurses further than this.
inline constexpr int kMaxRecordNesting = 100;

// The typed value of an artifact as the pass that made it left it. It is
// immutable and shared by every copy of the record; its bytes are made only
// when they are asked for (the record is stored, Python reads them).
class ArtifactValue {
 public:
  virtual ~ArtifactValue() = default;
  // The artifact's stored form.
  virtual Bytes encode() const = 0;
};

// An ArtifactValue of the artifact type A (A::encode() gives its bytes).
template <typename A>
class TypedArtifactValue final : public ArtifactValue {
 public:
  explicit TypedArtifactValue(A value) : value_(std::move(value)) {}
  const A& value() const noexcept { return value_; }
  Bytes encode() const override { return value_.encode(); }

 private:
  A value_;
};

// What a transformation leaves behind for backward mapping: the tag of its
// backward step and either the artifact's bytes (read from a stored record,
// written by a pass in Python, or empty) or its typed value, encoded on
// demand. Both forms of one artifact are the same artifact: comparison,
// storage and Python see only the tag and the bytes.
class ErasedArtifact {
 public:
  ErasedArtifact() = default;
  ErasedArtifact(std::string type_tag, Bytes data)
      : type_tag_(std::move(type_tag)), bytes_(std::move(data)) {}

  // An artifact holding its typed value.
  template <typename A>
  static ErasedArtifact of(std::string type_tag, A value) {
    ErasedArtifact artifact;
    artifact.type_tag_ = std::move(type_tag);
    artifact.value_ = std::make_shared<const TypedArtifactValue<A>>(std::move(value));
    return artifact;
  }

  // The id of the backward step that reads the artifact.
  const std::string& type_tag() const noexcept { return type_tag_; }

  // Calls `use` with the stored form as a ByteView: the held bytes, or the
  // typed value's encoding, made for this call.
  template <typename Use>
  decltype(auto) with_data(Use&& use) const {
    if (!value_) return use(ByteView(bytes_));
    const Bytes encoded = value_->encode();
    return use(ByteView(encoded));
  }
  // The stored form, as a new buffer.
  Bytes data() const {
    return with_data([](ByteView bytes) { return to_bytes(bytes); });
  }

  // The typed value when the artifact holds one of type A; null otherwise
  // (held bytes are not decoded here; see artifact_value).
  template <typename A>
  std::shared_ptr<const A> value() const {
    const auto* typed = dynamic_cast<const TypedArtifactValue<A>*>(value_.get());
    if (typed == nullptr) return nullptr;
    return std::shared_ptr<const A>(value_, &typed->value());
  }

  // Equal tags and equal stored forms.
  bool operator==(const ErasedArtifact& other) const;

 private:
  std::string type_tag_;
  Bytes bytes_;                                 // the stored form, when value_ is null
  std::shared_ptr<const ArtifactValue> value_;  // the typed value, when there is one
};

// The artifact's value as an A: the typed value a run left, or the held
// bytes decoded with A::decode (whose failures are thrown).
template <typename A>
std::shared_ptr<const A> artifact_value(const ErasedArtifact& artifact) {
  if (auto typed = artifact.value<A>()) return typed;
  return artifact.with_data([](ByteView bytes) { return std::make_shared<const A>(A::decode(bytes)); });
}

struct PassEntry;

struct TransformationRecord {
  std::vector<PassEntry> entries;
  bool operator==(const TransformationRecord&) const;
};

struct PassEntry {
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
  struct Pipeline {
    std::string name;
    TransformationRecord record;
    bool operator==(const Pipeline&) const = default;
  };

  // The alternatives stand in the order of PassKind: an entry's kind is
  // the kind of the element that wrote it.
  using Value = std::variant<Transform, Analysis, MetaAnalysis, ControlFlow, Composite, Pipeline>;
  Value value;

  PassKind kind() const noexcept { return static_cast<PassKind>(value.index()); }
  bool operator==(const PassEntry&) const = default;
};

namespace detail {
template <PassKind kind>
using EntryAlternative = std::variant_alternative_t<static_cast<std::size_t>(kind), PassEntry::Value>;
}  // namespace detail
static_assert(std::is_same_v<detail::EntryAlternative<PassKind::Transformation>, PassEntry::Transform>);
static_assert(std::is_same_v<detail::EntryAlternative<PassKind::Analysis>, PassEntry::Analysis>);
static_assert(std::is_same_v<detail::EntryAlternative<PassKind::MetaAnalysis>, PassEntry::MetaAnalysis>);
static_assert(std::is_same_v<detail::EntryAlternative<PassKind::ControlFlow>, PassEntry::ControlFlow>);
static_assert(std::is_same_v<detail::EntryAlternative<PassKind::Composite>, PassEntry::Composite>);
static_assert(std::is_same_v<detail::EntryAlternative<PassKind::Pipeline>, PassEntry::Pipeline>);
static_assert(std::variant_size_v<PassEntry::Value> == kPassKindCount);

inline bool TransformationRecord::operator==(const TransformationRecord& other) const {
  return entries == other.entries;
}

inline bool ErasedArtifact::operator==(const ErasedArtifact& other) const {
  if (type_tag_ != other.type_tag_) return false;
  if (value_ == other.value_ && bytes_ == other.bytes_) return true;
  return with_data([&](ByteView mine) {
    return other.with_data([&](ByteView theirs) { return std::ranges::equal(mine, theirs); });
  });
}

}  // namespace qvm
