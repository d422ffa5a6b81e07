// encode, serialize, decode and deserialize of PyExpression.
#include "python/environment/encoding.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "python/binding/blob.hpp"
#include "python/binding/blob_methods.hpp"
#include "python/binding/toolkit.hpp"
#include "python/environment/environment.hpp"
#include "python/expression/expression.hpp"
#include "serializer/expression_codec.hpp"

namespace qvm::py {
namespace {

// The stored lists are dense by variable id (a flag per id up to the
// largest, a coefficient per id up to the largest linear one). A message
// that would pass the size a stored message can have is refused as an
// allocation failure before anything that large is allocated.
constexpr std::uint64_t kMaxMessageBytes = std::numeric_limits<std::int32_t>::max();

// Finds the largest variable id over the linear, quadratic and higher-order terms and estimates
// the dense stored size: one flag byte per id up to that id, plus one double per id up to the last
// linear term's id, which is taken as the largest linear id. Example: largest id 9 and last linear
// id 4 give 10 + 5 * 8 = 50 bytes with an 8-byte double.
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
  // An expression with no terms (offset only) stores no lists, so no limit applies.
  if (!any) return;
  const std::uint64_t flags = largest + 1;
  // The id is widened to 64 bits before the +1 and the multiply, so a large id cannot wrap around.
  const std::uint64_t coefficients =
      linear.empty() ? 0 : (std::uint64_t{linear.back().idx} + 1) * sizeof(double);
  if (flags + coefficients > kMaxMessageBytes) throw std::bad_alloc();
}

// The traits that BlobMethods builds the four methods from. handle reads the object's content,
// which forms any pending sum first. seal writes that content. decode reads a message in its
// stored version against an environment. wrap puts a decoded expression in a new PyExpression with
// a content of its own.
struct ExpressionBlob {
  static constexpr const char* kClass = "PyExpression";
  using Handle = ExprContent;
  static Handle handle(PyObject* self) { return PyExpression().borrow(self)->content(); }
  static SealedBlob seal(const Handle& content, const CompressChoice& choice) {
    // One reader guard covers both the size check and the sealing, so the expression cannot change
    // between them.
    auto guard = content.read();
    check_dense_size(*guard);
    return SerExpression::seal(*guard, choice.compress, choice.level);
  }

  using Value = Expression;
  static Value decode(const MessageBytes& message, const ArcEnv& env) {
    return SerExpression::decode_versioned(message.bytes(), message.version(), env);
  }
  static Ref wrap(Value e) { return create_fresh_expression(std::move(e)); }
  static Ref decode_over(std::string_view data, PyObject* env) {
    return decode_over_environment<ExpressionBlob>(data, env);
  }
};

}  // namespace

std::vector<PyMethodDef> expression_encoding_methods() {
  return BlobMethods<ExpressionBlob>::methods({
      .encode = "encode($self, compress=True, level=3)\n--\n\n"
                "Serialize the expression into a compact binary format.\n\n"
                "Parameters\n----------\n"
                "compress : bool, optional\n    Whether to compress the data. Default is True.\n"
                "level : int, optional\n    Compression level (0\u20139). Default is 3.\n\n"
                "Returns\n-------\nbytes\n    Encoded representation of the expression.\n\n"
                "Raises\n------\nIOError\n    If serialization fails.",
      .serialize = "serialize($self, compress=True, level=3)\n--\n\n"
                   "Alias for `encode()`.\n\nSee `encode()` for full documentation.",
      .decode = "decode($cls, data, env)\n--\n\n"
                "Reconstruct an expression from encoded bytes.\n\n"
                "Parameters\n----------\n"
                "data : bytes\n    Binary blob returned by `encode()`.\n\n"
                "Returns\n-------\nExpression\n    Deserialized expression object.\n\n"
                "Raises\n------\nDecodeError\n    If decoding fails due to corruption or incompatibility.",
      .deserialize = "deserialize($cls, data, env)\n--\n\n"
                     "Alias for `decode()`.\n\nSee `decode()` for full documentation.",
  });
}

}  // namespace qvm::py
