// PyPassEntry and its six variant classes: one record entry each, by value.
#include "error/internal_fault.hpp"
#include "python/binding/toolkit.hpp"
#include "python/transform/artifact.hpp"
#include "python/transform/transform.hpp"
#include "transform/record_text.hpp"

namespace qvm::py {
namespace {

// Downcasts to the PyPassEntry base, so it accepts an object of any of the six variant classes,
// and returns a reference into that object's payload, which stays valid only while self is alive.
const PassEntry& entry_of(PyObject* self) { return PyPassEntry().downcast(self)->payload.entry; }

// ---- properties: one getter per field name, reading whichever variant has it ----

Ref entry_pass_id(PyObject* self) {
  // Each getter visits the stored alternative. `if constexpr` with a `requires` test keeps the
  // return only for alternatives that declare the field; any other alternative falls through to
  // the downcast error naming PyPassEntry. For example, pass_id is present on Transform and
  // Composite, but an Analysis entry, built from pass_name alone, has none.
  return std::visit(
      [&](const auto& v) -> Ref {
        if constexpr (requires { v.pass_id; }) return str(v.pass_id);
        throw_downcast_error(self, "PyPassEntry");
      },
      entry_of(self).value);
}

// pass_name is declared by Transform, Composite, Analysis, MetaAnalysis and ControlFlow, going by
// their constructors below.
Ref entry_pass_name(PyObject* self) {
  return std::visit(
      [&](const auto& v) -> Ref {
        if constexpr (requires { v.pass_name; }) return str(v.pass_name);
        throw_downcast_error(self, "PyPassEntry");
      },
      entry_of(self).value);
}

// name is held only by the Pipeline and ControlFlow alternatives.
Ref entry_name(PyObject* self) {
  return std::visit(
      [&](const auto& v) -> Ref {
        if constexpr (requires { v.name; }) return str(v.name);
        throw_downcast_error(self, "PyPassEntry");
      },
      entry_of(self).value);
}

// Wraps the stored erased artifact in a new Python artifact object on every access.
Ref entry_artifact(PyObject* self) {
  return std::visit(
      [&](const auto& v) -> Ref {
        if constexpr (requires { v.artifact; }) return create_erased_artifact_object(v.artifact);
        throw_downcast_error(self, "PyPassEntry");
      },
      entry_of(self).value);
}

// The record of a Pipeline or ControlFlow entry becomes a new record object on every access.
Ref entry_record(PyObject* self) {
  return std::visit(
      [&](const auto& v) -> Ref {
        if constexpr (requires { v.record; }) return create_record_object(v.record);
        throw_downcast_error(self, "PyPassEntry");
      },
      entry_of(self).value);
}

// __str__ of every variant comes from the base class and renders the whole entry as record text.
Ref entry_str(PyObject* self) { return str(entry_text(entry_of(self))); }

// ---- constructors ----

std::string text_argument(const char* name, PyObject* object) {
  // Copies the converted text into an owned std::string so the entry keeps its own value. A
  // conversion failure is reported through argument() under the given parameter name.
  return std::string(argument(name, [&] { return to_str(object); }));
}

// Conversion errors are reported under the fixed name "artifact".
ErasedArtifact artifact_argument(PyObject* object) {
  return argument("artifact", [&] { return erased_artifact_argument(object); });
}

// Borrows the PyTransformationRecord and returns its record by value, so the entry holds its own
// copy.
TransformationRecord record_argument(PyObject* object) {
  return argument("record", [&] { return PyTransformationRecord().borrow(object)->record; });
}

// Cls is the accessor of the variant class. create_in builds the object with the type handed to
// tp_new.
template <auto Cls>
Ref make_entry(PyTypeObject* type, PassEntry::Value value) {
  return Cls().create_in(type, EntryPayload{PassEntry{std::move(value)}});
}

// The three fields are converted inside a braced initializer, which runs left to right. If both
// pass_id and artifact are invalid, only the pass_id error is raised.
Ref transform_new(PyTypeObject* type, const Args& args) {
  static const Signature<3> signature("PyPassEntry_Transform", {"pass_id", "pass_name", "artifact"}, 3);
  auto [id, name, artifact] = signature.bind(args);
  PassEntry::Transform v{text_argument("pass_id", id), text_argument("pass_name", name),
                         artifact_argument(artifact)};
  return make_entry<&PyPassEntryTransform>(type, std::move(v));
}

// Same arguments as Transform, but the value is stored as the Composite alternative, so kind() and
// the Python class differ.
Ref composite_new(PyTypeObject* type, const Args& args) {
  static const Signature<3> signature("PyPassEntry_Composite", {"pass_id", "pass_name", "artifact"}, 3);
  auto [id, name, artifact] = signature.bind(args);
  PassEntry::Composite v{text_argument("pass_id", id), text_argument("pass_name", name),
                         artifact_argument(artifact)};
  return make_entry<&PyPassEntryComposite>(type, std::move(v));
}

// Analysis and MetaAnalysis take only a pass name. They differ only in which alternative holds it.
Ref analysis_new(PyTypeObject* type, const Args& args) {
  static const Signature<1> signature("PyPassEntry_Analysis", {"pass_name"}, 1);
  auto [name] = signature.bind(args);
  return make_entry<&PyPassEntryAnalysis>(type, PassEntry::Analysis{text_argument("pass_name", name)});
}

Ref meta_analysis_new(PyTypeObject* type, const Args& args) {
  static const Signature<1> signature("PyPassEntry_MetaAnalysis", {"pass_name"}, 1);
  auto [name] = signature.bind(args);
  return make_entry<&PyPassEntryMetaAnalysis>(type,
                                              PassEntry::MetaAnalysis{text_argument("pass_name", name)});
}

// The record is copied out of its Python object before the entry is built.
Ref pipeline_new(PyTypeObject* type, const Args& args) {
  static const Signature<2> signature("PyPassEntry_Pipeline", {"name", "record"}, 2);
  auto [name, record] = signature.bind(args);
  PassEntry::Pipeline v{text_argument("name", name), record_argument(record)};
  return make_entry<&PyPassEntryPipeline>(type, std::move(v));
}

// Arguments are converted in the order pass_name, name, record.
Ref control_flow_new(PyTypeObject* type, const Args& args) {
  static const Signature<3> signature("PyPassEntry_ControlFlow", {"pass_name", "name", "record"}, 3);
  auto [pass_name, name, record] = signature.bind(args);
  PassEntry::ControlFlow v{text_argument("pass_name", pass_name), text_argument("name", name),
                           record_argument(record)};
  return make_entry<&PyPassEntryControlFlow>(type, std::move(v));
}

// ---- class specs ----

ClassBase& entry_base() { return PyPassEntry(); }

// Builds __match_args__ from the variant's field list, so `case PyPassEntry_Pipeline(n, r)` binds
// positionally in constructor order. The lambda captures the names by value and builds the tuple
// only when it is called.
ClassAttribute match_args(std::vector<const char*> names) {
  return ClassAttribute{"__match_args__", [names] {
                          // PyTuple_SET_ITEM steals a reference, so each new str is released into
                          // the tuple rather than kept by its Ref.
                          Ref tuple = Ref::check(PyTuple_New(static_cast<Py_ssize_t>(names.size())));
                          for (std::size_t i = 0; i < names.size(); ++i)
                            PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i),
                                             str(names[i]).release());
                          return tuple;
                        }};
}

