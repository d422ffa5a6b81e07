#include "core/sum_stream.hpp"

#include <exception>
#include <utility>

#include "core/sum_builder.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

using State = SumSource::State;
using Status = SumBuilder::Status;

// Adds one item. `self`: the handle of the target when others may reach it,
// so that an item sharing it is added as a copy instead of being locked
// twice; nullptr for a private target.
Status add_item(SumBuilder& builder, const SumItem& item, const SharedPart<Expression>* self) {
  switch (item.kind) {
    case SumItem::Kind::Number:
      builder.add_number(item.number);
      return Status::Added;
    case SumItem::Kind::Variable:
      return builder.add_variable(*item.variable);
    case SumItem::Kind::Expression: {
      const SharedPart<Expression>& e = *item.expression;
      if (self != nullptr && same_object(*self, e)) {
        builder.add_target_copy();
        return Status::Added;
      }
      if (const Expression* unshared = e.if_unshared()) return builder.add_expression(*unshared);
      auto guard = e.read();
      return builder.add_expression(*guard);
    }
  }
  internal_fault("unknown sum item kind");
}

// Adds the items in order and lets go of the builder's locks, also when an
// item fails (the additions before it are flushed first).
void add_chunk(SumBuilder& builder, const std::vector<SumItem>& items, const SharedPart<Expression>* self) {
  try {
    for (const SumItem& item : items) {
      if (add_item(builder, item, self) == Status::OtherEnvironment) {
        throw ModelError(ErrorKind::DifferentEnvironments);
      }
    }
  } catch (...) {
    builder.finish();
    throw;
  }
  builder.finish();
}

// Throws the failure a read ended with; true when no item follows.
bool source_done(SumSource& source, State state) {
  if (state == State::Failed) source.throw_failure();
  return state == State::End;
}

// Streams the items into a target nothing else can reach (no lock).
void stream_private(Expression& target, SumSource& source) {
  std::vector<SumItem> items;
  items.reserve(kSumChunkItems);
  SumBuilder builder(target);
  for (;;) {
    const State state = source.read(kSumChunkItems, items);
    add_chunk(builder, items, nullptr);
    if (source_done(source, state)) return;
  }
}

ArcEnv environment_of(const SumItem& item) {
  if (item.kind == SumItem::Kind::Variable) return item.variable->env();
  return item.expression->read()->env();
}

// What the guess has done so far: the sum (from the first item with an
// environment on), the numbers before that item (summed as the sum's
// offset would sum them), and a failed addition, kept because the choice
// of the environment over the later items may fail first.
struct Guess {
  std::optional<Expression> sum;
  double leading = 0.0;
  std::exception_ptr failure;

  void start(ArcEnv env) {
    sum.emplace(std::move(env));
    sum->set_offset(leading);
  }
};

// The rest of the sum once the guess is broken: the choice over the items
// not yet added, then their additions.
std::optional<Expression> finish_exactly(Guess& guess, SumSource& source) {
  const SumSource::Rest rest = source.take_rest();
  std::optional<ArcEnv> chosen;
  for (std::size_t k = 0; k < rest.count; ++k) {
    if (std::optional<ArcEnv> found = source.environment_of(k)) chosen = std::move(found);
  }
  if (rest.failed) source.throw_failure();
  // The items already added carry the guessed environment.
  if (!chosen && guess.sum) chosen = guess.sum->env();
  if (!chosen) return std::nullopt;
  // An item already added belongs to another environment than the chosen
  // one: it is the first item to fail.
  if (guess.sum && guess.sum->env_id() != chosen->id()) throw ModelError(ErrorKind::DifferentEnvironments);
  if (guess.failure) std::rethrow_exception(guess.failure);
  if (!guess.sum) guess.start(std::move(*chosen));
  stream_private(*guess.sum, source);
  return std::move(guess.sum);
}

}  // namespace

void stream_sum_into(const SharedPart<Expression>& target, SumSource& source) {
  std::vector<SumItem> items;
  items.reserve(kSumChunkItems);
  for (;;) {
    const State state = source.read(kSumChunkItems, items);
    {
      auto guard = target.write();
      SumBuilder builder(*guard);
      add_chunk(builder, items, &target);
    }
    if (source_done(source, state)) return;
  }
}

Expression stream_sum(const ArcEnv& env, SumSource& source) {
  Expression target(env);
  stream_private(target, source);
  return target;
}

std::optional<Expression> stream_sum_choosing_environment(SumSource& source) {
  Guess guess;
  std::optional<SumBuilder> builder;  // on guess.sum, once it exists
  std::vector<SumItem> items;
  items.reserve(kSumChunkItems);
  for (;;) {
    const State state = source.read_quiet(kSumChunkItems, items);
    std::size_t added = 0;  // the items the guess has dealt with
    bool broken = false;
    for (; added < items.size(); ++added) {
      const SumItem& item = items[added];
      if (!guess.sum) {
        if (item.kind == SumItem::Kind::Number) {
          guess.leading = item.number + guess.leading;
          continue;
        }
        guess.start(environment_of(item));
        builder.emplace(*guess.sum);
      }
      try {
        if (add_item(*builder, item, nullptr) == Status::OtherEnvironment) {
          broken = true;
          break;
        }
      } catch (const ModelError&) {
        guess.failure = std::current_exception();
        ++added;  // the failed item is dealt with: its failure is kept
        broken = true;
        break;
      }
    }
    if (builder) builder->finish();
    if (broken || (state != State::More && state != State::End)) {
      source.unread_from(added);
      builder.reset();
      return finish_exactly(guess, source);
    }
    if (state == State::End) return std::move(guess.sum);
  }
}

}  // namespace qvm
