// encode, serialize, decode and deserialize of PyExpression.
#include "python/environment/encoding.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

#include "python/binding/gil.hpp"
#include "python/binding/toolkit.hpp"
#include "python/environment/environment.hpp"
#include "python/expression/expression.hpp"
#include "python/utilities/blob.hpp"
#include "serializer/expression_codec.hpp"

namespace qvm::py {
namespace {

// The stored lists are dense by variable id (a flag per id up to the
// largest, a coefficient per id up to the largest linear one). A message
// that would pass the size a stored message can have is refused as an
// allocation failure before anything that large is allocated.
constexpr std::uint64_t kMaxMessageBytes = std::numeric_limits<std::int32_t>::max();

void check_dense_size(const Expression& e) {
  std::uint64_t largest = 0;
  bool any = false;
  auto see = [&](VarId id) {
    largest = std::max<std::uint64_t>(largest, id);
    any = true;
  };
  const auto linear = e.linear().terms();
  if (!linear.empty()) see(linear.back().idx);
  if (e.quadratic()) e.quadratic()->for_each([&](VarId i, VarId j, double) { see(std::max(i, j)); });
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) {
      for (VarId id : key) see(id);
    }
  }
  if (!any) return;
  const std::uint64_t flags = largest + 1;
  const std::uint64_t coefficients =
      linear.empty() ? 0 : (std::uint64_t{linear.back().idx} + 1) * sizeof(double);
  if (flags + coefficients > kMaxMessageBytes) throw std::bad_alloc();
}

Ref encode_with(const Signature<2>& signature, PyObject* self, const Args& args) {
  ExprContent content = PyExpression().borrow(self)->content();
  auto [compress, level] = signature.bind(args);
  const CompressChoice choice = compress_arguments(compress, level);
  std::optional<SealedBlob> blob;
  {
    auto guard = content.read();
    check_dense_size(*guard);
    blob.emplace(SerExpression::seal(*guard, choice.compress, choice.level));
  }
  return blob_object(std::move(*blob));
}

Ref decode_with(const Signature<2>& signature, const Args& args) {
  auto [data, env] = signature.bind(args);
  const std::string_view bytes = argument("data", [&] { return to_bytes(data); });
  DecodeEnvData source = argument("env", [&] { return extract_decode_env(env); });
  // The environment first: an unreadable one is reported even when the
  // expression's bytes are unreadable too.
  if (!source.env) {
    // A new environment and an expression over it, from immutable bytes:
    // private work throughout.
    Expression e = private_work(bytes.size() + source.bytes.size(), [&] {
      const ArcEnv target = decode_environment_blob(byte_view(source.bytes));
      const MessageBytes message = open_blob(byte_view(bytes));
      return SerExpression::decode_versioned(message.bytes(), message.version(), target);
    });
    return create_fresh_expression(std::move(e));
  }
  // A given environment may be reached from Python: only the envelope is
  // opened without the interpreter lock.
  const ArcEnv& target = *source.env;
  const MessageBytes message = private_work(bytes.size(), [&] { return open_blob(byte_view(bytes)); });
  return create_built_expression(
      [&] { return SerExpression::decode_versioned(message.bytes(), message.version(), target); });
}

Ref encode(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyExpression.encode", {"compress", "level"}, 0);
  return encode_with(signature, self, args);
}

Ref serialize(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyExpression.serialize", {"compress", "level"}, 0);
  return encode_with(signature, self, args);
}

Ref decode(PyTypeObject*, const Args& args) {
  static const Signature<2> signature("PyExpression.decode", {"data", "env"}, 2);
  return decode_with(signature, args);
}

Ref deserialize(PyTypeObject*, const Args& args) {
  static const Signature<2> signature("PyExpression.deserialize", {"data", "env"}, 2);
  return decode_with(signature, args);
}

}  // namespace

std::vector<PyMethodDef> expression_encoding_methods() {
  return {
      method<&encode>("encode",
                      "encode($self, compress=True, level=3)\n--\n\n"
                      "Serialize the expression into a compact binary format.\n\n"
                      "Parameters\n----------\n"
                      "compress : bool, optional\n    Whether to compress the data. Default is True.\n"
                      "level : int, optional\n    Compression level (0\u20139). Default is 3.\n\n"
                      "Returns\n-------\nbytes\n    Encoded representation of the expression.\n\n"
                      "Raises\n------\nIOError\n    If serialization fails."),
      method<&serialize>("serialize",
                         "serialize($self, compress=True, level=3)\n--\n\n"
                         "Alias for `encode()`.\n\nSee `encode()` for full documentation."),
      class_method<&decode>(
          "decode",
          "decode($cls, data, env)\n--\n\n"
          "Reconstruct an expression from encoded bytes.\n\n"
          "Parameters\n----------\n"
          "data : bytes\n    Binary blob returned by `encode()`.\n\n"
          "Returns\n-------\nExpression\n    Deserialized expression object.\n\n"
          "Raises\n------\nDecodeError\n    If decoding fails due to corruption or incompatibility."),
      class_method<&deserialize>("deserialize",
                                 "deserialize($cls, data, env)\n--\n\n"
                                 "Alias for `decode()`.\n\nSee `decode()` for full documentation."),
  };
}

}  // namespace qvm::py
