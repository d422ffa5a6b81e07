// The test-only extension `_qvm_testing`: helpers for the tests and
// benchmarks of the binding layer, built on the same toolkit as _qvm and
// never shipped with it. It raises _qvm's own exception classes.
//   _qvm_testing.probe        static probes that raise each kind of failure,
//                             bind arguments and run the conversions
//   _qvm_testing.probe.Cell   a small class around a SharedHandle: capsules,
//                             shared handles and borrows
//   _qvm_testing.probe.Bench  the call shapes the binding benchmark measures
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "error/internal_fault.hpp"
#include "error/io_error.hpp"
#include "error/model_error.hpp"
#include "python/binding/blob.hpp"
#include "python/binding/capsule.hpp"
#include "python/binding/error_conversion.hpp"
#include "python/binding/gil.hpp"
#include "python/binding/toolkit.hpp"
#include "util/shared_handle.hpp"

namespace qvm::py {
namespace {

// --- Cell: a shared counter ---

struct CellPayload {
  // Copies of this handle share one int64 counter. A value written through one copy is seen by
  // every cell that holds another.
  SharedHandle<std::int64_t> handle;
};

Class<CellPayload>& PyCell();

// These are the traits for CapsuleHandoff. `share` copies the handle out of a payload and `adopt`
// wraps a handle into a new payload, so a cell rebuilt from a capsule shares the original's
// counter.
struct CellCapsule {
  using Payload = CellPayload;
  using Shared = SharedHandle<std::int64_t>;
  static constexpr const char* kName = "builtins.capsule._Cell";
  static Class<Payload>& cls() { return PyCell(); }
  static Shared share(const Payload& payload) { return payload.handle; }
  static Payload adopt(const Shared& shared) { return Payload{shared}; }
};

Ref cell_new(PyTypeObject* type, const Args& args) {
  static const Signature<1> signature("_Cell", {"value"}, 0);
  auto [value] = signature.bind(args);
  // `value` is optional, since the signature requires 0 arguments, and it defaults to 0. create_in
  // uses the given type, so subclasses get instances of their own type.
  const std::int64_t start = value == nullptr ? 0 : argument("value", [&] { return to_i64(value); });
  return PyCell().create_in(type, CellPayload{SharedHandle<std::int64_t>::make(start)});
}

Ref cell_get(PyObject* self) {
  auto cell = PyCell().borrow(self);
  return integer(*cell->handle.read());
}

Ref cell_set(PyObject* self, const Args& args) {
  static const Signature<1> signature("_Cell.set", {"value"}, 1);
  auto [value] = signature.bind(args);
  // The value is converted before the cell is borrowed, so a failed conversion leaves the counter
  // unchanged. The write itself goes through the handle's write guard under a shared borrow.
  const std::int64_t number = argument("value", [&] { return to_i64(value); });
  auto cell = PyCell().borrow(self);
  *cell->handle.write() = number;
  return none();
}

Ref cell_same(PyObject* self, const Args& args) {
  static const Signature<1> signature("_Cell.same", {"other"}, 1);
  static const WrapperAttribute wrapper("_cell", "Expected (Py)Cell");
  auto [other] = signature.bind(args);
  auto handle = argument("other", [&] {
    return extract_arg(PyCell(), wrapper, other, [](const CellPayload& p) { return p.handle; });
  });
  auto cell = PyCell().borrow(self);
  // This is True when both handles refer to the same counter object, for example after a capsule
  // round trip.
  return boolean(same_object(cell->handle, handle));
}

Ref cell_use_count(PyObject* self) {
  auto cell = PyCell().borrow(self);
  // The result is the number of handles currently sharing this counter.
  return integer(cell->handle.use_count());
}

// Calls `callable()` while the receiver is borrowed exclusively / shared.
Ref cell_hold(PyObject* self, const Args& args) {
  static const Signature<1> signature("_Cell.hold", {"callable"}, 1);
  auto [callable] = signature.bind(args);
  // `cell` is never read, but it stays alive across the call. Any borrow the callable takes on the
  // same cell therefore meets the exclusive hold.
  auto cell = PyCell().borrow_mut(self);
  return Ref::check(PyObject_CallNoArgs(callable));
}

Ref cell_peek(PyObject* self, const Args& args) {
  static const Signature<1> signature("_Cell.peek", {"callable"}, 1);
  auto [callable] = signature.bind(args);
  // This is the shared counterpart: the callable runs while a shared borrow is held.
  auto cell = PyCell().borrow(self);
  return Ref::check(PyObject_CallNoArgs(callable));
}

Ref cell_add(PyObject* left, PyObject* right) {
  // The same slot serves both operand orders. For example, Cell(2) + 3 gives 5, while 3 + Cell(2)
  // returns NotImplemented here and then raises TypeError.
  auto cell = PyCell().try_borrow(left);
  if (!cell) return not_implemented();
  if (!PyLong_Check(right)) return not_implemented();
  // The addition is done in int64. A right operand outside the int64 range fails in to_i64.
  return integer(*(*cell)->handle.read() + to_i64(right));
}

Class<CellPayload>& PyCell() {
  static Class<CellPayload> cls(ClassSpec{
      .name = "_Cell",
      .text_signature = "(value=0)",
      .doc = "A shared counter for the tests of the binding layer.",
      .subclassable = true,
      .methods = {method<&cell_get>("get", "get($self)\n--\n\n"),
                  method<&cell_set>("set", "set($self, value)\n--\n\n"),
                  method<&cell_same>("same", "same($self, other)\n--\n\n"),
                  method<&cell_use_count>("use_count", "use_count($self)\n--\n\n"),
                  method<&cell_hold>("hold", "hold($self, callable)\n--\n\n"),
                  method<&cell_peek>("peek", "peek($self, callable)\n--\n\n"),
                  CapsuleHandoff<CellCapsule>::to_capsule(), CapsuleHandoff<CellCapsule>::from_capsule()},
      .getset = {},
      .slots = {slot<&cell_new>(Py_tp_new), slot<&cell_add>(Py_nb_add)},
      .attributes = {},
      .base = nullptr,
  });
  return cls;
}

// --- Bench: one payload, the measured call shapes ---

struct BenchPayload {
  double value;
};

Class<BenchPayload>& PyBench();

Ref bench_new(PyTypeObject* type, const Args& args) {
  static const Signature<1> signature("_Bench", {"value"}, 0);
  auto [value] = signature.bind(args);
  const double start = value == nullptr ? 0.0 : argument("value", [&] { return to_f64(value); });
  return PyBench().create_in(type, BenchPayload{start});
}

Ref bench_ping(PyObject* self) {
  // The borrow is taken and released with no other work, so this call measures only the
  // method-call and borrow overhead.
  auto bench = PyBench().borrow(self);
  return none();
}

Ref bench_pair(PyObject* self, const Args& args) {
  static const Signature<2> signature("_Bench.pair", {"a", "b"}, 2);
  auto [a, b] = signature.bind(args);
  // Both arguments are converted before the borrow. For example, with value 1.0, pair(2, 3) gives
  // 1.0 + 2*3 = 7.0.
  const double first = argument("a", [&] { return to_f64(a); });
  const double second = argument("b", [&] { return to_f64(b); });
  auto bench = PyBench().borrow(self);
  return float_value(bench->value + first * second);
}

Ref bench_add(PyObject* left, PyObject* right) {
  auto bench = PyBench().try_borrow(left);
  if (!bench) return not_implemented();
  // Exact floats are read directly. Anything else goes through PyFloat_AsDouble, which accepts
  // objects with __float__ or __index__.
  const double other = PyFloat_CheckExact(right) ? PyFloat_AS_DOUBLE(right) : PyFloat_AsDouble(right);
  // A result of -1.0 is also a valid value, so only -1.0 with a pending error counts as a failure.
  // The failure is then turned into NotImplemented.
  if (other == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return not_implemented();
  }
  return float_value((*bench)->value + other);
}

Class<BenchPayload>& PyBench() {
  static Class<BenchPayload> cls(ClassSpec{
      .name = "_Bench",
      .text_signature = "(value=0.0)",
      .doc = nullptr,
      .subclassable = false,
      .methods = {method<&bench_ping>("ping", "ping($self)\n--\n\n"),
                  method<&bench_pair>("pair", "pair($self, a, b)\n--\n\n")},
      .getset = {},
      .slots = {slot<&bench_new>(Py_tp_new), slot<&bench_add>(Py_nb_add)},
      .attributes = {},
      .base = nullptr,
  });
  return cls;
}

// --- Probes ---

ModelError error_from(PyObject* kind_object, PyObject* first, PyObject* second) {
  // Valid tags are 0 through kErrorKindCount - 2. The last tag is rejected, as is any negative
  // tag.
  const int number = to_i32(kind_object);
  if (number < 0 || number >= kErrorKindCount - 1) throw_error(PyExc_ValueError, "no such error kind");
  const auto kind = static_cast<ErrorKind>(number);
  auto text = [](PyObject* object) {
    // An omitted text becomes an empty string.
    return object == nullptr ? std::string() : std::string(to_str(object));
  };
  switch (error_kind_info(kind).shape) {
    case PayloadShape::None:
      return ModelError(kind);
    case PayloadShape::Detail:
      return ModelError(kind, text(first));
    case PayloadShape::NameAndDetail:
      return ModelError(kind, text(first), text(second));
    // Kinds whose payload is a Cause are not built here, and they fall through to the same
    // ValueError.
    case PayloadShape::Cause:
      break;
  }
  throw_error(PyExc_ValueError, "no such error kind");
}

// raise_error(kind, first=None, second=None): raises the ModelError variant
// with tag `kind` and the given texts.
Ref probe_raise_error(const Args& args) {
  static const Signature<3> signature("_testing.raise_error", {"kind", "first", "second"}, 1);
  auto [kind, first, second] = signature.bind(args);
  // A bad kind raises ValueError while the error is being built, before anything is thrown.
  throw error_from(kind, first, second);
}

// capture(callable, kind=None, detail=None): calls callable(); an exception it
// raises is captured as a native error and raised again from it. With `kind`
// the capture wraps that error variant instead of the Internal one.
Ref probe_capture(const Args& args) {
  static const Signature<3> signature("_testing.capture", {"callable", "kind", "detail"}, 1);
  auto [callable, kind, detail] = signature.bind(args);
  // When the callable succeeds, its new reference is handed back unchanged.
  PyObject* result = PyObject_CallNoArgs(callable);
  if (result != nullptr) return Ref::steal(result);
  ModelError captured = capture_python_error();
  if (kind == nullptr) throw captured;
  // The new error is built from `kind` and `detail`, and takes the cause carried by the captured
  // error.
  throw ModelError::with_cause(error_from(kind, detail, nullptr), captured.cause());
}

// capture_texts(callable): the message and debug texts of the error captured
// from callable().
Ref probe_capture_texts(const Args& args) {
  static const Signature<2> signature("_testing.capture_texts", {"callable", "alternate"}, 1);
  auto [callable, alternate] = signature.bind(args);
  PyObject* result = PyObject_CallNoArgs(callable);
  // A callable that returns normally has its result released, and the probe raises ValueError.
  if (result != nullptr) {
    Py_DECREF(result);
    throw_error(PyExc_ValueError, "the callable did not raise");
  }
  ModelError captured = capture_python_error();
  // `alternate` is optional. When given and truthy, the debug text uses the multi-line form.
  const bool multi_line = alternate != nullptr && to_bool(alternate);
  Ref message = str(captured.message());
  Ref debug = str(captured.debug_text(multi_line));
  return Ref::check(PyTuple_Pack(2, message.get(), debug.get()));
}

Ref probe_fault(const Args& args) {
  static const Signature<1> signature("_testing.fault", {"message"}, 1);
  auto [message] = signature.bind(args);
  internal_fault(std::string(argument("message", [&] { return to_str(message); })));
}

Ref probe_checked_index(const Args& args) {
  static const Signature<2> signature("_testing.checked_index", {"length", "index"}, 2);
  auto [length, index] = signature.bind(args);
  // The vector holds `length` zeros. For example, length 3 with index 1 returns 0, while index 3
  // fails inside checked_at.
  std::vector<int> values(argument("length", [&] { return to_u32(length); }));
  return integer(checked_at(values, argument("index", [&] { return to_u64(index); })));
}

Ref probe_unexpected(const Args& args) {
  static const Signature<3> signature("_testing.unexpected", {"kind", "first", "second"}, 1);
  auto [kind, first, second] = signature.bind(args);
  unexpected_error(error_from(kind, first, second));
}

// This throws a bare std::bad_alloc with no Python error set.
Ref probe_bad_alloc(const Args&) { throw std::bad_alloc(); }

Ref probe_std_error(const Args& args) {
  static const Signature<1> signature("_testing.std_error", {"message"}, 1);
  auto [message] = signature.bind(args);
  // This throws a standard library exception other than bad_alloc, carrying the caller's message.
  throw std::length_error(std::string(to_str(message)));
}

// This throws an int, which is not derived from std::exception.
Ref probe_non_std(const Args&) { throw 42; }

// Fails like a reader of a file that cannot be opened.
Ref probe_open_file(const Args& args) {
  static const Signature<2> signature("_testing.open_file", {"path", "mode"}, 1);
  auto [path, mode] = signature.bind(args);
  const std::string file(argument("path", [&] { return to_str(path); }));
  // The mode defaults to "r" when it is omitted.
  const std::string how = mode == nullptr ? "r" : std::string(argument("mode", [&] { return to_str(mode); }));
  std::FILE* handle = std::fopen(file.c_str(), how.c_str());
  // errno is read straight after the failed fopen, before any other call can change it.
  if (handle == nullptr) throw IoError::from_errno(errno, file);
  // A file that opens is closed again at once, and the probe returns None.
  std::fclose(handle);
  return none();
}

Ref probe_io_text(const Args& args) {
  static const Signature<1> signature("_testing.io_text", {"text"}, 1);
  auto [text] = signature.bind(args);
  // This throws an IoError built from free text instead of an errno value.
  throw IoError::with_text(std::string(to_str(text)));
}

// open_blob(data): the length of the message in a blob, opened as every
// decode opens it (the envelope read, the payload decompressed, without the
// interpreter lock when large): the floor of a decode, for the benchmarks.
Ref probe_open_blob(const Args& args) {
  static const Signature<1> signature("_testing.open_blob", {"data"}, 1);
  auto [data] = signature.bind(args);
  const std::string_view bytes = argument("data", [&] { return to_bytes(data); });
  // The blob's size is passed to private_work, which weighs it for the lock. The result is the
  // length of the opened message's bytes.
  const std::size_t length =
      private_work(bytes.size(), [&] { return open_blob(byte_view(bytes)).bytes().size(); });
  return integer(static_cast<std::int64_t>(length));
}

// bind(a, b=..., c=...): the bound arguments, Ellipsis where omitted.
Ref probe_bind(const Args& args) {
  static const Signature<3> signature("_testing.bind", {"a", "b", "c"}, 1);
  auto bound = signature.bind(args);
  // The tuple holds three items, matching Signature<3>. Ellipsis stands for an omitted argument so
  // that an explicit None stays visible.
  Ref tuple = Ref::check(PyTuple_New(3));
  for (std::size_t i = 0; i < bound.size(); ++i) {
    PyObject* value = bound[i] != nullptr ? bound[i] : Py_Ellipsis;
    // PyTuple_SET_ITEM steals a reference, hence the Py_NewRef.
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), Py_NewRef(value));
  }
  return tuple;
}

