#include "python/translate/lp.hpp"

#include "python/translate/text_arguments.hpp"
#include "translate/lp/reader.hpp"
#include "translate/lp/writer.hpp"

namespace qvm::py {
namespace {

Ref from_qvm(const Args& args) {
  static const Signature<2> signature("PyLpTranslator.from_qvm", {"model", "filepath"}, 1);
  const auto bound = signature.bind(args);
  return text_from_model(bound.data(), &translate::lp::lp_write_model);
}

Ref to_qvm(const Args& args) {
  static const Signature<1> signature("PyLpTranslator.to_qvm", {"file"}, 1);
  auto [file] = signature.bind(args);
  return model_from_text("PyLpTranslatorToQvmInput", file, &translate::lp::lp_read_model);
}

}  // namespace

Class<NoPayload>& PyLpTranslator() {
  static Class<NoPayload> cls(ClassSpec{
      .name = "PyLpTranslator",
      .text_signature = nullptr,
      .doc = nullptr,
      .subclassable = false,
      .methods = {static_method<&from_qvm>(
                      "from_qvm",
                      "from_qvm(model, filepath=None)\n--\n\n"
                      "Serialize a QuorvelModel model back to LP text or write it to a file."),
                  static_method<&to_qvm>(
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
