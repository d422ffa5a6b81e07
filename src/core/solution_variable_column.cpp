#include "core/solution_variable_column.hpp"

#include <optional>
#include <utility>

#include "core/sample_column.hpp"

namespace qvm {

bool put_variable_column(Solution& solution, std::string name, Vtype vtype, std::vector<double> values) {
  const std::optional<SampleKind> kind = sample_kind_of(vtype);
  if (!kind) return false;
  SampleColumn column = SampleColumn::converted(*kind, std::move(values), std::nullopt);
  solution.insert_column(std::move(name), std::move(column));
  return true;
}

}  // namespace qvm
