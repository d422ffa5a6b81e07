// Numbers of LP and MPS text, written straight into the output.
#pragma once

#include <string>

#include "translate/text_buffer.hpp"

namespace qvm::translate {

// The plain number format (shortest round trip, no exponent, whole values
// without a fraction, "-0", "inf", "-inf", "NaN"), with fast paths for the
// common values.
void append_plain_number(std::string& out, double value);
void append_plain_number(TextBuffer& out, double value);

// Whole values with one decimal ("3.0", "-0.0", exact digits), others as
// append_plain_number.
void append_whole_with_decimal(std::string& out, double value);
void append_whole_with_decimal(TextBuffer& out, double value);

}  // namespace qvm::translate
