// The process-wide table of backward steps, keyed by pass id, and the
// backward walk that maps a solution of a transformed model back onto the
// model the run started from.
//
// The table is filled at start-up: the built-in passes and the adapters of
// passes written in Python each register their step through `insert`. Its
// lock is held only to insert or to look up one id, never while a step
// runs, so a step may start another walk.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/solution.hpp"
#include "transform/record.hpp"

namespace qvm {

// Maps a solution of the model after a pass onto the model before it, using
// the artifact the pass left. Failures are thrown as ModelError.
using BackwardFn = std::function<Solution(const ErasedArtifact& artifact, Solution solution)>;

class BackwardRegistry {
 public:
  // Inserts the step under the id, replacing an earlier one.
  static void insert(std::string pass_id, BackwardFn step);
  // The step registered under the id, if any.
  static std::optional<BackwardFn> find(std::string_view pass_id);
  static bool contains(std::string_view pass_id);

  // Walks the record from its last entry to its first, descending into
  // nested records, and applies the registered step of every Transform and
  // Composite entry. At the start of each walk (nested ones included) the
  // solution's objective values become its raw energies, and the flags that
  // describe the transformed model (feasibility, per constraint, per
  // variable bound) are dropped. An unregistered id throws the
  // UnregisteredBackwardPass error as ModelError::Compilation; the first
  // failure ends the walk.
  static Solution backward(const TransformationRecord& record, Solution solution);
};

}  // namespace qvm
