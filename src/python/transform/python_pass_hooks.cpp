// The hooks through which passes written in Python enter pass lists and
// contexts. Until the adapters exist, no Python object is such a pass.
#include "python/transform/transform.hpp"

namespace qvm::py {

std::optional<Pass> python_pass_into_native(PyObject*) { return std::nullopt; }

Ref python_pass_object(const Pass&) { return Ref(); }

std::optional<Ref> python_analysis_result(const PassContext&, std::string_view) { return std::nullopt; }

}  // namespace qvm::py