// Maps a field name to its getter. Any name other than the four tested gets the record getter, so
// "record" is the fallback case.
PyGetSetDef property_of(const char* name) {
  const std::string_view n = name;
  if (n == "pass_id") return getter<&entry_pass_id>("pass_id", nullptr);
  if (n == "pass_name") return getter<&entry_pass_name>("pass_name", nullptr);
  if (n == "name") return getter<&entry_name>("name", nullptr);
  if (n == "artifact") return getter<&entry_artifact>("artifact", nullptr);
  return getter<&entry_record>("record", nullptr);
}

// Getters are added in field order, and the same list becomes __match_args__. Variants cannot be
// subclassed, and they name PyPassEntry as their base, which is what lets entry_of downcast them.
template <auto New>
ClassSpec variant_spec(const char* name, const char* signature, std::vector<const char*> fields) {
  std::vector<PyGetSetDef> getset;
  for (const char* field : fields) getset.push_back(property_of(field));
  return ClassSpec{
      .name = name,
      .text_signature = signature,
      .subclassable = false,
      .getset = std::move(getset),
      .slots = {slot<New>(Py_tp_new)},
      .attributes = {match_args(std::move(fields))},
      .base = &entry_base,
  };
}

// Exposes a variant class as an attribute of the base, e.g. PyPassEntry.Transform. The accessor is
// called inside the lambda, and the type object is returned as a borrowed Ref.
ClassAttribute variant_attribute(const char* name, auto& (*cls)()) {
  return ClassAttribute{name, [cls] { return Ref::borrow(reinterpret_cast<PyObject*>(cls().type())); }};
}

}  // namespace

