#include "io/variable_names.hpp"

#include <string>

#include "error/model_error.hpp"

namespace qvm {

VarData VariableNames::data(VarId id) const {
  const std::optional<VarData> data = lock_->find(id);
  // A model substitution may have removed a variable that a standalone
  // expression or constraint still uses: its text cannot be written.
  if (!data) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id));
  return *data;
}

}  // namespace qvm
