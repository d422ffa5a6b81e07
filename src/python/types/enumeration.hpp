// The enumeration classes: the core's closed enumerations as Python classes.
//
// Each member is a class attribute holding an instance of its class; an
// instance holds the member's number. Text form "PyVtype.Spin" for repr()
// and str(); int() gives the number; == and != with the same class or an
// int (index protocol), NotImplemented otherwise; no hash, no constructor,
// not subclassable; str tokens "builtins.capsule.<kind>.<member>" for the
// hand-off between native modules (_to_capsule / _from_capsule).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "python/binding/args.hpp"
#include "python/binding/class.hpp"

namespace qvm::py {

struct EnumValue {
  std::uint8_t value;
};

struct EnumMember {
  const char* name;   // "InvertedBinary"
  const char* token;  // "builtins.capsule.vtype.inverted_binary"
};

struct EnumDescriptor {
  const char* class_name;  // "PyVtype"
  const char* doc;
  const char* kind;                     // "vtype"
  std::span<const EnumMember> members;  // in number order
};

class EnumClass : public Class<EnumValue> {
 public:
  EnumClass(const EnumDescriptor& descriptor, ClassSpec spec)
      : Class<EnumValue>(std::move(spec)),
        descriptor_(descriptor),
        from_capsule_signature_(std::string(descriptor.class_name) + "._from_capsule", {"capsule"}, 1) {}

  const EnumDescriptor& descriptor() const noexcept { return descriptor_; }

  // The number of a member argument: an instance of this class only (ints
  // are refused) with the downcast error naming the class.
  std::uint8_t extract(PyObject* object) { return downcast(object)->payload.value; }

  // A new instance holding the member `value` (an internal fault when the
  // class has no such member).
  Ref create(std::uint8_t value);

  const Signature<1>& from_capsule_signature() const noexcept { return from_capsule_signature_; }

 private:
  const EnumDescriptor& descriptor_;
  Signature<1> from_capsule_signature_;
};

// The bodies shared by every enumeration class.
Ref enum_repr(EnumClass& cls, PyObject* self);
Ref enum_int(EnumClass& cls, PyObject* self);
Ref enum_richcompare(EnumClass& cls, PyObject* self, PyObject* other, int op);
Ref enum_to_capsule(EnumClass& cls, PyObject* self);
Ref enum_from_capsule(EnumClass& cls, const Args& args);

// The six enumeration classes, in registration order.
EnumClass& PyValueSource();
EnumClass& PyVtype();
EnumClass& PySense();
EnumClass& PyCtype();
EnumClass& PyComparator();
EnumClass& PyTranslationTarget();

}  // namespace qvm::py
