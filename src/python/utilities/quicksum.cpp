// quicksum: every item is added in place into one accumulator.
//
// Items are taken from the iterator in chunks. Items of the exact classes
// PyExpression and PyVariable and built-in numbers are read without running
// Python code; the others are converted first (attribute look-ups,
// __float__), before any native lock is taken. The chunk is then added
// under one writer lock of the accumulator through the core's SumBuilder,
// which gathers linear terms (and quadratic pairs) in a buffer and adds them
// in bulk: the result is the one of adding the items one after another.
//
// An item that denotes the accumulator itself is added as a copy of the
// accumulator at that point (the doubled expression), never by locking the
// accumulator twice.
//
// Without `start` and without an active environment the environment is the
// one of the last item that has one, which in principle needs every item
// before the first is added. The common case (items of the exact classes,
// all of one environment) is summed while iterating, on the guess that the
// first environment seen is the one chosen; the first item that breaks the
// guess (another environment, another class, a failed addition) makes the
// rest be gathered and the choice made over them exactly as described. The
// accumulator is not visible to Python before the call returns, so the
// early additions cannot be observed.
#include "python/utilities/quicksum.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "core/sum_builder.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "python/binding/toolkit.hpp"
#include "python/environment/environment.hpp"
#include "python/expression/expression.hpp"
#include "python/expression/operand.hpp"
#include "python/variable/variable.hpp"

