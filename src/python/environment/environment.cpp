/*
 * Defines the PyEnvironment class, whose objects each hold one ArcEnv handle in their payload.
 * Methods borrow the payload, copy the handle out, and work on the copy. __enter__ fills the
 * calling thread's active-environment slot and __exit__ empties it, while _from_ctx and
 * environment_argument read that slot back. Constructors therefore take either an explicit `env`
 * or the one set by a `with` block. Equality, containment, text and the stored-form methods read
 * the same shared handle.
 */
#include "python/environment/environment.hpp"

#include <string>
#include <vector>

#include "io/environment_text.hpp"
#include "python/binding/toolkit.hpp"
#include "python/environment/encoding.hpp"
#include "python/environment/slot.hpp"

namespace qvm::py {
namespace {

// Used by extract_arg for objects that are not PyEnvironment: their `_env` attribute is tried, and
// this message goes into the TypeError when that also fails.
const WrapperAttribute kEnvAttribute("_env", "Expected (Py)Environment");

// Refuses any argument and wraps a default-constructed ArcEnv.
Ref environment_new(PyTypeObject* type, const Args& args) {
  expect_no_arguments("PyEnvironment", args);
  return PyEnvironment().create_in(type, EnvironmentPayload{ArcEnv()});
}

Ref get_id(PyObject* self) { return unsigned_integer(PyEnvironment().borrow(self)->env.id()); }

// The handle is copied out and the temporary borrow ends with the statement, so the count is read
// without holding the object borrowed.
Ref get_num_variables(PyObject* self) {
  auto env = PyEnvironment().borrow(self)->env;
  return unsigned_integer(env.num_variables());
}

// Compares contents only, so two environments with different ids can be equal here while ==
// between them is False. The borrow of self is kept for the whole call, across the conversion of
// `other`.
Ref equal_contents(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyEnvironment.equal_contents", {"other"}, 1);
  auto borrowed = PyEnvironment().borrow(self);
  auto [other_object] = signature.bind(args);
  ArcEnv other = argument("other", [&] { return extract_environment(other_object); });
  return boolean(borrowed->env.equal_contents(other));
}

// Raises MultipleActiveEnvironments before creating anything when this thread already has an
// active environment. It returns a new wrapper around the same handle rather than self, so in
// `with env as e:` the name `e` is a distinct object that compares equal to `env`.
Ref enter(PyObject* self) {
  ArcEnv env = PyEnvironment().borrow(self)->env;
  enter_active_environment(env);
  return create_environment_object(env);
}

// The borrow only checks that self is a PyEnvironment, and bind requires all three arguments. The
// slot is then cleared whatever it holds. Returning None, a false value, lets an exception from
// the block propagate.
Ref exit_block(PyObject* self, const Args& args) {
  static const Signature<3> signature("PyEnvironment.__exit__", {"_exc_type", "_exc_value", "_traceback"}, 3);
  PyEnvironment().borrow(self);
  signature.bind(args);
  clear_active_environment();
  return none();
}

// Raises NoActiveEnvironmentFound when the slot is empty; otherwise returns a new wrapper, not the
// object used in the `with` statement.
Ref from_ctx(PyTypeObject*, const Args& args) {
  expect_no_arguments("PyEnvironment._from_ctx", args);
  return create_environment_object(active_environment());
}

// The text is built from the copied handle after the borrow has ended.
Ref environment_str(PyObject* self) {
  ArcEnv env = PyEnvironment().borrow(self)->env;
  return str(environment_text(env));
}

// == needs both the same id and equal contents. Because decoding makes a new id, an environment
// and its decoded copy compare unequal even though equal_contents(copy) is True.
Ref environment_richcompare(PyObject* self, PyObject* other, int op) {
  return equality_richcompare(PyEnvironment(), self, other, op, extract_environment,
                              [](const EnvironmentPayload& mine, const ArcEnv& theirs) {
                                return mine.env.id() == theirs.id() && mine.env.equal_contents(theirs);
                              });
}

// Backs `name in env`; a non-str operand fails with its error attributed to "varname".
bool environment_contains(PyObject* self, PyObject* name_object) {
  ArcEnv env = PyEnvironment().borrow(self)->env;
  const std::string_view name = argument("varname", [&] { return to_str(name_object); });
  return env.contains_name(name);
}

// share() hands out the payload's handle and adopt() wraps a received one in a new payload, so an
// object rebuilt from the capsule refers to the same environment as the original.
struct EnvironmentCapsule {
  using Payload = EnvironmentPayload;
  using Shared = ArcEnv;
  static constexpr const char* kName = "builtins.capsule.PyEnvironment";
  static Class<Payload>& cls() { return PyEnvironment(); }
  static Shared share(const Payload& payload) { return payload.env; }
  static Payload adopt(const Shared& shared) { return Payload{shared}; }
};

// The variable listing first, the stored form last.
std::vector<PyMethodDef> environment_methods(std::vector<PyMethodDef> own) {
  std::vector<PyMethodDef> methods = environment_variable_methods();
  methods.insert(methods.end(), own.begin(), own.end());
  for (const PyMethodDef& m : environment_encoding_methods()) methods.push_back(m);
  return methods;
}

}  // namespace

// Function-local static: the class is built once, on the first call, and every caller gets the
// same instance; with subclassable false, objects created through it are always PyEnvironment
// itself.
Class<EnvironmentPayload>& PyEnvironment() {
  static Class<EnvironmentPayload> cls(ClassSpec{
      .name = "PyEnvironment",
      .text_signature = "()",
      .doc = nullptr,
      .subclassable = false,
      .methods = environment_methods({
          method<&equal_contents>("equal_contents", "equal_contents($self, other)\n--\n\n"),
          method<&enter>("__enter__",
                         "__enter__($self)\n--\n\n"
                         "Enter this environment as the active thread-local construction context.\n\n"
                         "Nested active environments are rejected: many constructors resolve the\n"
                         "environment through this context, and ambiguous scoping would make\n"
                         "accidental cross-environment objects hard to diagnose."),
          method<&exit_block>("__exit__",
                              "__exit__($self, _exc_type, _exc_value, _traceback)\n--\n\n"
                              "Clear the active thread-local construction context on block exit."),
          class_method<&from_ctx>("_from_ctx",
                                  "_from_ctx($cls)\n--\n\n"
                                  "Resolve the currently active environment from thread-local context.\n\n"
                                  "Other wrapper constructors share this one path for explicit and\n"
                                  "implicit environment lookup."),
          CapsuleHandoff<EnvironmentCapsule>::to_capsule(),
          CapsuleHandoff<EnvironmentCapsule>::from_capsule(),
      }),
      .getset = {getter<&get_id>("id",
                                 "Return the internal environment identifier.\n\n"
                                 "The identifier is assigned by the native core and serves to debug\n"
                                 "environment mismatches."),
                 getter<&get_num_variables>(
                     "num_variables",
                     "Return the number of variables currently registered in the environment.")},
      .slots = {slot<&environment_new>(Py_tp_new), slot<&environment_str>(Py_tp_str),
                slot<&environment_richcompare>(Py_tp_richcompare),
                slot<&environment_contains>(Py_sq_contains)},
      .attributes = {},
      .base = nullptr,
  });
  return cls;
}

// Each call makes a new wrapper; wrappers built from one handle share a single environment.
Ref create_environment_object(const ArcEnv& env) { return PyEnvironment().create(EnvironmentPayload{env}); }

// Accepts a PyEnvironment or an object whose `_env` holds one; the lambda copies the handle out of
// the payload.
ArcEnv extract_environment(PyObject* object) {
  return extract_arg(PyEnvironment(), kEnvAttribute, object,
                     [](const EnvironmentPayload& p) { return p.env; });
}

// An omitted `env` (nullptr) and None both fall back to the active environment. Any other object
// must convert, and its failure is reported under "env" rather than silently using the active one.
ArcEnv environment_argument(PyObject* env) {
  if (env != nullptr && env != Py_None) return argument("env", [&] { return extract_environment(env); });
  return active_environment();
}

}  // namespace qvm::py
