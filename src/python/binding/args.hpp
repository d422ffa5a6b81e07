// Binding the arguments of a call to the parameters of a signature.
//
// Every method with parameters uses the fast calling convention
// (METH_FASTCALL | METH_KEYWORDS); constructors arrive as a tuple and a dict.
// Args views either form; Signature<N>::bind matches them to N named
// parameters, positionally or by keyword, without allocating. An omitted
// parameter binds to nullptr, so a body tells "not given" from None.
//
//   static const Signature<2> kSig("PyBounds", {"lower", "upper"}, 0);
//   auto [lower, upper] = kSig.bind(args);        // nullptr when omitted
//   double value = argument("lower", [&] { return to_f64(lower); });
//
// argument() names the parameter in a conversion failure: a TypeError is
// re-raised as TypeError "argument '{name}': {message}" with the failure as
// its __cause__; other exception classes pass unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "python/binding/ref.hpp"

namespace qvm::py {

// The arguments of one call: positional values and keyword names/values in
// the vectorcall layout (kwnames), or in a dict (constructors).
struct Args {
  PyObject* const* items = nullptr;  // positional values, then keyword values
  Py_ssize_t positional = 0;
  PyObject* kwnames = nullptr;  // tuple of str or null (vectorcall form)
  PyObject* kwargs = nullptr;   // dict or null (tuple/dict form)

  static Args vectorcall(PyObject* const* items, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
    return Args{items, PyVectorcall_NARGS(static_cast<std::size_t>(nargsf)), kwnames, nullptr};
  }
  static Args tuple_dict(PyObject* args, PyObject* kwargs) noexcept {
    return Args{args != nullptr ? &PyTuple_GET_ITEM(args, 0) : nullptr,
                args != nullptr ? PyTuple_GET_SIZE(args) : 0, nullptr, kwargs};
  }
  bool has_keywords() const noexcept {
    return (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) > 0) ||
           (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0);
  }
};

// The shape of a signature without its size; bind() lives here.
class SignatureBase {
 public:
  // `function` names the callable in messages ("PyVtype._from_capsule");
  // the first `required` parameters must be given.
  SignatureBase(std::string function, std::initializer_list<const char*> names, std::size_t required);
  SignatureBase(const SignatureBase&) = delete;
  SignatureBase& operator=(const SignatureBase&) = delete;

  std::size_t size() const noexcept { return names_.size(); }
  const char* name(std::size_t i) const noexcept { return names_[i]; }

 protected:
  // Fills out[0..size) with borrowed references or nullptr; throws TypeError
  // for surplus positionals, unknown or doubled keywords and missing
  // required parameters.
  void bind_into(const Args& args, PyObject** out) const;

 private:
  std::size_t keyword_index(PyObject* keyword) const;
  [[noreturn]] void throw_too_many_positional(Py_ssize_t given) const;
  [[noreturn]] void throw_missing(PyObject* const* out) const;

  std::string function_;
  std::vector<const char*> names_;
  std::size_t required_;
  mutable std::vector<PyObject*> interned_;  // interned parameter names, made on first use
};

template <std::size_t N>
class Signature : public SignatureBase {
 public:
  Signature(std::string function, std::initializer_list<const char*> names, std::size_t required)
      : SignatureBase(std::move(function), names, required) {}

  std::array<PyObject*, N> bind(const Args& args) const {
    std::array<PyObject*, N> out{};
    bind_into(args, out.data());
    return out;
  }
};

// Refuses every argument (for "()" signatures reached through a tuple/dict
// call); `function` names the callable.
void expect_no_arguments(std::string_view function, const Args& args);

// Re-raises a pending TypeError as "argument '{name}': {message}" with the
// original as __cause__; other errors stay as they are.
void prefix_argument_error(const char* name);

// Runs a conversion of the argument `name`; its TypeError names the argument.
template <typename Convert>
decltype(auto) argument(const char* name, Convert&& convert) {
  try {
    return convert();
  } catch (const PythonErrorSet&) {
    prefix_argument_error(name);
    throw;
  }
}

// An argument with several accepted forms, tried in order. Record each
// failed form (the pending Python error) with failed(); when all failed,
// raise() throws TypeError:
//   failed to extract enum {Union} ('{A} | {B}')
//   - variant A (A): TypeError: failed to extract field {Union}::A.0, caused by TypeError: ...
class UnionFailures {
 public:
  UnionFailures(const char* union_name, std::initializer_list<const char*> variants);
  // Takes the pending Python error as the failure of the next variant.
  void failed();
  [[noreturn]] void raise() const;

 private:
  const char* union_name_;
  std::vector<const char*> variants_;
  std::vector<std::string> failures_;
};

// "{ClassName}: {message}" followed by ", caused by {...}" for each cause of
// an exception, as union failures write errors.
std::string describe_error_chain(PyObject* exception);

}  // namespace qvm::py
