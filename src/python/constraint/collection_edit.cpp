// The editing operations of PyConstraintCollection: +=, add_constraint,
// add_constraints, item assignment and deletion, remove.
#include <optional>
#include <string>

#include "python/binding/toolkit.hpp"
#include "python/constraint/collection.hpp"
#include "python/constraint/constraints_in.hpp"

namespace qvm::py {
namespace {

// Adds a copy of one constraint, read under its lock before the target's.
std::string add_one(const CollectionContent& target, const ConstraintHandle& constraint,
                    std::optional<std::string> name) {
  // copy_constraint finishes, and releases the source's reader guard, before add takes the
  // target's writer guard, so the two locks are never held at once.
  return target.add(copy_constraint(constraint), std::move(name));
}

// The right operand of +=: a constraint, a (constraint, name) tuple, or any
// bulk form; nothing (no error pending) when none converts.
struct IaddOperand {
  // Set for the single-constraint and (constraint, name) forms; `many` is then empty.
  std::optional<ConstraintHandle> constraint;
  std::optional<std::string> name;
  // Set only for a bulk form, with `constraint` and `name` both empty.
  std::optional<ConstraintsIn> many;
};

// Tries the forms in order: a bare constraint, a two-item (constraint, name) tuple, then any bulk
// form. Each failed attempt's Python error is cleared before the next, so returning nullopt leaves
// no error pending for the caller's NotImplemented.
std::optional<IaddOperand> try_iadd_operand(PyObject* object) {
  try {
    return IaddOperand{extract_constraint(object), std::nullopt, std::nullopt};
  } catch (const PythonErrorSet&) {
    PyErr_Clear();
  }
  try {
    // A pair of two constraints, such as (c1, c2), fails here at the name and is then taken by the
    // bulk forms as a sequence of two.
    PyObject* pair = to_tuple_of(object, 2);
    ConstraintHandle constraint = extract_constraint(PyTuple_GET_ITEM(pair, 0));
    std::string name(to_str(PyTuple_GET_ITEM(pair, 1)));
    return IaddOperand{std::move(constraint), std::move(name), std::nullopt};
  } catch (const PythonErrorSet&) {
    PyErr_Clear();
  }
  try {
    return IaddOperand{std::nullopt, std::nullopt, extract_constraints_in(object)};
  } catch (const PythonErrorSet&) {
    PyErr_Clear();
  }
  return std::nullopt;
}

Ref add_constraint(PyObject* self, const Args& args) {
  // Both parameters are required, but `name` may be None, in which case no name is passed on to
  // the content.
  static const Signature<2> signature("PyConstraintCollection.add_constraint", {"constr", "name"}, 2);
  auto receiver = PyConstraintCollection().borrow_mut(self);
  auto [constr_object, name_object] = signature.bind(args);
  ConstraintHandle constraint = argument("constr", [&] { return extract_constraint(constr_object); });
  std::optional<std::string> name;
  // The name is converted only when given, and a failed conversion is reported against the "name"
  // argument.
  if (name_object != Py_None) name = std::string(argument("name", [&] { return to_str(name_object); }));
  // The key that the content's add reports is returned to Python as a str.
  return str(add_one(receiver->content, constraint, std::move(name)));
}

Ref add_constraints(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyConstraintCollection.add_constraints", {"constraints", "name"}, 2);
  auto receiver = PyConstraintCollection().borrow_mut(self);
  auto [constraints_object, name_object] = signature.bind(args);
  ConstraintsIn constraints =
      argument("constraints", [&] { return extract_constraints_in(constraints_object); });
  std::optional<NameIn> names = optional_name_in(name_object);
  // The keys reported by add_all come back as a Python list of str.
  const std::vector<std::string> assigned = add_constraints_to(receiver->content, constraints, names);
  return list_of(assigned, [](const std::string& name) { return str(name); });
}

Ref remove(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyConstraintCollection.remove", {"key"}, 1);
  auto receiver = PyConstraintCollection().borrow_mut(self);
  auto [key_object] = signature.bind(args);
  const std::string_view key = argument("key", [&] { return to_str(key_object); });
  receiver->content.remove(key);
  return none();
}

}  // namespace

Ref collection_iadd(PyObject* self, PyObject* other) {
  // Returning NotImplemented rather than raising lets Python fall back to its other forms of `+`.
  if (!PyConstraintCollection().is_instance(self)) return not_implemented();
  auto* instance = Class<CollectionPayload>::Object::from(self);
  // When try_take fails, the operation declines with NotImplemented instead of raising.
  if (!ExclusiveBorrow<CollectionPayload>::try_take(instance)) return not_implemented();
  ExclusiveBorrow<CollectionPayload> receiver(instance);
  std::optional<IaddOperand> operand = try_iadd_operand(other);
  if (!operand) return not_implemented();
  // Bulk forms added through += take no names argument, so only the names carried by the items
  // themselves apply.
  if (operand->many) {
    add_constraints_to(receiver->content, *operand->many, std::nullopt);
  } else {
    add_one(receiver->content, *operand->constraint, std::move(operand->name));
  }
  // An in-place operator must return the object bound to the name afterwards, so a new reference
  // to self is returned.
  return Ref::borrow(self);
}

void collection_assign_item(PyObject* self, PyObject* key_object, PyObject* value) {
  // A null value means `del coll[key]`; deletion through item syntax is refused, while `remove`
  // deletes by key.
  if (value == nullptr) throw_error(PyExc_NotImplementedError, "can't delete item");
  auto receiver = PyConstraintCollection().borrow_mut(self);
  std::string key(argument("key", [&] { return to_str(key_object); }));
  ConstraintHandle constraint = argument("constr", [&] { return extract_constraint(value); });
  // The entry is replaced by a copy, so later edits of the Python constraint don't reach the
  // collection.
  receiver->content.replace(key, copy_constraint(constraint));
}

std::vector<PyMethodDef> collection_edit_methods() {
  return {
      method<&add_constraint>(
          "add_constraint", "add_constraint($self, constr, name)\n--\n\nAdd a constraint to the collection."),
      method<&add_constraints>("add_constraints", "add_constraints($self, constraints, name)\n--\n\n"),
      method<&remove>("remove", "remove($self, key)\n--\n\n"),
  };
}

}  // namespace qvm::py