// convert(kind, value): the value converted by the named conversion, handed
// back as a Python value.
Ref probe_convert(const Args& args) {
  static const Signature<2> signature("_testing.convert", {"kind", "value"}, 2);
  auto [kind_object, value] = signature.bind(args);
  // `kind` is converted before argument("value", ...). Only the conversions of `value` run under
  // that name.
  const std::string kind(to_str(kind_object));
  return argument("value", [&]() -> Ref {
    if (kind == "str") return str(to_str(value));
    if (kind == "bytes") {
      std::string_view bytes = to_bytes(value);
      return Ref::check(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
    }
    if (kind == "f64") return float_value(to_f64(value));
    if (kind == "bool") return boolean(to_bool(value));
    if (kind == "i32") return integer(to_i32(value));
    if (kind == "i64") return integer(to_i64(value));
    if (kind == "u32") return unsigned_integer(to_u32(value));
    if (kind == "u64") return unsigned_integer(to_u64(value));
    // The capsule and pair cases return the input object itself with a new reference, once it has
    // passed the check.
    if (kind == "capsule") return Ref::borrow(to_capsule_object(value));
    if (kind == "pair") return Ref::borrow(to_tuple_of(value, 2));
    if (kind == "str_list") {
      Ref list = Ref::check(PyList_New(0));
      for_each_in_sequence(
          value, [&](PyObject* item) { check_status(PyList_Append(list.get(), str(to_str(item)).get())); });
      return list;
    }
    throw_error(PyExc_ValueError, "no such conversion");
  });
}

// int_or_str(value): the union IntOrStr of an int (Int) or a str (Str).
Ref probe_int_or_str(const Args& args) {
  static const Signature<1> signature("_testing.int_or_str", {"value"}, 1);
  auto [value] = signature.bind(args);
  return argument("value", [&]() -> Ref {
    // The Int variant is tried before Str, so an object that passes both conversions comes back as
    // an int. failures.raise() is reached only after both attempts fail.
    UnionFailures failures("IntOrStr", {"Int", "Str"});
    try {
      return integer(to_i64(value));
    } catch (const PythonErrorSet&) {
      failures.failed();
    }
    try {
      return str(to_str(value));
    } catch (const PythonErrorSet&) {
      failures.failed();
    }
    failures.raise();
  });
}

Ref probe_raise_exception(const Args& args) {
  static const Signature<2> signature("_testing.raise_exception", {"index", "message"}, 2);
  auto [index, message] = signature.bind(args);
  const int number = to_i32(index);
  // Valid indices are 0 through kExceptionClassCount - 1. Any other value raises ValueError.
  if (number < 0 || number >= kExceptionClassCount) throw_error(PyExc_ValueError, "no such exception class");
  throw_exception(static_cast<Exc>(number), to_str(message));
}

// The payload is empty: _Probe carries only static methods and the Cell and Bench attributes.
struct ProbePayload {};

Class<ProbePayload>& PyProbe() {
  static Class<ProbePayload> cls(ClassSpec{
      .name = "_Probe",
      .text_signature = nullptr,
      .doc = nullptr,
      .subclassable = false,
      .methods =
          {
              static_method<&probe_raise_error>("raise_error", nullptr),
              static_method<&probe_capture>("capture", nullptr),
              static_method<&probe_capture_texts>("capture_texts", nullptr),
              static_method<&probe_fault>("fault", nullptr),
              static_method<&probe_checked_index>("checked_index", nullptr),
              static_method<&probe_unexpected>("unexpected", nullptr),
              static_method<&probe_bad_alloc>("bad_alloc", nullptr),
              static_method<&probe_std_error>("std_error", nullptr),
              static_method<&probe_non_std>("non_std", nullptr),
              static_method<&probe_open_file>("open_file", nullptr),
              static_method<&probe_io_text>("io_text", nullptr),
              static_method<&probe_open_blob>("open_blob", nullptr),
              static_method<&probe_bind>("bind", nullptr),
              static_method<&probe_convert>("convert", nullptr),
              static_method<&probe_int_or_str>("int_or_str", nullptr),
              static_method<&probe_raise_exception>("raise_exception", nullptr),
          },
      .getset = {},
      .slots = {},
      .attributes = {{"Cell", [] { return Ref::borrow(reinterpret_cast<PyObject*>(PyCell().type())); }},
                     {"Bench", [] { return Ref::borrow(reinterpret_cast<PyObject*>(PyBench().type())); }}},
      .base = nullptr,
  });
  return cls;
}

PyModuleDef g_testing_module_def = {
    PyModuleDef_HEAD_INIT, "_qvm_testing", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

Ref create_testing_module() {
  // _qvm is imported and its exception types adopted before the testing module is built, so the
  // probes raise _qvm's classes.
  Ref qvm = Ref::check(PyImport_ImportModule("quorvel_model._qvm"));
  adopt_exception_types(qvm.get());
  Ref module = Ref::check(PyModule_Create2(&g_testing_module_def, PYTHON_API_VERSION));
  PyObject* probe = reinterpret_cast<PyObject*>(PyProbe().type_for_registration());
  // PyModule_AddObjectRef takes its own reference and does not steal `probe`.
  check_status(PyModule_AddObjectRef(module.get(), "probe", probe));
  return module;
}

}  // namespace
}  // namespace qvm::py

PyMODINIT_FUNC PyInit__qvm_testing() {
  // Building the module runs inside guard_object.
  return qvm::py::guard_object([] { return qvm::py::create_testing_module(); });
}
