"""A run with one pass written in Python on a 100,000-term model.

A pass written in Python is handed a copy of the run's model and the model it
returns is copied again before it replaces the run's model; both copies
share the run's environment, so each costs one copy of the model's terms and
constraints. This benchmark prints, in milliseconds (best of several runs):

- an empty pass list (the run's own deep copy of model and environment),
- one built-in pass that changes nothing (ge-to-le on a model without
  constraints): the run with a native pass,
- one Python transformation that returns the model it was given, and
- a Python transformation that adds one term to the objective,

and the difference between the Python pass and the built-in one, which is
the price of the two copies and the Python calls.
"""

import os
import pathlib
import sys
import timeit

sys.path.append(os.environ.get("QVM_TESTING_DIR", str(pathlib.Path(__file__).resolve().parents[1] / "build/cpp/testing")))

from quorvel_model import (  # noqa: E402
    PyEnvironment,
    PyGeToLeConstraintsPass,
    PyModel,
    PyPassManager,
    PySense,
    PyTransformationPass,
    quicksum,
)

VARIABLES = 1_000
TERMS = 100_000
REPEATS = 7


class EmptyArtifact:
    def serialize(self):
        return b""

    @classmethod
    def deserialize(cls, buf):
        return cls()


class Identity(PyTransformationPass):
    """Returns the model it was given unchanged."""

    def name(self):
        return "identity"

    def requires(self):
        return []

    def invalidates(self):
        return []

    def _forward(self, model, ctx):
        return model, EmptyArtifact()

    @classmethod
    def _backward(cls, artifact, solution):
        return solution


class AddOneTerm(Identity):
    """Adds one term to the objective."""

    def _forward(self, model, ctx):
        model.add_objective(model.get_variable("x0") + 0)
        return model, EmptyArtifact()


def build_model():
    """1,000 binaries, 100,000 distinct quadratic terms with whole coefficients."""
    model = PyModel("bench", PySense.Min, PyEnvironment())
    xs = [model.add_variable(f"x{i}") for i in range(VARIABLES)]
    terms = []
    for k in range(TERMS):
        i = k % VARIABLES
        j = (i + 1 + k // VARIABLES) % VARIABLES
        terms.append((k % 7 + 1) * xs[i] * xs[j])
    model.set_objective(quicksum(terms))
    return model


def best_ms(manager, model):
    timer = timeit.Timer(lambda: manager.run(model))
    return min(timer.repeat(repeat=REPEATS, number=1)) * 1e3


def main():
    model = build_model()
    print(f"python custom pass, model of {VARIABLES} variables and {TERMS} terms (ms, best of {REPEATS})")
    empty = best_ms(PyPassManager([]), model)
    native = best_ms(PyPassManager([PyGeToLeConstraintsPass()]), model)
    python = best_ms(PyPassManager([Identity()]), model)
    editing = best_ms(PyPassManager([AddOneTerm()]), model)
    print(f"  empty pass list             {empty:9.2f}")
    print(f"  one built-in pass (no-op)   {native:9.2f}")
    print(f"  one Python pass (identity)  {python:9.2f}")
    print(f"  one Python pass (+1 term)   {editing:9.2f}")
    print(f"  cost of the Python pass     {python - native:9.2f}  (two model copies and the calls)")
    print(f"  per model copy (half)       {(python - native) / 2:9.2f}")


if __name__ == "__main__":
    main()
