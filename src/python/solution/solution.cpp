// PySolution: the class table, the container slots and the capsule hand-off.
#include "python/solution/solution.hpp"

#include "core/solution_build.hpp"
#include "python/binding/toolkit.hpp"

namespace qvm::py {
namespace {

// The attribute name that extract_solution falls back to, together with the text of its TypeError.
const WrapperAttribute kSolutionAttribute("_s", "Expected (Py)Solution");

struct SolutionCapsule {
  using Payload = SolutionPayload;
  using Shared = SolutionHandle;
  static constexpr const char* kName = "builtins.capsule.PySolution";
  static Class<Payload>& cls() { return PySolution(); }
  // Sharing copies the handle, so the capsule and the object refer to the same solution.
  static Shared share(const Payload& p) { return p.solution; }
  static Payload adopt(const Shared& shared) { return Payload{shared}; }
};

Ref solution_getitem(PyObject* self, PyObject* key) {
  SolutionHandle solution = PySolution().borrow(self)->solution;
  // Any key that try_i64 cannot convert raises TypeError. Negative indexes are refused too: s[-1]
  // raises ValueError and s[len(s)] raises IndexError.
  const std::optional<std::int64_t> index = try_i64(key);
  if (!index) throw_error(PyExc_TypeError, "unsupported type for indexing");
  if (*index < 0) {
    throw_error(PyExc_ValueError, "Expected a non-negative number, received: " + std::to_string(*index));
  }
  const std::size_t n = solution.read()->num_samples();
  // The index is known to be non-negative here, so the unsigned cast keeps its value.
  if (static_cast<std::uint64_t>(*index) >= n) {
    throw_error(PyExc_IndexError, "Index " + std::to_string(*index) + " out of bounds");
  }
  // The view shares this solution's handle rather than holding a copy.
  return create_result_view(solution, static_cast<std::size_t>(*index));
}

Py_ssize_t solution_len(PyObject* self) {
  SolutionHandle solution = PySolution().borrow(self)->solution;
  // Registered for both the mapping and the sequence length slots.
  return static_cast<Py_ssize_t>(solution.read()->num_samples());
}

Ref solution_iter(PyObject* self) { return create_result_iterator(PySolution().borrow(self)->solution); }

Ref solution_richcompare(PyObject* self, PyObject* other, int op) {
  return equality_richcompare(
      PySolution(), self, other, op, [](PyObject* object) { return extract_solution(object); },
      [](const SolutionPayload& mine, const SolutionHandle& theirs) {
        auto a = mine.solution.read();
        // Comparing a solution with itself takes only one read lock instead of locking the same
        // handle twice.
        if (same_object(mine.solution, theirs)) return solutions_equal(*a, *a);
        auto b = theirs.read();
        return solutions_equal(*a, *b);
      });
}

template <typename Part>
void append_all(std::vector<Part>& to, std::vector<Part> from) {
  // `from` is taken by value and appended to the end of `to`.
  to.insert(to.end(), from.begin(), from.end());
}

std::vector<PyMethodDef> solution_methods() {
  std::vector<PyMethodDef> methods;
  // The parts are concatenated in this order, with the two capsule entries added last.
  append_all(methods, solution_constructor_methods());
  append_all(methods, solution_statistics_methods());
  append_all(methods, solution_column_methods());
  append_all(methods, solution_text_methods());
  append_all(methods, solution_encoding_methods());
  append_all(methods, solution_accessor_methods());
  methods.push_back(CapsuleHandoff<SolutionCapsule>::to_capsule());
  methods.push_back(CapsuleHandoff<SolutionCapsule>::from_capsule());
  return methods;
}

}  // namespace

Class<SolutionPayload>& PySolution() {
  static Class<SolutionPayload> cls(ClassSpec{
      .name = "PySolution",
      .text_signature = "(samples, counts, raw_energies, obj_values, feasible, constraints, "
                        "variables_bounds, timing, sense, "
                        "env, vtypes, tol)",
      .doc = nullptr,
      .subclassable = false,
      .methods = solution_methods(),
      .getset = solution_attributes(),
      .slots = {slot<&solution_new>(Py_tp_new), slot<&solution_str>(Py_tp_str),
                slot<&solution_repr>(Py_tp_repr), slot<&solution_getitem>(Py_mp_subscript),
                slot<&solution_len>(Py_mp_length), slot<&solution_len>(Py_sq_length),
                slot<&solution_iter>(Py_tp_iter), slot<&solution_richcompare>(Py_tp_richcompare)},
  });
  return cls;
}

Ref create_solution_object(Solution solution) {
  // Always wraps a new handle, never one shared with an existing PySolution.
  return PySolution().create(SolutionPayload{SolutionHandle::make(std::move(solution))});
}

SolutionHandle extract_solution(PyObject* object) {
  // Either a PySolution or an object whose `_s` attribute holds one is accepted; the payload's
  // handle is returned.
  return extract_arg(PySolution(), kSolutionAttribute, object,
                     [](const SolutionPayload& payload) { return payload.solution; });
}

}  // namespace qvm::py
