// The PySolution constructor and its static constructors: from_dict,
// from_dicts, from_arrays, from_counts, from_random and from_many.
#include <deque>
#include <string>
#include <vector>

#include "core/solution_build.hpp"
#include "python/binding/numpy_array.hpp"
#include "python/binding/toolkit.hpp"
#include "python/environment/environment.hpp"
#include "python/solution/arguments.hpp"
#include "python/solution/solution.hpp"

namespace qvm::py {
namespace {

// What the static constructors share: the environment the data names, the
// sense, the model to evaluate against, the timing and the tolerance.
struct Frame {
  ArcEnv env;
  Sense sense = Sense::Min;
  std::optional<Model> model;
  std::optional<Timing> timing;
  std::optional<double> tol;
};

// Steps after the conversions: the exclusions, then the environment (the
// model's, the given one or the active one) and the sense.
Frame resolve_frame(std::optional<ArcEnv> env, std::optional<Model> model, std::optional<Sense> sense,
                    std::optional<Timing> timing, std::optional<double> tol) {
  // A model fixes both the environment and the sense, so either one given alongside it is
  // rejected. For example, model=m with env=None and sense=None passes, and model=m with sense=Max
  // raises ValueError.
  if (env && model) throw_error(PyExc_ValueError, "either `env` or `model` has to be `None`");
  if (sense && model) throw_error(PyExc_ValueError, "either `sense` or `model` has to be `None`");
  Frame frame;
  if (model) {
    // The model's environment and sense take precedence; the env and sense arguments are known to
    // be absent here.
    frame.env = model->env();
    frame.sense = model->sense();
  } else {
    // active_environment() is called only when no env was given, so an explicit env never touches
    // the active one.
    frame.env = env ? std::move(*env) : active_environment();
    frame.sense = sense.value_or(Sense::Min);
  }
  // Moved only after its env and sense were read. It is kept so that finish can evaluate the built
  // solution against it.
  frame.model = std::move(model);
  frame.timing = timing;
  frame.tol = tol;
  return frame;
}

std::optional<ArcEnv> env_argument(PyObject* object) {
  // Runs the conversion under the name `env`, so a failure is reported against that parameter.
  return argument("env", [&] { return optional_environment(object); });
}

// The last steps: evaluation against the model, if any, and the object.
Ref finish(Solution solution, const Frame& frame) {
  // With a model, the built solution is replaced by the model's evaluation of it, using the same
  // tol the builder received. Without one, it is wrapped as built.
  if (frame.model) solution = frame.model->evaluate(solution, frame.tol);
  return create_solution_object(std::move(solution));
}

// An optional sequence argument: None gives nothing; otherwise each item
// converted, a failure named after the argument.
template <typename Convert>
auto optional_list(const char* name, PyObject* object, Convert convert)
    -> std::optional<std::vector<decltype(convert(object))>> {
  // An absent list and an empty one stay distinct: None gives nullopt, while [] gives an empty
  // vector.
  if (!is_given(object)) return std::nullopt;
  return argument(name, [&] {
    std::vector<decltype(convert(object))> out;
    // Items are converted in sequence order, so out[i] comes from the i-th item.
    for_each_in_sequence(object, [&](PyObject* item) { out.push_back(convert(item)); });
    return out;
  });
}

// Makes an owning copy of the text, so var_order holds no reference to the Python item after
// conversion.
std::string text_item(PyObject* item) { return std::string(to_str(item)); }

SampleExtras extras_of(const Frame& frame, std::optional<std::vector<std::uint64_t>> counts,
                       std::optional<std::vector<double>> energies) {
  // The sense comes from the frame, so with a model it is the model's sense, not the sense
  // argument.
  return SampleExtras{std::move(counts), std::move(energies), frame.timing, frame.sense};
}

// The arguments after `env` of the constructors over many samples, in their
// order: model, timing, counts, sense, energies, tol; then the frame.
struct ManySamples {
  // Resolved before the extras, which copy its timing and sense.
  Frame frame;
  SampleExtras extras;
};

ManySamples many_samples_arguments(std::optional<ArcEnv> env, PyObject* model_o, PyObject* timing_o,
                                   PyObject* counts_o, PyObject* sense_o, PyObject* energies_o,
                                   PyObject* tol_o) {
  // Each conversion is named after its parameter and runs in the signature's order. Since
  // conversions may run Python code, that order decides which error is reported first.
  auto model = argument("model", [&] { return optional_model(model_o); });
  auto timing = argument("timing", [&] { return optional_timing(timing_o); });
  auto counts = argument("counts", [&] { return optional_counts(counts_o); });
  auto sense = argument("sense", [&] { return optional_sense(sense_o); });
  auto energies = argument("energies", [&] { return optional_floats(energies_o); });
  auto tol = argument("tol", [&] { return optional_float(tol_o); });
  // sense and timing are passed as copies, because extras_of reads them back through the frame.
  Frame frame = resolve_frame(std::move(env), std::move(model), sense, timing, tol);
  SampleExtras extras = extras_of(frame, std::move(counts), std::move(energies));
  return ManySamples{std::move(frame), std::move(extras)};
}

// ---- the constructor ----

std::vector<std::vector<std::pair<std::string, bool>>> constraint_maps(PyObject* object) {
  std::vector<std::vector<std::pair<std::string, bool>>> out;
  for_each_in_sequence(object, [&](PyObject* map) {
    // Every item must pass PyDict_Check, which also accepts dict subclasses; anything else raises
    // the downcast error naming PyDict.
    if (!PyDict_Check(map)) throw_downcast_error(map, "PyDict");
    // Iterates over an items list rather than the dict itself, so conversions that run Python code
    // and change the dict cannot disturb the loop.
    Ref items = Ref::check(PyDict_Items(map));
    // One inner vector is added per input dict, even an empty one, so the i-th inner vector always
    // comes from the i-th dict.
    auto& flags = out.emplace_back();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
      PyObject* item = PyList_GET_ITEM(items.get(), i);
      // The key is converted to text and the value to bool, in the dict's iteration order.
      flags.emplace_back(std::string(to_str(PyTuple_GET_ITEM(item, 0))), to_bool(PyTuple_GET_ITEM(item, 1)));
    }
  });
  return out;
}

std::vector<bool> flag_sequence(PyObject* object) {
  std::vector<bool> out;
  // Each item is converted with to_bool, in sequence order.
  for_each_in_sequence(object, [&](PyObject* item) { out.push_back(to_bool(item)); });
  return out;
}

std::vector<std::pair<std::string, std::vector<bool>>> bound_flags(PyObject* object) {
  // Only a dict or dict subclass is accepted; its items are snapshotted the same way as in
  // constraint_maps.
  if (!PyDict_Check(object)) throw_downcast_error(object, "PyDict");
  Ref items = Ref::check(PyDict_Items(object));
  std::vector<std::pair<std::string, std::vector<bool>>> out;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    // Each key pairs with the flag list converted from its value; the value must be a sequence.
    out.emplace_back(std::string(to_str(PyTuple_GET_ITEM(item, 0))),
                     flag_sequence(PyTuple_GET_ITEM(item, 1)));
  }
  return out;
}

