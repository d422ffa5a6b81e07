// The text of a ModelSpecs record (the same in every mode):
// "ModelSpecs(sense=Minimize, vtype=Binary | Integer, constraints=Equality,
// max_degree=2, max_constraint_degree=1, max_num_variables=10)", absent
// fields as "None" and an empty set as the empty text.
#pragma once

#include <string>

namespace qvm {

struct ModelSpecs;

std::string model_specs_text(const ModelSpecs& specs);

}  // namespace qvm
