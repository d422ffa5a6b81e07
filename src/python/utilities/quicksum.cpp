// quicksum: every item is added in place into one accumulator.
//
// Items are taken from the iterator in chunks. Each chunk is converted first
// (conversions may run Python code: attribute look-ups, __float__), then
// added under one writer lock of the accumulator, so no Python code runs
// under a native lock and the lock is taken once per chunk, not per item.
// An item that denotes the accumulator itself is added as a copy of the
// accumulator at that point (the doubled expression), never by locking the
// accumulator twice.
//
// When neither `start` nor an active environment fixes the environment, it
// is inferred from the items (the last item that has one), so all items are
// gathered before the first is added.
#include "python/utilities/quicksum.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "python/binding/toolkit.hpp"
#include "python/environment/environment.hpp"
#include "python/expression/expression.hpp"
#include "python/expression/merge.hpp"
#include "python/expression/operand.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {
namespace {

// Items per chunk; also the cap on presizing from a length hint, which may
// be huge or lie.
constexpr Py_ssize_t kChunk = 4096;
// Presize cap when all items are gathered first.
constexpr Py_ssize_t kGatherPresizeCap = 1 << 16;

const WrapperAttribute kExprAttribute("_expr", "Expected (Py)Expression");
const WrapperAttribute kVarAttribute("_v", "Expected (Py)Variable");

// The items taken from the iterator, and the error it raised, if any.
struct Gathered {
  std::vector<Ref> items;
  Ref error;  // the iterator's exception, raised when processing reaches it
  bool exhausted = false;
};

// Takes up to `limit` items (limit < 0: all).
void gather(PyObject* iterator, Py_ssize_t limit, Gathered& out) {
  while (limit < 0 || static_cast<Py_ssize_t>(out.items.size()) < limit) {
    PyObject* item = PyIter_Next(iterator);
    if (item == nullptr) {
      if (PyErr_Occurred()) out.error = Ref::steal(PyErr_GetRaisedException());
      out.exhausted = true;
      return;
    }
    out.items.push_back(Ref::steal(item));
  }
}

[[noreturn]] void raise_exception(const Ref& exception) {
  PyErr_SetRaisedException(Ref(exception).release());
  throw PythonErrorSet{};
}

Py_ssize_t length_hint(PyObject* iterable, Py_ssize_t cap) {
  const Py_ssize_t hint = PyObject_LengthHint(iterable, 4);
  if (hint < 0) {
    PyErr_Clear();  // the hint only presizes
    return 4;
  }
  return std::clamp<Py_ssize_t>(hint, 4, cap);
}

bool is_exact_builtin_number(PyObject* object) {
  return PyFloat_CheckExact(object) || PyLong_CheckExact(object) || PyBool_Check(object);
}

// Step 5: `_expr`, then `_v`, then the operand readings.
OpsOther convert_item(PyObject* item) {
  if (Py_IS_TYPE(item, PyExpression().type()) || Py_IS_TYPE(item, PyVariable().type()) ||
      is_exact_builtin_number(item)) {
    return extract_operand(item);
  }
  if (Ref inner = kExprAttribute.lookup(item)) return OpsOther{extract_expression(inner.get())};
  if (Ref inner = kVarAttribute.lookup(item)) return OpsOther{extract_variable(inner.get())};
  return extract_operand(item);
}

// Step 4: the environment an item carries, if any.
std::optional<ArcEnv> item_environment(PyObject* item) {
  if (is_exact_builtin_number(item)) return std::nullopt;
  if (PyVariable().is_instance(item)) return PyVariable().borrow(item)->var.env();
  if (PyExpression().is_instance(item)) return PyExpression().borrow(item)->content.environment();
  if (Ref inner = kExprAttribute.lookup(item)) {
    return PyExpression().borrow(inner.get())->content.environment();
  }
  if (Ref inner = kVarAttribute.lookup(item)) return PyVariable().borrow(inner.get())->var.env();
  return std::nullopt;
}

// Adds converted operands in order under one writer lock.
void add_all(const ExprContent& accumulator, const std::vector<OpsOther>& operands) {
  if (operands.empty()) return;
  auto guard = accumulator.write();
  Expression& target = *guard;
  for (const OpsOther& operand : operands) {
    if (operand.is_num()) {
      target.set_offset(operand.num() + target.offset());
    } else if (operand.is_var()) {
      target.add_var_assign(operand.var(), 1.0);
    } else if (same_object(accumulator, operand.expr())) {
      const Expression copy(target);
      merge_into(target, copy);
    } else {
      merge_into(target, *operand.expr().read());
    }
  }
}

// Converts and adds the items of one chunk; a conversion failure is raised
// after the items before it have been added.
void process(const ExprContent& accumulator, const std::vector<Ref>& items, std::vector<OpsOther>& operands) {
  operands.clear();
  Ref conversion_error;
  for (const Ref& item : items) {
    try {
      operands.push_back(convert_item(item.get()));
    } catch (const PythonErrorSet&) {
      conversion_error = Ref::steal(PyErr_GetRaisedException());
      break;
    }
  }
  add_all(accumulator, operands);
  operands.clear();
  if (conversion_error) raise_exception(conversion_error);
}

bool type_name_mentions_array(PyObject* object) {
  Ref name = Ref::check(PyType_GetName(Py_TYPE(object)));
  Ref upper = Ref::check(PyObject_CallMethod(name.get(), "upper", nullptr));
  Ref needle = str("ARRAY");
  const int found = PyUnicode_Contains(upper.get(), needle.get());
  if (found < 0) throw_python_error();
  return found == 1;
}

Ref quicksum(PyObject*, const Args& args) {
  static const Signature<2> signature("quicksum", {"iterable", "start"}, 1);
  auto [iterable, start] = signature.bind(args);
  std::optional<ExprContent> accumulator;
  if (start != nullptr && start != Py_None) accumulator = argument("start", [&] { return extract_expression(start); });

  Ref source = Ref::borrow(iterable);
  if (type_name_mentions_array(iterable)) source = Ref::check(PyObject_CallMethod(iterable, "flatten", nullptr));
  Ref iterator = Ref::check(PyObject_GetIter(source.get()));

  if (!accumulator) {
    if (std::optional<ArcEnv> env = current_active_environment()) {
      accumulator = ExprContent::fresh(Expression(std::move(*env)));
    }
  }

  std::vector<OpsOther> operands;
  if (accumulator) {
    // Streaming: chunk by chunk.
    Gathered chunk;
    chunk.items.reserve(static_cast<std::size_t>(length_hint(source.get(), kChunk)));
    while (!chunk.exhausted) {
      chunk.items.clear();
      gather(iterator.get(), kChunk, chunk);
      process(*accumulator, chunk.items, operands);
      if (chunk.error) raise_exception(chunk.error);
    }
    return create_expression_object(std::move(*accumulator));
  }

  // The environment comes from the items: gather them all first.
  Gathered all;
  all.items.reserve(static_cast<std::size_t>(length_hint(source.get(), kGatherPresizeCap)));
  gather(iterator.get(), -1, all);
  std::optional<ArcEnv> env;
  for (const Ref& item : all.items) {
    if (std::optional<ArcEnv> found = item_environment(item.get())) env = std::move(found);
  }
  if (all.error) raise_exception(all.error);
  if (!env) throw_exception(Exc::StartCannotBeInferred, "start cannot be inferred and no active environment found.");
  accumulator = ExprContent::fresh(Expression(std::move(*env)));
  std::vector<Ref> chunk;
  for (std::size_t begin = 0; begin < all.items.size(); begin += kChunk) {
    const std::size_t end = std::min(all.items.size(), begin + static_cast<std::size_t>(kChunk));
    chunk.assign(all.items.begin() + static_cast<std::ptrdiff_t>(begin), all.items.begin() + static_cast<std::ptrdiff_t>(end));
    process(*accumulator, chunk, operands);
    // Items already added are released as the sum goes on.
    for (std::size_t i = begin; i < end; ++i) all.items[i] = Ref();
  }
  return create_expression_object(std::move(*accumulator));
}

}  // namespace

PyMethodDef& quicksum_entry() {
  static PyMethodDef entry = method<&quicksum>("quicksum", "quicksum(iterable, start=None)\n--\n\n");
  return entry;
}

}  // namespace qvm::py
