// SerExpression messages (layout 0) read as they arrive from a stream and
// kept, many in a row, as the parts they will be built from once their
// environment is known (expression_parts.hpp). The dense lists `active` and
// `linear` are never held: they are reduced to the linear terms when the
// message ends (dense_linear_lists.hpp), so a kept expression costs memory
// in its terms, not in its highest id. Every list grows guarded
// (list_growth.hpp).
//
// A message that does not read keeps its failure in its place, to be
// reported when that expression is built, as reading it from its own bytes
// would.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/terms.hpp"
#include "error/model_error.hpp"
#include "serializer/dense_linear_lists.hpp"
#include "serializer/expression_parts.hpp"
#include "serializer/wire/byte_stream.hpp"

namespace qvm {

class ScannedExpressions {
 public:
  // Reads the SerExpression of `length` bytes at the stream's position (all
  // of them, also after a failure). StreamCut and the stream's own failures
  // pass.
  void scan(wire::ByteStream& in, std::uint64_t length);

  std::size_t size() const noexcept { return records_.size(); }
  // The parts of the k-th expression; its failure if it did not read. The
  // parts view this store.
  ExpressionParts parts(std::size_t k) const;
  void clear();

 private:
  // Where one expression's lists start in the shared ones.
  enum List : std::size_t { kLinear, kQuadRows, kQuadNeighbors, kQuadValues, kQuadLens, kHoValues, kHoIndices, kHoLens, kLists };
  struct Record {
    double offset = 0.0;
    std::uint32_t quad_size = 0;
    std::uint32_t ho_size = 0;
    std::array<std::size_t, kLists> begin{};
    std::optional<std::size_t> failure;  // index into failures_
  };
  // A dense position past the 32-bit ids that holds a term (rare, so kept
  // beside the records).
  struct PastIds {
    std::size_t record;
    std::uint64_t position;
  };

  void read_fields(wire::ByteStream& in, std::uint64_t length, Record& record);
  std::array<std::size_t, kLists> ends() const;
  std::array<std::size_t, kLists> ends_of(std::size_t k) const;
  void truncate(const std::array<std::size_t, kLists>& sizes);

  std::vector<Record> records_;
  std::vector<ModelError> failures_;
  std::vector<PastIds> past_ids_;  // ascending records
  std::vector<OneVarTerm> linear_;
  std::vector<std::uint32_t> quad_rows_, quad_neighbors_, quad_lens_;
  std::vector<double> quad_values_;
  std::vector<double> ho_values_;
  std::vector<std::uint32_t> ho_indices_, ho_lens_;

  // The dense lists of the message being read.
  DenseLinearLists dense_;
};

}  // namespace qvm
