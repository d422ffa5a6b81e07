// The shape every built-in transformation pass class shares: a payload that
// shares the immutable native pass, name()/requires()/invalidates()/__str__
// answered by that pass, forward on a copy of the model, and a
// class-method backward on a copy of the solution; plus its artifact class
// with serialize() and deserialize(buf).
//
// A pass class is described by a traits type:
//   Native, Artifact                      the native pass and artifact value
//   kRemovesVariables                     forward copies the environment too
//   kForward, kBackward, kDeserialize     names used in argument errors
//   cls(), artifact_cls()                 the two class accessors
//   from_erased(ErasedArtifact)           the artifact a step left (its typed value)
//   encode(Artifact) / decode(ByteView)   the artifact bytes
//   backward(Artifact, Solution)          the backward step
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "python/binding/toolkit.hpp"
#include "python/model/model.hpp"
#include "python/solution/solution.hpp"
#include "python/transform/transform.hpp"
#include "serializer/wire/bytes.hpp"

namespace qvm::py {

template <typename Native>
struct NativePassPayload {
  std::shared_ptr<const Native> pass;
};

template <typename Artifact>
struct ArtifactPayload {
  Artifact artifact;
};

// The artifact of the passes that leave nothing for their backward step.
struct EmptyArtifact {};

template <typename T>
Ref pass_name(PyObject* self) {
  return str(T::cls().borrow(self)->pass->name());
}

template <typename T>
Ref pass_requires(PyObject* self) {
  return str_list(T::cls().borrow(self)->pass->requirements());
}

template <typename T>
Ref pass_invalidates(PyObject* self) {
  return str_list(T::cls().borrow(self)->pass->invalidates());
}

template <typename T>
Ref pass_str(PyObject* self) {
  return str(T::cls().borrow(self)->pass->display());
}

// forward(model, ctx): the native step on a copy of the model with a
// scratch snapshot of the context (nothing is stored in it). The copy
// shares the caller's environment, so variables a pass adds (le-to-eq's
// slacks) appear there and the result combines with the caller's
// variables; the passes that remove variables (T::kRemovesVariables) work
// on a copy of the environment instead, so that the caller's variables
// never vanish under the caller's model.
template <typename T>
Ref pass_forward(PyObject* self, const Args& args) {
  static const Signature<2> signature(T::kForward, {"model", "ctx"}, 2);
  auto [model_object, ctx_object] = signature.bind(args);
  const std::shared_ptr<const typename T::Native> pass = T::cls().borrow(self)->pass;
  Model model = T::kRemovesVariables ? model_argument_deep("model", model_object)
                                     : model_argument_shallow("model", model_object);
  PassContext scratch =
      argument("ctx", [&] { return PyPassContext().borrow(ctx_object)->context.snapshot(); });
  const ErasedArtifact erased = pass->step(model, scratch);
  Ref model_result = create_model_object(payload_from_model(std::move(model)));
  Ref artifact = T::artifact_cls().create(ArtifactPayload<typename T::Artifact>{T::from_erased(erased)});
  return Ref::check(PyTuple_Pack(2, model_result.get(), artifact.get()));
}

// backward(artifact, solution), a class method: the backward step on a copy.
template <typename T>
Ref pass_backward(PyTypeObject*, const Args& args) {
  static const Signature<2> signature(T::kBackward, {"artifact", "solution"}, 2);
  auto [artifact_object, solution_object] = signature.bind(args);
  auto artifact = argument("artifact", [&] { return T::artifact_cls().borrow(artifact_object); });
  Solution solution = solution_argument("solution", solution_object);
  return create_solution_object(T::backward(artifact->artifact, std::move(solution)));
}

template <typename T>
Ref artifact_serialize(PyObject* self) {
  return bytes_object(T::encode(T::artifact_cls().borrow(self)->artifact));
}

template <typename T>
Ref artifact_deserialize(PyTypeObject*, const Args& args) {
  static const Signature<1> signature(T::kDeserialize, {"buf"}, 1);
  auto [buf] = signature.bind(args);
  const std::string_view bytes = argument("buf", [&] { return to_bytes(buf); });
  const ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return T::artifact_cls().create(ArtifactPayload<typename T::Artifact>{T::decode(view)});
}

// The methods every pass class has.
template <typename T>
std::vector<PyMethodDef> pass_methods() {
  return {
      method<&pass_name<T>>("name", "name($self)\n--\n\n"),
      method<&pass_requires<T>>("requires", "requires($self)\n--\n\n"),
      method<&pass_invalidates<T>>("invalidates", "invalidates($self)\n--\n\n"),
      method<&pass_forward<T>>("forward", "forward($self, model, ctx)\n--\n\n"),
      class_method<&pass_backward<T>>("backward", "backward($cls, artifact, solution)\n--\n\n"),
  };
}

// The methods every artifact class has (its getters come on top).
template <typename T>
std::vector<PyMethodDef> artifact_methods() {
  return {
      method<&artifact_serialize<T>>("serialize", "serialize($self)\n--\n\n"),
      class_method<&artifact_deserialize<T>>("deserialize", "deserialize($cls, buf)\n--\n\n"),
  };
}

// The class spec of an artifact class: no constructor, not subclassable.
inline ClassSpec artifact_spec(const char* name, std::vector<PyMethodDef> methods,
                               std::vector<PyGetSetDef> getset) {
  return ClassSpec{.name = name,
                   .doc = "",
                   .subclassable = false,
                   .methods = std::move(methods),
                   .getset = std::move(getset)};
}

// Traits helpers for passes whose artifact carries nothing.
struct EmptyArtifactTraits {
  using Artifact = EmptyArtifact;
  static EmptyArtifact from_erased(const ErasedArtifact&) { return {}; }
  static Bytes encode(const EmptyArtifact&) { return {}; }
  static EmptyArtifact decode(ByteView) { return {}; }
  static Solution backward(const EmptyArtifact&, Solution solution) { return solution; }
};

// Traits helpers for passes whose artifact carries data: the step leaves the
// typed value, which the artifact object takes a copy of.
template <typename A>
struct EncodedArtifactTraits {
  using Artifact = A;
  static A from_erased(const ErasedArtifact& erased) { return *artifact_value<A>(erased); }
  static Bytes encode(const A& artifact) { return artifact.encode(); }
  static A decode(ByteView bytes) { return A::decode(bytes); }
};

}  // namespace qvm::py
