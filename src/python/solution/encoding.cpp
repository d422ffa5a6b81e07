// PySolution encode / serialize and decode / deserialize.
#include "python/binding/toolkit.hpp"
#include "python/solution/solution.hpp"
#include "python/utilities/blob.hpp"
#include "serializer/solution_codec.hpp"

namespace qvm::py {
namespace {

constexpr std::uint32_t kSolutionLayout = 1;

Ref encode_with(const Signature<2>& signature, PyObject* self, const Args& args) {
  const SolutionHandle solution = PySolution().borrow(self)->solution;
  auto [compress, level] = signature.bind(args);
  const CompressChoice choice = compress_arguments(compress, level);
  Bytes blob;
  {
    auto guard = solution.read();
    const Bytes message = SerSolution::encode_v1(*guard);
    blob = BlobEnvelope::seal(message, choice.compress, choice.level, kSolutionLayout);
  }
  return Ref::check(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(blob.data()),
                                              static_cast<Py_ssize_t>(blob.size())));
}

Ref decode_with(const Signature<1>& signature, const Args& args) {
  auto [data_o] = signature.bind(args);
  const std::string_view data = argument("data", [&] { return to_bytes(data_o); });
  const MessageBytes message = open_blob(byte_view(data));
  return create_solution_object(SerSolution::decode(message.bytes(), message.version()));
}

Ref encode(PyObject* self, const Args& args) {
  static const Signature<2> signature("PySolution.encode", {"compress", "level"}, 0);
  return encode_with(signature, self, args);
}

Ref serialize(PyObject* self, const Args& args) {
  static const Signature<2> signature("PySolution.serialize", {"compress", "level"}, 0);
  return encode_with(signature, self, args);
}

Ref decode(PyTypeObject*, const Args& args) {
  static const Signature<1> signature("PySolution.decode", {"data"}, 1);
  return decode_with(signature, args);
}

Ref deserialize(PyTypeObject*, const Args& args) {
  static const Signature<1> signature("PySolution.deserialize", {"data"}, 1);
  return decode_with(signature, args);
}

}  // namespace

std::vector<PyMethodDef> solution_encoding_methods() {
  return {
      method<&encode>("encode", "encode($self, compress=True, level=3)\n--\n\n"),
      method<&serialize>(
          "serialize",
          "serialize($self, compress=True, level=3)\n--\n\nAlias for `encode()`.\n\nSee `encode()` "
          "for full documentation."),
      class_method<&decode>("decode", "decode($cls, data)\n--\n\n"),
      class_method<&deserialize>(
          "deserialize",
          "deserialize($cls, data)\n--\n\nAlias for `decode()`.\n\nSee `decode()` for full "
          "documentation."),
  };
}

}  // namespace qvm::py