// The bit strings and counts of a dict, in its order. A dict of str keys and
// int values is read in place (no Python code runs); any other is read from a
// snapshot of its items, as conversions may change it. `keep` holds what the
// texts live in.
void read_counts_dict(PyObject* dict, std::vector<std::pair<std::string_view, std::uint64_t>>& out,
                      Ref& keep) {
  if (!PyDict_Check(dict)) throw_downcast_error(dict, "PyDict");
  // Reserves one entry per dict item, for either path below.
  out.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(dict)));
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  bool plain = true;
  // This first pass only checks types and stops at the first mismatch. Exact types are required,
  // so {"01": 3, "10": True} takes the snapshot path, because bool is a subclass of int.
  while (plain && PyDict_Next(dict, &position, &key, &value)) {
    plain = PyUnicode_CheckExact(key) && PyLong_CheckExact(value);
  }
  if (plain) {
    // The key objects are held, so their texts outlive changes to the dict
    // by later conversions.
    Ref keys = Ref::check(PyDict_Keys(dict));
    // Restarts iteration from the start for the second pass.
    position = 0;
    while (PyDict_Next(dict, &position, &key, &value)) out.emplace_back(to_str(key), to_u64(value));
    // Ownership of the key list passes to the caller, whose `keep` must outlive `out`.
    keep = std::move(keys);
    return;
  }
  // In the fallback, the items list holds both the keys and the values, so the texts in `out` stay
  // valid however the dict changes later.
  keep = Ref::check(PyDict_Items(dict));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keep.get()); ++i) {
    PyObject* item = PyList_GET_ITEM(keep.get(), i);
    out.emplace_back(to_str(PyTuple_GET_ITEM(item, 0)), to_u64(PyTuple_GET_ITEM(item, 1)));
  }
}

}  // namespace

