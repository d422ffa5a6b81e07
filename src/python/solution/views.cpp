// The views of one row of a solution and the iterators over its rows and
// values: PyResultView, PyResultIterator, PySampleView, PySampleIterator and
// PySamplesIterator. Each holds a clone of the solution's handle and reads
// the current solution at every access.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/solution_views.hpp"
#include "io/samples_text.hpp"
#include "python/binding/toolkit.hpp"
#include "python/solution/solution.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {
namespace {

// Only SampleKind::Real becomes a Python float. Every other kind is handed back as an int built
// from `whole`.
Ref value_object(const SampleValue& value) {
  if (value.kind == SampleKind::Real) return float_value(value.real);
  return integer(value.whole);
}

// ---- PyResultView ----

// The view's handle and row, copied under a shared borrow of the object.
SolutionRow result_view(PyObject* self) { return *PyResultView().borrow(self); }

Ref view_counts(PyObject* self) {
  const SolutionRow view = result_view(self);
  // The count is looked up at every access, so a view built earlier still sees the solution's
  // current counts for its row.
  return unsigned_integer(entry_at_row(view.solution.read()->counts(), view.row));
}

template <const std::optional<std::vector<double>>& (Solution::*Field)() const>
Ref view_optional_value(PyObject* self) {
  // A single template serves every optional per-row float column. When entry_at_row has no value
  // for the row, the getter returns None instead of raising.
  const SolutionRow view = result_view(self);
  const std::optional<double> value = entry_at_row(((*view.solution.read()).*Field)(), view.row);
  return value ? float_value(*value) : none();
}

Ref view_feasible(PyObject* self) {
  const SolutionRow view = result_view(self);
  // Where feasibility is unknown for this row, the getter gives None, so Python callers see True,
  // False or None.
  const std::optional<bool> value = entry_at_row(view.solution.read()->feasible(), view.row);
  return value ? boolean(*value) : none();
}

template <const Solution::FlagMap& (Solution::*Field)() const>
Ref view_flags(PyObject* self) {
  // Each name/flag pair becomes one dict entry. The entries are inserted in the order flags_at_row
  // lists them, and a later duplicate name overwrites an earlier one.
  const SolutionRow view = result_view(self);
  const std::optional<std::vector<std::pair<std::string, bool>>> flags =
      flags_at_row(((*view.solution.read()).*Field)(), view.row);
  if (!flags) return none();
  Ref dict = Ref::check(PyDict_New());
  for (const auto& [name, flag] : *flags) {
    Ref key = str(name);
    // Py_True and Py_False are passed as borrowed references, because PyDict_SetItem takes its own
    // references to the key and value.
    check_status(PyDict_SetItem(dict.get(), key.get(), flag ? Py_True : Py_False));
  }
  return dict;
}

Ref view_sample(PyObject* self) {
  const SolutionRow view = *PyResultView().borrow(self);
  // The sample view shares this view's handle and row index, so it also follows later changes to
  // the solution.
  return PySampleView().create(view);
}

Ref result_view_str(PyObject* self) {
  const SolutionRow view = result_view(self);
  // The text is the same as the one sample_view_str builds for this row, since both call row_text
  // with the same handle and row.
  const std::string text = row_text(*view.solution.read(), view.row);
  return str(text);
}

// ---- iterators over rows ----

Ref self_iter(PyObject* self) { return Ref::borrow(self); }

// The next row of a row iterator, or nothing at the end; advances always.
std::optional<SolutionRow> next_row(Class<SolutionCursor>& cls, PyObject* self) {
  // An exclusive borrow is used because the cursor's `next` field is mutated.
  auto cursor = cls.borrow_mut(self);
  // The post-increment runs even after the end has been reached, so repeated calls past the end
  // keep moving `next` forward.
  const std::size_t row = cursor->next++;
  // The row count is read on every call, so iteration stops at the current number of samples. For
  // example, with n = 3 the iterator yields rows 0, 1 and 2, and the call for row 3 ends it.
  const std::size_t n = cursor->solution.read()->num_samples();
  if (row >= n) return std::nullopt;
  return SolutionRow{cursor->solution, row};
}

Ref result_iterator_next(PyObject* self) {
  auto row = next_row(PyResultIterator(), self);
  // An empty Ref with no Python error pending is the iternext protocol's signal that the iteration
  // is over.
  return row ? PyResultView().create(std::move(*row)) : Ref();
}

Ref samples_iterator_next(PyObject* self) {
  auto row = next_row(PySamplesIterator(), self);
  // This is the same walk over rows, but it yields sample views instead of result views.
  return row ? PySampleView().create(std::move(*row)) : Ref();
}

// ---- PySampleView ----

// The key of a value lookup: a position, a name or a variable; any other
// object is looked at through its `_v` attribute.
SampleKey sample_key(PyObject* key) {
  // Int-like keys go through __index__. If the result does not fit an unsigned long long (for
  // example -1), the error is cleared and the key falls through to the later checks. For -1 that
  // ends in the `_v` attribute lookup on an int, which raises.
  if (PyLong_Check(key) || PyIndex_Check(key)) {
    if (Ref index = Ref::steal(PyNumber_Index(key))) {
      const unsigned long long position = PyLong_AsUnsignedLongLong(index.get());
      // A return of -1 alone is ambiguous, because it is also ULLONG_MAX. Only -1 together with a
      // pending error means failure.
      if (!(position == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
        return static_cast<std::size_t>(position);
      }
    }
    // The failed conversion's error is cleared so that the str and variable checks below start
    // with no stale error pending.
    PyErr_Clear();
  }
  if (PyUnicode_Check(key)) return std::string(to_str(key));
  if (PyVariable().is_instance(key)) return PyVariable().borrow(key)->var;
  // A missing `_v` attribute turns into the raised error through Ref::check.
  Ref wrapped = Ref::check(PyObject_GetAttrString(key, "_v"));
  return PyVariable().borrow(wrapped.get())->var;
}

Ref sample_view_getitem(PyObject* self, PyObject* key_object) {
  const SolutionRow view = *PySampleView().borrow(self);
  // The key is resolved before the read guard is taken. Python code such as __index__ or the `_v`
  // lookup therefore runs while no guard is held.
  const SampleKey key = sample_key(key_object);
  SampleValue value = view.solution.read()->sample_value(view.row, key);
  return value_object(value);
}

Py_ssize_t sample_view_len(PyObject* self) {
  const SolutionRow view = *PySampleView().borrow(self);
  // The length is the number of columns, meaning one value per variable, not the number of rows.
  // The same function fills both the mapping and the sequence length slot.
  return static_cast<Py_ssize_t>(view.solution.read()->num_columns());
}

Ref sample_view_iter(PyObject* self) {
  const SolutionRow view = *PySampleView().borrow(self);
  // The new iterator is pinned to this view's row and starts at column 0.
  return PySampleIterator().create(SolutionCursor{view.solution, view.row, 0});
}

Ref sample_view_str(PyObject* self) {
  const SolutionRow view = *PySampleView().borrow(self);
  const std::string text = row_text(*view.solution.read(), view.row);
  return str(text);
}

Ref sample_view_to_dict(PyObject* self) {
  const SolutionRow view = *PySampleView().borrow(self);
  std::vector<std::string> names;
  std::vector<SampleValue> values;
  {
    // Names and values are copied under one read guard so that they describe the same state. The
    // dict is then built after the guard is released.
    auto solution = view.solution.read();
    values = row_values(*solution, view.row);
    names = solution->column_names();
  }
  Ref dict = Ref::check(PyDict_New());
  // The i-th name is paired with the i-th value. Duplicate names keep the last value, as usual for
  // a dict.
  for (std::size_t i = 0; i < names.size(); ++i) {
    Ref key = str(names[i]);
    Ref value = value_object(values[i]);
    check_status(PyDict_SetItem(dict.get(), key.get(), value.get()));
  }
  return dict;
}

// ---- PySampleIterator ----

Ref sample_iterator_next(PyObject* self) {
  auto cursor = PySampleIterator().borrow_mut(self);
  // The cursor advances even past the last column. value_at gives nothing there, which ends the
  // iteration.
  const std::size_t column = cursor->next++;
  const std::optional<SampleValue> value = value_at(*cursor->solution.read(), cursor->row, column);
  return value ? value_object(*value) : Ref();
}

Py_ssize_t sample_iterator_len(PyObject* self) {
  auto cursor = PySampleIterator().borrow(self);
  // This reports the total number of columns, not the number left, so it stays the same as
  // iteration proceeds.
  return static_cast<Py_ssize_t>(cursor->solution.read()->num_columns());
}

// ---- PySamplesIterator ----

// An integer key of PySamplesIterator: the int the index protocol gave (for
// the texts of errors) and, when it is not negative, the position it
// denotes (SIZE_MAX for 2^64 and above: past every row).
struct IndexKey {
  Ref value;
  bool negative = false;
  std::size_t position = 0;

  std::string text() const { return str_text(value.get()); }
  // ValueError "Expected a non-negative number, received: {}" for a negative key.
  void check_non_negative() const {
    if (negative) throw_error(PyExc_ValueError, "Expected a non-negative number, received: " + text());
  }
};

// True when an int lies in the signed 128-bit range [-2^127, 2^127).
bool within_signed_128(PyObject* value) {
  // The limit is parsed from decimal on every call. The function is only reached for ints outside
  // the long long range.
  const Ref limit = Ref::check(PyLong_FromString("170141183460469231731687303715884105728", nullptr, 10));
  const Ref lowest = Ref::check(PyNumber_Negative(limit.get()));
  const int below_limit = PyObject_RichCompareBool(value, limit.get(), Py_LT);
  const int from_lowest = PyObject_RichCompareBool(value, lowest.get(), Py_GE);
  // Both comparisons run before either result is tested. A result of -1 means the comparison
  // raised, and that error is raised in turn.
  if (below_limit < 0 || from_lowest < 0) throw_python_error();
  return below_limit == 1 && from_lowest == 1;
}

// The key read through the index protocol into the signed 128-bit range.
// Raises the protocol's error for an object that is no integer, and the
// interpreter's OverflowError for an int outside the range.
IndexKey index_key(PyObject* object) {
  // PyNumber_Index raises TypeError for an object that has no __index__.
  IndexKey key{Ref::check(PyNumber_Index(object))};
  int overflow = 0;
  // Out-of-range ints set `overflow` to +1 or -1 instead of raising, so only values inside long
  // long come back in `value`.
  const long long value = PyLong_AsLongLongAndOverflow(key.value.get(), &overflow);
  if (value == -1 && PyErr_Occurred()) throw_python_error();
  // An int such as 2^63 is accepted with position SIZE_MAX. Only values of 2^127 and beyond, or
  // below -2^127, raise OverflowError.
  if (overflow != 0 && !within_signed_128(key.value.get()))
    throw_error(PyExc_OverflowError, "int too big to convert");
  // For example, 5 gives position 5, and -3 is marked negative with position left at 0. A negative
  // overflow is also marked negative.
  key.negative = overflow < 0 || (overflow == 0 && value < 0);
  if (overflow > 0) key.position = SIZE_MAX;
  if (overflow == 0 && value >= 0) key.position = static_cast<std::size_t>(value);
  return key;
}

// A single row, when the object reads as one; nothing (no error pending)
// when it does not: it is then taken as a (row, column) pair.
std::optional<IndexKey> try_single_row(PyObject* object) {
  try {
    return index_key(object);
  } catch (const PythonErrorSet&) {
    PyErr_Clear();
    return std::nullopt;
  }
}

Ref samples_iterator_getitem(PyObject* self, PyObject* key) {
  const SolutionHandle solution = PySamplesIterator().borrow(self)->solution;
  // A single int yields a sample view of that row. With n = 3, key 3 raises "index '3' out of
  // bounds for '3' num samples", and key -1 raises ValueError, because there is no counting from
  // the end.
  if (std::optional<IndexKey> row = try_single_row(key)) {
    row->check_non_negative();
    const std::size_t n = solution.read()->num_samples();
    if (row->position >= n) {
      throw_error(PyExc_IndexError,
                  "index '" + row->text() + "' out of bounds for '" + std::to_string(n) + "' num samples");
    }
    // The view keeps the handle and row, so it reads the solution at each later access instead of
    // copying the row now.
    return PySampleView().create(SolutionRow{solution, row->position});
  }
  // A pair: both items read before either is tested; an item that is no
  // integer names the argument, one outside the range raises OverflowError.
  auto [row, column] = argument("index", [&] {
    // The key must be a tuple of exactly two items. Both go through the same 128-bit index reading
    // as a single row.
    PyObject* pair = to_tuple_of(key, 2);
    IndexKey first = index_key(PyTuple_GET_ITEM(pair, 0));
    IndexKey second = index_key(PyTuple_GET_ITEM(pair, 1));
    return std::pair{std::move(first), std::move(second)};
  });
  // Negative items are rejected only after both items have been read, with the row checked first.
  row.check_non_negative();
  column.check_non_negative();
  std::optional<SampleValue> value;
  std::size_t n = 0;
  std::size_t m = 0;
  {
    // The sizes and the value are read under one guard, so an error text reports the same state
    // the lookup saw.
    auto guard = solution.read();
    n = guard->num_samples();
    m = guard->num_columns();
    value = value_at(*guard, row.position, column.position);
  }
  if (!value) {
    // For example, key (0, 5) on a 3-by-4 solution raises "index '(0, 5)' out of bounds for '(3,
    // 4)' (num samples, sample len)".
    throw_error(PyExc_IndexError, "index '(" + row.text() + ", " + column.text() + ")' out of bounds for '(" +
                                      std::to_string(n) + ", " + std::to_string(m) +
                                      ")' (num samples, sample len)");
  }
  // Pair indexing always returns a float, even for integer samples. Sample views and tolist return
  // an int for non-Real kinds instead.
  return float_value(stored_number(*value));
}

Py_ssize_t samples_iterator_len(PyObject* self) {
  auto cursor = PySamplesIterator().borrow(self);
  // This is the total number of samples, independent of how far iteration has advanced.
  return static_cast<Py_ssize_t>(cursor->solution.read()->num_samples());
}

Ref samples_iterator_str(PyObject* self) {
  const SolutionHandle solution = PySamplesIterator().borrow(self)->solution;
  const std::string text = samples_text(*solution.read());
  return str(text);
}

Ref samples_iterator_tolist(PyObject* self) {
  const SolutionHandle solution = PySamplesIterator().borrow(self)->solution;
  const std::vector<std::vector<SampleValue>> rows = all_row_values(*solution.read());
  // Each row becomes an inner list. Values keep their int or float kind through value_object.
  return list_of(rows, [](const std::vector<SampleValue>& values) { return list_of(values, value_object); });
}

}  // namespace

Class<SolutionRow>& PyResultView() {
  // The type is a function-local static: it is built on the first call, and that same instance is
  // returned on every later call.
  static Class<SolutionRow> cls(ClassSpec{
      .name = "PyResultView",
      .getset = {getter<&view_counts>("counts", nullptr),
                 getter<&view_optional_value<&Solution::obj_values>>("obj_value", nullptr),
                 getter<&view_optional_value<&Solution::raw_energies>>("raw_energy", nullptr),
                 getter<&view_feasible>("feasible", nullptr),
                 getter<&view_flags<&Solution::constraints>>("constraints", nullptr),
                 getter<&view_flags<&Solution::variable_bounds>>("variable_bounds", nullptr),
                 getter<&view_sample>("sample", nullptr)},
      .slots = {slot<&result_view_str>(Py_tp_str)},
  });
  return cls;
}

Class<SolutionCursor>& PyResultIterator() {
  static Class<SolutionCursor> cls(ClassSpec{
      .name = "PyResultIterator",
      .slots = {slot<&self_iter>(Py_tp_iter), slot<&result_iterator_next>(Py_tp_iternext)},
  });
  return cls;
}

Class<SolutionRow>& PySampleView() {
  static Class<SolutionRow> cls(ClassSpec{
      .name = "PySampleView",
      .methods = {method<&sample_view_to_dict>("to_dict", "to_dict($self)\n--\n\n")},
      .slots = {slot<&sample_view_getitem>(Py_mp_subscript), slot<&sample_view_len>(Py_mp_length),
                slot<&sample_view_len>(Py_sq_length), slot<&sample_view_iter>(Py_tp_iter),
                slot<&sample_view_str>(Py_tp_str)},
  });
  return cls;
}

Class<SolutionCursor>& PySampleIterator() {
  static Class<SolutionCursor> cls(ClassSpec{
      .name = "PySampleIterator",
      .slots = {slot<&self_iter>(Py_tp_iter), slot<&sample_iterator_next>(Py_tp_iternext),
                slot<&sample_iterator_len>(Py_mp_length), slot<&sample_iterator_len>(Py_sq_length)},
  });
  return cls;
}

Class<SolutionCursor>& PySamplesIterator() {
  static Class<SolutionCursor> cls(ClassSpec{
      .name = "PySamplesIterator",
      .methods = {method<&samples_iterator_tolist>("tolist", "tolist($self)\n--\n\n")},
      .slots = {slot<&self_iter>(Py_tp_iter), slot<&samples_iterator_next>(Py_tp_iternext),
                slot<&samples_iterator_getitem>(Py_mp_subscript), slot<&samples_iterator_len>(Py_mp_length),
                slot<&samples_iterator_len>(Py_sq_length), slot<&samples_iterator_str>(Py_tp_str)},
  });
  return cls;
}

Ref create_result_view(const SolutionHandle& solution, std::size_t row) {
  return PyResultView().create(SolutionRow{solution, row});
}

Ref create_result_iterator(const SolutionHandle& solution) {
  // A row iterator starts at row 0 and moves through `next`. The `row` field is unused on this
  // path.
  return PyResultIterator().create(SolutionCursor{solution, 0, 0});
}

Ref create_samples_iterator(const SolutionHandle& solution) {
  return PySamplesIterator().create(SolutionCursor{solution, 0, 0});
}

// This returns a copy of the view's handle and row, taken under a shared borrow.
SolutionRow extract_sample_view(PyObject* object) { return *PySampleView().borrow(object); }

}  // namespace qvm::py
