/*
 * Plans and writes the expression part of the model hash encoding. The plan walks the rows and
 * higher-order keys to find term counts, varint byte sizes and the highest id. It then collects
 * the used ids either as a dense mark array or through term_ids, and works out the full encoded
 * size. The write streams the fields, and the bytes written must equal that size.
 */
#include "hashing/expression_hash.hpp"

#include <algorithm>

#include "error/internal_fault.hpp"
#include "serializer/term_ids.hpp"

namespace qvm::hashing {

using wire::varint_size;

std::vector<VarId> inverted_binary_ids(const ArcEnv& env) {
  std::vector<VarId> ids;
  {
    // The read lock is held only while the ids are collected. Sorting happens after it is released
    // and gives the ascending order that the plan's early break relies on.
    const auto lock = env.read();
    for (const auto& [id, data] : lock->variables()) {
      if (data.vtype == Vtype::InvertedBinary) ids.push_back(id);
    }
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

namespace {

// The dense form of term_ids (same rule for choosing it), marked in the same
// pass that adds up the neighbour varint sizes, so the quadratic part is read
// once here.
bool dense_ids_fit(VarId max_id, std::size_t occurrences) {
  // Dense marks are used when n is at most 16 per occurrence plus 4096; with 10 occurrences, ids
  // up to 4255 qualify.
  return static_cast<std::uint64_t>(max_id) + 1 <= 16 * static_cast<std::uint64_t>(occurrences) + 4096;
}

// All neighbours as one span when the rows' neighbourhoods follow each
// other in memory with nothing between them; empty otherwise.
std::span<const OneVarTerm> contiguous_neighbors(const QuadraticRows& rows, std::size_t pairs) {
  if (rows.empty() || pairs == 0) return {};
  const std::span<const OneVarTerm> first = rows[0].neighborhood.terms();
  const std::span<const OneVarTerm> last = rows[rows.size() - 1].neighborhood.terms();
  const OneVarTerm* end = last.data() + last.size();
  // The span from the first row's start to the last row's end must hold exactly the counted pairs;
  // the loop below then confirms there are no gaps between rows.
  if (end < first.data() || static_cast<std::size_t>(end - first.data()) != pairs) return {};
  // Every row must start where the one before it ends.
  const OneVarTerm* next = first.data();
  for (const TwoVarTerm row : rows) {
    if (row.neighborhood.terms().data() != next) return {};
    next += row.neighborhood.size();
  }
  return {first.data(), pairs};
}

}  // namespace

ExpressionHashPlan::ExpressionHashPlan(const Expression& e, const std::vector<VarId>& inverted) : e_(&e) {
  // One pass over the rows (not their neighbours) and the higher-order keys
  // for the counts and the highest id: a row's last neighbour is its largest
  // and never below the row.
  std::size_t occurrences = e.linear().size();
  VarId max_id = e.linear().empty() ? 0 : e.linear().terms().back().idx;
  if (e.quadratic()) {
    for (const TwoVarTerm row : e.quadratic()->rows()) {
      if (row.neighborhood.empty()) continue;
      ++quad_rows_;
      quad_row_bytes_ += varint_size(row.idx);
      quad_len_bytes_ += varint_size(row.neighborhood.size());
      quad_pairs_ += row.neighborhood.size();
      max_id = std::max(max_id, row.neighborhood.terms().back().idx);
    }
    // Each nonempty row counts once for its own id and once per neighbour, so a row 3 with
    // neighbours [5,7] adds 3.
    occurrences += quad_rows_ + quad_pairs_;
    neighbors_ = contiguous_neighbors(e.quadratic()->rows(), quad_pairs_);
  }
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) {
      ++ho_terms_;
      ho_len_bytes_ += varint_size(key.size());
      for (VarId id : key) ho_id_bytes_ += varint_size(id);
      occurrences += key.size();
      if (!key.empty()) max_id = std::max(max_id, key.back());
    }
  }
  // An expression with no terms has occurrences 0 and goes to term_ids, not to a zero-length mark
  // array.
  if (occurrences != 0 && dense_ids_fit(max_id, occurrences)) {
    ids_.n = static_cast<std::uint64_t>(max_id) + 1;
    ids_.marks.assign(ids_.n, 0);
    std::uint8_t* marks = ids_.marks.data();
    for (const OneVarTerm& t : e.linear().terms()) marks[t.idx] = 1;
    if (e.quadratic()) {
      // Neighbour varint sizes are added in the same pass that marks the ids: over the single span
      // when the rows are contiguous, otherwise row by row.
      if (!neighbors_.empty()) {
        for (const TwoVarTerm row : e.quadratic()->rows()) {
          if (!row.neighborhood.empty()) marks[row.idx] = 1;
        }
        for (const OneVarTerm& t : neighbors_) {
          marks[t.idx] = 1;
          quad_neighbor_bytes_ += varint_size(t.idx);
        }
      } else {
        for (const TwoVarTerm row : e.quadratic()->rows()) {
          if (row.neighborhood.empty()) continue;
          marks[row.idx] = 1;
          for (const OneVarTerm& t : row.neighborhood) {
            marks[t.idx] = 1;
            quad_neighbor_bytes_ += varint_size(t.idx);
          }
        }
      }
    }
    if (e.higher_order()) {
      for (const auto& [key, value] : e.higher_order()->entries()) {
        for (VarId id : key) marks[id] = 1;
      }
    }
    std::size_t distinct = 0;
    // Each mark is 0 or 1, so their sum is the number of distinct ids.
    for (std::uint8_t m : ids_.marks) distinct += m;
    ids_.distinct = distinct;
  } else {
    if (e.quadratic()) {
      for (const TwoVarTerm row : e.quadratic()->rows()) {
        // Without the dense pass, the neighbour sizes still have to be counted here before
        // term_ids collects the ids.
        for (const OneVarTerm& t : row.neighborhood) quad_neighbor_bytes_ += varint_size(t.idx);
      }
    }
    ids_ = term_ids(e, max_id, occurrences);
  }

  std::size_t inverted_used = 0;
  for (VarId id : inverted) {
    // inverted is ascending, so once an id reaches n, no later id can belong to a term.
    if (id >= ids_.n) break;
    if (ids_.contains(id)) ++inverted_used;
  }
  // If ids {0,2,5} are used and 2 is InvertedBinary, the count is 2 and n is 6.
  num_variables_ = static_cast<std::uint32_t>(ids_.distinct - inverted_used);
  n_ = ids_.n;

  std::size_t size = 0;
  // Each present field adds its key and payload. Field 2 takes one byte per id below n, and field
  // 4 takes eight.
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
  // A mismatch means the plan and the write disagree, and it is thrown as an internal fault, not
  // as a ModelError.
  if (written != size_) internal_fault("expression hash encoding differs from its planned size");
}

Bytes encode_expression_for_hash(const Expression& e) {
  const ExpressionHashPlan plan(e, inverted_binary_ids(e.env()));
  Bytes out;
  // The planned size lets the buffer be reserved once; the inner scope ends the stream before out
  // is returned.
  out.reserve(plan.size());
  {
    HashStream<BytesOutput> stream(BytesOutput{out});
    plan.write(stream);
  }
  return out;
}

}  // namespace qvm::hashing
