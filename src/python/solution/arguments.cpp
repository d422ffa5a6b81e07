/*
 * Converts Python arguments of the solution bindings into core values: None or a null pointer
 * gives nothing, otherwise the value is converted. Sample dicts are read two ways:
 * read_sample_dict fills one row of named values, while DictSampleReader gathers many dicts into
 * one key table, one flat value list and per-row layouts. Both scan a dict in place only while
 * every item has an exact str key (or, in the reader, a key seen before) and an exact float or int
 * value. On the first other item they restart from a list snapshot of the items, because
 * converting that item may run Python code that changes the dict. Str keys are viewed rather than
 * copied, so their objects are kept alive by the caller's `keep`, the reader's `held_` or the
 * `held` vector.
 */
#include "python/solution/arguments.hpp"

#include "python/binding/toolkit.hpp"
#include "python/environment/environment.hpp"
#include "python/timing/timing.hpp"
#include "python/types/enumeration.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {

// A null pointer is an omitted optional argument and Py_None an explicit None; both count as not
// given.
bool is_given(PyObject* object) { return object != nullptr && object != Py_None; }

std::optional<std::vector<std::uint64_t>> optional_counts(PyObject* object) {
  if (!is_given(object)) return std::nullopt;
  std::vector<std::uint64_t> out;
  for_each_in_sequence(object, [&](PyObject* item) { out.push_back(to_u64(item)); });
  return out;
}

std::optional<std::vector<double>> optional_floats(PyObject* object) {
  if (!is_given(object)) return std::nullopt;
  std::vector<double> out;
  for_each_in_sequence(object, [&](PyObject* item) { out.push_back(to_f64(item)); });
  return out;
}

std::optional<double> optional_float(PyObject* object) {
  if (!is_given(object)) return std::nullopt;
  return to_f64(object);
}

std::optional<Timing> optional_timing(PyObject* object) {
  if (!is_given(object)) return std::nullopt;
  return extract_timing(object);
}

// The code PySense extracts is cast straight to Sense, so the two must share their numbering.
Sense sense_argument(PyObject* object) { return static_cast<Sense>(PySense().extract(object)); }

std::optional<Sense> optional_sense(PyObject* object) {
  if (!is_given(object)) return std::nullopt;
  return sense_argument(object);
}

Vtype vtype_argument(PyObject* object) { return static_cast<Vtype>(PyVtype().extract(object)); }

std::string variable_key_name(PyObject* key) {
  if (PyUnicode_Check(key)) return std::string(to_str(key));
  return variable_key(key).name();
}

namespace {

// Only exact types count: a subclass of str, float or int may run Python code when converted, so
// it sends the dict down the snapshot path.
bool plain_item(PyObject* key, PyObject* value) {
  return PyUnicode_CheckExact(key) && (PyFloat_CheckExact(value) || PyLong_CheckExact(value));
}

// A str key's name views the key object's own text; a variable key's name is copied into `arena`,
// a deque, so names pushed earlier keep their addresses when later ones are added.
void read_item(PyObject* key, PyObject* value, std::vector<NamedValue>& row, std::deque<std::string>& arena) {
  if (PyUnicode_Check(key)) {
    const std::string_view name = to_str(key);
    row.push_back(NamedValue{name, to_f64(value)});
    return;
  }
  arena.push_back(variable_key_name(key));
  row.push_back(NamedValue{arena.back(), to_f64(value)});
}

}  // namespace

void read_sample_dict(PyObject* dict, std::vector<NamedValue>& row, std::deque<std::string>& arena,
                      Ref& keep) {
  if (!PyDict_Check(dict)) throw_downcast_error(dict, "PyDict");
  // `row` is cleared for reuse, but `arena` is not, so names from earlier rows stay valid.
  row.clear();
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  bool plain = true;
  // This first pass only checks items and adds nothing, so a break leaves `row` empty.
  while (PyDict_Next(dict, &position, &key, &value)) {
    if (!plain_item(key, value)) {
      plain = false;
      break;
    }
  }
  if (plain) {
    position = 0;
    row.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(dict)));
    while (PyDict_Next(dict, &position, &key, &value)) read_item(key, value, row, arena);
    return;
  }
  // Conversions may run Python code that changes the dict: walk a snapshot.
  keep = Ref::check(PyDict_Items(dict));
  const Py_ssize_t size = PyList_GET_SIZE(keep.get());
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject* item = PyList_GET_ITEM(keep.get(), i);
    // PyDict_Items yields (key, value) pairs, so items 0 and 1 are taken unchecked.
    read_item(PyTuple_GET_ITEM(item, 0), PyTuple_GET_ITEM(item, 1), row, arena);
  }
}

