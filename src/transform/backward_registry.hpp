// The table of backward steps, keyed by pass id, and the backward walk that
// maps a solution of a transformed model back onto the model the run
// started from.
//
// A registry holds the steps of the built-in transformations from its
// creation; the steps of passes written in Python are inserted into the
// process's registry at module start-up. Its lock is held only to insert
// or to look up one id, never while a step runs, so a step may start
// another walk or insert a step.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "transform/record.hpp"

namespace qvm {

class Solution;

// Maps a solution of the model after a pass onto the model before it, using
// the artifact the pass left. Failures are thrown as ModelError.
using BackwardFn = std::function<Solution(const ErasedArtifact& artifact, Solution solution)>;

class BackwardRegistry {
 public:
  // A registry holding the backward steps of the built-in transformations
  // (transform/passes/builtin_passes.def).
  BackwardRegistry();
  BackwardRegistry(const BackwardRegistry&) = delete;
  BackwardRegistry& operator=(const BackwardRegistry&) = delete;

  // The registry of the process: created, with the built-in steps, on first
  // use and never destroyed (a walk may run while the process shuts down
  // static objects).
  static BackwardRegistry& shared();

  // Inserts the step under the id, replacing an earlier one.
  void insert(std::string pass_id, BackwardFn step);
  // The step registered under the id, if any.
  std::optional<BackwardFn> find(std::string_view pass_id) const;
  bool contains(std::string_view pass_id) const;

  // Walks the record from its last entry to its first, descending into
  // nested records, and applies the registered step of every Transform and
  // Composite entry. At the start of each walk (nested ones included) the
  // solution's objective values become its raw energies, and the flags that
  // describe the transformed model (feasibility, per constraint, per
  // variable bound) are dropped. An unregistered id throws the
  // UnregisteredBackwardPass error as ModelError::Compilation; the first
  // failure ends the walk.
  Solution backward(const TransformationRecord& record, Solution solution) const;

 private:
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
  };

  // The step under the id; an unregistered id throws.
  BackwardFn registered_step(const std::string& pass_id) const;

  mutable std::mutex mutex_;
  std::unordered_map<std::string, BackwardFn, IdHash, std::equal_to<>> steps_;
};

}  // namespace qvm
