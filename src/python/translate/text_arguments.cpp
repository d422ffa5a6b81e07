#include "python/translate/text_arguments.hpp"

#include "python/model/model.hpp"
#include "translate/text_file.hpp"

namespace qvm::py {
namespace {

const WrapperAttribute kModelAttribute("_m", "Expected (Py)Model");

// The model argument's handle, shared rather than copied: the writers only
// read it, under its reader lock.
ModelHandle model_handle(PyObject* object) {
  return extract_arg(PyModel(), kModelAttribute, object, [](const ModelPayload& p) { return p.model; });
}

// A path-like object's str path; bytes paths are refused.
std::string fs_path(PyObject* object) {
  Ref path = Ref::check(PyOS_FSPath(object));
  return std::string(to_str(path.get()));
}

// Python's open() refuses a path holding a NUL byte, at which the operating
// system would cut it; so do the translators.
void refuse_embedded_null(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) throw_error(PyExc_ValueError, "embedded null byte");
}

}  // namespace

Ref text_from_model(PyObject* const* bound, std::string (*write)(const Model&)) {
  ModelHandle model = argument("model", [&] { return model_handle(bound[0]); });
  std::optional<std::string> path;
  PyObject* filepath = bound[1];
  if (filepath != nullptr && filepath != Py_None) {
    path = argument("filepath", [&] {
      return PyUnicode_Check(filepath) ? std::string(to_str(filepath)) : fs_path(filepath);
    });
    refuse_embedded_null(*path);
  }
  std::string text;
  {
    auto guard = model.read();
    text = write(*guard);
  }
  if (!path)
    return Ref::check(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  {
    // A file system call may wait on the disk: released whatever the size.
    WithoutGil unlocked;
    translate::write_text_file(*path, text);
  }
  return Ref::borrow(Py_None);
}

Ref model_from_text(const char* union_name, PyObject* file, Model (*read)(std::string_view),
                    Model (*read_file)(const std::string&)) {
  std::optional<std::string_view> str;
  std::optional<std::string> path;
  argument("file", [&] {
    UnionFailures failures(union_name, {"Str", "Buf"});
    try {
      str = to_str(file);
      return;
    } catch (const PythonErrorSet&) {
      failures.failed();
    }
    try {
      path = fs_path(file);
      return;
    } catch (const PythonErrorSet&) {
      failures.failed();
    }
    failures.raise();
  });
  // A str holding a NUL byte names no file: it is text.
  if (path) refuse_embedded_null(*path);
  std::optional<Model> model;
  {
    // The str is immutable and held by the caller for the whole call; the
    // file system is asked whether it names a file, so the lock is released
    // whatever the size.
    WithoutGil unlocked;
    if (str && translate::names_regular_file(*str)) path = std::string(*str);
    if (path && read_file != nullptr) {
      model.emplace(read_file(*path));
    } else if (path) {
      model.emplace(read(translate::read_text_file(*path)));
    } else {
      model.emplace(read(*str));
    }
  }
  return create_model_object(payload_from_model(std::move(*model)));
}

}  // namespace qvm::py
