#include "python/model/metadata.hpp"

#include <utility>
#include <vector>

#include "io/metadata_text.hpp"
#include "python/binding/toolkit.hpp"

namespace qvm::py {
namespace {

using Entries = std::vector<std::pair<std::string, Ref>>;

MetadataHandle shared_map(PyObject* self) { return PyModelMetadata().borrow(self)->map; }

std::string_view key_argument(PyObject* key) {
  return argument("key", [&] { return to_str(key); });
}

// The entries, each value with a new reference, copied under the reader
// lock (taking references runs no Python code).
Entries snapshot(const MetadataHandle& map) {
  Entries entries;
  auto guard = map.read();
  entries.reserve(guard->size());
  for (const auto& [key, value] : *guard) entries.emplace_back(key, value);
  return entries;
}

Ref metadata_new(PyTypeObject* type, const Args& args) {
  expect_no_arguments("PyModelMetadata", args);
  return PyModelMetadata().create_in(type, MetadataPayload{MetadataHandle::make()});
}

Py_ssize_t metadata_len(PyObject* self) { return static_cast<Py_ssize_t>(shared_map(self).read()->size()); }

bool metadata_contains(PyObject* self, PyObject* key_object) {
  MetadataHandle map = shared_map(self);
  const std::string_view key = key_argument(key_object);
  auto guard = map.read();
  return guard->find(key) != guard->end();
}

// The stored object, or None.
Ref item(PyObject* self, PyObject* key_object) {
  MetadataHandle map = shared_map(self);
  const std::string_view key = key_argument(key_object);
  auto guard = map.read();
  auto it = guard->find(key);
  return it != guard->end() ? it->second : none();
}

// Stores the value; returns the value it replaces (if any), which the
// caller releases after the lock and the borrow are let go: its finalizer
// may use the map.
[[nodiscard]] Ref set(PyObject* self, PyObject* key_object, PyObject* value) {
  auto receiver = PyModelMetadata().borrow_mut(self);
  std::string key(key_argument(key_object));
  Ref replaced = Ref::borrow(value);
  auto guard = receiver->map.write();
  std::swap((*guard)[std::move(key)], replaced);
  return replaced;
}

// Removes the entry; returns its value the same way.
[[nodiscard]] Ref remove(PyObject* self, PyObject* key_object) {
  auto receiver = PyModelMetadata().borrow_mut(self);
  const std::string_view key = key_argument(key_object);
  auto guard = receiver->map.write();
  auto it = guard->find(key);
  if (it == guard->end()) return Ref();
  Ref removed = std::move(it->second);
  guard->erase(it);
  return removed;
}

Ref metadata_getitem(PyObject* self, PyObject* key) { return item(self, key); }

void metadata_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
  Ref released = value == nullptr ? remove(self, key) : set(self, key, value);
}

Ref get_item(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyModelMetadata.get_item", {"key"}, 1);
  auto [key] = signature.bind(args);
  return item(self, key);
}

Ref set_item(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyModelMetadata.set_item", {"key", "value"}, 2);
  auto [key, value] = signature.bind(args);
  Ref released = set(self, key, value);
  return none();
}

Ref del_item(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyModelMetadata.del_item", {"key"}, 1);
  auto [key] = signature.bind(args);
  Ref released = remove(self, key);
  return none();
}

Ref to_dict(PyObject* self) {
  const Entries entries = snapshot(shared_map(self));
  Ref dict = Ref::check(PyDict_New());
  for (const auto& [key, value] : entries) {
    Ref key_object = str(key);
    check_status(PyDict_SetItem(dict.get(), key_object.get(), value.get()));
  }
  return dict;
}

// str() of a value; one whose str() raises is written
// "<unprintable {type} object>" and the error goes to the unraisable hook.
std::string value_text(PyObject* value) {
  if (Ref text = Ref::steal(PyObject_Str(value))) return utf8_lossy(text.get());
  PyErr_WriteUnraisable(value);
  return "<unprintable " + std::string(Py_TYPE(value)->tp_name) + " object>";
}

// The values' texts are made first (their str() may run any Python code),
// then the text of the entries.
Ref metadata_text_slot(PyObject* self) {
  const Entries entries = snapshot(shared_map(self));
  std::vector<MetadataEntryText> texts;
  texts.reserve(entries.size());
  for (const auto& [key, value] : entries) texts.emplace_back(key, value_text(value.get()));
  return str(metadata_text(texts));
}

}  // namespace

Class<MetadataPayload>& PyModelMetadata() {
  static Class<MetadataPayload> cls(ClassSpec{
      .name = "PyModelMetadata",
      .text_signature = "()",
      .doc = nullptr,
      .subclassable = true,
      .methods = {method<&get_item>("get_item", "get_item($self, key)\n--\n\n"),
                  method<&set_item>("set_item", "set_item($self, key, value)\n--\n\n"),
                  method<&del_item>("del_item", "del_item($self, key)\n--\n\n"),
                  method<&to_dict>("to_dict", "to_dict($self)\n--\n\n")},
      .getset = {},
      .slots = {slot<&metadata_new>(Py_tp_new), slot<&metadata_len>(Py_mp_length),
                slot<&metadata_getitem>(Py_mp_subscript), slot<&metadata_ass_subscript>(Py_mp_ass_subscript),
                slot<&metadata_contains>(Py_sq_contains), slot<&metadata_text_slot>(Py_tp_str),
                slot<&metadata_text_slot>(Py_tp_repr)},
      .attributes = {},
      .base = nullptr,
  });
  return cls;
}

Ref create_metadata_object(MetadataHandle map) {
  return PyModelMetadata().create(MetadataPayload{std::move(map)});
}

}  // namespace qvm::py
