// PyMpsTranslator: MPS text and files to and from models.
#pragma once

#include "python/binding/class.hpp"
#include "python/translate/lp.hpp"

namespace qvm::py {

Class<NoPayload>& PyMpsTranslator();

}  // namespace qvm::py
