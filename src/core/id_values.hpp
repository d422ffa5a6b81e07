// The values of an environment's variables by id, for evaluating
// expressions: every id below id_end() reads its value, 0.0 when it has none.
// Held in an IdTable, so the cost grows with the variables given values,
// not with the highest id.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/id_table.hpp"
#include "error/internal_fault.hpp"

namespace qvm {

class IdValues {
 public:
  IdValues() = default;
  // The values of the ids below the vector's length, by id.
  explicit IdValues(std::vector<double> by_id)
      : id_end_(by_id.size()), table_(std::move(by_id), 0.0) {}

  // Covers the ids below `id_end`, of which about `expected_ids` get values;
  // a table covering more stays as it is.
  void cover(std::size_t id_end, std::size_t expected_ids) {
    if (id_end <= id_end_) return;
    if (table_.dense_size() == id_end_) {
      table_.widen_dense(std::max(id_end_, dense_id_end(id_end, expected_ids)));
    }
    id_end_ = id_end;
  }

  // The end of the ids covered: an expression over an id at or past it
  // cannot be evaluated.
  std::size_t id_end() const noexcept { return id_end_; }

  double operator[](VarId id) const { return table_.get(id); }

  void set(VarId id, double value) {
    if (id >= id_end_) {
      internal_fault("index out of range: the len is " + std::to_string(id_end_) + " but the index is " +
                     std::to_string(id));
    }
    table_.at(id) = value;
  }

  // The values of every covered id as one vector by id, when they are held
  // so (the common case of ids numbered from 0).
  std::optional<std::span<const double>> by_id() const {
    if (table_.dense_size() != id_end_) return std::nullopt;
    return table_.dense();
  }
  std::optional<std::span<double>> by_id() {
    if (table_.dense_size() != id_end_) return std::nullopt;
    return table_.dense();
  }

 private:
  std::size_t id_end_ = 0;
  IdTable<double> table_;
};

}  // namespace qvm
