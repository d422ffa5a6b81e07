#include "io/variable_names.hpp"

#include <string>

#include "error/internal_fault.hpp"
#include "error/model_error.hpp"

namespace qvm {

const VarData& VariableNames::data(VarId id) const {
  const VarData* data = lock_->find(id);
  if (data == nullptr) unexpected_error(ModelError(ErrorKind::VariableNotExisting, std::to_string(id)));
  return *data;
}

}  // namespace qvm
