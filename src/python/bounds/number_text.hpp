// The plain number text of bound values: the shortest decimal that reads
// back as the same float, without exponent, integral values without ".0".
#pragma once

#include <string>

namespace qvm::py {

std::string plain_number_text(double value);

}  // namespace qvm::py
