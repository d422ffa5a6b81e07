// Argument conversions shared by the solution bindings.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/model.hpp"
#include "core/sense.hpp"
#include "core/solution_build.hpp"
#include "core/timing.hpp"
#include "core/vtype.hpp"
#include "python/binding/ref.hpp"

namespace qvm::py {

// None (or an omitted argument) gives nothing; otherwise the conversion.
bool is_given(PyObject* object);

std::optional<std::vector<std::uint64_t>> optional_counts(PyObject* object);
std::optional<std::vector<double>> optional_floats(PyObject* object);
std::optional<double> optional_float(PyObject* object);
std::optional<Timing> optional_timing(PyObject* object);
std::optional<Sense> optional_sense(PyObject* object);
Sense sense_argument(PyObject* object);
Vtype vtype_argument(PyObject* object);

// The name of a variable key: a str, or a variable (a PyVariable or an
// object whose `_v` holds one) by its current name; else TypeError
// "keys have to be 'str' or 'Variable'".
std::string variable_key_name(PyObject* key);

// One sample dict as named values. Names of variable keys live in `arena`;
// str keys are viewed in place, so the dict (and `keep`, a snapshot of its
// items taken when converting a value may run Python code) must outlive the
// row. A dict whose keys are str and whose values are floats or ints is
// read in place: no Python code runs.
void read_sample_dict(PyObject* dict, std::vector<NamedValue>& row, std::deque<std::string>& arena,
                      Ref& keep);

// Reads sample dicts for the core's DictSamples. Each distinct key object
// gets one key (a str by its text, viewed in place; a variable as itself,
// its name read later by the core) and is held until the reader goes, so
// Python code that runs later cannot free a text the samples view. A dict
// that repeats the previous dict's key objects in order shares its layout.
// A dict whose keys are str (or seen before) and whose values are floats or
// ints is read in place: no Python code runs; any other is read from a
// snapshot of its items, as conversions may change it.
class DictSampleReader {
 public:
  // One dict: TypeError (the downcast error naming 'PyDict') for anything
  // else, "keys have to be 'str' or 'Variable'" for a bad key, the float
  // conversion's error for a bad value; each key before its value.
  void add(PyObject* dict);
  const DictSamples& samples() const { return samples_; }

 private:
  std::uint32_t key_of(PyObject* key);
  bool plain_item(PyObject* key, PyObject* value) const;
  void add_entry(PyObject* key, PyObject* value);
  void close_row();

  DictSamples samples_;
  std::vector<Ref> held_;  // one per key, in key order
  std::unordered_map<PyObject*, std::uint32_t> known_;
  std::vector<std::uint32_t> row_;  // the keys of the dict being read
};

// The keys of a `variables` argument: str items by their text (the item is
// held in `held`), variables as themselves; else TypeError "keys have to be
// 'str' or 'Variable'".
std::vector<SampleKeyName> sample_key_list(PyObject* sequence, std::vector<Ref>& held);

// An environment argument: None gives nothing; else PyEnvironment's
// conversion (its error as that gives it).
std::optional<ArcEnv> optional_environment(PyObject* object);

// A model argument: None gives nothing; a model (or an object whose `_m`
// holds one) gives a copy sharing its environment; else TypeError
// "Expected (Py)Model".
std::optional<Model> optional_model(PyObject* object);

// Runs a solution builder; its SolutionInputError leaves as ValueError.
template <typename Build>
decltype(auto) build_solution(Build&& build) {
  try {
    return build();
  } catch (const SolutionInputError& error) {
    throw_error(PyExc_ValueError, error.what());
  }
}

}  // namespace qvm::py
