// The binding toolkit: everything a binding class needs, in one include.
//
// How to add a class
// ------------------
// 1. Choose the payload: the C++ value one instance carries, usually the
//    shared handle of a core object (SharedHandle<T>, util/shared_handle.hpp).
//    It must move without throwing.
//
//      struct ModelPayload { ModelHandle model; MetadataHandle metadata; };
//
// 2. Write the bodies as plain functions that return Ref and throw on
//    failure (ModelError, PythonErrorSet via the conversion helpers, ...).
//    Never catch: the guard of the entry point maps every exception.
//    - receiver:  auto self = PyModel().borrow(self_object);       // shared
//                 auto self = PyModel().borrow_mut(self_object);   // exclusive
//    - arguments: static const Signature<2> kSig("PyModel.f", {"a", "b"}, 1);
//                 auto [a, b] = kSig.bind(args);   // nullptr = omitted
//                 double x = argument("a", [&] { return to_f64(a); });
//    - results:   return Ref::check(PyLong_FromLong(...));  or  PyModel().create(payload)
//    - locks:     convert arguments and build Python objects outside
//                 handle.read()/write() guards; ask same_object() first when
//                 two handles may alias.
//
// 3. Write the class spec in the accessor function (the one table):
//
//      Class<ModelPayload>& PyModel() {
//        static Class<ModelPayload> cls(ClassSpec{
//            .name = "PyModel",
//            .text_signature = "(name, sense, env)",   // nullptr: no constructor
//            .doc = nullptr,                          // docstring, or nullptr
//            .subclassable = false,
//            .methods = {method<&model_name>("name", "name($self)\n--\n\n"),
//                        static_method<&model_decode>("decode", "decode(data)\n--\n\n"),
//                        CapsuleHandoff<ModelCapsule>::to_capsule(), ...},
//            .getset = {property<&get_name, &set_name>("name", nullptr)},
//            .slots = {slot<&model_new>(Py_tp_new), slot<&model_repr>(Py_tp_repr)},
//            .attributes = {},                        // computed class attributes
//            .base = nullptr,                         // or the base class's accessor
//        });
//        return cls;
//      }
//
//    Body signatures and the slots they serve are listed in entries.hpp.
//    Every entry built by method<>, static_method<>, class_method<>,
//    getter<>, property<> and slot<> runs its body inside the guard.
//
//    A class with a stored form takes its encode, serialize, decode and
//    deserialize from its blob codec: BlobMethods<Codec> (blob_methods.hpp).
//
// 4. Fill the class's row in src/python/registry.cpp (module attributes
//    only; classes handed out by others need no row).
//
// Errors: throw ModelError for core failures; throw_exception(Exc::X, text)
// for the fixed binding texts; throw_error(PyExc_TypeError, text) for the
// interpreter's classes; IoError for files; capture_python_error() turns a
// failed Python callback into a ModelError.
#pragma once

#include "python/binding/args.hpp"
#include "python/binding/capsule.hpp"
#include "python/binding/class.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/entries.hpp"
#include "python/binding/error_conversion.hpp"
#include "python/binding/exceptions.hpp"
#include "python/binding/guard.hpp"
#include "python/binding/instance.hpp"
#include "python/binding/interrupt.hpp"
#include "python/binding/gil.hpp"
#include "python/binding/ref.hpp"
#include "python/binding/richcompare.hpp"
