// PySolution encode / serialize and decode / deserialize.
#include "python/binding/blob.hpp"
#include "python/binding/blob_methods.hpp"
#include "python/binding/toolkit.hpp"
#include "python/solution/solution.hpp"
#include "serializer/solution_codec.hpp"

namespace qvm::py {
namespace {

struct SolutionBlob {
  static constexpr const char* kClass = "PySolution";
  using Handle = SolutionHandle;
  // Copies the shared handle out of the wrapper, so encoding works on the solution rather than the
  // Python object.
  static Handle handle(PyObject* self) { return PySolution().borrow(self)->solution; }
  static constexpr std::uint32_t kLayout = 1;
  static Bytes message(const Handle& solution) {
    // The read guard is held for the whole encode, so the solution cannot change partway through.
    auto guard = solution.read();
    return SerSolution::encode_v1(*guard);
  }

  // A new solution from immutable bytes.
  using Value = Solution;
  static Value decode(const MessageBytes& message) {
    // The version comes with the bytes, so decoding follows the stored version even though
    // message() always writes v1.
    return SerSolution::decode(message.bytes(), message.version());
  }
  // Each decode gives a new PySolution with its own handle.
  static Ref wrap(Value solution) { return create_solution_object(std::move(solution)); }
};

}  // namespace

std::vector<PyMethodDef> solution_encoding_methods() {
  return BlobMethods<SolutionBlob>::methods({
      .encode = "encode($self, compress=True, level=3)\n--\n\n",
      .serialize = "serialize($self, compress=True, level=3)\n--\n\nAlias for `encode()`.\n\nSee `encode()` "
                   "for full documentation.",
      .decode = "decode($cls, data)\n--\n\n",
      .deserialize = "deserialize($cls, data)\n--\n\nAlias for `decode()`.\n\nSee `decode()` for full "
                     "documentation.",
  });
}

}  // namespace qvm::py
