/*
 * Defines the Python class whose instances each hold one VarRef, plus the functions other bindings
 * use to create, unwrap and print such objects. Construction reads the arguments, resolves the
 * requested bounds and adds a new variable to the given environment or the active one. The
 * getters, `inv` and the text forms check that the variable still exists before reading it, while
 * `is_equal`, the hash and the capsule pair read the reference directly. `_to_capsule` and
 * `_from_capsule` carry a variable as an (id, environment capsule) tuple.
 */
#include "python/variable/variable.hpp"

#include <string>

#include "hashing/variable_hash.hpp"
#include "io/environment_text.hpp"
#include "python/binding/toolkit.hpp"
#include "python/bounds/bounds.hpp"
#include "python/environment/environment.hpp"
#include "python/types/enumeration.hpp"

namespace qvm::py {
namespace {

const WrapperAttribute kVarAttribute("_v", "Expected (Py)Variable");

// Returns the VarRef by value, so the caller holds its own reference rather than one into the
// payload.
VarRef self_var(PyObject* self) { return PyVariable().borrow(self)->var; }

// All six arguments are converted before any rule is checked, so a bad argument is reported by its
// name first. `bounds` and `env` given as None count as omitted, while `lower` and `upper` count
// as omitted only when they are not passed at all.
Ref variable_new(PyTypeObject* type, const Args& args) {
  static const Signature<6> signature("PyVariable", {"name", "vtype", "bounds", "env", "lower", "upper"}, 2);
  auto [name_object, vtype_object, bounds_object, env_object, lower_object, upper_object] = signature.bind(args);
  const std::string name(argument("name", [&] { return to_str(name_object); }));
  const auto vtype = static_cast<Vtype>(argument("vtype", [&] { return PyVtype().extract(vtype_object); }));
  std::optional<BoundsHandle> bounds;
  if (bounds_object != nullptr && bounds_object != Py_None) {
    bounds = argument("bounds", [&] { return extract_bounds(bounds_object); });
  }
  std::optional<ArcEnv> env;
  if (env_object != nullptr && env_object != Py_None) {
    env = argument("env", [&] { return extract_environment(env_object); });
  }
  Bound lower = Bound::not_given();
  Bound upper = Bound::not_given();
  if (lower_object != nullptr) lower = argument("lower", [&] { return extract_bound_arg(lower_object); });
  if (upper_object != nullptr) upper = argument("upper", [&] { return extract_bound_arg(upper_object); });

  require_directly_creatable(vtype);
  const bool sides_given = !lower.is_not_given() || !upper.is_not_given();
  if (bounds && sides_given) {
    throw_error(PyExc_TypeError,
                "`bounds` cannot be combined with `lower` or `upper`; pass either `bounds=` or `lower=`/`upper=`");
  }
  // With `lower=0` alone, sides_given is true and the request becomes (0, not given); with neither
  // a side nor `bounds`, the request stays absent.
  LazyBounds requested = LazyBounds::absent();
  if (bounds) {
    const BoundsRecord record = bounds->snapshot();
    requested = LazyBounds::of(record.lower, record.upper);
  } else if (sides_given) {
    requested = LazyBounds::of(lower, upper);
  }
  if (!env) env = active_environment();
  VarRef var = env->add_variable(name, vtype, requested);
  (void)type;  // not subclassable: the class itself
  return create_variable_object(var);
}

// A variable can be gone from its environment, so each getter calls check_exists before asking for
// its data.
Ref get_id(PyObject* self) {
  VarRef var = self_var(self);
  var.check_exists();
  return unsigned_integer(var.id());
}

Ref get_name(PyObject* self) {
  VarRef var = self_var(self);
  var.check_exists();
  return str(var.name());
}

Ref get_bounds(PyObject* self) {
  VarRef var = self_var(self);
  var.check_exists();
  const Bounds b = var.bounds();
  // The returned bounds object is a Resolved record built from the variable's current bounds.
  return create_bounds_object(BoundsRecord{BoundsForm::Resolved, b.lower, b.upper});
}

Ref get_vtype(PyObject* self) {
  VarRef var = self_var(self);
  var.check_exists();
  return PyVtype().create(vtype_code(var.vtype()));
}

Ref get_environment(PyObject* self) {
  VarRef var = self_var(self);
  var.check_exists();
  return create_environment_object(var.env());
}

// Does not check existence. Ids are compared first, and the two environments are compared by
// contents only when the ids match, so the same id in two distinct environments with equal
// contents counts as equal.
Ref is_equal(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyVariable.is_equal", {"other"}, 1);
  VarRef var = self_var(self);
  auto [other_object] = signature.bind(args);
  VarRef other = argument("other", [&] { return extract_variable(other_object); });
  if (var.id() != other.id()) return boolean(false);
  return boolean(var.env().equal_contents(other.env()));
}

Ref invert(PyObject* self) {
  VarRef var = self_var(self);
  var.check_exists();
  return create_variable_object(var.invert());
}

Ref variable_repr(PyObject* self) { return str(variable_repr_text(self_var(self))); }
Ref variable_str(PyObject* self) { return str(variable_str_text(self_var(self))); }

Py_ssize_t variable_hash(PyObject* self) {
  return static_cast<Py_ssize_t>(hashing::variable_hash(self_var(self)));
}

struct VariableCapsule {
  static constexpr const char* kName = "builtins.capsule.PyVar";
};

// PyTuple_SET_ITEM steals a reference, so each Ref releases its object into the tuple; the capsule
// carries the environment handle and the tuple pairs it with the id.
Ref to_capsule(PyObject* self) {
  VarRef var = self_var(self);
  Ref capsule = make_capsule<ArcEnv>(var.env(), VariableCapsule::kName);
  Ref id = unsigned_integer(var.id());
  Ref tuple = Ref::check(PyTuple_New(2));
  PyTuple_SET_ITEM(tuple.get(), 0, id.release());
  PyTuple_SET_ITEM(tuple.get(), 1, capsule.release());
  return tuple;
}

Ref from_capsule(const Args& args) {
  static const Signature<1> signature("PyVariable._from_capsule", {"capsule"}, 1);
  auto [object] = signature.bind(args);
  // Every failure in reading the tuple, the id or the capsule is reported against `capsule`; the
  // id must fit in 32 bits, and the capsule must carry kName.
  PyObject* tuple = argument("capsule", [&] { return to_tuple_of(object, 2); });
  const std::uint32_t id = argument("capsule", [&] { return to_u32(PyTuple_GET_ITEM(tuple, 0)); });
  PyObject* capsule = argument("capsule", [&] { return to_capsule_object(PyTuple_GET_ITEM(tuple, 1)); });
  const ArcEnv& env = capsule_payload<ArcEnv>(capsule, VariableCapsule::kName);
  return create_variable_object(VarRef(env, id));
}

}  // namespace

// Both text functions check existence before formatting, so callers outside this class get the
// same check as repr() and str().
std::string variable_repr_text(const VarRef& var) {
  var.check_exists();
  return variable_repr(var);
}

std::string variable_str_text(const VarRef& var) {
  var.check_exists();
  return variable_text(var);
}

namespace {

// Kept out of line: the accessor below is on every operator's path, and the
// class table would give it a large prologue.
[[gnu::noinline]] Class<VariablePayload>& make_PyVariable_class() {
  // As a function-local static, the table is built on the first call only, and C++ makes that
  // initialisation thread-safe; tp_new and the vectorcall constructor both run variable_new.
  static Class<VariablePayload> cls(ClassSpec{
      .name = "PyVariable",
      .text_signature = "(name, vtype, bounds=None, env=None, lower=..., upper=...)",
      .doc = nullptr,
      .subclassable = false,
      .methods = {method<&is_equal>("is_equal", "is_equal($self, other)\n--\n\n"),
                  method<&invert>("inv", "inv($self)\n--\n\n"),
                  method<&to_capsule>("_to_capsule", "_to_capsule($self)\n--\n\n"),
                  static_method<&from_capsule>("_from_capsule", "_from_capsule(capsule)\n--\n\n")},
      .getset = {getter<&get_id>("id", nullptr), getter<&get_name>("name", nullptr),
                 getter<&get_bounds>("bounds", nullptr), getter<&get_vtype>("vtype", nullptr),
                 getter<&get_environment>("environment", nullptr)},
      .slots = {slot<&variable_new>(Py_tp_new), slot<&variable_str>(Py_tp_str),
                slot<&variable_repr>(Py_tp_repr), slot<&variable_hash>(Py_tp_hash),
                slot<&variable_richcompare>(Py_tp_richcompare), slot<&variable_add>(Py_nb_add),
                slot<&variable_sub>(Py_nb_subtract), slot<&variable_mul>(Py_nb_multiply),
                slot<&variable_neg>(Py_nb_negative), slot<&invert>(Py_nb_invert),
                slot<&variable_pow>(Py_nb_power)},
      .attributes = {},
      .base = nullptr,
      .vectorcall_new = constructor_vectorcall<&variable_new>(),
  });
  return cls;
}

}  // namespace

Class<VariablePayload>& PyVariable() {
  // The reference is kept in its own static, so later calls return it without calling the builder.
  static Class<VariablePayload>& cls = make_PyVariable_class();
  return cls;
}

Ref create_variable_object(const VarRef& var) { return PyVariable().create(VariablePayload{var}); }

VarRef extract_variable(PyObject* object) {
  return extract_arg(PyVariable(), kVarAttribute, object, [](const VariablePayload& p) { return p.var; });
}

VarRef variable_key(PyObject* object) {
  // A failed extraction leaves a Python error set; it is cleared so that the TypeError thrown next
  // is the one Python sees.
  try {
    return extract_variable(object);
  } catch (const PythonErrorSet&) {
    PyErr_Clear();
    throw_error(PyExc_TypeError, "keys have to be 'str' or 'Variable'");
  }
}

}  // namespace qvm::py
