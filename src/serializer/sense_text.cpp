/*
 * Maps a stored sense text to Sense, accepting both the long and the short spelling.
 */
#include "serializer/sense_text.hpp"

#include "error/model_error.hpp"

namespace qvm {

Sense parse_sense_text(std::string_view text) {
  if (text == "Minimize" || text == "Min") return Sense::Min;
  if (text == "Maximize" || text == "Max") return Sense::Max;
  throw ModelError(ErrorKind::Decoding, "Matching variant not found");
}

}  // namespace qvm
