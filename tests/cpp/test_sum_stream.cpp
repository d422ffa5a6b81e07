// Streamed sums over a scripted source: the choice of the environment (the
// last item that has one, checked against the guess made while reading),
// the order of failures, and the result, which must be the one of adding
// the items one after another.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/expression.hpp"
#include "core/sum_stream.hpp"
#include "core_test_util.hpp"
#include "util/shared_handle.hpp"

namespace qvm {
namespace {

using testing::stored;

// One scripted item: quiet items may be read before the environment is
// chosen; an unreadable one ends a read with a failure.
struct Entry {
  SumItem item;
  bool quiet = true;
  bool unreadable = false;
};

// The thrown failures, to tell them apart.
struct ScriptedFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The protocol of SumSource over a list of entries, optionally followed by
// a failure (an iterator that raises after its items).
class ScriptedSource final : public SumSource {
 public:
  ScriptedSource(std::vector<Entry> entries, bool fails_at_end)
      : entries_(std::move(entries)), fails_at_end_(fails_at_end) {}

  State read(std::size_t limit, std::vector<SumItem>& out) override {
    out.clear();
    begin_ = next_;
    while (out.size() < limit && next_ < entries_.size()) {
      const Entry& entry = entries_[next_++];
      if (entry.unreadable) {
        failure_ = "unreadable item";
        return State::Failed;
      }
      out.push_back(entry.item);
    }
    return after();
  }

  State read_quiet(std::size_t limit, std::vector<SumItem>& out) override {
    out.clear();
    begin_ = next_;
    while (out.size() < limit && next_ < entries_.size()) {
      if (!entries_[next_].quiet) return State::Stopped;
      out.push_back(entries_[next_++].item);
    }
    const State state = after();
    return state == State::Failed ? State::Stopped : state;
  }

  void unread_from(std::size_t index) override { next_ = begin_ + index; }

  Rest take_rest() override { return Rest{entries_.size() - next_, fails_at_end_}; }

  std::optional<ArcEnv> environment_of(std::size_t k) override {
    const SumItem& item = entries_.at(next_ + k).item;
    ++environment_reads;
    switch (item.kind) {
      case SumItem::Kind::Variable:
        return item.variable->env();
      case SumItem::Kind::Expression:
        return item.expression->read()->env();
      default:
        return std::nullopt;
    }
  }

  [[noreturn]] void throw_failure() override {
    if (!failure_.empty()) throw ScriptedFailure(failure_);
    throw ScriptedFailure("iterator failure");
  }

  std::size_t environment_reads = 0;

 private:
  State after() const {
    if (next_ < entries_.size()) return State::More;
    return fails_at_end_ ? State::Failed : State::End;
  }

  std::vector<Entry> entries_;
  bool fails_at_end_;
  std::size_t next_ = 0;
  std::size_t begin_ = 0;
  std::string failure_;
};

class SumStream : public ::testing::Test {
 protected:
  ArcEnv a;
  ArcEnv b;
  VarRef xa = a.add_variable("x", Vtype::Binary, LazyBounds::absent());
  VarRef ya = a.add_variable("y", Vtype::Real, LazyBounds::absent());
  VarRef gone = a.add_variable("gone", Vtype::Real, LazyBounds::absent());
  VarRef xb = b.add_variable("x", Vtype::Binary, LazyBounds::absent());
  SharedHandle<Expression> pair_a = SharedHandle<Expression>::make(xa.mul_var(ya).into_scaled(0.5));
  SharedPart<Expression> pair = pair_a.whole();
  SharedPart<Expression> other_env = SharedHandle<Expression>::make(xb.to_expression()).whole();

  SumStream() { a.write()->remove_variable(gone.id()); }

  static Entry number(double v) { return Entry{SumItem::of_number(v)}; }
  static Entry var(const VarRef& v, bool quiet = true) { return Entry{SumItem::of_variable(v), quiet}; }
  static Entry expr(const SharedPart<Expression>& e, bool quiet = true) {
    return Entry{SumItem::of_expression(e), quiet};
  }

  // Many quiet items of environment a: several chunks before what follows.
  std::vector<Entry> many_a() const {
    std::vector<Entry> out;
    for (std::size_t i = 0; i < 3 * kSumChunkItems; ++i) out.push_back(i % 2 ? var(xa) : expr(pair));
    return out;
  }

