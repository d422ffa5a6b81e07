/*
 * Exposes PyMpsTranslator, the MPS counterpart of the LP class, built from the same text
 * translator templates with MpsText as the Format parameter.
 */
#include "python/translate/mps.hpp"

#include "python/translate/text_arguments.hpp"
#include "translate/mps/reader.hpp"
#include "translate/mps/writer.hpp"

namespace qvm::py {
namespace {

// The members here follow the same pattern as LpText, with MPS reading and writing.
struct MpsText {
  static constexpr const char* kClass = "PyMpsTranslator";
  static constexpr const char* kInputUnion = "PyMpsTranslatorToQvmInput";
  static constexpr auto write = &translate::mps::mps_write_model;
  static constexpr auto read = &translate::mps::mps_read_model;
  // read_file is a static function, not a pointer member, but it still converts to the
  // Model(*)(const std::string&) parameter. So file paths go straight to mps_read_file.
  static Model read_file(const std::string& path) { return translate::mps::mps_read_file(path); }
};

}  // namespace

Class<NoPayload>& PyMpsTranslator() {
  static Class<NoPayload> cls(ClassSpec{
      .name = MpsText::kClass,
      .text_signature = nullptr,
      .doc = nullptr,
      .subclassable = false,
      .methods = {static_method<&translator_from_qvm<MpsText>>(
                      "from_qvm",
                      "from_qvm(model, filepath=None)\n--\n\n"
                      "Serialize a QuorvelModel model back to MPS text or write it to a file."),
                  static_method<&translator_to_qvm<MpsText>>("to_qvm", "to_qvm(file)\n--\n\n")},
  });
  return cls;
}

}  // namespace qvm::py
