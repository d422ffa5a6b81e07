/*
 * Defines PyConstraintCollection, a mapping over a CollectionContent that holds either a
 * standalone collection or a model's constraints, together with its iterator. Reads go through
 * content.read(), and constraints leave the lock as copies wrapped in new PyConstraint objects, so
 * Python objects are built only after the guard is released. Iteration copies every entry up front
 * into the iterator's payload, and the iterator then yields (key, constraint) tuples by position.
 * Capsules record by their name which kind of content they carry, so _from_capsule rebuilds the
 * same kind.
 */
#include "python/constraint/collection.hpp"

#include <string>

#include "core/constraint_compare.hpp"
#include "io/constraint_text.hpp"
#include "python/binding/toolkit.hpp"
#include "python/types/enumeration.hpp"

namespace qvm::py {
namespace {

const WrapperAttribute kCollectionAttribute("_cc", "Expected (Py)ConstraintCollection");

constexpr const char* kStandaloneCapsule = "builtins.capsule.PyConstraintCollectionContent.Cc";
constexpr const char* kModelCapsule = "builtins.capsule.PyConstraintCollectionContent.Model";

// Returns a copy of the content, so the receiver's borrow ends before any lock is taken.
CollectionContent self_content(PyObject* self) { return PyConstraintCollection().borrow(self)->content; }

Ref collection_new(PyTypeObject*, const Args& args) {
  expect_no_arguments("PyConstraintCollection", args);
  return create_collection_object(CollectionContent::fresh());
}

Py_ssize_t collection_len(PyObject* self) {
  CollectionContent content = self_content(self);
  // The guard from read() lives only for this expression.
  return static_cast<Py_ssize_t>(content.read()->size());
}

// A new PyConstraint holding a copy of the constraint under `key`.
Ref lookup(const CollectionContent& content, PyObject* key_object) {
  // A non-str key raises through argument(), naming "key", before any lock is taken.
  const std::string_view key = argument("key", [&] { return to_str(key_object); });
  Constraint copy = [&] {
    // The lock is held only inside the lambda; the returned copy outlives it, so the PyConstraint
    // is created unlocked.
    auto guard = content.read();
    return guard->get(key);
  }();
  return create_constraint_object(ConstraintHandle::make(std::move(copy)));
}

Ref collection_getitem(PyObject* self, PyObject* key) { return lookup(self_content(self), key); }

Ref collection_get(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyConstraintCollection.get", {"key"}, 1);
  CollectionContent content = self_content(self);
  auto [key] = signature.bind(args);
  return lookup(content, key);
}

// The iterator over a snapshot: every entry copied under the reader lock.
Ref make_iterator(PyObject* self) {
  CollectionContent content = self_content(self);
  CollectionIteratorPayload payload;
  {
    // Keys and constraints are copied under a single guard, so later edits to the collection do
    // not change what the iterator yields.
    auto guard = content.read();
    payload.entries.reserve(guard->size());
    for (const auto& [key, constraint] : *guard)
      payload.entries.emplace_back(key, ConstraintHandle::make(constraint));
  }
  return PyConstraintCollectionIterator().create(std::move(payload));
}

Ref collection_items(PyObject* self) { return make_iterator(self); }

Ref collection_ctypes(PyObject* self) {
  CollectionContent content = self_content(self);
  // The comparators are copied out under the lock and turned into PyComparator objects after it is
  // released.
  const std::vector<Comparator> comparators = content.read()->comparators();
  return list_of(comparators,
                 [](Comparator c) { return PyComparator().create(static_cast<std::uint8_t>(c)); });
}

// Both under their reader sides, self first; one lock when they share it.
bool compare_contents(const CollectionContent& a, const CollectionContent& b, ConstraintMatch match) {
  auto ga = a.read();
  // When a collection is compared with itself, or with another view sharing the same lock, that
  // lock is taken only once.
  if (a.same_lock(b)) return collections_equal(*ga, *ga, match);
  auto gb = b.read();
  return collections_equal(*ga, *gb, match);
}

Ref collection_richcompare(PyObject* self, PyObject* other, int op) {
  return equality_richcompare(PyConstraintCollection(), self, other, op, extract_collection,
                              [](const CollectionPayload& mine, const CollectionContent& theirs) {
                                // Python == matches by Identity, while equal_contents below
                                // matches by Contents.
                                return compare_contents(mine.content, theirs, ConstraintMatch::Identity);
                              });
}

Ref collection_equal_contents(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyConstraintCollection.equal_contents", {"other"}, 1);
  CollectionContent mine = self_content(self);
  auto [other_object] = signature.bind(args);
  // An operand of the wrong type raises here, naming "other", where == would answer
  // NotImplemented.
  CollectionContent other = argument("other", [&] { return extract_collection(other_object); });
  return boolean(compare_contents(mine, other, ConstraintMatch::Contents));
}

Ref collection_str(PyObject* self) {
  CollectionContent content = self_content(self);
  std::string text;
  {
    // The text is built under the lock, and the Python str only after the lock is released.
    auto guard = content.read();
    text = collection_text(*guard);
  }
  return str(text);
}

Ref to_capsule(PyObject* self) {
  CollectionContent content = self_content(self);
  // Model-owned content is shipped as its model handle, so _from_capsule rebuilds it with
  // model_constraints; otherwise the standalone handle is shipped.
  if (std::optional<ModelHandle> model = content.model())
    return make_capsule<ModelHandle>(*model, kModelCapsule);
  return make_capsule<CollectionHandle>(*content.standalone(), kStandaloneCapsule);
}

Ref from_capsule(const Args& args) {
  static const Signature<1> signature("PyConstraintCollection._from_capsule", {"capsule"}, 1);
  auto [object] = signature.bind(args);
  PyObject* capsule = argument("capsule", [&] { return to_capsule_object(object); });
  // Each known name is tried in turn; a capsule with any other name ends in
  // throw_unexpected_capsule.
  if (const auto* handle = capsule_payload_if_named<CollectionHandle>(capsule, kStandaloneCapsule)) {
    return create_collection_object(CollectionContent(*handle));
  }
  if (const auto* model = capsule_payload_if_named<ModelHandle>(capsule, kModelCapsule)) {
    return create_collection_object(CollectionContent::model_constraints(*model));
  }
  throw_unexpected_capsule();
}

std::vector<PyMethodDef> collection_methods() {
  std::vector<PyMethodDef> methods = {
      method<&collection_get>("get", "get($self, key)\n--\n\n"),
      method<&collection_items>("items", "items($self)\n--\n\n"),
      method<&collection_ctypes>("ctypes", "ctypes($self)\n--\n\n"),
      method<&collection_equal_contents>("equal_contents", "equal_contents($self, other)\n--\n\n"),
      method<&to_capsule>("_to_capsule", "_to_capsule($self)\n--\n\n"),
      static_method<&from_capsule>("_from_capsule", "_from_capsule(capsule)\n--\n\n"),
  };
  // The edit and encoding methods are appended after the read methods to form one table, which is
  // built once, when the class's static is initialised.
  for (const PyMethodDef& m : collection_edit_methods()) methods.push_back(m);
  for (const PyMethodDef& m : collection_encoding_methods()) methods.push_back(m);
  return methods;
}

Ref iterator_self(PyObject* self) {
  // Checks that the receiver is this iterator class before returning it as its own iterator.
  PyConstraintCollectionIterator().downcast(self);
  return Ref::borrow(self);
}

Ref iterator_next(PyObject* self) {
  auto iterator = PyConstraintCollectionIterator().borrow_mut(self);
  // An empty result marks the end; once position reaches the size, every later call returns it as
  // well.
  if (iterator->position >= iterator->entries.size()) return Ref();
  // The position advances before the objects are built, so if building fails, the next call moves
  // on to the following entry.
  const auto& [key, handle] = iterator->entries[iterator->position++];
  Ref key_object = str(key);
  Ref constraint = create_constraint_object(handle);
  // The key and constraint already live in Refs, so if PyTuple_New fails both are freed.
  Ref pair = Ref::check(PyTuple_New(2));
  // PyTuple_SET_ITEM steals the reference, so each Ref gives up ownership to the tuple.
  PyTuple_SET_ITEM(pair.get(), 0, key_object.release());
  PyTuple_SET_ITEM(pair.get(), 1, constraint.release());
  return pair;
}

}  // namespace

Class<CollectionPayload>& PyConstraintCollection() {
  static Class<CollectionPayload> cls(ClassSpec{
      .name = "PyConstraintCollection",
      .text_signature = "()",
      .doc = "Python-visible wrapper around either a standalone collection or a model-owned collection.",
      .subclassable = false,
      .methods = collection_methods(),
      .getset = {},
      .slots = {slot<&collection_new>(Py_tp_new), slot<&collection_len>(Py_mp_length),
                slot<&collection_getitem>(Py_mp_subscript),
                slot<&collection_assign_item>(Py_mp_ass_subscript), slot<&make_iterator>(Py_tp_iter),
                slot<&collection_richcompare>(Py_tp_richcompare), slot<&collection_iadd>(Py_nb_inplace_add),
                slot<&collection_str>(Py_tp_str)},
      .attributes = {},
      .base = nullptr,
  });
  return cls;
}

Class<CollectionIteratorPayload>& PyConstraintCollectionIterator() {
  static Class<CollectionIteratorPayload> cls(ClassSpec{
      .name = "PyConstraintCollectionIterator",
      .text_signature = nullptr,
      .doc = "",
      .subclassable = false,
      .methods = {},
      .getset = {},
      .slots = {slot<&iterator_self>(Py_tp_iter), slot<&iterator_next>(Py_tp_iternext)},
      .attributes = {},
      .base = nullptr,
  });
  return cls;
}

Ref create_collection_object(CollectionContent content) {
  return PyConstraintCollection().create(CollectionPayload{std::move(content)});
}

CollectionContent extract_collection(PyObject* object) {
  return extract_arg(PyConstraintCollection(), kCollectionAttribute, object,
                     [](const CollectionPayload& p) { return p.content; });
}

// Copies the whole collection while the reader guard is held; the guard is released once the copy
// has been made.
ConstraintCollection copy_collection(const CollectionContent& content) { return *content.read(); }

}  // namespace qvm::py
