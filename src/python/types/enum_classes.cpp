// The six enumeration classes: their members, numbers, texts and tokens.
#include <array>

#include "python/binding/entries.hpp"
#include "python/types/enumeration.hpp"

namespace qvm::py {
namespace {

// Get is a template parameter rather than a runtime argument, so each enumeration class gets its
// own slot function with the plain signature a slot needs. Each body forwards to the shared enum_*
// function with that class.
template <EnumClass& (*Get)()>
Ref repr_body(PyObject* self) {
  return enum_repr(Get(), self);
}
template <EnumClass& (*Get)()>
Ref int_body(PyObject* self) {
  return enum_int(Get(), self);
}
template <EnumClass& (*Get)()>
Ref richcompare_body(PyObject* self, PyObject* other, int op) {
  return enum_richcompare(Get(), self, other, op);
}
template <EnumClass& (*Get)()>
Ref to_capsule_body(PyObject* self) {
  return enum_to_capsule(Get(), self);
}
template <EnumClass& (*Get)()>
Ref from_capsule_body(const Args& args) {
  return enum_from_capsule(Get(), args);
}

// A member's position in descriptor.members is its number. Each member becomes a class attribute
// that creates an instance holding that position.
template <EnumClass& (*Get)()>
ClassSpec enum_spec(const EnumDescriptor& descriptor) {
  std::vector<ClassAttribute> members;
  for (std::size_t i = 0; i < descriptor.members.size(); ++i) {
    // i is captured by value, so each attribute makes its own member. For example, "Spin" at index
    // 2 of kVtypeMembers yields a PyVtype holding 2.
    members.push_back(
        {descriptor.members[i].name, [i] { return Get().create(static_cast<std::uint8_t>(i)); }});
  }
  // The spec sets slots only for repr, int and richcompare, adds the two capsule methods and does
  // not allow subclassing.
  return ClassSpec{
      .name = descriptor.class_name,
      .text_signature = nullptr,
      .doc = descriptor.doc,
      .subclassable = false,
      .methods = {method<&to_capsule_body<Get>>("_to_capsule", "_to_capsule($self)\n--\n\n"),
                  static_method<&from_capsule_body<Get>>("_from_capsule", "_from_capsule(capsule)\n--\n\n")},
      .getset = {},
      .slots = {slot<&repr_body<Get>>(Py_tp_repr), slot<&int_body<Get>>(Py_nb_int),
                slot<&richcompare_body<Get>>(Py_tp_richcompare)},
      .attributes = std::move(members),
      .base = nullptr,
  };
}

// Array order fixes the member numbers. Reordering an array renumbers its members, while
// _from_capsule still matches by token text.
constexpr std::array<EnumMember, 2> kValueSourceMembers{{
    {"Raw", "builtins.capsule.value_source.raw"},
    {"Obj", "builtins.capsule.value_source.obj"},
}};
// Binary through Real are numbered 0 to 4, and the translators cast these numbers straight to
// Vtype.
constexpr std::array<EnumMember, 5> kVtypeMembers{{
    {"Binary", "builtins.capsule.vtype.binary"},
    {"InvertedBinary", "builtins.capsule.vtype.inverted_binary"},
    {"Spin", "builtins.capsule.vtype.spin"},
    {"Integer", "builtins.capsule.vtype.integer"},
    {"Real", "builtins.capsule.vtype.real"},
}};
constexpr std::array<EnumMember, 2> kSenseMembers{{
    {"Min", "builtins.capsule.sense.min"},
    {"Max", "builtins.capsule.sense.max"},
}};
constexpr std::array<EnumMember, 5> kCtypeMembers{{
    {"Unconstrained", "builtins.capsule.ctype.unconstrained"},
    {"Equality", "builtins.capsule.ctype.equality"},
    {"Inequality", "builtins.capsule.ctype.inequality"},
    {"LessEqual", "builtins.capsule.ctype.less_equal"},
    {"GreaterEqual", "builtins.capsule.ctype.greater_equal"},
}};
constexpr std::array<EnumMember, 3> kComparatorMembers{{
    {"Eq", "builtins.capsule.comparator.eq"},
    {"Le", "builtins.capsule.comparator.le"},
    {"Ge", "builtins.capsule.comparator.ge"},
}};
constexpr std::array<EnumMember, 5> kTranslationTargetMembers{{
    {"Qubo", "builtins.capsule.translation_target.qubo"},
    {"Lp", "builtins.capsule.translation_target.lp"},
    {"Mps", "builtins.capsule.translation_target.mps"},
    {"Bqm", "builtins.capsule.translation_target.bqm"},
    {"Cqm", "builtins.capsule.translation_target.cqm"},
}};

// Each EnumClass keeps a reference to its descriptor, so these namespace-scope descriptors must
// outlive the classes built from them.
const EnumDescriptor kValueSource{"PyValueSource", "Python-facing wrapper for [`ValueSource`].",
                                  "value_source", kValueSourceMembers};
const EnumDescriptor kVtype{"PyVtype", "Python-facing wrapper for [`Vtype`].", "vtype", kVtypeMembers};
const EnumDescriptor kSense{"PySense", "Python-facing wrapper for [`Sense`].", "sense", kSenseMembers};
const EnumDescriptor kCtype{"PyCtype", "Python-facing wrapper for [`Ctype`].", "ctype", kCtypeMembers};
const EnumDescriptor kComparator{"PyComparator", "Python-facing wrapper for [`Comparator`].", "comparator",
                                 kComparatorMembers};
const EnumDescriptor kTranslationTarget{"PyTranslationTarget",
                                        "Python-facing wrapper for [`TranslationTarget`].",
                                        "translation_target", kTranslationTargetMembers};

}  // namespace

// Each accessor passes its own address as Get, so the class's slots and member attributes refer
// back to the same static class.
EnumClass& PyValueSource() {
  static EnumClass cls(kValueSource, enum_spec<&PyValueSource>(kValueSource));
  return cls;
}

EnumClass& PyVtype() {
  static EnumClass cls(kVtype, enum_spec<&PyVtype>(kVtype));
  return cls;
}

EnumClass& PySense() {
  static EnumClass cls(kSense, enum_spec<&PySense>(kSense));
  return cls;
}

EnumClass& PyCtype() {
  static EnumClass cls(kCtype, enum_spec<&PyCtype>(kCtype));
  return cls;
}

EnumClass& PyComparator() {
  static EnumClass cls(kComparator, enum_spec<&PyComparator>(kComparator));
  return cls;
}

EnumClass& PyTranslationTarget() {
  static EnumClass cls(kTranslationTarget, enum_spec<&PyTranslationTarget>(kTranslationTarget));
  return cls;
}

}  // namespace qvm::py
