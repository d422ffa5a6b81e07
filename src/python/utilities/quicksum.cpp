// quicksum: every item is added in place into one accumulator.
//
// The core's streamed sum (core/sum_stream.hpp) takes the chunks, chooses
// the environment when none is given and orders the failures; this file
// reads the Python items for it. Items of the exact classes PyExpression
// and PyVariable and built-in numbers are read without running Python code
// (quietly); the others are converted (attribute look-ups, __float__)
// before the chunk is added, so never under a native lock. An item that
// denotes the accumulator itself is added as a copy of the accumulator at
// that point (the doubled expression).
#include "python/utilities/quicksum.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "core/sum_stream.hpp"
#include "error/internal_fault.hpp"
#include "python/binding/toolkit.hpp"
#include "python/environment/environment.hpp"
#include "python/expression/expression.hpp"
#include "python/expression/operand.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {
namespace {

const WrapperAttribute kExprAttribute("_expr", "Expected (Py)Expression");
const WrapperAttribute kVarAttribute("_v", "Expected (Py)Variable");

[[noreturn]] void raise_exception(const Ref& exception) {
  PyErr_SetRaisedException(Ref(exception).release());
  throw PythonErrorSet{};
}

// Presizes the first chunk; the hint may be huge or lie.
Py_ssize_t length_hint(PyObject* iterable) {
  const Py_ssize_t hint = PyObject_LengthHint(iterable, 4);
  if (hint < 0) {
    PyErr_Clear();  // the hint only presizes
    return 4;
  }
  return std::clamp<Py_ssize_t>(hint, 4, static_cast<Py_ssize_t>(kSumChunkItems));
}

bool is_exact_builtin_number(PyObject* object) {
  return PyFloat_CheckExact(object) || PyLong_CheckExact(object) || PyBool_Check(object);
}

// `_expr`, then `_v`, then the operand readings (may run Python code).
OpsOther convert_item(PyObject* item) {
  if (Py_IS_TYPE(item, PyExpression().type()) || Py_IS_TYPE(item, PyVariable().type()) ||
      is_exact_builtin_number(item)) {
    return extract_operand(item);
  }
  if (Ref inner = kExprAttribute.lookup(item)) return OpsOther{extract_expression(inner.get())};
  if (Ref inner = kVarAttribute.lookup(item)) return OpsOther{extract_variable(inner.get())};
  return extract_operand(item);
}

// The environment an item carries, if any (may run Python code).
std::optional<ArcEnv> item_environment(PyObject* item) {
  if (is_exact_builtin_number(item)) return std::nullopt;
  if (PyVariable().is_instance(item)) return PyVariable().borrow(item)->var.env();
  if (PyExpression().is_instance(item)) return PyExpression().borrow(item)->content().environment();
  if (Ref inner = kExprAttribute.lookup(item)) {
    return PyExpression().borrow(inner.get())->content().environment();
  }
  if (Ref inner = kVarAttribute.lookup(item)) return PyVariable().borrow(inner.get())->var.env();
  return std::nullopt;
}

// How one item of a chunk is read: a number, an exact PyExpression or
// PyVariable read quietly (its payload is taken once no more Python code
// runs for the chunk), or an index into the chunk's conversions.
struct Reading {
  enum class Kind : std::uint8_t { Number, Variable, Expression, Converted };
  Kind kind;
  double number = 0.0;
  PyObject* object = nullptr;
  std::size_t converted = 0;
};

// The reading of an exact PyExpression, PyVariable or built-in number that
// converts to a float without error; nothing for anything else.
std::optional<Reading> read_quietly(PyObject* item) {
  PyTypeObject* type = Py_TYPE(item);
  if (type == &PyFloat_Type) return Reading{Reading::Kind::Number, PyFloat_AS_DOUBLE(item)};
  if (type == PyExpression().type()) {
    if (!PyExpression().try_borrow(item)) return std::nullopt;
    return Reading{Reading::Kind::Expression, 0.0, item};
  }
  if (type == PyVariable().type()) {
    if (!PyVariable().try_borrow(item)) return std::nullopt;
    return Reading{Reading::Kind::Variable, 0.0, item};
  }
  if (PyLong_CheckExact(item) || PyBool_Check(item)) {
    const double value = PyLong_AsDouble(item);
    if (value == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();  // too large: the conversion reports it
      return std::nullopt;
    }
    return Reading{Reading::Kind::Number, value};
  }
  return std::nullopt;
}

// The payload of an item read quietly. No Python code has run since, so
// the borrow is free; the payload stays in place while the item lives and
// no Python code runs.
template <typename Payload>
const Payload& quiet_payload(Class<Payload>& cls, PyObject* object) {
  auto borrowed = cls.try_borrow(object);
  if (!borrowed) internal_fault("an item became borrowed while summing");
  return **borrowed;
}

SumItem sum_item(const OpsOther& operand) {
  if (operand.is_num()) return SumItem::of_number(operand.num());
  if (operand.is_var()) return SumItem::of_variable(operand.var());
  return SumItem::of_expression(operand.expr().part());
}

// The items of the iterator for the core's streamed sum. The items of the
// last read (and their conversions) are kept until the next read, which is
// asked for with no native lock held, so they are released outside any.
class PythonItems final : public SumSource {
 public:
  PythonItems(PyObject* iterator, Py_ssize_t presize) : iterator_(iterator) {
    chunk_.reserve(static_cast<std::size_t>(presize));
  }