// The base class sets no tp_new slot. It supplies __str__ and the six variant classes as
// attributes.
Class<EntryPayload>& PyPassEntry() {
  // Function-local static: the class is built on the first call and shared by every later call.
  static Class<EntryPayload> cls(ClassSpec{
      .name = "PyPassEntry",
      .doc = "",
      .subclassable = true,
      .slots = {slot<&entry_str>(Py_tp_str)},
      .attributes = {variant_attribute("Transform", &PyPassEntryTransform),
                     variant_attribute("Analysis", &PyPassEntryAnalysis),
                     variant_attribute("MetaAnalysis", &PyPassEntryMetaAnalysis),
                     variant_attribute("Pipeline", &PyPassEntryPipeline),
                     variant_attribute("ControlFlow", &PyPassEntryControlFlow),
                     variant_attribute("Composite", &PyPassEntryComposite)},
  });
  return cls;
}

// Each variant accessor passes the same field list to both the getters and __match_args__, and it
// matches the text signature.
Class<EntryPayload>& PyPassEntryTransform() {
  static Class<EntryPayload> cls(variant_spec<&transform_new>(
      "PyPassEntry_Transform", "(pass_id, pass_name, artifact)", {"pass_id", "pass_name", "artifact"}));
  return cls;
}

Class<EntryPayload>& PyPassEntryAnalysis() {
  static Class<EntryPayload> cls(
      variant_spec<&analysis_new>("PyPassEntry_Analysis", "(pass_name)", {"pass_name"}));
  return cls;
}

Class<EntryPayload>& PyPassEntryMetaAnalysis() {
  static Class<EntryPayload> cls(
      variant_spec<&meta_analysis_new>("PyPassEntry_MetaAnalysis", "(pass_name)", {"pass_name"}));
  return cls;
}

Class<EntryPayload>& PyPassEntryPipeline() {
  static Class<EntryPayload> cls(
      variant_spec<&pipeline_new>("PyPassEntry_Pipeline", "(name, record)", {"name", "record"}));
  return cls;
}

Class<EntryPayload>& PyPassEntryControlFlow() {
  static Class<EntryPayload> cls(variant_spec<&control_flow_new>(
      "PyPassEntry_ControlFlow", "(pass_name, name, record)", {"pass_name", "name", "record"}));
  return cls;
}

Class<EntryPayload>& PyPassEntryComposite() {
  static Class<EntryPayload> cls(variant_spec<&composite_new>(
      "PyPassEntry_Composite", "(pass_id, pass_name, artifact)", {"pass_id", "pass_name", "artifact"}));
  return cls;
}

// Picks the Python class from the entry's kind, so isinstance checks agree with the stored
// alternative. Note that PassKind::Transformation maps to the Transform class. The entry is moved
// into the payload whole.
Ref create_entry_object(PassEntry entry) {
  switch (entry.kind()) {
    case PassKind::Transformation:
      return PyPassEntryTransform().create(EntryPayload{std::move(entry)});
    case PassKind::Analysis:
      return PyPassEntryAnalysis().create(EntryPayload{std::move(entry)});
    case PassKind::MetaAnalysis:
      return PyPassEntryMetaAnalysis().create(EntryPayload{std::move(entry)});
    case PassKind::ControlFlow:
      return PyPassEntryControlFlow().create(EntryPayload{std::move(entry)});
    case PassKind::Composite:
      return PyPassEntryComposite().create(EntryPayload{std::move(entry)});
    case PassKind::Pipeline:
      return PyPassEntryPipeline().create(EntryPayload{std::move(entry)});
  }
  // Reached only if kind() returns a value outside the six enumerators handled above.
  internal_fault("unknown record entry kind");
}

}  // namespace qvm::py
