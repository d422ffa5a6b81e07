/*
 * Converts the bulk inputs of add_constraints and += (a one-dimensional object array, another
 * collection, a sequence of constraints, or a sequence of optionally named constraints) into a
 * ConstraintsIn, and an optional name argument into a NameIn. prepare_insertions turns the pair
 * into a PreparedInsertions, which offers the target's add_all positional access through size,
 * env_id and take. Names come from a prefix with the index, a names list of matching length, or
 * each item's own name. Constraints are copied out of their handles under reader guards, and a
 * source collection is copied whole before the target is locked.
 */
#include "python/constraint/constraints_in.hpp"

#include <string>

#include "core/constraint_batch_names.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "python/binding/numpy_array.hpp"
#include "python/binding/toolkit.hpp"
#include "python/constraint/collection.hpp"

namespace qvm::py {
namespace {

MaybeNamed extract_maybe_named(PyObject* item) {
  // Tries (name, constraint), then (constraint, name), then a bare constraint; each failure is
  // recorded, and raise reports them when no form matched.
  UnionFailures failures("MaybeNamedVariants", {"NamedA", "NamedB", "Not"});
  try {
    PyObject* pair = to_tuple_of(item, 2);
    std::string name(to_str(PyTuple_GET_ITEM(pair, 0)));
    return MaybeNamed{extract_constraint(PyTuple_GET_ITEM(pair, 1)), std::move(name)};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  try {
    PyObject* pair = to_tuple_of(item, 2);
    ConstraintHandle constraint = extract_constraint(PyTuple_GET_ITEM(pair, 0));
    return MaybeNamed{std::move(constraint), std::string(to_str(PyTuple_GET_ITEM(pair, 1)))};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  try {
    return MaybeNamed{extract_constraint(item), std::nullopt};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  failures.raise();
}

// The Ca element conversion failure: Dtype with the Python error as cause.
[[noreturn]] void throw_element_error() {
  ModelError captured = capture_python_error();
  // The new Dtype error carries the captured error's first inner entry and keeps the captured
  // cause.
  throw ModelError::with_cause(ModelError(ErrorKind::Dtype, captured.inner()->first()), captured.cause());
}

// Every element of a one-dimensional object array converted, in the array's
// order. The array is re-read at every element: a conversion may run Python
// code that changes it.
std::vector<ConstraintHandle> array_elements(PyObject* array) {
  std::vector<ConstraintHandle> handles;
  // The starting length is used only to reserve; the loop runs until object_array_item yields no
  // item.
  handles.reserve(static_cast<std::size_t>(object_array_length(array)));
  for (Py_ssize_t i = 0;; ++i) {
    Ref item = object_array_item(array, i);
    if (!item) break;
    try {
      // Any failed conversion becomes the Dtype error, and the rest of the array is not read.
      handles.push_back(extract_constraint(item.get()));
    } catch (const PythonErrorSet&) {
      throw_element_error();
    }
  }
  return handles;
}

// Names for the array and sequence forms: "{prefix}_{i}" or names[i].
std::optional<std::string> positional_name(const std::optional<NameIn>& names, std::size_t i) {
  if (!names) return std::nullopt;
  if (const auto* prefix = std::get_if<std::string>(&names->value))
    return indexed_constraint_name(*prefix, i);
  // The unchecked index relies on the names list having been checked against the element count
  // beforehand.
  return std::get<std::vector<std::string>>(names->value)[i];
}

const std::string* prefix_of(const std::optional<NameIn>& names) {
  return names ? std::get_if<std::string>(&names->value) : nullptr;
}

bool has_names_list(const std::optional<NameIn>& names) {
  return names && std::holds_alternative<std::vector<std::string>>(names->value);
}

// The array and sequence forms, named by position.
PreparedInsertions::Handles positional(const std::vector<ConstraintHandle>& handles,
                                       const std::optional<NameIn>& names) {
  // The list is checked against the handles actually read, so a list of the wrong length is
  // refused before any entry is built.
  if (has_names_list(names))
    check_batch_names_length(std::get<std::vector<std::string>>(names->value), handles.size());
  PreparedInsertions::Handles out;
  out.reserve(handles.size());
  for (std::size_t i = 0; i < handles.size(); ++i) out.emplace_back(handles[i], positional_name(names, i));
  return out;
}

// True for a list or tuple whose items are all PyConstraint objects of the
// class itself (whose handle is read without running Python code).
bool holds_exact_constraints(PyObject* object) {
  // Only exact list and tuple types qualify, since PySequence_Fast_ITEMS is read directly;
  // Py_IS_TYPE also turns away subclasses of PyConstraint.
  if (!PyList_CheckExact(object) && !PyTuple_CheckExact(object)) return false;
  PyTypeObject* type = PyConstraint().type();
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(object);
  PyObject** items = PySequence_Fast_ITEMS(object);
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!Py_IS_TYPE(items[i], type)) return false;
  }
  return true;
}

const ConstraintHandle& exact_handle(PyObject* item) {
  // Reads the payload with no borrow and no type check, so it is called only on items that
  // holds_exact_constraints accepted.
  return Class<ConstraintPayload>::Object::from(item)->payload.handle;
}

}  // namespace

// The Constraint value is copied while the reader guard lives, and the guard is released on
// return.
Constraint copy_constraint(const ConstraintHandle& handle) { return *handle.read(); }

std::size_t PreparedInsertions::size() const {
  // One of three stores holds the entries: the exact list, by_handle_, or copied_. An empty
  // by_handle_ falls through to copied_, so an empty batch gives 0.
  if (exact_items_) return static_cast<std::size_t>(PySequence_Fast_GET_SIZE(exact_items_.get()));
  return by_handle_.empty() ? copied_.size() : by_handle_.size();
}

// No Python code runs between the preparation and the insertion, so a list
// keeps its items.
const ConstraintHandle& PreparedInsertions::handle(std::size_t position) const {
  if (!exact_items_) return checked_at(by_handle_, position).first;
  // Past-the-end positions are treated as an internal fault, not a Python error.
  if (position >= size()) internal_fault("constraint position past the end of the list");
  return exact_handle(PySequence_Fast_ITEMS(exact_items_.get())[position]);
}

EnvId PreparedInsertions::env_id(std::size_t position) const {
  // Copied entries have no handle, so their env id is read off the owned constraint without a
  // lock.
  if (!exact_items_ && by_handle_.empty()) return checked_at(copied_, position).constraint.lhs().env_id();
  return handle(position).read()->lhs().env_id();
}

NamedConstraint PreparedInsertions::take(std::size_t position) {
  if (exact_items_) {
    // Entries of an exact list are copied only here, at take, with their names computed from the
    // stored names by position.
    return NamedConstraint{copy_constraint(handle(position)), positional_name(exact_names_, position)};
  }
  // The entry is moved out, which leaves the stored entry moved-from.
  if (by_handle_.empty()) return std::move(checked_at(copied_, position));
  auto& [constraint, name] = checked_at(by_handle_, position);
  return NamedConstraint{copy_constraint(constraint), std::move(name)};
}

ConstraintsIn extract_constraints_in(PyObject* object) {
  // The forms are tried in order: an object array, a collection, a sequence of constraints, then a
  // sequence of optionally named ones.
  UnionFailures failures("ConstraintsIn", {"Ca", "Cc", "Cv", "Ncv"});
  try {
    // Anything other than a one-dimensional object array is counted as a failure of the array
    // form.
    if (!is_object_array(object, 1)) throw_downcast_error(object, "PyArray<T, D>");
    return ConstraintsIn{ConstraintsIn::Array{Ref::borrow(object)}};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  try {
    // The collection's content is shared here, not copied; prepare_insertions copies it later.
    return ConstraintsIn{ConstraintsIn::Collection{PyConstraintCollection().borrow(object)->content}};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  try {
    // A list or tuple of exact PyConstraint objects is kept as the Python object itself, with no
    // handles taken; any other sequence is converted item by item.
    if (holds_exact_constraints(object))
      return ConstraintsIn{ConstraintsIn::Sequence{{}, Ref::borrow(object)}};
    std::vector<ConstraintHandle> constraints;
    for_each_in_sequence(object, [&](PyObject* item) { constraints.push_back(extract_constraint(item)); });
    return ConstraintsIn{ConstraintsIn::Sequence{std::move(constraints), Ref()}};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  try {
    std::vector<MaybeNamed> items;
    // Reached when an item is not a plain constraint; for example [c1, ("a", c2)] fails the form
    // above at the tuple and gives c1 unnamed and c2 named "a".
    for_each_in_sequence(object, [&](PyObject* item) { items.push_back(extract_maybe_named(item)); });
    return ConstraintsIn{ConstraintsIn::NamedSequence{std::move(items)}};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  failures.raise();
}

NameIn extract_name_in(PyObject* object) {
  UnionFailures failures("NameIn", {"S", "SV"});
  try {
    // A single str is taken as a prefix. It is tried first because a str is also a sequence: "ab"
    // would otherwise read as the names list ["a", "b"].
    return NameIn{std::string(to_str(object))};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  try {
    std::vector<std::string> names;
    for_each_in_sequence(object, [&](PyObject* item) { names.emplace_back(to_str(item)); });
    return NameIn{std::move(names)};
  } catch (const PythonErrorSet&) {
    failures.failed();
  }
  failures.raise();
}

std::optional<NameIn> optional_name_in(PyObject* object) {
  // A null or None name means no names at all.
  if (object == nullptr || object == Py_None) return std::nullopt;
  return argument("name", [&] { return extract_name_in(object); });
}

PreparedInsertions prepare_insertions(const ConstraintsIn& constraints, const std::optional<NameIn>& names) {
  PreparedInsertions out;
  if (const auto* array = std::get_if<ConstraintsIn::Array>(&constraints.value)) {
    // The names list is checked against the array's length before the elements are read, and
    // positional checks it again against what was read.
    if (has_names_list(names)) {
      check_batch_names_length(std::get<std::vector<std::string>>(names->value),
                               static_cast<std::size_t>(object_array_length(array->array.get())));
    }
    // Python code run by a conversion may have resized the array: the
    // length is checked again on what was read.
    out.by_handle_ = positional(array_elements(array->array.get()), names);
    return out;
  }
  if (const auto* sequence = std::get_if<ConstraintsIn::Sequence>(&constraints.value)) {
    if (!sequence->exact) {
      out.by_handle_ = positional(sequence->constraints, names);
      return out;
    }
    // Python code may have run since the conversion (the names'): a list
    // is read again.
    PyObject* items = sequence->exact.get();
    // If the list no longer holds only exact constraints, its items are converted again now and
    // any failure is reported against "constraints".
    if (!holds_exact_constraints(items)) {
      std::vector<ConstraintHandle> handles;
      argument("constraints", [&] {
        for_each_in_sequence(items, [&](PyObject* item) { handles.push_back(extract_constraint(item)); });
        return 0;
      });
      out.by_handle_ = positional(handles, names);
      return out;
    }
    if (has_names_list(names)) {
      check_batch_names_length(std::get<std::vector<std::string>>(names->value),
                               static_cast<std::size_t>(PySequence_Fast_GET_SIZE(items)));
    }
    // No handles or copies are taken here: the list and the names are stored, and entries are read
    // by position later.
    out.exact_items_ = sequence->exact;
    out.exact_names_ = names;
    return out;
  }
  // A names list is accepted only by the array and sequence forms; the collection and
  // named-sequence forms refuse it.
  if (has_names_list(names)) refuse_batch_names_list();
  const std::string* prefix = prefix_of(names);
  if (const auto* source = std::get_if<ConstraintsIn::Collection>(&constraints.value)) {
    // Copied whole under the source's reader lock, before the target is
    // locked: the source may be the target itself.
    ConstraintCollection copy = copy_collection(source->content);
    out.copied_.reserve(copy.size());
    copy.take_all([&](std::string key, Constraint constraint) {
      out.copied_.push_back(
          NamedConstraint{std::move(constraint), prefix != nullptr ? prefixed_key_name(*prefix, key) : key});
    });
    return out;
  }
  const auto& items = std::get<ConstraintsIn::NamedSequence>(constraints.value).items;
  out.by_handle_.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::optional<std::string> name = items[i].name;
    // With a prefix, prefixed_item_name receives the item's own name (if any) and its index;
    // without one, the item's own name or none is kept.
    if (prefix != nullptr) name = prefixed_item_name(*prefix, name, i);
    out.by_handle_.emplace_back(items[i].constraint, std::move(name));
  }
  return out;
}

std::vector<std::string> add_constraints_to(const CollectionContent& target, const ConstraintsIn& constraints,
                                            const std::optional<NameIn>& names) {
  // Preparation, which may run Python code through conversions, finishes before add_all takes the
  // target's writer guard.
  PreparedInsertions batch = prepare_insertions(constraints, names);
  return target.add_all(batch);
}

}  // namespace qvm::py
