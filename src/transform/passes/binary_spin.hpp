// The binary-spin pass: every variable of one two-valued type becomes a new
// variable of the other (binary x = 0.5 - 0.5 s, spin s = 1 - 2 b), so that
// binary 0 is spin +1 and binary 1 is spin -1. Backward turns the columns of
// the replacements back into columns of the replaced variables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/vtype.hpp"
#include "serializer/wire/bytes.hpp"
#include "transform/pass.hpp"
#include "transform/record.hpp"

namespace qvm {

class Model;
class Solution;

inline constexpr std::string_view kBinarySpinName = "binary-spin";
inline constexpr std::string_view kBinarySpinId = "quorvelmodel::binary-spin";

struct BinarySpinArtifact {
  // (replaced name, replacement name), in the environment order of the
  // replaced variables; each replaced name once.
  std::vector<std::pair<std::string, std::string>> map;
  Vtype old_vtype = Vtype::Binary;
  Vtype new_vtype = Vtype::Spin;

  // SerBinSpinArtifact { 1 keys, 2 vals: repeated string; 3 old_vtype,
  // 4 new_vtype: type name } in the artifact envelope.
  Bytes encode() const;
  // Keys and values pair up by position (the shorter list decides); a
  // repeated key takes the later value. A type text that is not exactly a
  // type name throws ModelError::Decoding "Matching variant not found".
  static BinarySpinArtifact decode(ByteView bytes);
};

class BinarySpinPass final : public TransformationPass {
 public:
  BinarySpinPass(Vtype vtype, std::optional<std::string> prefix)
      : vtype_(vtype), prefix_(std::move(prefix)) {}

  std::string_view name() const override { return kBinarySpinName; }
  std::string_view id() const override { return kBinarySpinId; }
  // forward; the artifact holds its typed value.
  ErasedArtifact step(Model& model, PassContext& context) const override;

  Vtype vtype() const noexcept { return vtype_; }
  const std::optional<std::string>& prefix() const noexcept { return prefix_; }

  // Replaces every variable of the source type (in the environment, used by
  // the model or not) by a new variable "{prefix}_{name}" of the target
  // type, created in environment order; all replacements run as one pass
  // over the model. Converting to Spin also rewrites the inverted partner
  // ~x of a replaced x as 0.5 + 0.5 s. A target other than Binary or Spin
  // throws ModelError::Compilation before any change.
  static BinarySpinArtifact forward(const BinarySpinPass& pass, Model& model);
  static Solution backward(const BinarySpinArtifact& artifact, Solution solution);
  static Solution backward_erased(const ErasedArtifact& artifact, Solution solution);

 private:
  Vtype vtype_;
  std::optional<std::string> prefix_;
};

}  // namespace qvm
