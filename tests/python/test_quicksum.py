"""quicksum: environments, start, flattening, errors, aliases and presizing."""

import numpy as np
import pytest

from expression_test_util import exact
from quorvel_model import (
    PyDifferentEnvsError,
    PyEnvironment,
    PyExpression,
    PyModel,
    PySense,
    PyStartCannotBeInferredError,
    PyVariable,
    PyVariableNotExistingError,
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
    # A number between the two environments changes nothing, with the
    # environment inferred, active or given.
    for items in ([xa, 1, xb], [xa + 0, 2.5, True, xb + 1], [1, xa, 2, xb, 3]):
        with pytest.raises(PyDifferentEnvsError):
            quicksum(items)
        with a, pytest.raises(PyDifferentEnvsError):
            quicksum(items)
        with pytest.raises(PyDifferentEnvsError):
            quicksum(items, start=PyExpression(b))


@pytest.mark.parametrize("picks, error, text", [
    # z's environment a is chosen; x, added first, is gone from it.
    ("xyz", PyVariableNotExistingError, "^variable does not exist: 0$"),
    # y's environment b is chosen; x is of another one.
    ("xy", PyDifferentEnvsError, "^different environments encountered$"),
])
def test_the_last_item_with_an_environment_chooses_it(picks, error, text):
    a, b = PyEnvironment(), PyEnvironment()
    items = {"x": PyVariable("x", PyVtype.Binary, env=a), "y": PyVariable("y", PyVtype.Binary, env=b),
             "z": PyVariable("z", PyVtype.Binary, env=a)}
    model = PyModel("m", PySense.Min, a)
    model.set_objective(items["x"])
    model.substitute(items["x"], items["z"])  # removes x (id 0) from a
    with pytest.raises(error, match=text):
        quicksum([items[k] for k in picks])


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


def sequential(items, env, start_offset=0.0):
    total = PyExpression.const(start_offset, env)
    for item in items:
        total += item._expr if hasattr(item, "_expr") else item._v if hasattr(item, "_v") else item
    return total


class ExprHolder:
    def __init__(self, e):
        self._expr = e


def mixed_items(env, xs):
    """Every kind of item: single-term products, variables, numbers (with
    signed zeros, bools and ints), longer linear sums, quadratic parts with
    cancelling and zero coefficients, a higher-order term, and holders."""
    x, y, z = xs[0], xs[1], xs[2]
    n = PyVariable("n", PyVtype.Integer, env=env)
    items = []
    for i in range(300):
        k = i % 12
        v = xs[(i * 37) % len(xs)]
        if k == 0:
            items.append(-0.0)
        elif k == 1:
            items.append((i % 5 - 2) * 0.5 * v)  # includes 0.0 * v
        elif k == 2:
            items.append(v)
        elif k == 3:
            items.append(True if i % 2 else 3)
        elif k == 4:
            items.append(0.1 * x + 0.2 * y - 0.1 * x + 1e16 * z)
        elif k == 5:
            items.append(2.0 * x * y + (-2.0) * x * y)
        elif k == 6:
            items.append(0.5 * v * x)
        elif k == 7:
            items.append(ExprHolder(1.5 * v))
        elif k == 8 and i > 100:
            items.append(n * n * n)
        else:
            items.append(1e-3 * v - 7)
    return items


@pytest.mark.parametrize("mode", ["inferred", "active", "start"])
def test_mixed_items_match_repeated_addition_bit_for_bit(mode):
    env = PyEnvironment()
    xs = [PyVariable(f"x{i}", PyVtype.Binary, env=env) for i in range(50)]
    items = mixed_items(env, xs)
    expected = sequential(items, env, -0.0 if mode == "start" else 0.0)
    if mode == "inferred":
        total = quicksum(items)
    elif mode == "active":
        with env:
            total = quicksum(iter(items))
    else:
        total = quicksum(items, start=PyExpression.const(-0.0, env))
    assert exact(total) == exact(expected)
    assert total.is_equal(expected)


def test_large_sums_of_each_shape_match_repeated_addition():
    env = PyEnvironment()
    xs = [PyVariable(f"x{i}", PyVtype.Binary, env=env) for i in range(3000)]
    shapes = {
        "ascending": [(i % 7 + 0.25) * xs[i] for i in range(3000)],
        "descending": [(i % 7 + 0.25) * xs[2999 - i] for i in range(3000)],
        "repeats": [(i % 7 - 3.0) * xs[(i * 31) % 3000] for i in range(20000)],
        "variables": [xs[(i * 17) % 3000] for i in range(12000)],
        "pairs": [float(i % 5 - 2) * xs[i % 60] * xs[(i * 7) % 60 + 60] for i in range(9000)],
    }
    for name, items in shapes.items():
        assert exact(quicksum(items)) == exact(sequential(items, env)), name
        assert exact(quicksum(items, start=PyExpression(env))) == exact(sequential(items, env)), name


def test_environment_guess_is_checked_against_later_items():
    a, b = PyEnvironment(), PyEnvironment()
    xa = [PyVariable(f"x{i}", PyVtype.Binary, env=a) for i in range(3)]
    xb = [PyVariable(f"x{i}", PyVtype.Binary, env=b) for i in range(3)]
    many_a = [2.0 * xa[i % 3] for i in range(10000)]  # several chunks before the other environment
    # The last item that has an environment decides: the first item of the
    # other one then fails.
    with pytest.raises(PyDifferentEnvsError):
        quicksum(many_a + [xb[0]])
    with pytest.raises(PyDifferentEnvsError):
        quicksum(many_a + [ExprHolder(xb[1] + 1)])
    # Numbers before and between the items, a holder after many plain items.
    total = quicksum([1, 2.5] + many_a + [ExprHolder(xa[0] * 1.0), 4])
    assert total.environment == a
    assert exact(total) == exact(sequential([1, 2.5] + many_a + [xa[0] * 1.0, 4], a))
    # The items after a break are still checked for their environment first:
    # a holder of the wrong class fails before any addition error.
    class Bad:
        _expr = 3

    with pytest.raises(TypeError):
        quicksum(many_a + [xb[0], Bad()])


def test_iterator_error_without_environment_is_raised_after_the_items_are_gathered():
    env = PyEnvironment()
    x = PyVariable("x", PyVtype.Binary, env=env)

    def items():
        yield from (3.0 * x for _ in range(5000))
        raise RuntimeError("boom")

    with pytest.raises(RuntimeError, match="boom"):
        quicksum(items())

    def numbers_then_error():
        yield 1
        raise ValueError("late")

    with pytest.raises(ValueError, match="late"):
        quicksum(numbers_then_error())


def test_items_sharing_the_accumulator_among_many():
    env = PyEnvironment()
    xs = [PyVariable(f"x{i}", PyVtype.Binary, env=env) for i in range(10)]
    s = PyExpression(env)
    twin = PyExpression._from_capsule(s._to_capsule())
    items = [xs[i % 10] * 1.0 for i in range(5000)] + [twin] + [xs[0]]
    quicksum(items, start=s)
    expected = PyExpression(env)
    for item in items[:-2]:
        expected += item
    expected = expected + expected  # the accumulator, doubled
    expected += xs[0]
    assert exact(s) == exact(expected)


@pytest.mark.parametrize("mode", ["inferred", "active", "start"])
def test_conversions_that_touch_earlier_items(mode):
    # Converting a later item of the chunk runs Python code that adds to an
    # earlier item; the earlier item is still summed with its own value.
    env = PyEnvironment()
    x, y = PyVariable("x", PyVtype.Binary, env=env), PyVariable("y", PyVtype.Binary, env=env)
    e = 2.0 * x + 1
    kept = []

    class Touching:
        @property
        def _expr(self):
            kept.append(e + y)  # a lazy sum that takes e's terms until it is read
            return y * 3.0

    items = [e, Touching()]
    if mode == "inferred":
        total = quicksum(items)
    elif mode == "active":
        with env:
            total = quicksum(items)
    else:
        total = quicksum(items, start=PyExpression(env))
    assert lin(total) == [("x", 2.0), ("y", 3.0)] and total.get_offset() == 1.0
    assert lin(kept[0]) == [("x", 2.0), ("y", 1.0)]
