// Streamed sums: the SumBuilder fed chunk by chunk from a source of items
// that its caller reads (quicksum reads Python objects), with the choice of
// the environment when the caller gives none.
//
// The source reads a chunk while no native lock is held (reading may run
// the caller's code); the chunk is then added in order, and the next chunk
// is read only after the builder has let go of every lock. An item that
// cannot be read ends the sum once the items before it have been added;
// additions made before a failure stay made.
//
// Choosing the environment. Without a target and without an environment
// the sum takes the environment of the last item that has one, which in
// principle needs every item before the first is added. The common case
// (items read quietly, all of one environment) is summed while reading, on
// the guess that the first environment seen is the one chosen; the first
// item that breaks the guess (another environment, an item that cannot be
// read quietly, a failed addition) makes the source hand over the rest, and
// the choice is made over it exactly as described. The sum is not visible
// to anyone before it is returned, so the early additions cannot be
// observed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/environment.hpp"
#include "core/expression.hpp"
#include "core/var_ref.hpp"
#include "util/shared_handle.hpp"

namespace qvm {

// Items per chunk.
inline constexpr std::size_t kSumChunkItems = 256;

// One item of a streamed sum. A variable or an expression is referred to,
// not held: the source keeps it alive and unchanged until its next read.
struct SumItem {
  enum class Kind : std::uint8_t { Number, Variable, Expression };

  Kind kind = Kind::Number;
  double number = 0.0;
  const VarRef* variable = nullptr;
  const SharedPart<Expression>* expression = nullptr;

  static SumItem of_number(double value) { return SumItem{Kind::Number, value, nullptr, nullptr}; }
  static SumItem of_variable(const VarRef& v) { return SumItem{Kind::Variable, 0.0, &v, nullptr}; }
  static SumItem of_expression(const SharedPart<Expression>& e) {
    return SumItem{Kind::Expression, 0.0, nullptr, &e};
  }
};

// Where a streamed sum takes its items from; the caller implements it.
class SumSource {
 public:
  // How a read ended.
  enum class State : std::uint8_t {
    More,     // the limit was reached; more items may follow
    End,      // no item follows
    Failed,   // read: a failure follows the items read (throw_failure)
    Stopped,  // read_quiet: an item that cannot be read quietly, or a
              // failure, follows the items read
  };

  // The items taken over by take_rest.
  struct Rest {
    std::size_t count;
    bool failed;  // a failure follows them (throw_failure)
  };

  SumSource() = default;
  SumSource(const SumSource&) = delete;
  SumSource& operator=(const SumSource&) = delete;
  virtual ~SumSource() = default;

  // Reads up to `limit` further items into `out` (cleared first), releasing
  // those of the previous read. Stops at the first item that cannot be
  // read: Failed, and throw_failure throws its failure.
  virtual State read(std::size_t limit, std::vector<SumItem>& out) = 0;
  // The same for items whose reading runs none of the caller's code and
  // cannot fail, stopping before the first other item (Stopped).
  virtual State read_quiet(std::size_t limit, std::vector<SumItem>& out) = 0;
  // The items of the last read from `index` on, and those it stopped
  // before, were not added: the following reads hand them out again.
  virtual void unread_from(std::size_t index) = 0;
  // Takes every item not yet added, so that the environment can be chosen
  // over them; the following reads hand them out in order.
  virtual Rest take_rest() = 0;
  // The environment of the k-th item taken by take_rest, if it has one.
  virtual std::optional<ArcEnv> environment_of(std::size_t k) = 0;
  // Throws the failure that ended the last read or take_rest.
  [[noreturn]] virtual void throw_failure() = 0;
};

// Adds every item of `source` to the expression `target` denotes, each
// chunk under target's writer side. An item that denotes target itself adds
// a copy of target as it stands at that point. An item of another
// environment throws DifferentEnvironments.
void stream_sum_into(const SharedPart<Expression>& target, SumSource& source);

// The sum of every item of `source` in a new expression of `env`.
Expression stream_sum(const ArcEnv& env, SumSource& source);

// The sum of every item of `source` in the environment of the last item
// that has one; nothing when no item has one.
std::optional<Expression> stream_sum_choosing_environment(SumSource& source);

}  // namespace qvm
