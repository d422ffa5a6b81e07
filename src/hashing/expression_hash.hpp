// The expression part of the model hash encoding: the SerExpression layout-0
// fields 1 to 13, with dense lists of n entries, n being the highest id of
// any term plus one:
//   1 number of distinct variables that are not InvertedBinary
//   2 active: true at the id of every variable of any term
//   3 offset   4 linear: the coefficient at each linear term's id, 0.0 elsewhere
//   5 quad_size: n when a quadratic part is present   6..9 the rows with
//   neighbours (row ids, neighbour ids, coefficients, row lengths)
//   10 ho_size   11..13 higher-order coefficients, ids, lengths, in ascending
//   order of the sorted id lists
// Nothing is sized by an id: the dense lists are streamed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/expression.hpp"
#include "hashing/hash_stream.hpp"
#include "serializer/term_ids.hpp"
#include "serializer/wire/bytes.hpp"

namespace qvm::hashing {

// The counts and sizes of one expression's encoding, found before it is
// written. The expression must stay unchanged until it is written.
class ExpressionHashPlan {
 public:
  // `inverted`: the ids of the InvertedBinary variables of the expression's
  // environment, ascending (see inverted_binary_ids). Any other id, one the
  // environment does not hold included, counts as a variable.
  ExpressionHashPlan(const Expression& e, const std::vector<VarId>& inverted);

  std::size_t size() const { return size_; }

  template <typename Output>
  void write(HashStream<Output>& out) const;

 private:
  const Expression* e_;
  TermIds ids_;
  std::uint32_t num_variables_ = 0;
  std::uint64_t n_ = 0;
  std::size_t quad_rows_ = 0, quad_pairs_ = 0;
  std::size_t quad_row_bytes_ = 0, quad_neighbor_bytes_ = 0, quad_len_bytes_ = 0;
  std::size_t ho_terms_ = 0, ho_id_bytes_ = 0, ho_len_bytes_ = 0;
  std::size_t size_ = 0;
  // Every row's neighbours in row order as one span, when the rows lie back
  // to back (their compressed layout); empty otherwise, and then the rows
  // are walked one by one.
  std::span<const OneVarTerm> neighbors_;

  // The stream must hold exactly the planned bytes.
  void check_written(std::uint64_t written) const;
};

// The ids of the InvertedBinary variables of an environment, ascending;
// takes the reader side of its lock.
std::vector<VarId> inverted_binary_ids(const ArcEnv& env);

// The expression hash encoding as bytes.
Bytes encode_expression_for_hash(const Expression& e);

// put(p, item) writes one item of at most kMaxEach bytes at p and returns
// its end; the items go straight into the stream's buffer, in chunks.
template <std::size_t kMaxEach, typename Output, typename T, typename Put>
void put_each(HashStream<Output>& out, std::span<const T> items, Put put) {
  constexpr std::size_t kChunk = HashStream<Output>::kClaimLimit / kMaxEach;
  for (std::size_t i = 0; i < items.size(); i += kChunk) {
    const std::size_t n = std::min(kChunk, items.size() - i);
    std::uint8_t* p = out.claim(n * kMaxEach);
    for (std::size_t k = i; k < i + n; ++k) p = put(p, items[k]);
    out.commit(p);
  }
}

// A neighbour id as a varint (at most 5 bytes; the unchecked form writes 8
// bytes, within the 10 claimed per item).
inline std::uint8_t* put_neighbor_id(std::uint8_t* p, const OneVarTerm& t) {
  return wire::put_varint(p, t.idx, p + wire::kMaxVarintBytes);
}

inline std::uint8_t* put_bias(std::uint8_t* p, const OneVarTerm& t) {
  std::memcpy(p, &t.bias, 8);
  return p + 8;
}

template <typename Output>
void ExpressionHashPlan::write(HashStream<Output>& out) const {
  using wire::WireType;
  const std::uint64_t start = out.written();
  if (num_variables_ != 0) {
    out.key(1, WireType::Varint);
    out.varint(num_variables_);
  }
  if (n_ != 0) {
    out.delimited(2, n_);
    if (ids_.dense()) {
      out.raw(ids_.marks.data(), ids_.marks.size());
    } else {
      std::uint64_t next = 0;
      for (VarId id : ids_.sorted) {
        out.zeros(id - next);
        out.byte(1);
        next = static_cast<std::uint64_t>(id) + 1;
      }
      out.zeros(n_ - next);
    }
  }
  if (e_->offset() != 0.0) {
    out.key(3, WireType::SixtyFourBit);
    out.f64(e_->offset());
  }
  if (n_ != 0) {
    out.delimited(4, 8 * n_);
    std::uint64_t next = 0;
    for (const OneVarTerm& t : e_->linear().terms()) {
      out.zeros(8 * (t.idx - next));
      out.f64(t.bias);
      next = static_cast<std::uint64_t>(t.idx) + 1;
    }
    out.zeros(8 * (n_ - next));
  }
  if (e_->quadratic()) {
    const auto quad_size = static_cast<std::uint32_t>(n_);
    if (quad_size != 0) {
      out.key(5, WireType::Varint);
      out.varint(quad_size);
    }
    const QuadraticRows rows = e_->quadratic()->rows();
    if (quad_rows_ != 0) {
      out.delimited(6, quad_row_bytes_);
      for (const TwoVarTerm row : rows) {
        if (!row.neighborhood.empty()) out.varint(row.idx);
      }
      out.delimited(7, quad_neighbor_bytes_);
      if (!neighbors_.empty()) {
        put_each<wire::kMaxVarintBytes>(out, neighbors_, put_neighbor_id);
      } else {
        for (const TwoVarTerm row : rows) {
          put_each<wire::kMaxVarintBytes>(out, row.neighborhood.terms(), put_neighbor_id);
        }
      }
      out.delimited(8, 8 * quad_pairs_);
      if (!neighbors_.empty()) {
        put_each<8>(out, neighbors_, put_bias);
      } else {
        for (const TwoVarTerm row : rows) put_each<8>(out, row.neighborhood.terms(), put_bias);
      }
      out.delimited(9, quad_len_bytes_);
      for (const TwoVarTerm row : rows) {
        if (!row.neighborhood.empty()) out.varint(row.neighborhood.size());
      }
    }
  }
  if (e_->higher_order() && ho_terms_ != 0) {
    const HigherOrder::Map& entries = e_->higher_order()->entries();
    out.key(10, WireType::Varint);
    out.varint(static_cast<std::uint32_t>(ho_terms_));
    out.delimited(11, 8 * ho_terms_);
    for (const auto& [key, value] : entries) out.f64(value);
    if (ho_id_bytes_ != 0) {
      out.delimited(12, ho_id_bytes_);
      for (const auto& [key, value] : entries) {
        for (VarId id : key) out.varint(id);
      }
    }
    out.delimited(13, ho_len_bytes_);
    for (const auto& [key, value] : entries) out.varint(key.size());
  }
  check_written(out.written() - start);
}

}  // namespace qvm::hashing
