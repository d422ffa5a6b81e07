// Arguments and file handling shared by the LP and MPS translator classes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/model.hpp"
#include "python/binding/toolkit.hpp"

namespace qvm::py {

// from_qvm(model, filepath=None): writes the text `write` makes of a copy of
// the model; returns the text, or None after writing it to the file. A path
// holding a NUL byte raises ValueError "embedded null byte", as open() does.
Ref text_from_model(PyObject* const* bound, std::string (*write)(const Model&));

// to_qvm(file): a str naming an existing regular file (and holding no NUL)
// is read as that file, any other str is the text itself; a path-like
// object names a file, which must be a regular one (ValueError "embedded
// null byte" for a path holding a NUL byte). The text is parsed by `read`
// without the interpreter lock into a new PyModel. A file goes to
// `read_file` instead when given, which reads it itself.
Ref model_from_text(const char* union_name, PyObject* file, Model (*read)(std::string_view),
                    Model (*read_file)(const std::string&) = nullptr);

// The from_qvm and to_qvm methods of a text translator class. `Format`
// names the class (kClass) and the union of to_qvm inputs (kInputUnion), and
// holds the model's `write` and `read`.
template <class Format>
Ref translator_from_qvm(const Args& args) {
  static const Signature<2> signature(std::string(Format::kClass) + ".from_qvm", {"model", "filepath"}, 1);
  const auto bound = signature.bind(args);
  return text_from_model(bound.data(), Format::write);
}

template <class Format>
Ref translator_to_qvm(const Args& args) {
  static const Signature<1> signature(std::string(Format::kClass) + ".to_qvm", {"file"}, 1);
  auto [file] = signature.bind(args);
  if constexpr (requires { Format::read_file; })
    return model_from_text(Format::kInputUnion, file, Format::read, Format::read_file);
  else
    return model_from_text(Format::kInputUnion, file, Format::read);
}

}  // namespace qvm::py