Ref solution_new(PyTypeObject* type, const Args& args) {
  static const Signature<12> signature(
      "PySolution",
      {"samples", "counts", "raw_energies", "obj_values", "feasible", "constraints", "variables_bounds",
       "timing", "sense", "env", "vtypes", "tol"},
      12);
  auto [samples_o, counts_o, raw_o, obj_o, feasible_o, constraints_o, bounds_o, timing_o, sense_o, env_o,
        vtypes_o, tol_o] = signature.bind(args);
  // A deque, because emplace_back on a deque leaves references to earlier elements valid, so names
  // already pointing into it survive later additions.
  std::deque<std::string> arena;
  std::vector<std::vector<NamedValue>> rows;
  argument("samples", [&] {
    for_each_in_sequence(samples_o, [&](PyObject* dict) {
      Ref snapshot;
      std::vector<NamedValue>& row = rows.emplace_back();
      // `snapshot` lives only for this one dict. The copy into the arena below is what keeps the
      // row's names valid after it is released.
      read_sample_dict(dict, row, arena, snapshot);
      // Later conversions may run Python code that changes the dict: the
      // names are copied out of it.
      for (NamedValue& value : row) value.name = arena.emplace_back(value.name);
    });
    return 0;
  });
  SampleExtras extras;
  FlagInputs flags;
  extras.counts = argument("counts", [&] { return optional_counts(counts_o); });
  extras.raw_energies = argument("raw_energies", [&] { return optional_floats(raw_o); });
  flags.obj_values = argument("obj_values", [&] { return optional_floats(obj_o); });
  // feasible, constraints and variables_bounds are set only when given; otherwise their FlagInputs
  // members keep their defaults.
  if (is_given(feasible_o)) flags.feasible = argument("feasible", [&] { return flag_sequence(feasible_o); });
  if (is_given(constraints_o))
    flags.constraints = argument("constraints", [&] { return constraint_maps(constraints_o); });
  if (is_given(bounds_o))
    flags.variables_bounds = argument("variables_bounds", [&] { return bound_flags(bounds_o); });
  extras.timing = argument("timing", [&] { return optional_timing(timing_o); });
  // Defaults to Min when no sense is given, as in resolve_frame.
  extras.sense = argument("sense", [&] { return optional_sense(sense_o); }).value_or(Sense::Min);
  std::optional<ArcEnv> env;
  // Here a given env goes through extract_environment, rather than optional_environment as in the
  // static constructors.
  if (is_given(env_o)) env = argument("env", [&] { return extract_environment(env_o); });
  const std::optional<std::vector<Vtype>> vtypes = optional_list("vtypes", vtypes_o, vtype_argument);
  const std::optional<double> tol = argument("tol", [&] { return optional_float(tol_o); });
  // The active environment is looked up only when there are samples. With no rows and no env
  // argument, env stays empty.
  if (!env && !rows.empty()) env = current_active_environment();

  // One NamedRow is built per converted row, in sample order.
  std::vector<NamedRow> samples(rows.begin(), rows.end());
  Solution solution = build_solution([&] {
    return solution_from_columns(samples, std::move(extras), std::move(flags), env, vtypes, tol,
                                 [] { active_environment(); });
  });
  // Creates the instance with the type that tp_new received, around a new handle owning the built
  // solution.
  return PySolution().create_in(type, SolutionPayload{SolutionHandle::make(std::move(solution))});
}

