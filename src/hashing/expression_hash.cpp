#include "hashing/expression_hash.hpp"

#include "error/internal_fault.hpp"
#include "serializer/term_ids.hpp"

namespace qvm::hashing {

using wire::varint_size;

ExpressionHashPlan::ExpressionHashPlan(const Expression& e) : e_(&e), ids_(distinct_term_ids(e)) {
  std::size_t inverted = 0;
  {
    const auto env = e.env().read();
    for (VarId id : ids_) {
      const VarData* data = env->find(id);
      if (data != nullptr && data->vtype == Vtype::InvertedBinary) ++inverted;
    }
  }
  num_variables_ = static_cast<std::uint32_t>(ids_.size() - inverted);
  n_ = ids_.empty() ? 0 : static_cast<std::uint64_t>(ids_.back()) + 1;

  if (e.quadratic()) {
    for (const TwoVarTerm row : e.quadratic()->rows()) {
      if (row.neighborhood.empty()) continue;
      ++quad_rows_;
      quad_row_bytes_ += varint_size(row.idx);
      quad_len_bytes_ += varint_size(row.neighborhood.size());
      quad_pairs_ += row.neighborhood.size();
      for (const OneVarTerm& t : row.neighborhood) quad_neighbor_bytes_ += varint_size(t.idx);
    }
  }
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) {
      ++ho_terms_;
      ho_len_bytes_ += varint_size(key.size());
      for (VarId id : key) ho_id_bytes_ += varint_size(id);
    }
  }

  std::size_t size = 0;
  if (num_variables_ != 0) size += key_size(1) + varint_size(num_variables_);
  if (n_ != 0) size += delimited_size(2, n_) + delimited_size(4, 8 * n_);
  if (e.offset() != 0.0) size += key_size(3) + 8;
  if (e.quadratic() && static_cast<std::uint32_t>(n_) != 0) {
    size += key_size(5) + varint_size(static_cast<std::uint32_t>(n_));
  }
  if (quad_rows_ != 0) {
    size += delimited_size(6, quad_row_bytes_) + delimited_size(7, quad_neighbor_bytes_) +
            delimited_size(8, 8 * quad_pairs_) + delimited_size(9, quad_len_bytes_);
  }
  if (ho_terms_ != 0) {
    size += key_size(10) + varint_size(static_cast<std::uint32_t>(ho_terms_)) +
            delimited_size(11, 8 * ho_terms_) + delimited_size(13, ho_len_bytes_);
    if (ho_id_bytes_ != 0) size += delimited_size(12, ho_id_bytes_);
  }
  size_ = size;
}

void ExpressionHashPlan::check_written(std::uint64_t written) const {
  if (written != size_) internal_fault("expression hash encoding differs from its planned size");
}

Bytes encode_expression_for_hash(const Expression& e) {
  const ExpressionHashPlan plan(e);
  Bytes out;
  out.reserve(plan.size());
  {
    HashStream<BytesOutput> stream(BytesOutput{out});
    plan.write(stream);
  }
  return out;
}

}  // namespace qvm::hashing
