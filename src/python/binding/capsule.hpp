// Capsule hand-off: other native modules in the process take over our
// objects without copying them.
//
// A capsule named "builtins.capsule.<Kind>" points at a record that starts
// with the shared payload (a copy of the object's handle, one counted
// reference) followed by the capsule's own copy of its name. A receiving
// module reads the payload at the start of the record; the capsule's
// destructor releases both.
//
// Most classes hand off one handle under one name; for them
// CapsuleHandoff<Traits> gives the two methods:
//
//   struct CellCapsule {
//     using Payload = CellPayload;                    // the class's payload
//     using Shared = SharedHandle<std::int64_t>;      // what travels
//     static constexpr const char* kName = "builtins.capsule._Cell";
//     static Class<Payload>& cls() { return PyCell(); }
//     static Shared share(const Payload& p) { return p.handle; }
//     static Payload adopt(const Shared& shared) { return Payload{shared}; }
//   };
//   .methods = {CapsuleHandoff<CellCapsule>::to_capsule(), CapsuleHandoff<CellCapsule>::from_capsule()}
//
// Classes with several names or tuple forms build their methods from
// make_capsule() and capsule_payload() / capsule_payload_if_named().
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "python/binding/args.hpp"
#include "python/binding/class.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/entries.hpp"

namespace qvm::py {

template <typename Shared>
struct CapsuleRecord {
  Shared payload;    // first: what a receiving module reads
  std::string name;  // the interpreter keeps only a pointer to the name
};

template <typename Shared>
void destroy_capsule(PyObject* capsule) noexcept {
  const char* name = PyCapsule_GetName(capsule);
  auto* record = static_cast<CapsuleRecord<Shared>*>(PyCapsule_GetPointer(capsule, name));
  if (record == nullptr) {
    PyErr_Clear();
    return;
  }
  delete record;
}

// A new capsule named `name` around its own copy of `shared`.
template <typename Shared>
Ref make_capsule(Shared shared, std::string_view name) {
  auto record =
      std::make_unique<CapsuleRecord<Shared>>(CapsuleRecord<Shared>{std::move(shared), std::string(name)});
  PyObject* capsule = PyCapsule_New(record.get(), record->name.c_str(), &destroy_capsule<Shared>);
  if (capsule == nullptr) throw_python_error();  // the record is released here
  record.release();                              // now owned by the capsule
  return Ref::steal(capsule);
}

// The payload of a capsule named `name`; a capsule of another name raises
// the interpreter's ValueError unchanged. Copy the result to share it.
template <typename Shared>
const Shared& capsule_payload(PyObject* capsule, const char* name) {
  auto* record = static_cast<CapsuleRecord<Shared>*>(PyCapsule_GetPointer(capsule, name));
  if (record == nullptr) throw_python_error();
  return record->payload;
}

// The payload when the capsule carries `name`, else nullptr (the lookup's
// error is discarded); for classes that accept several names.
template <typename Shared>
const Shared* capsule_payload_if_named(PyObject* capsule, const char* name) {
  auto* record = static_cast<CapsuleRecord<Shared>*>(PyCapsule_GetPointer(capsule, name));
  if (record == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  return &record->payload;
}

// ValueError "input is an unexpected capsule type." for classes with several
// accepted names.
[[noreturn]] void throw_unexpected_capsule();

template <typename Traits>
struct CapsuleHandoff {
  using Payload = typename Traits::Payload;
  using Shared = typename Traits::Shared;

  // _to_capsule($self): a capsule sharing the receiver's object.
  static Ref to_capsule_body(PyObject* self) {
    auto payload = Traits::cls().borrow(self);
    return make_capsule<Shared>(Traits::share(*payload), Traits::kName);
  }

  // _from_capsule(capsule): a new object sharing the capsule's object.
  static Ref from_capsule_body(const Args& args) {
    static const Signature<1> signature(std::string(Traits::cls().name()) + "._from_capsule", {"capsule"}, 1);
    auto [argument_object] = signature.bind(args);
    PyObject* capsule = argument("capsule", [&] { return to_capsule_object(argument_object); });
    const Shared& shared = capsule_payload<Shared>(capsule, Traits::kName);
    return Traits::cls().create(Traits::adopt(shared));
  }

  static PyMethodDef to_capsule() {
    return method<&to_capsule_body>("_to_capsule", "_to_capsule($self)\n--\n\n");
  }
  static PyMethodDef from_capsule() {
    return static_method<&from_capsule_body>("_from_capsule", "_from_capsule(capsule)\n--\n\n");
  }
};

}  // namespace qvm::py