// ---- sample dicts for the static constructors ----

std::uint32_t DictSampleReader::key_of(PyObject* key) {
  // Dicts usually repeat the previous dict's keys in its order.
  const std::size_t i = row_.size();
  // Fast path by object identity: if the key at this position of the previous layout is this very
  // object, its index is reused without hashing. Dicts built with the same keys in the same order
  // hit it on every entry.
  if (!samples_.layouts.empty()) {
    const std::vector<std::uint32_t>& previous = samples_.layouts.back();
    if (i < previous.size() && held_[previous[i]].get() == key) return previous[i];
  }
  // `known_` is keyed by address; `held_` keeps every such object alive, so no other object can
  // take its address while it is in the map.
  const auto found = known_.find(key);
  if (found != known_.end()) return found->second;
  // Key indices are stored as uint32, so the key count must stay below UINT32_MAX.
  if (samples_.keys.size() >= UINT32_MAX) throw_error(PyExc_OverflowError, "too many distinct sample keys");
  if (PyUnicode_Check(key)) {
    samples_.keys.emplace_back(to_str(key));
  } else {
    samples_.keys.emplace_back(variable_key(key));
  }
  held_.push_back(Ref::borrow(key));
  // The new key's index is its position in `samples_.keys`, which matches its position in `held_`.
  const auto index = static_cast<std::uint32_t>(samples_.keys.size() - 1);
  known_.emplace(key, index);
  return index;
}

void DictSampleReader::add_entry(PyObject* key, PyObject* value) {
  row_.push_back(key_of(key));
  samples_.values.push_back(to_f64(value));
}

void DictSampleReader::close_row() {
  // Only a row equal to the last layout is shared. With layouts A, B, a third row equal to A is
  // stored again as a new layout.
  if (!samples_.layouts.empty() && samples_.layouts.back() == row_) {
    samples_.row_layouts.push_back(static_cast<std::uint32_t>(samples_.layouts.size() - 1));
    return;
  }
  if (samples_.layouts.size() >= UINT32_MAX) throw_error(PyExc_OverflowError, "too many sample layouts");
  samples_.layouts.push_back(row_);
  samples_.row_layouts.push_back(static_cast<std::uint32_t>(samples_.layouts.size() - 1));
}

// A non-str key already in `known_` counts as plain because key_of finds it there without calling
// variable_key.
bool DictSampleReader::plain_item(PyObject* key, PyObject* value) const {
  return (PyUnicode_CheckExact(key) || known_.count(key) != 0) &&
         (PyFloat_CheckExact(value) || PyLong_CheckExact(value));
}

void DictSampleReader::add(PyObject* dict) {
  if (!PyDict_Check(dict)) throw_downcast_error(dict, "PyDict");
  row_.clear();
  // Marks where this dict's values start, so a restart can drop the values added by the partial
  // pass.
  const std::size_t values_before = samples_.values.size();
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  bool plain = true;
  // Read in place while no conversion can run Python code.
  while (PyDict_Next(dict, &position, &key, &value)) {
    if (!plain_item(key, value)) {
      plain = false;
      break;
    }
    add_entry(key, value);
  }
  if (!plain) {
    // Conversions may run Python code that changes the dict: start again
    // from a snapshot of its items.
    row_.clear();
    samples_.values.resize(values_before);
    Ref items = Ref::check(PyDict_Items(dict));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
      PyObject* item = PyList_GET_ITEM(items.get(), i);
      add_entry(PyTuple_GET_ITEM(item, 0), PyTuple_GET_ITEM(item, 1));
    }
  }
  // Every dict closes a row; an empty dict records an empty layout.
  close_row();
}

std::vector<SampleKeyName> sample_key_list(PyObject* sequence, std::vector<Ref>& held) {
  std::vector<SampleKeyName> keys;
  for_each_in_sequence(sequence, [&](PyObject* item) {
    // Str items are viewed, so each is held in `held`; variable keys are stored as themselves and
    // are not added to `held`.
    if (PyUnicode_Check(item)) {
      keys.emplace_back(to_str(item));
      held.push_back(Ref::borrow(item));
    } else {
      keys.emplace_back(variable_key(item));
    }
  });
  return keys;
}

std::optional<ArcEnv> optional_environment(PyObject* object) {
  if (!is_given(object)) return std::nullopt;
  return extract_environment(object);
}

}  // namespace qvm::py