namespace {

// Every static constructor converts all its arguments in parameter order
// before any native work, and reads an array's buffer only after the last
// conversion: Python code that a conversion runs may change the array.

Ref from_dict(const Args& args) {
  static const Signature<8> signature(
      "PySolution.from_dict", {"data", "env", "model", "timing", "counts", "sense", "energy", "tol"}, 8);
  auto [data_o, env_o, model_o, timing_o, counts_o, sense_o, energy_o, tol_o] = signature.bind(args);
  DictSampleReader data;
  argument("data", [&] {
    // A single dict becomes exactly one sample.
    data.add(data_o);
    return 0;
  });
  std::optional<ArcEnv> env = env_argument(env_o);
  auto model = argument("model", [&] { return optional_model(model_o); });
  auto timing = argument("timing", [&] { return optional_timing(timing_o); });
  std::optional<std::vector<std::uint64_t>> counts;
  if (is_given(counts_o))
    counts = std::vector<std::uint64_t>{argument("counts", [&] { return to_u64(counts_o); })};
  auto sense = argument("sense", [&] { return optional_sense(sense_o); });
  std::optional<std::vector<double>> energy;
  if (is_given(energy_o)) energy = std::vector<double>{argument("energy", [&] { return to_f64(energy_o); })};
  auto tol = argument("tol", [&] { return optional_float(tol_o); });
  Frame frame = resolve_frame(std::move(env), std::move(model), sense, timing, tol);
  Solution solution = build_solution([&] {
    // tol reaches the builder here and, when a model is given, finish's evaluation as well.
    return solution_from_dicts(frame.env, data.samples(), extras_of(frame, std::move(counts), std::move(energy)),
                               frame.tol);
  });
  return finish(std::move(solution), frame);
}

Ref from_dicts(const Args& args) {
  static const Signature<8> signature(
      "PySolution.from_dicts", {"data", "env", "model", "timing", "counts", "sense", "energies", "tol"}, 8);
  auto [data_o, env_o, model_o, timing_o, counts_o, sense_o, energies_o, tol_o] = signature.bind(args);
  DictSampleReader data;
  argument("data", [&] {
    // Each item of the sequence is added as one sample, in order.
    for_each_in_sequence(data_o, [&](PyObject* dict) { data.add(dict); });
    return 0;
  });
  auto [frame, extras] =
      many_samples_arguments(env_argument(env_o), model_o, timing_o, counts_o, sense_o, energies_o, tol_o);
  // Checked only after every argument is converted, so an invalid later argument still raises even
  // when data is empty.
  if (data.samples().num_rows() == 0) {
    // Nothing to merge or evaluate: the model is not used.
    Solution empty(frame.sense);
    empty.set_timing(frame.timing);
    return create_solution_object(std::move(empty));
  }
  Solution solution =
      build_solution([&] { return solution_from_dicts(frame.env, data.samples(), std::move(extras), frame.tol); });
  return finish(std::move(solution), frame);
}

Ref from_arrays(const Args& args) {
  static const Signature<9> signature(
      "PySolution.from_arrays",
      {"data", "variables", "env", "model", "timing", "counts", "sense", "energies", "tol"}, 9);
  auto [data_o, variables_o, env_o, model_o, timing_o, counts_o, sense_o, energies_o, tol_o] =
      signature.bind(args);
  // The array's type and shape are checked here; its buffer is read below.
  argument("data", [&] {
    // This call only validates and drops its result, so a bad array is reported before `variables`
    // is converted.
    borrow_f64_matrix(data_o);
    return 0;
  });
  std::vector<Ref> held_names;
  std::optional<std::vector<SampleKeyName>> names;
  // held_names receives the Refs that the converted names are read from; it lives until this
  // function returns.
  if (is_given(variables_o)) names = argument("variables", [&] { return sample_key_list(variables_o, held_names); });
  auto [frame, extras] =
      many_samples_arguments(env_argument(env_o), model_o, timing_o, counts_o, sense_o, energies_o, tol_o);
  // Every conversion is done: from here until the core has copied the
  // values, no Python code runs, so the buffer stays where it is.
  const F64MatrixView data = argument("data", [&] { return borrow_f64_matrix(data_o); });
  // Row and column strides are passed through, so the core reads the buffer in its own layout
  // without a contiguous copy being made here.
  const StridedMatrix matrix{data.data, data.rows, data.cols, data.row_stride, data.col_stride};
  Solution solution = build_solution([&] {
    return solution_from_matrix(frame.env, matrix, std::move(names), std::move(extras), frame.tol);
  });
  return finish(std::move(solution), frame);
}

Ref from_counts(const Args& args) {
  static const Signature<9> signature(
      "PySolution.from_counts",
      {"data", "env", "model", "timing", "sense", "bit_order", "energies", "var_order", "tol"}, 9);
  auto [data_o, env_o, model_o, timing_o, sense_o, order_o, energies_o, var_order_o, tol_o] =
      signature.bind(args);
  // Declared before `data`, so it is destroyed after it; the views in `data` point into the
  // objects it holds.
  Ref keep;
  std::vector<std::pair<std::string_view, std::uint64_t>> data;
  argument("data", [&] {
    read_counts_dict(data_o, data, keep);
    return 0;
  });
  std::optional<ArcEnv> env = env_argument(env_o);
  auto model = argument("model", [&] { return optional_model(model_o); });
  auto timing = argument("timing", [&] { return optional_timing(timing_o); });
  auto sense = argument("sense", [&] { return optional_sense(sense_o); });
  // The bit order is copied at once into an owning string.
  const std::string bit_order(argument("bit_order", [&] { return to_str(order_o); }));
  auto energies = argument("energies", [&] { return optional_floats(energies_o); });
  std::optional<std::vector<std::string>> var_order = optional_list("var_order", var_order_o, text_item);
  auto tol = argument("tol", [&] { return optional_float(tol_o); });
  Frame frame = resolve_frame(std::move(env), std::move(model), sense, timing, tol);
  Solution solution = build_solution([&] {
    // tol is not passed to this builder; it is used only by finish's evaluation when a model is
    // given.
    return solution_from_counts(frame.env, data, bit_order, std::move(var_order), std::move(energies),
                                frame.timing, frame.sense);
  });
  return finish(std::move(solution), frame);
}

Ref from_random(const Args& args) {
  static const Signature<6> signature("PySolution.from_random",
                                      {"n_samples", "seed", "env", "model", "sense", "tol"}, 6);
  auto [n_o, seed_o, env_o, model_o, sense_o, tol_o] = signature.bind(args);
  // to_u64 does the conversion; n_samples has no default and must be given.
  const std::uint64_t n = argument("n_samples", [&] { return to_u64(n_o); });
  std::optional<std::uint64_t> seed;
  // Without a seed argument, seed stays empty when passed to Solution::from_random.
  if (is_given(seed_o)) seed = argument("seed", [&] { return to_u64(seed_o); });
  std::optional<ArcEnv> env = env_argument(env_o);
  auto model = argument("model", [&] { return optional_model(model_o); });
  auto sense = argument("sense", [&] { return optional_sense(sense_o); });
  auto tol = argument("tol", [&] { return optional_float(tol_o); });
  // This constructor takes no timing argument, so the frame's timing is empty.
  Frame frame = resolve_frame(std::move(env), std::move(model), sense, std::nullopt, tol);
  return finish(Solution::from_random(frame.env, static_cast<std::size_t>(n), seed, frame.sense), frame);
}

Ref from_many(const Args& args) {
  static const Signature<3> signature("PySolution.from_many", {"solutions", "model", "tol"}, 3);
  auto [solutions_o, model_o, tol_o] = signature.bind(args);
  std::vector<SolutionHandle> handles;
  argument("solutions", [&] {
    // Each item must be a PySolution, or an object whose `_s` holds one. All handles are collected
    // before model and tol are converted.
    for_each_in_sequence(solutions_o, [&](PyObject* item) { handles.push_back(extract_solution(item)); });
    return 0;
  });
  auto model = argument("model", [&] { return optional_model(model_o); });
  auto tol = argument("tol", [&] { return optional_float(tol_o); });
  // Empty input gives a default Solution, and the model is not applied even when one is given.
  if (handles.empty()) return create_solution_object(Solution());
  std::vector<Solution> copies;
  copies.reserve(handles.size());
  // Each input is cloned under its own read lock, one at a time, so the merge never touches the
  // inputs.
  for (const SolutionHandle& handle : handles) copies.push_back(handle.read()->clone());
  Solution merged = Solution::from_many(copies);
  // No resolve_frame step here: this constructor takes neither env nor sense, so the model is
  // checked against nothing.
  if (model) merged = model->evaluate(merged, tol);
  return create_solution_object(std::move(merged));
}

}  // namespace

// Each docstring consists only of a text signature and the "--" line, which CPython reads as
// __text_signature__.
std::vector<PyMethodDef> solution_constructor_methods() {
  return {
      static_method<&from_dict>("from_dict",
                                "from_dict(data, env, model, timing, counts, sense, energy, tol)\n--\n\n"),
      static_method<&from_dicts>(
          "from_dicts", "from_dicts(data, env, model, timing, counts, sense, energies, tol)\n--\n\n"),
      static_method<&from_arrays>(
          "from_arrays",
          "from_arrays(data, variables, env, model, timing, counts, sense, energies, tol)\n--\n\n"),
      static_method<&from_counts>(
          "from_counts",
          "from_counts(data, env, model, timing, sense, bit_order, energies, var_order, tol)\n--\n\n"),
      static_method<&from_random>("from_random",
                                  "from_random(n_samples, seed, env, model, sense, tol)\n--\n\n"),
      static_method<&from_many>("from_many", "from_many(solutions, model, tol)\n--\n\n"),
  };
}

}  // namespace qvm::py
