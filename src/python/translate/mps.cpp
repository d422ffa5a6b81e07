#include "python/translate/mps.hpp"

#include "python/translate/text_arguments.hpp"
#include "translate/mps/reader.hpp"
#include "translate/mps/writer.hpp"

namespace qvm::py {
namespace {

Ref from_qvm(const Args& args) {
  static const Signature<2> signature("PyMpsTranslator.from_qvm", {"model", "filepath"}, 1);
  const auto bound = signature.bind(args);
  return text_from_model(bound.data(), &translate::mps::mps_write_model);
}

Ref to_qvm(const Args& args) {
  static const Signature<1> signature("PyMpsTranslator.to_qvm", {"file"}, 1);
  auto [file] = signature.bind(args);
  return model_from_text("PyMpsTranslatorToQvmInput", file, &translate::mps::mps_read_model);
}

}  // namespace

Class<NoPayload>& PyMpsTranslator() {
  static Class<NoPayload> cls(ClassSpec{
      .name = "PyMpsTranslator",
      .text_signature = nullptr,
      .doc = nullptr,
      .subclassable = false,
      .methods = {static_method<&from_qvm>(
                      "from_qvm",
                      "from_qvm(model, filepath=None)\n--\n\n"
                      "Serialize a QuorvelModel model back to MPS text or write it to a file."),
                  static_method<&to_qvm>("to_qvm", "to_qvm(file)\n--\n\n")},
  });
  return cls;
}

}  // namespace qvm::py
