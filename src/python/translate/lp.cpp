/*
 * Exposes PyLpTranslator, a class with no payload that cannot be subclassed. Its two static
 * methods are the shared text translator templates instantiated with LpText. from_qvm writes a
 * model as LP text, returned as a str or written to a file. to_qvm parses an LP string or file
 * into a new model.
 */
#include "python/translate/lp.hpp"

#include "python/translate/text_arguments.hpp"
#include "translate/lp/reader.hpp"
#include "translate/lp/writer.hpp"

namespace qvm::py {
namespace {

// LpText is the Format parameter. kClass prefixes the method names used in argument errors, and
// kInputUnion names the union error that to_qvm raises. Because read_file exists, to_qvm hands
// paths to lp_read_file instead of reading the text first.
struct LpText {
  static constexpr const char* kClass = "PyLpTranslator";
  static constexpr const char* kInputUnion = "PyLpTranslatorToQvmInput";
  static constexpr auto write = &translate::lp::lp_write_model;
  static constexpr auto read = &translate::lp::lp_read_model;
  static constexpr auto read_file = &translate::lp::lp_read_file;
};

}  // namespace

// Built once, on the first call, as a function-local static.
Class<NoPayload>& PyLpTranslator() {
  static Class<NoPayload> cls(ClassSpec{
      .name = LpText::kClass,
      .text_signature = nullptr,
      .doc = nullptr,
      .subclassable = false,
      .methods = {static_method<&translator_from_qvm<LpText>>(
                      "from_qvm",
                      "from_qvm(model, filepath=None)\n--\n\n"
                      "Serialize a QuorvelModel model back to LP text or write it to a file."),
                  static_method<&translator_to_qvm<LpText>>(
                      "to_qvm",
                      "to_qvm(file)\n--\n\n"
                      "Translate an LP string or LP file into a QuorvelModel model.\n\n"
                      "String inputs are interpreted as paths first when they resolve to an\n"
                      "existing file. This keeps the Python API compact but means callers should\n"
                      "pass explicit file-like objects when a model string could also name a path.")},
  });
  return cls;
}

}  // namespace qvm::py
