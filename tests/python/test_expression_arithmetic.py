"""Operators of PyVariable and PyExpression, in-place edits and powers."""

import math

import pytest

from expression_test_util import exact
from quorvel_model import (
    PyDifferentEnvsError,
    PyEnvironment,
    PyExpression,
    PyQuorvelModelError,
    PyVariable,
    PyVtype,
)


@pytest.fixture
def vs():
    with PyEnvironment() as env:
        yield dict(
            env=env,
            x=PyVariable("x", PyVtype.Binary),
            y=PyVariable("y", PyVtype.Binary),
            s=PyVariable("s", PyVtype.Spin),
            n=PyVariable("n", PyVtype.Integer),
            z=PyVariable("z", PyVtype.Real),
        )


def lin(e):
    return [(v.name, c) for v, c in e.linear_items()]


def test_variable_arithmetic(vs):
    x, y, s, n = vs["x"], vs["y"], vs["s"], vs["n"]
    for e in (x + 1, 1 + x, x + True):
        assert lin(e) == [("x", 1.0)] and e.get_offset() == 1.0
    assert (lin(x - 2), (x - 2).get_offset()) == ([("x", 1.0)], -2.0)
    assert (lin(2 - x), (2 - x).get_offset()) == ([("x", -1.0)], 2.0)
    assert lin(x + x) == [("x", 2.0)] and lin(x - x) == [("x", 0.0)]
    assert lin(x * 0) == [] and lin(x * 2.5) == [("x", 2.5)] and lin(-x) == [("x", -1.0)]
    assert lin(x * x) == [("x", 1.0)] and lin(x**5) == [("x", 1.0)]
    assert (x * ~x).linear_items() == [] and (x * ~x).get_offset() == 0.0
    assert (s * s).get_offset() == 1.0 and lin(s * s) == []
    assert [(a.name, b.name, c) for a, b, c in (n * n).quadratic_items()] == [("n", "n", 1.0)]
    assert (x * y).get_quadratic(y, x) == 1.0
    assert (x**0).get_offset() == 1.0 and lin(x**0) == []
    assert (n**2).is_equal(n * n) and (n**True).is_equal(n + 0)


def test_expression_arithmetic(vs):
    x, y = vs["x"], vs["y"]
    e = 2 * x + 3 * y + 1
    for r in (e + 1, 1 + e, e + True):
        assert lin(r) == lin(e) and r.get_offset() == 2.0
    r = 2.5 - e
    assert lin(r) == [("x", -2.0), ("y", -3.0)] and r.get_offset() == 1.5
    assert lin(e) == [("x", 2.0), ("y", 3.0)] and e.get_offset() == 1.0  # unchanged
    zero = e * 0
    assert lin(zero) == [] and not zero.has_quadratic()
    assert (e**0).get_offset() == 1.0 and (e**1).is_equal(e) and (e**2).is_equal(e * e)
    assert (e**True).is_equal(e)
    assert (x - e).is_equal(-e + x) and (3 - e).is_equal(-e + 3)


@pytest.mark.parametrize("make", [lambda vs: vs["x"], lambda vs: 2 * vs["x"] + 1])
def test_power_errors(vs, make):
    base = make(vs)
    with pytest.raises(ValueError, match="^Expected a non-negative number, received: -1$"):
        base**-1
    for args in ((2, 5), (-1, 5)):
        with pytest.raises(PyQuorvelModelError, match=r"^the 'modulo' parameter is not supported\.$"):
            pow(base, *args)
    for bad in (lambda: base**2.0, lambda: pow(base, 2, 2.5), lambda: 2**base):
        with pytest.raises(TypeError):
            bad()


@pytest.mark.parametrize("bad", ["a", None])
def test_unsupported_operands(vs, bad):
    for target in (vs["x"], vs["x"] + 1):
        for op in (lambda: target + bad, lambda: target * bad, lambda: target - bad, lambda: target / 2):
            with pytest.raises(TypeError):
                op()
    with pytest.raises(TypeError):
        (vs["x"] + 1) - 10**400


