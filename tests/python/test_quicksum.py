"""quicksum: environments, start, flattening, errors, aliases and presizing."""

import numpy as np
import pytest

from quorvel_model import (
    PyDifferentEnvsError,
    PyEnvironment,
    PyExpression,
    PyStartCannotBeInferredError,
    PyVariable,
    PyVtype,
    quicksum,
)


def lin(e):
    return [(v.name, c) for v, c in e.linear_items()]


def test_environment_choice():
    env = PyEnvironment()
    with env:
        empty = quicksum([])
        assert empty.environment == env and empty.get_offset() == 0.0
        assert quicksum([1, 2.5, True]).get_offset() == 4.5
    for items in ([], [1, 2.5]):
        with pytest.raises(PyStartCannotBeInferredError, match="^start cannot be inferred and no active environment found.$"):
            quicksum(items)
    a, b = PyEnvironment(), PyEnvironment()
    xa = PyVariable("x", PyVtype.Binary, env=a)
    xb = PyVariable("x", PyVtype.Binary, env=b)
    with a:
        with pytest.raises(PyDifferentEnvsError):
            quicksum([xb])
    assert quicksum([1, xa, 2]).environment == a
    with pytest.raises(PyDifferentEnvsError):
        quicksum([xa, xb])  # the last item's environment is chosen


def test_start_is_edited_in_place():
    with PyEnvironment():
        x, y = PyVariable("x", PyVtype.Binary), PyVariable("y", PyVtype.Binary)
        s = PyExpression()
        r = quicksum([x, y, 2], start=s)
        assert lin(s) == [("x", 1.0), ("y", 1.0)] and s.get_offset() == 2.0
        r += 1
        assert s.get_offset() == 3.0
        for bad in (3, x):
            with pytest.raises(TypeError, match="start"):
                quicksum([x], start=bad)


def test_items_denoting_the_accumulator_are_doubled():
    with PyEnvironment():
        x = PyVariable("x", PyVtype.Binary)
        s = x + 1
        twin = PyExpression._from_capsule(s._to_capsule())
        quicksum([s, twin, x], start=s)
        # s + s = 2x + 2, then + (2x + 2) = 4x + 4, then + x
        assert lin(s) == [("x", 5.0)] and s.get_offset() == 4.0


def test_arrays_are_flattened():
    with PyEnvironment():
        xs = np.array([[PyVariable(f"x{i}{j}", PyVtype.Binary) for j in range(2)] for i in range(2)], dtype=object)
        assert len(quicksum(xs).linear_items()) == 4
        assert quicksum(np.ones((2, 3))).get_offset() == 6.0

        class MyArrayish:
            def flatten(self):
                return [1, 2]

        assert quicksum(MyArrayish()).get_offset() == 3.0
        import array

        with pytest.raises(AttributeError):
            quicksum(array.array("d", [1.0]))


def test_item_errors():
    with PyEnvironment():
        x = PyVariable("x", PyVtype.Binary)
        with pytest.raises(TypeError, match=r"OpsOther::Expr(.|\n)*OpsOther::Var(.|\n)*OpsOther::Num"):
            quicksum(["a"])

        class Holder:
            _expr = 3

        with pytest.raises(TypeError, match=r"Expected \(Py\)Expression"):
            quicksum([Holder()])

        class VarHolder:
            _v = x

        assert lin(quicksum([VarHolder(), VarHolder()])) == [("x", 2.0)]
        s = PyExpression()

        def items():
            yield x
            raise RuntimeError("boom")

        with pytest.raises(RuntimeError, match="boom"):
            quicksum(items(), start=s)
        assert lin(s) == [("x", 1.0)]


class Lying:
    def __init__(self, n, hint):
        self.n, self.hint = n, hint

    def __iter__(self):
        return iter(range(self.n))

    def __length_hint__(self):
        return self.hint


@pytest.mark.parametrize("hint", [2**62, 0, 10**30, -5])
def test_length_hints_that_lie(hint):
    with PyEnvironment():
        assert quicksum(Lying(10, hint)).get_offset() == 45.0


def test_large_sum_matches_repeated_addition():
    with PyEnvironment():
        xs = [PyVariable(f"x{i}", PyVtype.Binary) for i in range(5000)]
        items = [((i * 7) % 13 + 0.5) * xs[(i * 31) % 5000] for i in range(20000)]
        total = quicksum(items)
        expected = PyExpression()
        for item in items:
            expected += item
        assert total.is_equal(expected)
