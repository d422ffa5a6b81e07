// The integer-to-binary pass: every bounded integer x in [l, u] becomes
// l + sum of w_i * x_b{i} over new binaries whose weights reach every whole
// number of the range and no more. Backward rebuilds the integer columns and
// merges samples that became identical.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serializer/wire/bytes.hpp"
#include "transform/pass.hpp"
#include "transform/record.hpp"

namespace qvm {

class Model;
class Solution;

inline constexpr std::string_view kIntegerToBinaryName = "integer-to-binary";
inline constexpr std::string_view kIntegerToBinaryId = "quorvelmodel::integer-to-binary";

struct IntegerToBinaryArtifact {
  using Weights = std::vector<std::pair<std::string, std::int64_t>>;  // binary name -> weight
  // Integer name -> its binaries, in the environment order of the integers.
  std::vector<std::pair<std::string, Weights>> varmap;
  // Integer name -> its lower bound, in the same order.
  std::vector<std::pair<std::string, std::int64_t>> offsetmap;

  // SerIntegerToBinaryArtifact in the artifact envelope.
  Bytes encode() const;
  // Throws ModelError::Compression or ModelError::Decoding.
  static IntegerToBinaryArtifact decode(ByteView bytes);
};

class IntegerToBinaryPass final : public TransformationPass {
 public:
  std::string_view name() const override { return kIntegerToBinaryName; }
  std::string_view id() const override { return kIntegerToBinaryId; }
  // forward; the artifact holds its typed value.
  ErasedArtifact step(Model& model, PassContext& context) const override;

  // The weights of a range r in [1, 2^62): 1, 2, ..., 2^(L-2), then
  // r - 2^(L-1) + 1, L being the number of binary digits of r.
  static std::vector<std::int64_t> weights(std::int64_t range);

  // Replaces every Integer variable of the environment (used by the model or
  // not), in environment order, one after the other: its binaries are
  // added, then it is substituted and removed, so a binary may take the name
  // of an integer replaced before it. An integer with equal bounds becomes
  // its constant. An unbounded side throws ModelError::Internal; bounds that
  // are not whole, lie outside the signed 64-bit range or span 2^62 or more
  // throw ModelError::TransformationPass; a taken binary name throws
  // VariableExists. A failure leaves the integers before it replaced.
  static IntegerToBinaryArtifact forward(Model& model);
  // Throws ModelError::TransformationPass for an integer without an offset
  // or a binary without a column, naming it.
  static Solution backward(const IntegerToBinaryArtifact& artifact, Solution solution);
  static Solution backward_erased(const ErasedArtifact& artifact, Solution solution);
};

}  // namespace qvm
