// PySolution attributes (arrays, timing, sense, names, iterators, the best
// row) with their setters, and the filters.
#include "core/solution_filter.hpp"
#include "core/solution_stats.hpp"
#include "python/binding/numpy_array.hpp"
#include "python/binding/toolkit.hpp"
#include "python/solution/arguments.hpp"
#include "python/solution/solution.hpp"
#include "python/timing/timing.hpp"
#include "python/types/enumeration.hpp"

namespace qvm::py {
namespace {

SolutionHandle receiver(PyObject* self) { return PySolution().borrow(self)->solution; }

// ---- getters ----

template <const std::optional<std::vector<double>>& (Solution::*Field)() const>
Ref optional_values_array(PyObject* self) {
  std::optional<std::vector<double>> values = ((*receiver(self).read()).*Field)();
  return values ? new_f64_array(*values) : none();
}

Ref counts_array(PyObject* self) {
  const std::vector<std::uint64_t> counts = receiver(self).read()->counts();
  return new_u64_array(counts);
}

Ref runtime(PyObject* self) {
  const std::optional<Timing> timing = receiver(self).read()->timing();
  return timing ? create_timing_object(*timing) : none();
}

Ref sense(PyObject* self) {
  const Sense value = receiver(self).read()->sense();
  return PySense().create(sense_code(value));
}

Ref variable_names(PyObject* self) {
  const std::vector<std::string> names = receiver(self).read()->column_names();
  return list_of(names, [](const std::string& name) { return str(name); });
}

Ref results(PyObject* self) { return create_result_iterator(receiver(self)); }
Ref samples(PyObject* self) { return create_samples_iterator(receiver(self)); }

Ref best_sample_idx(PyObject* self) {
  const std::optional<std::size_t> row = best_row(*receiver(self).read());
  return row ? unsigned_integer(*row) : none();
}

// ---- setters ----

// The objective-value and raw-energy setters: the value's type is checked
// (an argument error naming "values"), then, with the solution borrowed,
// the array is copied (TypeError "The given array is not contiguous" on its
// own) and the core replaces the field, refusing another length than the
// number of samples with the constructors' ValueError. No Python code runs
// between the type check and the copy.
template <void (*Replace)(Solution&, std::optional<std::vector<double>>)>
void set_values(PyObject* self, PyObject* value) {
  const bool given = value != Py_None;
  if (given) {
    argument("values", [&] {
      check_f64_vector(value);
      return 0;
    });
  }
  auto borrowed = PySolution().borrow_mut(self);
  std::optional<std::vector<double>> values;
  if (given) values = contiguous_f64_values(value);
  build_solution([&] { Replace(*borrowed->solution.write(), std::move(values)); });
}

void set_runtime(PyObject* self, PyObject* value) {
  const Timing timing = argument("timing", [&] { return extract_timing(value); });
  auto borrowed = PySolution().borrow_mut(self);
  borrowed->solution.write()->set_timing(timing);
}

void set_sense(PyObject* self, PyObject* value) {
  const Sense sense = argument("sense", [&] { return sense_argument(value); });
  auto borrowed = PySolution().borrow_mut(self);
  borrowed->solution.write()->set_sense(sense);
}

// ---- filters ----

// A failed predicate call: the Python exception becomes the cause of a
// computation error that names it. An exception that is not an Exception
// (Ctrl-C, sys.exit) leaves the call as it is; nothing was made yet.
[[noreturn]] void predicate_failed() {
  if (pending_exception_passes_through()) throw PythonErrorSet();
  ModelError captured = capture_python_error();
  const std::string text = captured.inner() != nullptr ? captured.inner()->first() : captured.message();
  throw ModelError::with_cause(ModelError(ErrorKind::Computation, text), captured.cause());
}

Ref filter(PyObject* self, const Args& args) {
  static const Signature<1> signature("PySolution.filter", {"f"}, 1);
  const SolutionHandle solution = receiver(self);
  auto [f] = signature.bind(args);
  if (PyCallable_Check(f) == 0) throw_error(PyExc_TypeError, "The parameter 'f' must be a callable");
  // One snapshot, read by every view handed to `f`; no lock is held while
  // `f` runs, so it may read or edit the solution itself.
  const SolutionHandle snapshot = SolutionHandle::make(solution.read()->clone());
  const std::size_t n = snapshot.read()->num_samples();
  std::vector<bool> mask;
  mask.reserve(n);
  for (std::size_t row = 0; row < n; ++row) {
    Ref view = create_result_view(snapshot, row);
    Ref result = Ref::steal(PyObject_CallOneArg(f, view.get()));
    if (!result) predicate_failed();
    try {
      mask.push_back(to_bool(result.get()));
    } catch (const PythonErrorSet&) {
      predicate_failed();
    }
  }
  return create_solution_object(snapshot.read()->filter(mask));
}

Ref feasible_samples(PyObject* self) {
  Solution filtered = filter_feasible(*receiver(self).read());
  return create_solution_object(std::move(filtered));
}

}  // namespace

std::vector<PyMethodDef> solution_accessor_methods() {
  return {method<&filter>("filter", "filter($self, f)\n--\n\n"),
          method<&feasible_samples>("filter_feasible", "filter_feasible($self)\n--\n\n")};
}

std::vector<PyGetSetDef> solution_attributes() {
  return {
      property<&optional_values_array<&Solution::obj_values>, &set_values<&replace_obj_values>>(
          "obj_values", nullptr),
      property<&optional_values_array<&Solution::raw_energies>, &set_values<&replace_raw_energies>>(
          "raw_energies", nullptr),
      getter<&counts_array>("counts", nullptr),
      property<&runtime, &set_runtime>("runtime", nullptr),
      property<&sense, &set_sense>("sense", nullptr),
      getter<&variable_names>("variable_names", nullptr),
      getter<&results>("results", nullptr),
      getter<&samples>("samples", nullptr),
      getter<&best_sample_idx>("best_sample_idx", nullptr),
  };
}

}  // namespace qvm::py
