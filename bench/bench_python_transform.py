"""The constrained-to-unconstrained pipeline and the backward walk, run from
Python, beside the C++ figures of bench/bench_passes.cpp on the same models
(goal: the binding adds at most 10%).

The models are those of bench/pass_models.hpp, rebuilt from the same draws
(bench_passes_peers.py). The C++ figures come from build/bench when it has
been built (make bench); without it only the Python figures are printed.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bench_passes_peers import BACKWARD_SAMPLES, integers_model, knapsack_model, ours  # noqa: E402

from quorvel_model import (  # noqa: E402
    PyEnvironment,
    PyModel,
    PyPassManager,
    PySense,
    PySolution,
    PyToUnconstrainedBinaryPipeline,
    PyVtype,
    quicksum,
)

PENALTY_SCALING = 10.0


def build(data):
    """A PyModel of the plain model data."""
    model = PyModel("bench", PySense.Min if data["sense"] == "min" else PySense.Max, PyEnvironment())
    integer = data["vtype"] == "integer"
    variables = {}
    for name in data["names"]:
        if integer:
            lower, upper = data["bounds"]
            variables[name] = model.add_variable(name, PyVtype.Integer, lower=lower, upper=upper)
        else:
            variables[name] = model.add_variable(name, PyVtype.Binary)
    model.set_objective(quicksum(c * variables[v] for v, c in data["objective"].items()))
    for name, lhs, rhs in data["constraints"]:
        model.add_constraint(quicksum(a * variables[v] for v, a in lhs.items()) <= rhs, name)
    return model


def best_of(fn, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def compare(label, python_seconds, native):
    line = f"  {label:44} python {python_seconds:9.4f} s"
    if native:
        overhead = (python_seconds / native[0] - 1.0) * 100.0
        line += f"   C++ {native[0]:9.4f} s   binding adds {overhead:+.1f}%"
    print(line)


def main():
    native = ours()
    manager = PyPassManager([PyToUnconstrainedBinaryPipeline(PENALTY_SCALING)])
    print("constrained-to-unconstrained pipeline from Python")
    integers = build(integers_model())
    compare("integers: run (1,000 integers, 100 constraints)", best_of(lambda: manager.run(integers), 5),
            native.get("BM_PipelineIntegers"))
    knapsack = build(knapsack_model())
    compare("knapsack: run (796 binaries, 1 constraint)", best_of(lambda: manager.run(knapsack), 5),
            native.get("BM_PipelineKnapsack796"))
    output = manager.run(knapsack)
    record = output.record
    samples = PySolution.from_random(BACKWARD_SAMPLES, 7, output.model.environment, None, PySense.Min, None)
    compare(f"knapsack: backward of {BACKWARD_SAMPLES:,} samples", best_of(lambda: record.backward(samples), 3),
            native.get(f"BM_BackwardKnapsack796/{BACKWARD_SAMPLES}/iterations:3"))
    # The Python backward copies the given solution first (it never changes
    # the caller's object); the C++ figure leaves that copy out. A record
    # without entries isolates the copy.
    empty = PyPassManager([]).run(output.model).record
    copy_seconds = best_of(lambda: empty.backward(samples), 3)
    walk_seconds = best_of(lambda: record.backward(samples), 3) - copy_seconds
    print(f"  {'  of which the copy of the given solution':44} python {copy_seconds:9.4f} s")
    compare("  the walk alone (backward minus copy)", walk_seconds,
            native.get(f"BM_BackwardKnapsack796/{BACKWARD_SAMPLES}/iterations:3"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
