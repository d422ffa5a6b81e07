// The built-in analysis classes and the result classes PyMaxBias and
// PyMinConstraintValues.
#include "python/model/specs.hpp"
#include "python/transform/builtin_passes.hpp"

namespace qvm::py {
namespace {

// run(model, ctx): the computation on a copy of the model, its result as a
// Python object; the context is only tested for its class, nothing is
// stored in it.
template <auto Cls, auto Compute>
Ref analysis_run(PyObject* self, const Args& args) {
  // The error name is built from the class, e.g. "PySpecsAnalysis.run"; both arguments are
  // required.
  static const Signature<2> signature(std::string(Cls().name()) + ".run", {"model", "ctx"}, 2);
  auto [model_object, ctx_object] = signature.bind(args);
  // Copying the shared pointer keeps the native pass alive through Compute.
  const auto pass = Cls().borrow(self)->pass;
  const Model model = model_argument_shallow("model", model_object);
  // The borrowed context is discarded; the call only checks ctx's type and reports a failure
  // against "ctx".
  argument("ctx", [&] { return PyPassContext().borrow(ctx_object); });
  // The pointer Compute returns picks the matching result_object overload below.
  return result_object(Compute(*pass, model));
}

template <auto Cls>
Ref analysis_name(PyObject* self) {
  return str(Cls().borrow(self)->pass->name());
}

template <auto Cls>
Ref analysis_requires(PyObject* self) {
  return str_list(Cls().borrow(self)->pass->requirements());
}

template <auto Cls>
Ref analysis_str(PyObject* self) {
  return str(Cls().borrow(self)->pass->display());
}

// provides is a class method, so it answers without an instance and returns the same id for
// subclasses.
template <std::string_view const* Id>
Ref analysis_provides(PyTypeObject*, const Args& args) {
  expect_no_arguments("provides", args);
  return str(*Id);
}

template <auto Cls, auto Compute, std::string_view const* Id>
std::vector<PyMethodDef> analysis_methods() {
  return {
      class_method<&analysis_provides<Id>>("provides", "provides($cls)\n--\n\n"),
      method<&analysis_name<Cls>>("name", "name($self)\n--\n\n"),
      method<&analysis_requires<Cls>>("requires", "requires($self)\n--\n\n"),
      method<&analysis_run<Cls, Compute>>("run", "run($self, model, ctx)\n--\n\n"),
  };
}

// The marker is returned only if check returns normally for the required specs.
std::shared_ptr<const CheckSpecsPassed> check_specs_compute(const CheckModelSpecsAnalysis& pass,
                                                            const Model& model) {
  CheckModelSpecsAnalysis::check(pass.required(), model);
  return std::make_shared<const CheckSpecsPassed>();
}
std::shared_ptr<const ModelSpecs> specs_compute(const SpecsAnalysis&, const Model& model) {
  return std::make_shared<const ModelSpecs>(model.specs());
}
std::shared_ptr<const MinConstraintValues> min_values_compute(const MinValueForConstraintAnalysis&,
                                                              const Model& model) {
  return std::make_shared<const MinConstraintValues>(
      MinValueForConstraintAnalysis::compute(model.constraints()));
}
std::shared_ptr<const MaxBias> max_bias_compute(const MaxBiasAnalysis&, const Model& model) {
  return std::make_shared<const MaxBias>(MaxBiasAnalysis::compute(model));
}

// The specs are copied out of the PyModelSpecs, and an argument of another type is reported
// against "specs".
Ref check_specs_new(PyTypeObject* type, const Args& args) {
  static const Signature<1> signature("PyCheckModelSpecsAnalysis", {"specs"}, 1);
  auto [specs_object] = signature.bind(args);
  ModelSpecs specs = argument("specs", [&] { return PyModelSpecs().borrow(specs_object)->specs; });
  return PyCheckModelSpecsAnalysis().create_in(
      type, {std::make_shared<const CheckModelSpecsAnalysis>(std::move(specs))});
}

// Stateless analyses take no arguments and get a fresh native pass.
template <auto Cls, typename Native>
Ref stateless_new(PyTypeObject* type, const Args& args) {
  expect_no_arguments(Cls().name(), args);
  return Cls().create_in(type, {std::make_shared<const Native>()});
}

Ref max_bias_val(PyObject* self) { return float_value(PyMaxBias().borrow(self)->value); }

// PyDict_SetItem does not steal, so the temporary key and value references are released after each
// insert.
Ref min_values_vals(PyObject* self) {
  const auto values = PyMinConstraintValues().borrow(self)->values;
  Ref dict = Ref::check(PyDict_New());
  for (const auto& [name, value] : values->values) {
    if (PyDict_SetItem(dict.get(), str(name).get(), float_value(value).get()) < 0) throw_python_error();
  }
  return dict;
}

// These namespace-scope copies have static storage, so their addresses can serve as template
// arguments of analysis_spec.
constexpr std::string_view kCheckId = kCheckSpecsId;
constexpr std::string_view kSpecId = kSpecsId;
constexpr std::string_view kMinId = kMinValueForConstraintId;
constexpr std::string_view kBiasId = kMaxBiasId;

// Classes are subclassable; tp_new comes from New, and str shows the pass's display text.
template <auto Cls, auto Compute, std::string_view const* Id, auto New>
ClassSpec analysis_spec(const char* name, const char* signature) {
  return ClassSpec{
      .name = name,
      .text_signature = signature,
      .subclassable = true,
      .methods = analysis_methods<Cls, Compute, Id>(),
      .slots = {slot<New>(Py_tp_new), slot<&analysis_str<Cls>>(Py_tp_str)},
  };
}

}  // namespace

// The check-specs marker carries nothing: None.
Ref result_object(std::shared_ptr<const CheckSpecsPassed>) { return none(); }
// The bias value is copied into the payload.
Ref result_object(std::shared_ptr<const MaxBias> result) {
  return PyMaxBias().create(MaxBiasPayload{result->value});
}
// The values are shared with the analysis result, not copied.
Ref result_object(std::shared_ptr<const MinConstraintValues> result) {
  return PyMinConstraintValues().create(MinValuesPayload{std::move(result)});
}
// A new PyModelSpecs with a copy of the specs.
Ref result_object(std::shared_ptr<const ModelSpecs> result) { return create_specs_object(*result); }

// The class object is built on the first call and reused afterwards.
Class<NativePassPayload<CheckModelSpecsAnalysis>>& PyCheckModelSpecsAnalysis() {
  static Class<NativePassPayload<CheckModelSpecsAnalysis>> cls(
      analysis_spec<&PyCheckModelSpecsAnalysis, &check_specs_compute, &kCheckId, &check_specs_new>(
          "PyCheckModelSpecsAnalysis", "(specs)"));
  return cls;
}

Class<NativePassPayload<SpecsAnalysis>>& PySpecsAnalysis() {
  static Class<NativePassPayload<SpecsAnalysis>> cls(
      analysis_spec<&PySpecsAnalysis, &specs_compute, &kSpecId,
                    &stateless_new<&PySpecsAnalysis, SpecsAnalysis>>("PySpecsAnalysis", "()"));
  return cls;
}

Class<NativePassPayload<MinValueForConstraintAnalysis>>& PyMinValueForConstraintAnalysis() {
  static Class<NativePassPayload<MinValueForConstraintAnalysis>> cls(
      analysis_spec<&PyMinValueForConstraintAnalysis, &min_values_compute, &kMinId,
                    &stateless_new<&PyMinValueForConstraintAnalysis, MinValueForConstraintAnalysis>>(
          "PyMinValueForConstraintAnalysis", "()"));
  return cls;
}

Class<NativePassPayload<MaxBiasAnalysis>>& PyMaxBiasAnalysis() {
  static Class<NativePassPayload<MaxBiasAnalysis>> cls(
      analysis_spec<&PyMaxBiasAnalysis, &max_bias_compute, &kBiasId,
                    &stateless_new<&PyMaxBiasAnalysis, MaxBiasAnalysis>>("PyMaxBiasAnalysis", "()"));
  return cls;
}

Class<MaxBiasPayload>& PyMaxBias() {
  static Class<MaxBiasPayload> cls(
      ClassSpec{.name = "PyMaxBias", .doc = "", .getset = {getter<&max_bias_val>("val", nullptr)}});
  return cls;
}

Class<MinValuesPayload>& PyMinConstraintValues() {
  static Class<MinValuesPayload> cls(ClassSpec{
      .name = "PyMinConstraintValues", .doc = "", .getset = {getter<&min_values_vals>("vals", nullptr)}});
  return cls;
}

}  // namespace qvm::py