def test_other_environment(vs):
    other = PyVariable("w", PyVtype.Binary, env=PyEnvironment())
    x, e = vs["x"], vs["x"] + 1
    for op in (lambda: x + other, lambda: x * other, lambda: x <= other, lambda: e + (other + 1), lambda: e * other):
        with pytest.raises(PyDifferentEnvsError, match="^different environments encountered$"):
            op()
    with pytest.raises(PyDifferentEnvsError):
        e += other
    assert lin(e) == [("x", 1.0)] and e.get_offset() == 1.0


def test_in_place_edits_are_seen_through_shared_handles(vs):
    x, y = vs["x"], vs["y"]
    e = x + 1
    twin = PyExpression._from_capsule(e._to_capsule())
    same = e
    e *= 3
    e **= 1
    e -= y
    e += 2
    assert e is same
    assert lin(twin) == [("x", 3.0), ("y", -1.0)] and twin.get_offset() == 5.0


def test_self_addition_falls_back_and_aliases_double(vs):
    x = vs["x"]
    e = x + 1
    original = e
    e += e
    assert e is not original and lin(original) == [("x", 1.0)] and lin(e) == [("x", 2.0)]
    # A second wrapper of the same native expression: the operand is copied
    # before the writer side is taken.
    twin = PyExpression._from_capsule(original._to_capsule())
    original += twin
    assert lin(original) == [("x", 2.0)] and original.get_offset() == 2.0
    original *= twin
    original -= twin
    assert lin(twin) == [("x", 0.0)]


class Callback:
    """A number whose conversion runs `action` first."""

    def __init__(self, action, value=1.0):
        self.action, self.value = action, value

    def __float__(self):
        self.action()
        return self.value


def in_thread(action):
    """Runs action in another thread and waits for it; returns its error."""
    import threading

    errors = []

    def run():
        try:
            action()
        except Exception as error:  # reported to the caller
            errors.append(error)

    worker = threading.Thread(target=run)
    worker.start()
    worker.join()
    return errors


@pytest.mark.parametrize("op", ["+=", "-=", "*=", "+", "-", "*", "r+", "r*"])
def test_operands_convert_before_the_target_is_borrowed(vs, op):
    # The conversion reads the target, builds from it, and lets another
    # thread edit it; none of them may meet a borrow.
    x, y = vs["x"], vs["y"]
    e = x + 1
    seen = {}

    def action():
        seen["text"] = str(e)
        seen["sum"] = e + 1
        seen["errors"] = in_thread(lambda: e.__iadd__(y))

    calls = []
    number = Callback(lambda: (calls.append(1), action()), 2.0)
    result = {
        "+=": lambda: e.__iadd__(number),
        "-=": lambda: e.__isub__(number),
        "*=": lambda: e.__imul__(number),
        "+": lambda: e + number,
        "-": lambda: e - number,
        "*": lambda: e * number,
        "r+": lambda: number + e,
        "r*": lambda: number * e,
    }[op]()
    assert len(calls) == 1  # the operand converts once
    assert seen["text"] == "x + 1" and seen["errors"] == []
    assert seen["sum"].is_equal(x + 2)
    # The other thread's edit came first; the operator then saw it.
    after_thread = x + y + 1
    expected = {
        "+=": after_thread + 2,
        "-=": after_thread - 2,
        "*=": after_thread * 2,
        "+": after_thread + 2,
        "-": after_thread - 2,
        "*": after_thread * 2,
        "r+": after_thread + 2,
        "r*": after_thread * 2,
    }[op]
    assert result.is_equal(expected)
    assert e.is_equal(expected if op.endswith("=") else after_thread)


def test_huge_powers_finish_or_are_refused(vs):
    x, s, n = vs["x"], vs["s"], vs["n"]
    assert lin(x ** 10**18) == [("x", 1.0)]
    assert (s ** (10**18 + 1)).is_equal(s + 0)
    assert lin((x + 0) ** 10**18) == [("x", 1.0)]
    assert (PyExpression.const(2.0) ** 10**6).get_offset() == math.inf
    assert ((n + 1) ** 20).degree() == 20  # an ordinary power is untouched
    with pytest.raises(ValueError, match="too large"):
        (n + 1) ** 10**6
    e = n + 1
    with pytest.raises(ValueError, match="too large"):
        e **= 10**6
    assert lin(e) == [("n", 1.0)]
    with pytest.raises(ValueError, match="too large"):
        n ** 10**12


