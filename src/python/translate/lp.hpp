// PyLpTranslator: LP text and files to and from models.
#pragma once

#include "python/binding/class.hpp"

namespace qvm::py {

struct NoPayload {};

Class<NoPayload>& PyLpTranslator();

}  // namespace qvm::py
