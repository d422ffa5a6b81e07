/*
 * Defines PyBounds, whose instances each hold a handle to one BoundsRecord, and converts a single
 * Python bound argument. The constructor builds a Lazy record from the optional lower and upper
 * arguments, while the four static presets build Resolved records from a type's default bounds.
 * Getters, text slots and equality all work on snapshot copies of the record. The capsule entries
 * pass the record's handle out and wrap a received handle in a new payload.
 */
#include "python/bounds/bounds.hpp"

#include <string>

#include "python/binding/toolkit.hpp"
#include "io/environment_text.hpp"
#include "python/bounds/unbounded.hpp"

namespace qvm::py {
namespace {

const WrapperAttribute kBoundsAttribute("_b", "Expected (Py)Bounds");

// The borrow ends when this returns, so callers work only on the copied record.
BoundsRecord read_record(PyObject* self) {
  auto borrowed = PyBounds().borrow(self);
  return borrowed->handle.snapshot();
}

Ref bounds_new(PyTypeObject* type, const Args& args) {
  static const Signature<2> signature("PyBounds", {"lower", "upper"}, 0);
  // An omitted argument binds to null and leaves its side as not given.
  auto [lower, upper] = signature.bind(args);
  BoundsRecord record;
  // Constructed bounds are Lazy, recording what was asked for; only the presets below produce
  // Resolved records.
  record.form = BoundsForm::Lazy;
  if (lower != nullptr) record.lower = argument("lower", [&] { return extract_bound_arg(lower); });
  if (upper != nullptr) record.upper = argument("upper", [&] { return extract_bound_arg(upper); });
  return PyBounds().create_in(type, BoundsPayload{BoundsHandle::make(record)});
}

// The resolved bounds a type gets by default.
Ref preset(Vtype vtype) {
  const Bounds bounds = Bounds::defaults(vtype);
  // Each call makes a new object with its own record.
  return create_bounds_object(BoundsRecord{BoundsForm::Resolved, bounds.lower, bounds.upper});
}

Ref preset_binary(const Args& args) {
  expect_no_arguments("PyBounds.binary", args);
  return preset(Vtype::Binary);
}
Ref preset_spin(const Args& args) {
  expect_no_arguments("PyBounds.spin", args);
  return preset(Vtype::Spin);
}
Ref preset_integer(const Args& args) {
  expect_no_arguments("PyBounds.integer", args);
  return preset(Vtype::Integer);
}
Ref preset_real(const Args& args) {
  expect_no_arguments("PyBounds.real", args);
  return preset(Vtype::Real);
}

// A value becomes a float, unbounded becomes the PyUnbounded class object itself, and not given
// falls through to None.
Ref side_object(const Bound& side) {
  switch (side.kind) {
    case BoundKind::Value:
      return float_value(side.value);
    case BoundKind::Unbounded:
      return unbounded_marker();
    case BoundKind::NotGiven:
      break;
  }
  return none();
}

Ref get_lower(PyObject* self) { return side_object(read_record(self).lower); }
Ref get_upper(PyObject* self) { return side_object(read_record(self).upper); }

Ref bounds_str(PyObject* self) {
  const BoundsRecord r = read_record(self);
  if (r.form == BoundsForm::Resolved) return str(bounds_text(Bounds{r.lower, r.upper}));
  return str(requested_bounds_text(LazyBounds::of(r.lower, r.upper)));
}

Ref bounds_repr(PyObject* self) {
  const BoundsRecord r = read_record(self);
  if (r.form == BoundsForm::Resolved) return str(bounds_text(Bounds{r.lower, r.upper}));
  return str(requested_bounds_repr(LazyBounds::of(r.lower, r.upper)));
}

Ref bounds_richcompare(PyObject* self, PyObject* other, int op) {
  // One record lock at a time, so comparing a record with itself never
  // holds two.
  return equality_richcompare(PyBounds(), self, other, op, extract_bounds,
                              [](const BoundsPayload& mine, const BoundsHandle& theirs) {
                                // The form is not compared, so a Resolved preset and a constructed
                                // Lazy bounds with equal sides compare equal.
                                const BoundsRecord a = mine.handle.snapshot();
                                const BoundsRecord b = theirs.snapshot();
                                return a.lower == b.lower && a.upper == b.upper;
                              });
}

// Connects PyBounds to the capsule handoff: share hands out the payload's handle, and adopt wraps
// a received handle in a new payload.
struct BoundsCapsule {
  using Payload = BoundsPayload;
  using Shared = BoundsHandle;
  static constexpr const char* kName = "builtins.capsule.PyBounds";
  static Class<Payload>& cls() { return PyBounds(); }
  static Shared share(const Payload& payload) { return payload.handle; }
  static Payload adopt(const Shared& shared) { return Payload{shared}; }
};

}  // namespace

Class<BoundsPayload>& PyBounds() {
  static Class<BoundsPayload> cls(ClassSpec{
      .name = "PyBounds",
      .text_signature = "(lower=..., upper=...)",
      .doc = "Python-visible bounds wrapper used across the binding layer.",
      .subclassable = false,
      .methods = {static_method<&preset_binary>("binary", "binary()\n--\n\n"),
                  static_method<&preset_spin>("spin", "spin()\n--\n\n"),
                  static_method<&preset_integer>("integer", "integer()\n--\n\n"),
                  static_method<&preset_real>("real", "real()\n--\n\n"),
                  CapsuleHandoff<BoundsCapsule>::to_capsule(), CapsuleHandoff<BoundsCapsule>::from_capsule()},
      .getset = {getter<&get_lower>("lower", nullptr), getter<&get_upper>("upper", nullptr)},
      .slots = {slot<&bounds_new>(Py_tp_new), slot<&bounds_str>(Py_tp_str), slot<&bounds_repr>(Py_tp_repr),
                slot<&bounds_richcompare>(Py_tp_richcompare)},
      .attributes = {},
      .base = nullptr,
  });
  return cls;
}

Ref create_bounds_object(const BoundsRecord& record) {
  return PyBounds().create(BoundsPayload{BoundsHandle::make(record)});
}

BoundsHandle extract_bounds(PyObject* object) {
  return extract_arg(PyBounds(), kBoundsAttribute, object, [](const BoundsPayload& p) { return p.handle; });
}

Bound extract_bound_arg(PyObject* object) {
  // The class check must come first because the class object is not a number. None is checked
  // before PyFloat_AsDouble, which would raise on it instead of yielding not given.
  if (is_unbounded_class(object)) return Bound::unbounded();
  if (object == Py_None) return Bound::not_given();
  // An exact float is read directly, without a conversion call.
  if (PyFloat_CheckExact(object)) return Bound::of(PyFloat_AS_DOUBLE(object));
  const double value = PyFloat_AsDouble(object);
  // -1.0 is a valid bound on its own; only with an error set does it mean conversion failed, as
  // for a str argument.
  if (!(value == -1.0 && PyErr_Occurred())) return Bound::of(value);
  PyErr_Clear();
  // Reached only after numeric conversion failed, so an instance of PyUnbounded or a subclass
  // still reads as unbounded.
  if (is_unbounded_instance(object)) return Bound::unbounded();
  throw_exception(Exc::QuorvelModel, "Expected float, None, or 'Unbounded'");
}

}  // namespace qvm::py