def test_negation_and_constant(vs):
    e = PyExpression.const(-0.0)
    assert math.copysign(1.0, e.get_offset()) == 1.0
    assert PyExpression.const(True).get_offset() == 1.0
    with pytest.raises(TypeError, match="val"):
        PyExpression.const("a", env=3)

    class E(PyExpression):
        pass

    sub = E(vs["env"])
    assert type(sub) is E and type(sub + 1) is PyExpression and type(E.const(1.0, vs["env"])) is PyExpression


class Real(float):
    pass


@pytest.mark.parametrize("c", [2.5, -3.0, 0.0, -0.0, math.inf, math.nan])
def test_float_products_in_either_order_match_the_general_path(vs, c):
    x = vs["x"]
    general = x * Real(c)  # a float subclass takes the general reading
    for e in (c * x, x * c, Real(c) * x):
        assert [(n, repr(v)) for n, v in lin(e)] == [(n, repr(v)) for n, v in lin(general)]
        assert math.copysign(1.0, e.get_offset()) == math.copysign(1.0, general.get_offset())
        assert repr(e.get_offset()) == repr(general.get_offset())
    assert len(lin(x * c)) == (0 if c == 0.0 else 1)  # a zero factor (either sign) leaves no term


def test_sums_never_change_an_expression_anyone_holds(vs):
    import numpy as np

    x, y, z = vs["x"], vs["y"], vs["z"]
    # sum() and chains: every left operand someone still holds keeps its value.
    items = [x + 1, 2 * y, z]
    texts = [str(e) for e in items]
    total = sum(items)
    assert [str(e) for e in items] == texts
    assert total.is_equal(x + 2 * y + z + 1)
    start = PyExpression.const(5.0, vs["env"])
    with_start = sum([x, y], start)
    assert start.get_offset() == 5.0 and lin(start) == []
    assert with_start.is_equal(x + y + 5)
    a = x + 1
    kept = a
    b = a + y
    c = a + z  # a is read again after it fed b
    assert str(kept) == "x + 1" and b.is_equal(x + y + 1) and c.is_equal(x + z + 1)
    e = x + 0
    alias = e
    for v in (y, z, x):
        e = e + v
    assert str(alias) == "x" and e.is_equal(2 * x + y + z)
    # Elements held only by an array: numpy passes them to + without a
    # reference of its own.
    arr = np.array([x + 1, y + 2], dtype=object)
    shifted = arr + 1
    assert [str(e) for e in arr] == ["x + 1", "y + 2"]
    assert [str(e) for e in shifted] == ["x + 2", "y + 3"]
    # A second wrapper of the same native expression sees in-place edits,
    # never a pending sum of the other.
    d = x + 0
    twin = PyExpression._from_capsule(d._to_capsule())
    f = d + y
    d += 5
    assert twin.get_offset() == 5.0 and f.is_equal(x + y)
    # A failing addition changes nothing.
    g = x + 1
    other = PyVariable("w", PyVtype.Binary, env=PyEnvironment())
    with pytest.raises(PyDifferentEnvsError):
        g + other
    assert str(g) == "x + 1" and (g + 1).is_equal(x + 2)


@pytest.mark.parametrize("n", [1, 2, 1000])
def test_sum_matches_quicksum_bit_for_bit(vs, n):
    from quorvel_model import quicksum

    x, y, z = vs["x"], vs["y"], vs["z"]
    items = [[x, 0.1 * y, z * x + 0.3, 1e16, -1e16, 0.7][i % 6] for i in range(n)]
    assert exact(sum(items)) == exact(quicksum(items, start=PyExpression(vs["env"])))


def test_a_shared_left_operand_converts_its_operand_once(vs):
    x = vs["x"]
    e = x + 1
    twin = PyExpression._from_capsule(e._to_capsule())
    calls = []
    result = e + Callback(lambda: calls.append(1), 2.0)
    assert calls == [1] and result.is_equal(x + 3) and twin.is_equal(x + 1)
