/*
 * Exposes PyBqmTranslator, whose two static methods turn sparse BQM arrays into a new model and
 * turn a model back into those arrays. to_qvm converts all nine arguments first and reads the
 * array contents only afterwards. It then builds the model with bqm_to_model and wraps it in a new
 * Python model object. from_qvm reads the caller's model under its reader lock and copies the BQM
 * data out. It then builds a 7-tuple of Python values once the lock is released. The class holds
 * no state of its own.
 */
#include "python/translate/bqm.hpp"

#include <optional>
#include <string>
#include <utility>

#include "python/binding/toolkit.hpp"
#include "python/model/model.hpp"
#include "python/translate/array_args.hpp"
#include "python/types/enumeration.hpp"
#include "translate/bqm.hpp"

namespace qvm::py {
namespace {

// bqm_to_model, its refusals of array layouts and lengths raised as the
// interpreter's TypeError and ValueError.
Model built_model(const std::vector<std::string>& names, Vtype vtype, double offset, const BqmArrays& arrays,
                  std::optional<std::string> name) {
  // Only ArrayInputError is translated here; any other exception from bqm_to_model passes through
  // unchanged.
  try {
    return bqm_to_model(names, vtype, offset, arrays, std::move(name));
  } catch (const ArrayInputError& refusal) {
    // A NotContiguous refusal concerns the array's layout, so it becomes TypeError. Every other
    // kind, such as mismatched lengths, concerns the values and becomes ValueError.
    const bool layout = refusal.kind() == ArrayInputError::Kind::NotContiguous;
    throw_error(layout ? PyExc_TypeError : PyExc_ValueError, refusal.what());
  }
}

Ref bqm_to_qvm(const Args& args) {
  // The last count makes all nine parameters required, so `name` must be passed even though None
  // leaves the model unnamed.
  static const Signature<9> kSignature(
      "PyBqmTranslator.to_qvm",
      {"vars", "vtype", "offset", "linears", "linear_indices", "quads", "quads_rows", "quads_cols", "name"}, 9);
  auto [vars_object, vtype_object, offset_object, linears_object, linear_indices_object, quads_object, rows_object,
        cols_object, name_object] = kSignature.bind(args);
  // Each conversion runs inside argument() under its own parameter name, in parameter order, so
  // the first bad argument is the one reported.
  const std::vector<std::string> names = argument("vars", [&] { return name_list_argument(vars_object); });
  // The member number is cast straight to Vtype, so the order of PyVtype's members must match
  // Vtype's numbering.
  const auto vtype = static_cast<Vtype>(argument("vtype", [&] { return PyVtype().extract(vtype_object); }));
  const double offset = argument("offset", [&] { return to_f64(offset_object); });
  // Only the array object is kept at this point; its contents are read further down, after every
  // conversion has run.
  const Ref linears_array = argument("linears", [&] { return f64_vector_argument(linears_object); });
  const Ref indices_array = argument("linear_indices", [&] { return u64_vector_argument(linear_indices_object); });
  const Ref quads_array = argument("quads", [&] { return f64_vector_argument(quads_object); });
  const Ref rows_array = argument("quads_rows", [&] { return u64_vector_argument(rows_object); });
  const Ref cols_array = argument("quads_cols", [&] { return u64_vector_argument(cols_object); });
  std::optional<std::string> name;
  // Only a given name is converted; None keeps `name` empty.
  if (name_object != Py_None) name = std::string(argument("name", [&] { return to_str(name_object); }));

  // The conversions above may have run Python code that changed the
  // arrays: they are read only now, and no Python code runs until the model
  // is built.
  const auto linears = argument("linears", [&] { return read_f64_vector(linears_array.get()); });
  // Indices and rows/cols are read as u64 vectors, while linears and quads are read as f64
  // vectors.
  const auto linear_indices = argument("linear_indices", [&] { return read_u64_vector(indices_array.get()); });
  const auto quads = argument("quads", [&] { return read_f64_vector(quads_array.get()); });
  const auto quads_rows = argument("quads_rows", [&] { return read_u64_vector(rows_array.get()); });
  const auto quads_cols = argument("quads_cols", [&] { return read_u64_vector(cols_array.get()); });
  // Each vector travels with its contiguity flag. bqm_to_model checks the flag and raises
  // NotContiguous, which built_model turns into TypeError.
  const BqmArrays arrays{{linears.values, linears.contiguous},
                         {linear_indices.values, linear_indices.contiguous},
                         {quads.values, quads.contiguous},
                         {quads_rows.values, quads_rows.contiguous},
                         {quads_cols.values, quads_cols.contiguous}};
  // The names, values and arrays are all held by this frame until bqm_to_model returns.
  return create_model_object(payload_from_model(built_model(names, vtype, offset, arrays, std::move(name))));
}

// `make` is wrapped in a lambda so that a plain function such as float_value can be passed where
// list_of expects a callable on const T&.
template <typename T, typename Make>
Ref list_from(const std::vector<T>& values, Make&& make) {
  return list_of(values, [&](const T& value) { return make(value); });
}

Ref bqm_from_qvm(const Args& args) {
  static const Signature<1> kSignature("PyBqmTranslator.from_qvm", {"model"}, 1);
  auto [model_object] = kSignature.bind(args);
  // The handle shares the caller's model rather than copying it.
  const ModelHandle model = argument("model", [&] { return model_to_read(model_object); });
  BqmData data;
  {
    // The reader lock is held only while the data is copied out. It is released before any Python
    // object is built below.
    auto guard = model.read();
    data = bqm_from_model(*guard);
  }
  // The tuple order is offset, linear values, quad values, quad rows, quad cols, vtype, names.
  // Rows and cols are int32 values made into Python ints.
  Ref items[] = {
      float_value(data.offset),
      list_from(data.linear, float_value),
      list_from(data.quad_values, float_value),
      list_from(data.quad_rows, [](std::int32_t p) { return integer(p); }),
      list_from(data.quad_cols, [](std::int32_t p) { return integer(p); }),
      PyVtype().create(vtype_code(data.vtype)),
      list_of(data.names, [](const std::string& name) { return str(name); }),
  };
  // All seven items exist before the tuple is made, so a failure while building them never leaves
  // a half-filled tuple.
  Ref tuple = Ref::check(PyTuple_New(7));
  // PyTuple_SET_ITEM steals the reference, so each item is released into its slot exactly once.
  for (Py_ssize_t i = 0; i < 7; ++i) PyTuple_SET_ITEM(tuple.get(), i, items[i].release());
  return tuple;
}

}  // namespace

// Built once, on the first call, as a function-local static.
Class<std::monostate>& PyBqmTranslator() {
  static Class<std::monostate> cls(ClassSpec{
      .name = "PyBqmTranslator",
      .methods = {static_method<&bqm_to_qvm>(
                      "to_qvm",
                      "to_qvm(vars, vtype, offset, linears, linear_indices, quads, quads_rows, quads_cols, name)\n--\n\n"),
                  static_method<&bqm_from_qvm>("from_qvm", "from_qvm(model)\n--\n\n")},
  });
  return cls;
}

}  // namespace qvm::py
