// PyConstraintCollection: a named, ordered set of constraints, standalone or
// the live view of a model's constraints; and its iterator.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "python/binding/args.hpp"
#include "python/binding/class.hpp"
#include "python/constraint/collection_content.hpp"
#include "python/constraint/constraint.hpp"

namespace qvm::py {

struct CollectionPayload {
  CollectionContent content;
};

Class<CollectionPayload>& PyConstraintCollection();

// A new PyConstraintCollection around the content.
Ref create_collection_object(CollectionContent content);
// A PyConstraintCollection or an object whose `_cc` holds one; else
// TypeError "Expected (Py)ConstraintCollection". Shares the content.
CollectionContent extract_collection(PyObject* object);

// A copy of the collection's entries, taken under the content's reader lock.
ConstraintCollection copy_collection(const CollectionContent& content);

struct CollectionIteratorPayload {
  std::vector<std::pair<std::string, ConstraintHandle>> entries;
  std::size_t position = 0;
};

Class<CollectionIteratorPayload>& PyConstraintCollectionIterator();

// Bodies of the other files of this area.
std::vector<PyMethodDef> collection_edit_methods();
std::vector<PyMethodDef> collection_encoding_methods();
Ref collection_iadd(PyObject* self, PyObject* other);
void collection_assign_item(PyObject* self, PyObject* key, PyObject* value);

}  // namespace qvm::py