  State read(std::size_t limit, std::vector<SumItem>& out) override {
    gather(limit);
    // Conversions first (Python code may run), then the quiet payloads.
    readings_.clear();
    converted_.reserve(chunk_.size());  // the items point into it
    State state = after_chunk();
    for (const Ref& item : chunk_) {
      if (std::optional<Reading> quiet = read_quietly(item.get())) {
        readings_.push_back(*quiet);
        continue;
      }
      try {
        converted_.push_back(convert_item(item.get()));
      } catch (const PythonErrorSet&) {
        failure_ = Ref::steal(PyErr_GetRaisedException());
        state = State::Failed;
        break;
      }
      readings_.push_back(Reading{Reading::Kind::Converted, 0.0, nullptr, converted_.size() - 1});
    }
    out.clear();
    for (const Reading& reading : readings_) out.push_back(resolve(reading));
    return state;
  }

  State read_quiet(std::size_t limit, std::vector<SumItem>& out) override {
    gather(limit);
    out.clear();
    for (const Ref& item : chunk_) {
      const std::optional<Reading> quiet = read_quietly(item.get());
      if (!quiet) return State::Stopped;
      out.push_back(resolve(*quiet));
    }
    const State state = after_chunk();
    return state == State::Failed ? State::Stopped : state;
  }

  void unread_from(std::size_t index) override {
    for (std::size_t k = chunk_.size(); k-- > index;) pending_.push_front(std::move(chunk_[k]));
    chunk_.resize(std::min(index, chunk_.size()));
  }

  Rest take_rest() override {
    while (!exhausted_) {
      if (Ref item = next_from_iterator()) pending_.push_back(std::move(item));
    }
    return Rest{pending_.size(), static_cast<bool>(iterator_error_)};
  }

  std::optional<ArcEnv> environment_of(std::size_t k) override {
    return item_environment(checked_at(pending_, k).get());
  }

  [[noreturn]] void throw_failure() override {
    if (failure_) raise_exception(failure_);
    if (iterator_error_) raise_exception(iterator_error_);
    internal_fault("no failure to raise");
  }

 private:
  // Takes up to `limit` items: those handed back first, then the
  // iterator's. The previous chunk is released.
  void gather(std::size_t limit) {
    chunk_.clear();
    converted_.clear();
    while (chunk_.size() < limit) {
      if (!pending_.empty()) {
        chunk_.push_back(std::move(pending_.front()));
        pending_.pop_front();
        continue;
      }
      if (exhausted_) return;
      Ref item = next_from_iterator();
      if (!item) return;
      chunk_.push_back(std::move(item));
    }
  }

  // The next item, or nothing at the end, where the iterator's error (if
  // it raised one) is kept.
  Ref next_from_iterator() {
    PyObject* item = PyIter_Next(iterator_);
    if (item != nullptr) return Ref::steal(item);
    if (PyErr_Occurred()) iterator_error_ = Ref::steal(PyErr_GetRaisedException());
    exhausted_ = true;
    return Ref();
  }

  // What follows the gathered chunk.
  State after_chunk() const {
    if (!pending_.empty() || !exhausted_) return State::More;
    return iterator_error_ ? State::Failed : State::End;
  }

  SumItem resolve(const Reading& reading) const {
    switch (reading.kind) {
      case Reading::Kind::Number:
        return SumItem::of_number(reading.number);
      case Reading::Kind::Variable:
        return SumItem::of_variable(quiet_payload(PyVariable(), reading.object).var);
      case Reading::Kind::Expression:
        return SumItem::of_expression(quiet_payload(PyExpression(), reading.object).content().part());
      case Reading::Kind::Converted:
        return sum_item(converted_.at(reading.converted));
    }
    internal_fault("unknown item reading");
  }

  PyObject* iterator_;
  std::deque<Ref> pending_;  // items handed back, or taken ahead
  bool exhausted_ = false;
  Ref iterator_error_;
  std::vector<Ref> chunk_;            // the items of the last read
  std::vector<Reading> readings_;     // how each was read
  std::vector<OpsOther> converted_;   // the conversions of the last read
  Ref failure_;                       // the conversion that ended the last read
};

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
  if (start != nullptr && start != Py_None)
    accumulator = argument("start", [&] { return extract_expression(start); });

  Ref source = Ref::borrow(iterable);
  if (type_name_mentions_array(iterable))
    source = Ref::check(PyObject_CallMethod(iterable, "flatten", nullptr));
  Ref iterator = Ref::check(PyObject_GetIter(source.get()));
  PythonItems items(iterator.get(), length_hint(source.get()));

  if (accumulator) {
    stream_sum_into(accumulator->part(), items);
    return create_expression_object(std::move(*accumulator));
  }
  if (std::optional<ArcEnv> env = current_active_environment()) {
    return create_fresh_expression(stream_sum(*env, items));
  }
  std::optional<Expression> sum = stream_sum_choosing_environment(items);
  if (!sum) {
    throw_exception(Exc::StartCannotBeInferred, "start cannot be inferred and no active environment found.");
  }
  return create_fresh_expression(std::move(*sum));
}

}  // namespace

PyMethodDef& quicksum_entry() {
  static PyMethodDef entry = method<&quicksum>("quicksum", "quicksum(iterable, start=None)\n--\n\n");
  return entry;
}

}  // namespace qvm::py
