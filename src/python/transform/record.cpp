// PyTransformationRecord: a run's record, its stored form and the backward
// mapping of solutions through it.
#include "python/binding/toolkit.hpp"
#include "python/solution/solution.hpp"
#include "python/transform/transform.hpp"
#include "python/utilities/blob.hpp"
#include "transform/backward_registry.hpp"
#include "transform/record_codec.hpp"
#include "transform/record_search.hpp"

namespace qvm::py {
namespace {

Ref record_backward_method(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyTransformationRecord.backward", {"solution"}, 1);
  auto [solution_object] = signature.bind(args);
  auto record = PyTransformationRecord().borrow(self);
  return record_backward(record->record, solution_object);
}

Ref record_encode(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyTransformationRecord.encode", {"compress", "level"}, 0);
  auto [compress, level] = signature.bind(args);
  const CompressChoice choice = compress_arguments(compress, level);
  const Bytes message = SerTransformationRecord::encode(PyTransformationRecord().borrow(self)->record);
  return seal_blob(message, choice);
}

Ref record_decode(PyTypeObject*, const Args& args) {
  static const Signature<1> signature("PyTransformationRecord.decode", {"data"}, 1);
  auto [data_object] = signature.bind(args);
  const std::string_view data = argument("data", [&] { return to_bytes(data_object); });
  const MessageBytes message = open_blob(byte_view(data));
  return create_record_object(SerTransformationRecord::decode(message.bytes()));
}

Ref record_entries(PyObject* self) {
  const std::vector<PassEntry> entries = PyTransformationRecord().borrow(self)->record.entries;
  return list_of(entries, [](const PassEntry& entry) { return create_entry_object(entry); });
}

// The first entry, depth first, whose name equals the query (exact) or
// whose lower-cased name contains the lower-cased query.
Ref record_find(PyObject* self, const Args& args) {
  static const Signature<2> signature("PyTransformationRecord.find", {"query", "exact"}, 2);
  auto [query_object, exact_object] = signature.bind(args);
  auto record = PyTransformationRecord().borrow(self);
  const std::string_view query = argument("query", [&] { return to_str(query_object); });
  const bool exact = argument("exact", [&] { return to_bool(exact_object); });
  return create_entry_object(find_entry(record->record, query, exact));
}

}  // namespace

Ref record_backward(const TransformationRecord& record, PyObject* solution_object) {
  Solution solution = solution_argument("solution", solution_object);
  return create_solution_object(BackwardRegistry::shared().backward(record, std::move(solution)));
}

Ref create_record_object(TransformationRecord record) {
  return PyTransformationRecord().create(RecordPayload{std::move(record)});
}

Class<RecordPayload>& PyTransformationRecord() {
  static Class<RecordPayload> cls(ClassSpec{
      .name = "PyTransformationRecord",
      .subclassable = false,
      .methods =
          {
              method<&record_backward_method>("backward", "backward($self, solution)\n--\n\n"),
              method<&record_encode>("encode", "encode($self, compress=True, level=3)\n--\n\n"),
              class_method<&record_decode>("decode", "decode($cls, data)\n--\n\n"),
              method<&record_find>("find", "find($self, query, exact)\n--\n\n"),
          },
      .getset = {getter<&record_entries>("entries", "")},
  });
  return cls;
}

}  // namespace qvm::py
