/*
 * Defines the PyConstraint Python class over a shared constraint handle: construction from two
 * operands and a comparator, accessors for name, sides and comparator, text, equality and capsule
 * handoff. Each accessor holds a reader or writer guard on the handle for one read or write only,
 * so values leave as copies (the lhs as a fresh expression). build_constraint turns each operand
 * into a core side, copying any expression, and refuses two plain numbers.
 */
#include "python/constraint/constraint.hpp"

#include <string>

#include "core/constraint_compare.hpp"
#include "error/model_error.hpp"
#include "io/constraint_text.hpp"
#include "python/binding/toolkit.hpp"
#include "python/expression/expression.hpp"
#include "python/types/enumeration.hpp"

namespace qvm::py {
namespace {

// Lets extract_constraint accept a non-PyConstraint object through its `_c` attribute, with this
// message when neither converts.
const WrapperAttribute kConstraintAttribute("_c", "Expected (Py)Constraint");

// A copy of the operand's expression, read without its lock when unshared.
Expression copy_of(const OpsOther& operand) { return ExprRead(operand.expr())->clone(); }

Ref constraint_new(PyTypeObject* type, const Args& args) {
  // Three parameters are required; only `name` is optional, which is why name_object may be null
  // below.
  static const Signature<4> signature("PyConstraint", {"lhs", "rhs", "cmp", "name"}, 3);
  auto [lhs_object, rhs_object, cmp_object, name_object] = signature.bind(args);
  OpsOther lhs = argument("lhs", [&] { return extract_operand(lhs_object); });
  OpsOther rhs = argument("rhs", [&] { return extract_operand(rhs_object); });
  // The enumeration's extracted value is cast to the core Comparator; a failed extraction is
  // reported against "cmp".
  const auto comparator = static_cast<Comparator>(argument("cmp", [&] { return PyComparator().extract(cmp_object); }));
  std::optional<std::string> name;
  if (name_object != nullptr && name_object != Py_None) {
    name = std::string(argument("name", [&] { return to_str(name_object); }));
  }
  // create_in builds the object in the requested type, so a subclass of PyConstraint receives an
  // instance of its own class.
  return PyConstraint().create_in(type, ConstraintPayload{build_constraint(lhs, rhs, comparator, std::move(name))});
}

Ref get_name(PyObject* self) {
  ConstraintHandle handle = PyConstraint().borrow(self)->handle;
  return str(handle.read()->name());
}

void set_name(PyObject* self, PyObject* value) {
  ConstraintHandle handle = PyConstraint().borrow(self)->handle;
  std::string name(argument("name", [&] { return to_str(value); }));
  // The name is converted before the writer guard is taken, so a failed conversion leaves the
  // constraint unchanged.
  handle.write()->set_name(std::move(name));
}

Ref get_lhs(PyObject* self) {
  ConstraintHandle handle = PyConstraint().borrow(self)->handle;
  // The lhs is cloned under the reader guard; the returned expression is independent of the
  // constraint.
  Expression lhs = handle.read()->lhs().clone();
  return create_fresh_expression(std::move(lhs));
}

Ref get_rhs(PyObject* self) {
  ConstraintHandle handle = PyConstraint().borrow(self)->handle;
  return float_value(handle.read()->rhs());
}

Ref get_comparator(PyObject* self) {
  ConstraintHandle handle = PyConstraint().borrow(self)->handle;
  const Comparator comparator = handle.read()->comparator();
  // The comparator is passed to the Python enumeration as its underlying byte value, the reverse
  // of the cast in constraint_new.
  return PyComparator().create(static_cast<std::uint8_t>(comparator));
}

Ref constraint_text_slot(PyObject* self) {
  ConstraintHandle handle = PyConstraint().borrow(self)->handle;
  std::string text;
  {
    auto guard = handle.read();
    text = constraint_text(*guard);
  }
  return str(text);
}

// Both records under their reader sides (one lock when they are one record).
bool compare_handles(const ConstraintHandle& a, const ConstraintHandle& b, ConstraintMatch match) {
  auto ga = a.read();
  // When both handles are one object only the one guard is taken, and it serves both sides of the
  // comparison.
  if (same_object(a, b)) return constraints_equal(*ga, *ga, match);
  auto gb = b.read();
  return constraints_equal(*ga, *gb, match);
}

Ref constraint_richcompare(PyObject* self, PyObject* other, int op) {
  return equality_richcompare(PyConstraint(), self, other, op, extract_constraint,
                              [](const ConstraintPayload& mine, const ConstraintHandle& theirs) {
                                // == and != compare with the Identity match, while equal_contents
                                // uses the Contents match.
                                return compare_handles(mine.handle, theirs, ConstraintMatch::Identity);
                              });
}

Ref equal_contents(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyConstraint.equal_contents", {"other"}, 1);
  ConstraintHandle mine = PyConstraint().borrow(self)->handle;
  auto [other_object] = signature.bind(args);
  ConstraintHandle other = argument("other", [&] { return extract_constraint(other_object); });
  // The other object may be any PyConstraint or `_c` holder; a failed conversion is reported
  // against "other".
  return boolean(compare_handles(mine, other, ConstraintMatch::Contents));
}

struct ConstraintCapsule {
  using Payload = ConstraintPayload;
  using Shared = ConstraintHandle;
  // The capsule name that to_capsule writes and from_capsule expects.
  static constexpr const char* kName = "builtins.capsule.PyConstraint";
  static Class<Payload>& cls() { return PyConstraint(); }
  // share hands out the payload's handle and adopt wraps a received handle in a new payload; no
  // copy of the constraint is taken here.
  static Shared share(const Payload& payload) { return payload.handle; }
  static Payload adopt(const Shared& shared) { return Payload{shared}; }
};

}  // namespace

// The core side of an operand; an expression is copied.
static ConstraintSide side_of(const OpsOther& operand) {
  // The kinds are tested in order: expression, then variable, and anything else is taken as a
  // number.
  if (operand.is_expr()) return copy_of(operand);
  if (operand.is_var()) return operand.var();
  return operand.num();
}

ConstraintHandle build_constraint(const OpsOther& lhs, const OpsOther& rhs, Comparator comparator,
                                  std::optional<std::string> name) {
  // Two numbers give no side with a variable, so they are refused before anything is built; for
  // example PyConstraint(1, 2, cmp) raises.
  if (lhs.is_num() && rhs.is_num()) {
    throw_exception(Exc::QuorvelModel, "cannot create a constraint from two numerical values.");
  }
  return ConstraintHandle::make(Constraint::from_sides(side_of(lhs), side_of(rhs), comparator, std::move(name)));
}

ConstraintHandle build_constraint_from_copy(Expression left, const OpsOther& rhs, Comparator comparator,
                                            std::optional<std::string> name) {
  // The left expression is moved in as given; only the right operand goes through side_of.
  return ConstraintHandle::make(Constraint::from_sides(std::move(left), side_of(rhs), comparator, std::move(name)));
}

Class<ConstraintPayload>& PyConstraint() {
  // The class is built once, on the first call, and the same object is returned after that.
  static Class<ConstraintPayload> cls(ClassSpec{
      .name = "PyConstraint",
      .text_signature = "(lhs, rhs, cmp, name=None)",
      .doc = nullptr,
      .subclassable = true,
      .methods = {method<&equal_contents>("equal_contents", "equal_contents($self, other)\n--\n\n"),
                  CapsuleHandoff<ConstraintCapsule>::to_capsule(),
                  CapsuleHandoff<ConstraintCapsule>::from_capsule()},
      .getset = {property<&get_name, &set_name>("name", nullptr), getter<&get_lhs>("lhs", nullptr),
                 getter<&get_rhs>("rhs", nullptr), getter<&get_comparator>("comparator", nullptr)},
      .slots = {slot<&constraint_new>(Py_tp_new), slot<&constraint_richcompare>(Py_tp_richcompare),
                slot<&constraint_text_slot>(Py_tp_str), slot<&constraint_text_slot>(Py_tp_repr)},
      .attributes = {},
      .base = nullptr,
  });
  return cls;
}

Ref create_constraint_object(ConstraintHandle handle) {
  return PyConstraint().create(ConstraintPayload{std::move(handle)});
}

ConstraintHandle extract_constraint(PyObject* object) {
  // extract_arg tries the object itself and then its `_c` attribute, and returns a copy of the
  // handle from the payload.
  return extract_arg(PyConstraint(), kConstraintAttribute, object, [](const ConstraintPayload& p) { return p.handle; });
}

}  // namespace qvm::py
