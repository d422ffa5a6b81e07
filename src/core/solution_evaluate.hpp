// Reading the values of an environment's variables from the rows of a
// solution, and evaluating a solution against a model (Model::evaluate).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/environment.hpp"
#include "core/id_values.hpp"
#include "core/model.hpp"
#include "core/solution.hpp"

namespace qvm {

// Where the value of every variable of an environment comes from on the rows
// of a solution, resolved once: its own column, or for an InvertedBinary
// variable 1 minus the column of its Binary partner. Borrows the solution's
// columns: the solution must stay unchanged while this lives.
class SampleValueSource {
 public:
  struct Entry {
    VarId id;
    const double* column;  // one value per row
    bool inverted;         // the value is 1 - column[row]
  };

  // The caller holds the environment's reader lock. Walks the variables in
  // the environment's order; the first variable (or partner) without a
  // column throws ModelError::VariableNotExisting with its name. Every column
  // read must hold one value per row of the solution (its sample count);
  // otherwise ModelError::SampleIncorrectLength.
  SampleValueSource(const Environment& env, const Solution& solution);
  // The columns are borrowed: a temporary solution would leave them dangling.
  SampleValueSource(const Environment& env, Solution&& solution) = delete;

  // The environment's next id: the end of the ids a value table covers.
  VarId id_limit() const noexcept { return id_limit_; }
  // The number of rows that may be read.
  std::size_t num_rows() const noexcept { return num_rows_; }
  std::span<const Entry> entries() const noexcept { return entries_; }

  // Solution::fill_values_by_id: makes `values` cover the ids below
  // id_limit() (a table covering more stays as it is) and sets every
  // variable's value on `row` at its id; ids of no variable keep what they
  // hold. A row past the last throws ModelError::IndexOutOfBounds
  // ("{row}, is {rows}").
  void fill_row(std::size_t row, IdValues& values) const;

 private:
  VarId id_limit_ = 0;
  std::size_t num_rows_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace qvm
