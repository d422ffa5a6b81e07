"""Stored forms and the interpreter lock: every decode of bytes into new
objects and every compression of a message already written out of its
object let other threads run once the input passes one size (64 KiB), and
keep the lock below it; a blob written while its object is read (models,
expressions, constraint collections) keeps it at any size."""

from types import SimpleNamespace

import numpy as np
import pytest
from thread_ticks import ticks_of_other_thread

from quorvel_model import (
    PyBounds,
    PyConstraintCollection,
    PyEnvironment,
    PyExpression,
    PyIntegerToBinaryPass,
    PyModel,
    PyPassManager,
    PySense,
    PySolution,
    PyTransformationRecord,
    PyVariable,
    PyVtype,
)

LARGE = 100_000  # variables: every blob of these objects passes 64 KiB
SMALL = 3


def stored_objects(n):
    env = PyEnvironment()
    xs = [PyVariable(f"x{i}", PyVtype.Integer, env=env, bounds=PyBounds(0, 5)) for i in range(n)]
    expression = PyExpression(env)
    for i, x in enumerate(xs):
        expression += float(i + 1) * x
    model = PyModel("m", PySense.Min, env)
    model.objective = expression
    model.constraints += (expression <= 5.0, "c")
    solution = PySolution.from_arrays(np.ones((2, n)), None, env, None, None, None, None, None, None)
    record = PyPassManager([PyIntegerToBinaryPass()]).run(model).record
    return SimpleNamespace(env=env, expression=expression, model=model, collection=model.constraints,
                           solution=solution, record=record)


@pytest.fixture(scope="module")
def stored():
    return {LARGE: stored_objects(LARGE), SMALL: stored_objects(SMALL)}


# (id, releases when large, call maker): the maker prepares its input and
# returns the call that is watched.
ROWS = [
    ("environment decode", True, lambda s: lambda b=s.env.encode(compress=False): PyEnvironment.decode(b)),
    ("environment encode (compression)", True, lambda s: lambda: s.env.encode()),
    ("model decode", True, lambda s: lambda b=s.model.encode(compress=False): PyModel.decode(b)),
    ("model encode (streamed under its lock)", False, lambda s: lambda: s.model.encode()),
    ("expression decode over environment bytes", True,
     lambda s: lambda b=s.expression.encode(compress=False), e=s.env.encode(): PyExpression.decode(b, e)),
    ("expression decode over an environment (envelope)", True,
     lambda s: lambda b=s.expression.encode(): PyExpression.deserialize(b, s.env)),
    ("expression encode (streamed under its lock)", False, lambda s: lambda: s.expression.encode()),
    ("collection decode over environment bytes", True,
     lambda s: lambda b=s.collection.encode(compress=False), e=s.env.encode(): PyConstraintCollection.decode(b, e)),
    ("collection decode over an environment (envelope)", True,
     lambda s: lambda b=s.collection.encode(): PyConstraintCollection.deserialize(b, s.env)),
    ("collection encode (streamed under its lock)", False, lambda s: lambda: s.collection.encode()),
    ("solution decode", True, lambda s: lambda b=s.solution.encode(compress=False): PySolution.decode(b)),
    ("solution encode (compression)", True, lambda s: lambda: s.solution.serialize()),
    ("record decode", True,
     lambda s: lambda b=s.record.encode(compress=False): PyTransformationRecord.decode(b)),
    ("record encode (compression)", True, lambda s: lambda: s.record.encode()),
]


@pytest.mark.parametrize("releases, make", [pytest.param(r, m, id=i) for i, r, m in ROWS])
@pytest.mark.parametrize("size", [LARGE, SMALL], ids=["large", "small"])
def test_stored_forms_release_the_lock_only_over_large_private_work(stored, size, releases, make):
    call = make(stored[size])
    call()  # first use: types, NumPy, caches
    if releases and size == LARGE:
        # Some releases last microseconds (a record's decode): the other
        # thread must wake within one, so give it many chances.
        assert ticks_of_other_thread(call, attempts=2000) > 0
    else:
        assert ticks_of_other_thread(call, attempts=3) == 0