namespace qvm::py {
namespace {

// Items per chunk; also the cap on presizing from a length hint, which may
// be huge or lie.
constexpr Py_ssize_t kChunk = 256;

const WrapperAttribute kExprAttribute("_expr", "Expected (Py)Expression");
const WrapperAttribute kVarAttribute("_v", "Expected (Py)Variable");

// ---- Gathering ---------------------------------------------------------------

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

// ---- Reading items -----------------------------------------------------------

// An item read without running Python code, or one converted beforehand.
struct Operand {
  enum class Kind : std::uint8_t { Number, Variable, Expression, Converted };
  Kind kind;
  double number = 0.0;         // Number
  PyObject* object = nullptr;  // Variable, Expression: the item (kept alive by its chunk)
  std::size_t converted = 0;   // Converted: index into the converted operands
};

// The reading of an exact PyExpression, PyVariable or built-in number
// (that converts to a float without error); nothing for anything else.
std::optional<Operand> read_plain(PyObject* item) {
  PyTypeObject* type = Py_TYPE(item);
  if (type == &PyFloat_Type) return Operand{Operand::Kind::Number, PyFloat_AS_DOUBLE(item)};
  if (type == PyExpression().type()) {
    if (!PyExpression().try_borrow(item)) return std::nullopt;
    return Operand{Operand::Kind::Expression, 0.0, item};
  }
  if (type == PyVariable().type()) {
    if (!PyVariable().try_borrow(item)) return std::nullopt;
    return Operand{Operand::Kind::Variable, 0.0, item};
  }
  if (PyLong_CheckExact(item) || PyBool_Check(item)) {
    const double value = PyLong_AsDouble(item);
    if (value == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();  // too large: the general reading reports it
      return std::nullopt;
    }
    return Operand{Operand::Kind::Number, value};
  }
  return std::nullopt;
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

// The environment an item carries, if any (the choice of environment).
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

// ---- Adding ------------------------------------------------------------------

// Feeds the read items into the core's SumBuilder: a number to the offset, a
// variable after the environment and existence checks, an expression term
// by term (under its reader side unless unshared). The builder holds the
// environment's reader side while it checks variables; finish() releases
// it. No Python code may run in between.
class ItemAdder {
 public:
  using Status = SumBuilder::Status;

  // `self`: the content whose writer side the caller holds for `target`, so
  // that an item sharing it is added as a copy; nullptr for a private target.
  ItemAdder(Expression& target, const ExprContent* self) : builder_(target), self_(self) {}

  Status add_expression(const ExprContent& content) {
    if (self_ != nullptr && same_object(*self_, content)) {
      builder_.add_target_copy();
      return Status::Added;
    }
    if (const Expression* unshared = content.if_unshared()) return builder_.add_expression(*unshared);
    auto guard = content.read();
    return builder_.add_expression(*guard);
  }

  Status add(const OpsOther& operand) {
    if (operand.is_num()) {
      builder_.add_number(operand.num());
      return Status::Added;
    }
    if (operand.is_var()) return builder_.add_variable(operand.var());
    return add_expression(operand.expr());
  }

  Status add(const Operand& operand, const std::vector<OpsOther>& converted) {
    switch (operand.kind) {
      case Operand::Kind::Number:
        builder_.add_number(operand.number);
        return Status::Added;
      case Operand::Kind::Variable:
        return builder_.add_variable(borrow_plain(PyVariable(), operand.object)->var);
      case Operand::Kind::Expression:
        return add_expression(borrow_plain(PyExpression(), operand.object)->content());
      case Operand::Kind::Converted:
        return add(converted.at(operand.converted));
    }
    internal_fault("unknown operand kind");
  }

  void finish() { builder_.finish(); }

 private:
  // The payload of an item already read by read_plain (no Python code ran
  // since, so the borrow is still free).
  template <typename Payload>
  static SharedBorrow<Payload> borrow_plain(Class<Payload>& cls, PyObject* object) {
    auto borrowed = cls.try_borrow(object);
    if (!borrowed) internal_fault("an item became borrowed while summing");
    return std::move(*borrowed);
  }

  SumBuilder builder_;
  const ExprContent* self_;
};

// Reads one chunk: plain items directly, the others converted (Python code
// may run). A conversion failure ends the chunk; it is returned so that it
// is raised after the items before it have been added.
Ref read_chunk(const std::vector<Ref>& items, std::vector<Operand>& operands,
               std::vector<OpsOther>& converted) {
  operands.clear();
  converted.clear();
  for (const Ref& item : items) {
    if (std::optional<Operand> plain = read_plain(item.get())) {
      operands.push_back(*plain);
      continue;
    }
    try {
      converted.push_back(convert_item(item.get()));
    } catch (const PythonErrorSet&) {
      return Ref::steal(PyErr_GetRaisedException());
    }
    operands.push_back(Operand{Operand::Kind::Converted, 0.0, nullptr, converted.size() - 1});
  }
  return Ref();
}

// Adds the operands in order; the additions before a failure stay made.
void add_operands(ItemAdder& builder, const std::vector<Operand>& operands,
                  const std::vector<OpsOther>& converted) {
  try {
    for (const Operand& operand : operands) {
      if (builder.add(operand, converted) == ItemAdder::Status::OtherEnvironment) {
        throw ModelError(ErrorKind::DifferentEnvironments);
      }
    }
  } catch (...) {
    builder.finish();
    throw;
  }
  builder.finish();
}

// Streams the items into `start`, chunk by chunk; other handles may reach
// it, so each chunk is added under its writer lock.
void sum_into(const ExprContent& accumulator, PyObject* iterator, Py_ssize_t presize) {
  Gathered chunk;
  chunk.items.reserve(static_cast<std::size_t>(presize));
  std::vector<Operand> operands;
  std::vector<OpsOther> converted;
  while (!chunk.exhausted) {
    chunk.items.clear();
    gather(iterator, kChunk, chunk);
    Ref conversion_error = read_chunk(chunk.items, operands, converted);
    {
      auto guard = accumulator.write();
      ItemAdder builder(*guard, &accumulator);
      add_operands(builder, operands, converted);
    }
    converted.clear();  // handles are released outside the lock
    if (conversion_error) raise_exception(conversion_error);
    if (chunk.error) raise_exception(chunk.error);
  }
}

// The same into a private accumulator (no lock, no aliases).
void sum_into_private(Expression& target, PyObject* iterator, Py_ssize_t presize) {
  Gathered chunk;
  chunk.items.reserve(static_cast<std::size_t>(presize));
  std::vector<Operand> operands;
  std::vector<OpsOther> converted;
  ItemAdder builder(target, nullptr);
  while (!chunk.exhausted) {
    chunk.items.clear();
    gather(iterator, kChunk, chunk);
    Ref conversion_error = read_chunk(chunk.items, operands, converted);
    add_operands(builder, operands, converted);
    converted.clear();
    if (conversion_error) raise_exception(conversion_error);
    if (chunk.error) raise_exception(chunk.error);
  }
}

// ---- Without an environment given --------------------------------------------

// What the guess has done so far: the environment of the items added (none
// while only numbers were seen), the accumulator, the numbers seen before
// the first environment, and a failure of an addition, kept because the
// choice of environment over the later items may fail first.
struct Guess {
  std::optional<ArcEnv> env;
  std::optional<Expression> accumulator;
  std::vector<double> leading_numbers;
  std::exception_ptr failure;
};

// The rest of the call once the guess is broken: `rest` holds the items
// not yet added, then everything the iterator still yields.
Ref finish_exactly(Guess& guess, Gathered& rest, PyObject* iterator) {
  if (!rest.exhausted) gather(iterator, -1, rest);
  // The choice: the environment of the last item that has one, over the
  // items not yet added; the items added carry the guessed one.
  std::optional<ArcEnv> chosen;
  for (const Ref& item : rest.items) {
    if (std::optional<ArcEnv> found = item_environment(item.get())) chosen = std::move(found);
  }
  if (rest.error) raise_exception(rest.error);
  if (!chosen) chosen = guess.env;
  if (!chosen)
    throw_exception(Exc::StartCannotBeInferred, "start cannot be inferred and no active environment found.");
  // An item already added belongs to another environment than the chosen
  // one: it is the first item to fail.
  if (guess.env && guess.env->id() != chosen->id()) throw ModelError(ErrorKind::DifferentEnvironments);
  if (guess.failure) std::rethrow_exception(guess.failure);
  if (!guess.accumulator) {
    guess.accumulator.emplace(*chosen);
    for (double value : guess.leading_numbers)
      guess.accumulator->set_offset(value + guess.accumulator->offset());
  }
  Expression& target = *guess.accumulator;
  std::vector<Operand> operands;
  std::vector<OpsOther> converted;
  std::vector<Ref> chunk;
  ItemAdder builder(target, nullptr);
  for (std::size_t begin = 0; begin < rest.items.size(); begin += kChunk) {
    const std::size_t end = std::min(rest.items.size(), begin + static_cast<std::size_t>(kChunk));
    chunk.assign(rest.items.begin() + static_cast<std::ptrdiff_t>(begin),
                 rest.items.begin() + static_cast<std::ptrdiff_t>(end));
    Ref conversion_error = read_chunk(chunk, operands, converted);
    add_operands(builder, operands, converted);
    converted.clear();
    if (conversion_error) raise_exception(conversion_error);
    // Items already added are released as the sum goes on.
    for (std::size_t i = begin; i < end; ++i) rest.items[i] = Ref();
  }
  return create_fresh_expression(std::move(target));
}

// The environment of a plain item, if it has one.
std::optional<ArcEnv> plain_environment(const Operand& operand) {
  switch (operand.kind) {
    case Operand::Kind::Variable:
      return PyVariable().borrow(operand.object)->var.env();
    case Operand::Kind::Expression:
      return PyExpression().borrow(operand.object)->content().environment();
    default:
      return std::nullopt;
  }
}

Ref sum_inferring_environment(PyObject* source, PyObject* iterator) {
  Guess guess;
  Gathered chunk;
  chunk.items.reserve(static_cast<std::size_t>(length_hint(source, kChunk)));
  std::vector<Operand> operands;
  const std::vector<OpsOther> no_conversions;
  std::optional<ItemAdder> builder;
  while (!chunk.exhausted) {
    chunk.items.clear();
    gather(iterator, kChunk, chunk);
    std::size_t stop = chunk.items.size();  // first item not added
    bool broken = false;
    operands.clear();
    for (std::size_t k = 0; k < chunk.items.size(); ++k) {
      std::optional<Operand> plain = read_plain(chunk.items[k].get());
      if (!plain) {
        stop = k;
        broken = true;
        break;
      }
      operands.push_back(*plain);
    }
    for (std::size_t k = 0; k < operands.size(); ++k) {
      const Operand& operand = operands[k];
      if (!guess.accumulator) {
        if (operand.kind == Operand::Kind::Number) {
          guess.leading_numbers.push_back(operand.number);
          continue;
        }
        guess.env = plain_environment(operand);
        guess.accumulator.emplace(*guess.env);
        for (double value : guess.leading_numbers)
          guess.accumulator->set_offset(value + guess.accumulator->offset());
        builder.emplace(*guess.accumulator, nullptr);
      }
      try {
        if (builder->add(operand, no_conversions) == ItemAdder::Status::OtherEnvironment) {
          stop = k;
          broken = true;
          break;
        }
      } catch (const ModelError&) {
        guess.failure = std::current_exception();
        stop = k + 1;
        broken = true;
        break;
      }
    }
    if (builder) builder->finish();
    if (broken || chunk.error) {
      Gathered rest;
      rest.items.assign(std::make_move_iterator(chunk.items.begin() + static_cast<std::ptrdiff_t>(stop)),
                        std::make_move_iterator(chunk.items.end()));
      rest.error = std::move(chunk.error);
      rest.exhausted = chunk.exhausted;
      chunk.items.clear();
      return finish_exactly(guess, rest, iterator);
    }
  }
  if (!guess.accumulator) {
    throw_exception(Exc::StartCannotBeInferred, "start cannot be inferred and no active environment found.");
  }
  return create_fresh_expression(std::move(*guess.accumulator));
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
  if (start != nullptr && start != Py_None)
    accumulator = argument("start", [&] { return extract_expression(start); });

  Ref source = Ref::borrow(iterable);
  if (type_name_mentions_array(iterable))
    source = Ref::check(PyObject_CallMethod(iterable, "flatten", nullptr));
  Ref iterator = Ref::check(PyObject_GetIter(source.get()));

  if (accumulator) {
    sum_into(*accumulator, iterator.get(), length_hint(source.get(), kChunk));
    return create_expression_object(std::move(*accumulator));
  }
  if (std::optional<ArcEnv> env = current_active_environment()) {
    Expression target(std::move(*env));
    sum_into_private(target, iterator.get(), length_hint(source.get(), kChunk));
    return create_fresh_expression(std::move(target));
  }
  return sum_inferring_environment(source.get(), iterator.get());
}

}  // namespace

PyMethodDef& quicksum_entry() {
  static PyMethodDef entry = method<&quicksum>("quicksum", "quicksum(iterable, start=None)\n--\n\n");
  return entry;
}

}  // namespace qvm::py
