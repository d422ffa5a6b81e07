/*
 * Binds the arguments of a Python call to named parameters and raises TypeError in the style of
 * Python's own messages. bind_into copies positionals, then places each keyword through
 * keyword_index, which interns the parameter names on first use and matches by identity before
 * comparing strings, then checks that required parameters arrived. prefix_argument_error and
 * UnionFailures rewrite a pending exception so the message names the argument or variant that
 * failed, and describe_error_chain flattens a __cause__ chain into one line.
 */
#include "python/binding/args.hpp"

#include <cstring>

#include "error/internal_fault.hpp"

namespace qvm::py {

SignatureBase::SignatureBase(std::string function, std::initializer_list<const char*> names,
                             std::size_t required)
    : function_(std::move(function)), names_(names), required_(required) {
  if (required_ > names_.size()) internal_fault("signature requires more parameters than it has");
}

std::size_t SignatureBase::keyword_index(PyObject* keyword) const {
  // On a failed interning the partial list is released and interned_ stays empty, so the next call
  // tries again.
  if (interned_.empty()) {
    std::vector<PyObject*> interned;
    interned.reserve(names_.size());
    for (const char* name : names_) {
      PyObject* text = PyUnicode_InternFromString(name);
      if (text == nullptr) {
        for (PyObject* made : interned) Py_DECREF(made);
        throw_python_error();
      }
      interned.push_back(text);
    }
    interned_ = std::move(interned);  // kept for the life of the process
  }
  // Keyword names at call sites are interned, so identity nearly always hits.
  for (std::size_t i = 0; i < interned_.size(); ++i) {
    if (interned_[i] == keyword) return i;
  }
  // Only reached on an identity miss; a non-string keyword cannot match any name.
  if (!PyUnicode_Check(keyword)) throw_error(PyExc_TypeError, function_ + "() keywords must be strings");
  for (std::size_t i = 0; i < interned_.size(); ++i) {
    const int order = PyUnicode_Compare(keyword, interned_[i]);
    if (order == 0) return i;
    // PyUnicode_Compare also returns -1 on failure, so a pending error tells a failure from a real
    // "less than".
    if (order == -1 && PyErr_Occurred()) throw_python_error();
  }
  throw_error(PyExc_TypeError,
              function_ + "() got an unexpected keyword argument '" + utf8_lossy(keyword) + "'");
}

[[noreturn]] void SignatureBase::throw_too_many_positional(Py_ssize_t given) const {
  const std::size_t most = names_.size();
  std::string text = function_ + "() takes ";
  // With 1 required of 3 and 4 given: "f() takes from 1 to 3 positional arguments but 4 were
  // given".
  if (required_ < most) {
    text += "from " + std::to_string(required_) + " to " + std::to_string(most);
  } else {
    text += std::to_string(most);
  }
  text += most == 1 && required_ == most ? " positional argument" : " positional arguments";
  text += " but " + std::to_string(given) + (given == 1 ? " was given" : " were given");
  throw_error(PyExc_TypeError, text);
}

[[noreturn]] void SignatureBase::throw_missing(PyObject* const* out) const {
  std::vector<const char*> missing;
  for (std::size_t i = 0; i < required_; ++i) {
    if (out[i] == nullptr) missing.push_back(names_[i]);
  }
  std::string text = function_ + "() missing " + std::to_string(missing.size()) +
                     " required positional argument" + (missing.size() == 1 ? "" : "s") + ": ";
  for (std::size_t i = 0; i < missing.size(); ++i) {
    // Two names read "'a' and 'b'", three read "'a', 'b', and 'c'".
    if (i > 0) text += i + 1 == missing.size() ? (missing.size() > 2 ? ", and " : " and ") : ", ";
    text += "'";
    text += missing[i];
    text += "'";
  }
  throw_error(PyExc_TypeError, text);
}

void SignatureBase::bind_into(const Args& args, PyObject** out) const {
  const std::size_t count = names_.size();
  // Checked before copying, so `out` is never written past its size.
  if (args.positional > static_cast<Py_ssize_t>(count)) throw_too_many_positional(args.positional);
  const auto positional = static_cast<std::size_t>(args.positional);
  for (std::size_t i = 0; i < positional; ++i) out[i] = args.items[i];
  // nullptr marks "not given" and lets bind_keyword spot a keyword that repeats a positional or
  // another keyword.
  for (std::size_t i = positional; i < count; ++i) out[i] = nullptr;

  auto bind_keyword = [&](PyObject* keyword, PyObject* value) {
    const std::size_t index = keyword_index(keyword);
    if (out[index] != nullptr) {
      throw_error(PyExc_TypeError, function_ + "() got multiple values for argument '" + names_[index] + "'");
    }
    out[index] = value;
  };
  if (args.kwnames != nullptr) {
    const Py_ssize_t keywords = PyTuple_GET_SIZE(args.kwnames);
    for (Py_ssize_t k = 0; k < keywords; ++k) {
      // Keyword values follow the positional values in items.
      bind_keyword(PyTuple_GET_ITEM(args.kwnames, k), args.items[args.positional + k]);
    }
  } else if (args.kwargs != nullptr) {
    Py_ssize_t position = 0;
    PyObject* keyword = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(args.kwargs, &position, &keyword, &value)) bind_keyword(keyword, value);
  }
  // Checked after keywords, since they may fill required parameters; throw_missing lists every
  // missing one at once.
  for (std::size_t i = 0; i < required_; ++i) {
    if (out[i] == nullptr) throw_missing(out);
  }
}

