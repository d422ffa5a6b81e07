/*
 * Provides the shared bodies of the enumeration classes. Each body reads the member number from an
 * instance with extract and maps it through the descriptor's members, which gives the member's
 * name for repr and its token for capsules. create refuses any number the class has no member for.
 * _from_capsule goes the other way, searching the tokens for the given text.
 */
#include "python/types/enumeration.hpp"

#include <string>

#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "python/binding/convert.hpp"

namespace qvm::py {

Ref EnumClass::create(std::uint8_t value) {
  // For example, PySense has two members, so create(2) is an internal fault.
  if (value >= descriptor_.members.size()) {
    internal_fault(std::string("no member ") + std::to_string(value) + " in " + descriptor_.class_name);
  }
  return Class<EnumValue>::create(EnumValue{value});
}

Ref enum_repr(EnumClass& cls, PyObject* self) {
  // checked_at bounds the lookup by the member count. The result reads, for example,
  // "PyVtype.Spin".
  const EnumMember& member = checked_at(cls.descriptor().members, cls.extract(self));
  return Ref::check(PyUnicode_FromFormat("%s.%s", cls.descriptor().class_name, member.name));
}

Ref enum_int(EnumClass& cls, PyObject* self) { return integer(cls.extract(self)); }

Ref enum_richcompare(EnumClass& cls, PyObject* self, PyObject* other, int op) {
  // Only equality is supported; ordering comparisons return NotImplemented, so Python raises its
  // usual TypeError.
  if (op != Py_EQ && op != Py_NE) return not_implemented();
  const long long value = cls.extract(self);
  long long other_value = 0;
  if (cls.is_instance(other)) {
    other_value = cls.extract(other);
  } else {
    // A non-instance is compared through its integer value, so PyVtype.Spin == 2 is True.
    other_value = PyLong_AsLongLong(other);
    // -1 is also a valid value, so only a set error marks a failure. The error is cleared and
    // NotImplemented returned, which lets Python fall back, for example making == with a str
    // False.
    if (other_value == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return not_implemented();
    }
  }
  // Comparing the equality result with op == Py_EQ makes Py_NE its exact negation.
  return boolean((value == other_value) == (op == Py_EQ));
}

Ref enum_to_capsule(EnumClass& cls, PyObject* self) {
  return str(checked_at(cls.descriptor().members, cls.extract(self)).token);
}

Ref enum_from_capsule(EnumClass& cls, const Args& args) {
  auto [capsule] = cls.from_capsule_signature().bind(args);
  const std::string_view text = argument("capsule", [&] { return to_str(capsule); });
  const auto& members = cls.descriptor().members;
  for (std::size_t i = 0; i < members.size(); ++i) {
    // The first matching token wins and yields a new instance of that member.
    if (text == members[i].token) return cls.create(static_cast<std::uint8_t>(i));
  }
  // An unknown token raises ModelError of kind Internal naming the kind and text, for example
  // "unknown vtype capsule: ...".
  throw ModelError(ErrorKind::Internal,
                   std::string("unknown ") + cls.descriptor().kind + " capsule: " + std::string(text));
}

}  // namespace qvm::py