  static std::vector<Entry> join(std::vector<Entry> front, const std::vector<Entry>& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
  }
};

// The items added one after another with the in-place additions.
Expression one_by_one(const ArcEnv& env, const std::vector<Entry>& entries) {
  Expression e(env);
  for (const Entry& entry : entries) {
    const SumItem& item = entry.item;
    if (item.kind == SumItem::Kind::Number) e.set_offset(item.number + e.offset());
    if (item.kind == SumItem::Kind::Variable) e.add_var_assign(*item.variable, 1.0);
    if (item.kind == SumItem::Kind::Expression) e.add_assign(*item.expression->read());
  }
  return e;
}

TEST_F(SumStream, ChoosingTheEnvironment) {
  const std::string different = "different environments encountered";
  const std::string missing = "variable does not exist: " + std::to_string(gone.id());
  struct Row {
    const char* label;
    std::vector<Entry> entries;
    bool fails_at_end;
    std::optional<ArcEnv> chosen;  // nothing: no environment, or a failure
    std::string failure;           // a ModelError's message or a scripted failure's text
  };
  const std::vector<Row> rows = {
      {"no items", {}, false, std::nullopt, ""},
      {"numbers only", {number(1.0), number(2.5)}, false, std::nullopt, ""},
      {"numbers before and after", {number(1.0), var(xa), number(-0.0), expr(pair)}, false, a, ""},
      {"many items of one environment", many_a(), false, a, ""},
      {"an item of another environment last", join(many_a(), {var(xb)}), false, std::nullopt, different},
      {"another environment behind an item read loudly", join(many_a(), {var(xa, false), expr(other_env)}),
       false, std::nullopt, different},
      {"a loud item of the guessed environment", join({number(3.0)}, join(many_a(), {var(ya, false)})), false,
       a, ""},
      {"a loud item first", {var(ya, false), number(1.0), var(xa)}, false, a, ""},
      {"the last environment wins over an early one", {var(xb), var(xa, false)}, false, std::nullopt,
       different},
      {"a missing variable", {var(xa), var(gone), var(ya)}, false, std::nullopt, missing},
      {"a missing variable, then another environment", {var(xa), var(gone), var(xb, false)}, false,
       std::nullopt, different},
      {"a failure after the items", many_a(), true, std::nullopt, "iterator failure"},
      {"a failure after numbers only", {number(1.0)}, true, std::nullopt, "iterator failure"},
      {"an unreadable item after the choice", {var(xa), Entry{SumItem::of_number(0.0), false, true}}, false,
       std::nullopt, "unreadable item"},
  };
  for (const Row& row : rows) {
    ScriptedSource source(row.entries, row.fails_at_end);
    try {
      const std::optional<Expression> sum = stream_sum_choosing_environment(source);
      EXPECT_TRUE(row.failure.empty()) << row.label << ": expected " << row.failure;
      ASSERT_EQ(sum.has_value(), row.chosen.has_value()) << row.label;
      if (sum) {
        EXPECT_EQ(sum->env_id(), row.chosen->id()) << row.label;
        EXPECT_EQ(stored(*sum), stored(one_by_one(*row.chosen, row.entries))) << row.label;
      }
    } catch (const ModelError& error) {
      EXPECT_EQ(error.message(), row.failure) << row.label;
    } catch (const ScriptedFailure& failure) {
      EXPECT_EQ(std::string(failure.what()), row.failure) << row.label;
    }
  }
}

TEST_F(SumStream, OnlyABrokenGuessReadsEnvironments) {
  ScriptedSource quiet(many_a(), false);
  (void)stream_sum_choosing_environment(quiet);
  EXPECT_EQ(quiet.environment_reads, 0u);
  // The walk reads every item not yet added, the loud one included.
  ScriptedSource loud(join(many_a(), {var(ya, false), number(1.0)}), false);
  (void)stream_sum_choosing_environment(loud);
  EXPECT_EQ(loud.environment_reads, 2u);
}

TEST_F(SumStream, IntoATargetOthersMayReach) {
  // An item sharing the target adds the target as it stands at that point;
  // a failure keeps the additions before it.
  const SharedPart<Expression> target = SharedHandle<Expression>::make(Expression(a)).whole();
  ScriptedSource source({var(xa), number(2.0), expr(target), var(ya), var(xb), var(xa)}, false);
  try {
    stream_sum_into(target, source);
    ADD_FAILURE() << "another environment was added";
  } catch (const ModelError& error) {
    EXPECT_EQ(error.message(), "different environments encountered");
  }
  Expression expected(a);
  expected.add_var_assign(xa, 1.0);
  expected.set_offset(2.0 + expected.offset());
  expected.add_assign_owned(Expression(expected));
  expected.add_var_assign(ya, 1.0);
  EXPECT_EQ(stored(*target.read()), stored(expected));
}

TEST_F(SumStream, IntoAPrivateTargetStopsAtAnUnreadableItem) {
  ScriptedSource source(join(many_a(), {Entry{SumItem::of_number(0.0), true, true}, var(ya)}), false);
  EXPECT_THROW((void)stream_sum(a, source), ScriptedFailure);
  ScriptedSource complete(many_a(), false);
  EXPECT_EQ(stored(stream_sum(a, complete)), stored(one_by_one(a, many_a())));
}

}  // namespace
}  // namespace qvm