void expect_no_arguments(std::string_view function, const Args& args) {
  if (args.positional > 0) {
    throw_error(PyExc_TypeError, std::string(function) + "() takes no arguments (" +
                                     std::to_string(args.positional) + " given)");
  }
  if (args.has_keywords()) {
    throw_error(PyExc_TypeError, std::string(function) + "() takes no keyword arguments");
  }
}

void prefix_argument_error(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject* original = PyErr_GetRaisedException();
  PyObject* message = PyObject_Str(original);
  // If str() fails, its error is replaced by the original, which stays pending unchanged.
  if (message == nullptr) {
    PyErr_SetRaisedException(original);
    return;
  }
  PyObject* text = PyUnicode_FromFormat("argument '%s': %U", name, message);
  Py_DECREF(message);
  if (text == nullptr) {
    // Here the formatting error stays pending and the original is dropped.
    Py_DECREF(original);
    return;
  }
  PyObject* wrapped = PyObject_CallOneArg(PyExc_TypeError, text);
  Py_DECREF(text);
  if (wrapped == nullptr) {
    Py_DECREF(original);
    return;
  }
  PyException_SetCause(wrapped, original);  // steals `original`
  PyErr_SetRaisedException(wrapped);
}

std::string describe_error_chain(PyObject* exception) {
  std::string out;
  PyObject* current = exception;
  Ref hold;
  // The depth cap stops a cyclic cause chain; `hold` keeps each cause alive while it is read.
  for (int depth = 0; current != nullptr && depth < 100; ++depth) {
    if (depth > 0) out += ", caused by ";
    out += type_name(current);
    out += ": ";
    out += str_text(current);
    hold = Ref::steal(PyException_GetCause(current));
    current = hold.get();
  }
  return out;
}

UnionFailures::UnionFailures(const char* union_name, std::initializer_list<const char*> variants)
    : union_name_(union_name), variants_(variants) {
  failures_.reserve(variants_.size());
}

void UnionFailures::failed() {
  // The nth call belongs to the nth variant, so variants must be tried in the order given.
  const std::size_t index = failures_.size();
  if (index >= variants_.size()) internal_fault("more union failures than variants");
  Ref cause = Ref::steal(PyErr_GetRaisedException());
  std::string text = "TypeError: failed to extract field ";
  text += union_name_;
  text += "::";
  text += variants_[index];
  text += ".0";
  // With nothing pending, `cause` is null and no chain is added.
  if (cause) text += ", caused by " + describe_error_chain(cause.get());
  failures_.push_back(std::move(text));
}

[[noreturn]] void UnionFailures::raise() const {
  std::string text = "failed to extract enum ";
  text += union_name_;
  text += " ('";
  for (std::size_t i = 0; i < variants_.size(); ++i) {
    if (i > 0) text += " | ";
    text += variants_[i];
  }
  text += "')";
  // Only variants already tried get a line.
  for (std::size_t i = 0; i < failures_.size(); ++i) {
    text += "\n- variant ";
    text += variants_[i];
    text += " (";
    text += variants_[i];
    text += "): ";
    text += failures_[i];
  }
  throw_error(PyExc_TypeError, text);
}

}  // namespace qvm::py
