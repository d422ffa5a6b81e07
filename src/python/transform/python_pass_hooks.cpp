// Stand-ins for the entry points of passes written in Python until their
// adapters are built: no Python object is such a pass, and the context holds
// no Python results.
#include "python/transform/python_pass.hpp"

namespace qvm::py {

std::optional<Pass> python_pass_into_native(PyObject*) { return std::nullopt; }

Ref python_pass_object(const Pass&) { return Ref(); }

std::optional<Ref> python_analysis_result(const PassContext&, std::string_view) { return std::nullopt; }

}  // namespace qvm::py
