/*
 * Wraps a ModelSpecs held by value in PyModelSpecs. The constructor reads six arguments, and any
 * that is None leaves its field unset. Each getter rebuilds a Python value from the stored field
 * on every access, turning vtype and ctype bit sets into lists of enumeration members. satisfies,
 * str/repr and the capsule handoff all work on copies of the value, and extract_specs accepts a
 * PyModelSpecs or an object whose `_sp` attribute holds one.
 */
#include "python/model/specs.hpp"

#include <vector>

#include "io/model_specs_text.hpp"
#include "python/binding/toolkit.hpp"
#include "python/types/enumeration.hpp"

namespace qvm::py {
namespace {

// Names the `_sp` attribute and the TypeError text that extract_specs uses for objects that are
// not PyModelSpecs.
const WrapperAttribute kSpecsAttribute("_sp", "Expected (Py)ModelSpecs");

// The bits of a list of enumeration members; `insert` sets a member's bits.
template <typename Insert>
void read_members(EnumClass& cls, PyObject* object, Insert&& insert) {
  // Each item of the sequence is extracted as an enumeration code of cls and passed to insert; the
  // first item that fails raises and ends the walk.
  for_each_in_sequence(object, [&](PyObject* item) { insert(cls.extract(item)); });
}

// None means no limit (an empty optional); any other value must convert to an unsigned 64-bit
// count, and a failure is reported under the argument's name.
std::optional<std::uint64_t> optional_count(const char* name, PyObject* object) {
  if (object == Py_None) return std::nullopt;
  return argument(name, [&] { return to_u64(object); });
}

Ref specs_new(PyTypeObject* type, const Args& args) {
  static const Signature<6> signature(
      "PyModelSpecs",
      {"sense", "vtypes", "constraints", "max_degree", "max_constraint_degree", "max_num_variables"}, 6);
  auto [sense, vtypes, constraints, max_degree, max_constraint_degree, max_num_variables] =
      signature.bind(args);
  ModelSpecs specs;
  // Each None argument leaves its field at the default of a fresh ModelSpecs.
  if (sense != Py_None)
    specs.sense = static_cast<Sense>(argument("sense", [&] { return PySense().extract(sense); }));
  if (vtypes != Py_None) {
    // The set is filled locally and stored in specs only after every member has been read; the
    // lambda returns 0 only so that argument has a value to hand back.
    VtypeSet set;
    argument("vtypes", [&] {
      read_members(PyVtype(), vtypes, [&](std::uint8_t code) { set.insert(static_cast<Vtype>(code)); });
      return 0;
    });
    specs.vtypes = set;
  }
  if (constraints != Py_None) {
    CtypeSet set;
    argument("constraints", [&] {
      // Ctype members are added with insert_requirement, whereas vtypes use plain insert.
      read_members(PyCtype(), constraints,
                   [&](std::uint8_t code) { set.insert_requirement(static_cast<Ctype>(code)); });
      return 0;
    });
    specs.constraints = set;
  }
  specs.max_degree = optional_count("max_degree", max_degree);
  specs.max_constraint_degree = optional_count("max_constraint_degree", max_constraint_degree);
  specs.max_num_variables = optional_count("max_num_variables", max_num_variables);
  // Built in the type object passed to tp_new.
  return PyModelSpecs().create_in(type, SpecsPayload{specs});
}

ModelSpecs self_specs(PyObject* self) { return PyModelSpecs().borrow(self)->specs; }

// One new enumeration object per set bit, in ascending code order.
Ref members_of(EnumClass& cls, std::uint8_t bits, int count) {
  // Only codes below count are examined. For example, bits 0b101 with count 3 give codes 0 and 2,
  // so the list holds two members.
  std::vector<std::uint8_t> codes;
  for (int code = 0; code < count; ++code) {
    if ((bits >> code) & 1u) codes.push_back(static_cast<std::uint8_t>(code));
  }
  return list_of(codes, [&](std::uint8_t code) { return cls.create(code); });
}

Ref count_or_none(const std::optional<std::uint64_t>& value) {
  return value ? unsigned_integer(*value) : none();
}

Ref get_sense(PyObject* self) {
  const ModelSpecs specs = self_specs(self);
  // An unset sense reads as None, not as a default sense.
  return specs.sense ? PySense().create(sense_code(*specs.sense)) : none();
}

Ref get_vtypes(PyObject* self) {
  const ModelSpecs specs = self_specs(self);
  return specs.vtypes ? members_of(PyVtype(), specs.vtypes->bits(), kVtypeCount) : none();
}

Ref get_constraints(PyObject* self) {
  const ModelSpecs specs = self_specs(self);
  return specs.constraints ? members_of(PyCtype(), specs.constraints->bits(), kCtypeCount) : none();
}

Ref get_max_degree(PyObject* self) { return count_or_none(self_specs(self).max_degree); }
Ref get_max_constraint_degree(PyObject* self) {
  return count_or_none(self_specs(self).max_constraint_degree);
}
Ref get_max_num_variables(PyObject* self) { return count_or_none(self_specs(self).max_num_variables); }

// str and repr share this text; both slots point to it.
Ref specs_text(PyObject* self) { return str(model_specs_text(self_specs(self))); }

Ref satisfies(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyModelSpecs.satisfies", {"other"}, 1);
  const ModelSpecs mine = self_specs(self);
  auto [other_object] = signature.bind(args);
  const ModelSpecs other = argument("other", [&] { return extract_specs(other_object); });
  // The receiver is the actual shape and the argument is the requirement, so specs.satisfies(req)
  // asks whether specs meets req.
  return boolean(ModelSpecs::satisfies(mine, other));
}

// Traits for CapsuleHandoff: share hands out a copy of the stored ModelSpecs, and adopt wraps a
// received copy in a new payload, so no state is shared across the handoff.
struct SpecsCapsule {
  using Payload = SpecsPayload;
  using Shared = ModelSpecs;  // travels as a copy of the value
  static constexpr const char* kName = "builtins.capsule.PyModelSpecs";
  static Class<Payload>& cls() { return PyModelSpecs(); }
  static Shared share(const Payload& payload) { return payload.specs; }
  static Payload adopt(const Shared& shared) { return Payload{shared}; }
};

}  // namespace

// A function-local static, built on the first call; every later call returns the same class.
Class<SpecsPayload>& PyModelSpecs() {
  static Class<SpecsPayload> cls(ClassSpec{
      .name = "PyModelSpecs",
      .text_signature = "(sense, vtypes, constraints, max_degree, max_constraint_degree, max_num_variables)",
      .doc = nullptr,
      .subclassable = false,
      .methods = {method<&satisfies>("satisfies", "satisfies($self, other)\n--\n\n"),
                  CapsuleHandoff<SpecsCapsule>::to_capsule(), CapsuleHandoff<SpecsCapsule>::from_capsule()},
      .getset = {getter<&get_sense>("sense", nullptr), getter<&get_vtypes>("vtypes", nullptr),
                 getter<&get_constraints>("constraints", nullptr),
                 getter<&get_max_degree>("max_degree", nullptr),
                 getter<&get_max_constraint_degree>("max_constraint_degree", nullptr),
                 getter<&get_max_num_variables>("max_num_variables", nullptr)},
      .slots = {slot<&specs_new>(Py_tp_new), slot<&specs_text>(Py_tp_str), slot<&specs_text>(Py_tp_repr)},
      .attributes = {},
      .base = nullptr,
  });
  return cls;
}

Ref create_specs_object(const ModelSpecs& specs) { return PyModelSpecs().create(SpecsPayload{specs}); }

ModelSpecs extract_specs(PyObject* object) {
  // Returns a copy of the specs whether the object is a PyModelSpecs or holds one under `_sp`.
  return extract_arg(PyModelSpecs(), kSpecsAttribute, object, [](const SpecsPayload& p) { return p.specs; });
}

}  // namespace qvm::py
