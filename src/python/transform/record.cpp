// PyTransformationRecord: a run's record, its stored form and the backward
// mapping of solutions through it.
#include "python/binding/blob.hpp"
#include "python/binding/blob_methods.hpp"
#include "python/binding/toolkit.hpp"
#include "python/solution/solution.hpp"
#include "python/transform/transform.hpp"
#include "transform/backward_registry.hpp"
#include "transform/record_codec.hpp"
#include "transform/record_search.hpp"

namespace qvm::py {
namespace {

// Binds the one required argument and hands it to record_backward, which copies the solution and
// maps it through the shared backward registry.
Ref record_backward_method(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyTransformationRecord.backward", {"solution"}, 1);
  auto [solution_object] = signature.bind(args);
  auto record = PyTransformationRecord().borrow(self);
  return record_backward(record->record, solution_object);
}

// This is the adapter that BlobMethods reads. The handle and message side encodes the receiver's
// record with the record codec. The value side decodes bytes into a new TransformationRecord and
// wraps it in a fresh PyTransformationRecord.
struct RecordBlob {
  static constexpr const char* kClass = "PyTransformationRecord";
  // The receiver itself: the record is read under its borrow once the
  // arguments are converted.
  using Handle = PyObject*;
  static Handle handle(PyObject* self) { return self; }
  static constexpr std::uint32_t kLayout = 0;
  static Bytes message(Handle self) {
    return SerTransformationRecord::encode(PyTransformationRecord().borrow(self)->record);
  }

  // A new record from immutable bytes.
  using Value = TransformationRecord;
  static Value decode(const MessageBytes& message) {
    return SerTransformationRecord::decode(message.bytes());
  }
  static Ref wrap(Value record) { return create_record_object(std::move(record)); }
};

Ref record_entries(PyObject* self) {
  // The entries are copied while the borrow lasts, so the borrow is released before the Python
  // entry objects are built from the copy.
  const std::vector<PassEntry> entries = PyTransformationRecord().borrow(self)->record.entries;
  return list_of(entries, [](const PassEntry& entry) { return create_entry_object(entry); });
}

// The first entry, depth first, whose name equals the query (exact) or
// whose lower-cased name contains the lower-cased query.
Ref record_find(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyTransformationRecord.find", {"query", "exact"}, 2);
  // Both query and exact are required (two of two parameters); neither has a default.
  auto [query_object, exact_object] = signature.bind(args);
  auto record = PyTransformationRecord().borrow(self);
  const std::string_view query = argument("query", [&] { return to_str(query_object); });
  const bool exact = argument("exact", [&] { return to_bool(exact_object); });
  return create_entry_object(find_entry(record->record, query, exact));
}

}  // namespace

Ref record_backward(const TransformationRecord& record, PyObject* solution_object) {
  // The solution is copied under its lock first, so mapping it backward never changes the caller's
  // PySolution.
  Solution solution = solution_argument("solution", solution_object);
  // Entries of passes written in Python need the backward steps that
  // register_python_backward_steps inserts under the adapter ids; the registry resolves each
  // entry's step.
  return create_solution_object(BackwardRegistry::shared().backward(record, std::move(solution)));
}

Ref create_record_object(TransformationRecord record) {
  return PyTransformationRecord().create(RecordPayload{std::move(record)});
}

Class<RecordPayload>& PyTransformationRecord() {
  // The class is a function-local static, built on first use and then shared. It is not
  // subclassable, and its only attribute, entries, is read-only.
  static Class<RecordPayload> cls(ClassSpec{
      .name = "PyTransformationRecord",
      .subclassable = false,
      .methods =
          {
              method<&record_backward_method>("backward", "backward($self, solution)\n--\n\n"),
              BlobMethods<RecordBlob>::encode("encode($self, compress=True, level=3)\n--\n\n"),
              BlobMethods<RecordBlob>::decode("decode($cls, data)\n--\n\n"),
              method<&record_find>("find", "find($self, query, exact)\n--\n\n"),
          },
      .getset = {getter<&record_entries>("entries", "")},
  });
  return cls;
}

}  // namespace qvm::py
