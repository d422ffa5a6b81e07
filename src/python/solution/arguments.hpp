// Argument conversions shared by the solution bindings.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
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
