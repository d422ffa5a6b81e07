"""Comparisons that build constraints, is_equal, equal_contents, texts, PyConstraint."""

import pytest

from quorvel_model import (
    PyComparator,
    PyConstraint,
    PyDifferentEnvsError,
    PyEnvironment,
    PyExpression,
    PyIllegalConstraintNameError,
    PyQuorvelModelError,
    PyVariable,
    PyVtype,
)


@pytest.fixture
def xy():
    with PyEnvironment() as env:
        yield PyVariable("x", PyVtype.Binary), PyVariable("y", PyVtype.Binary)


def test_comparisons_build_constraints(xy):
    x, y = xy
    e = 2 * x + 1
    c = e <= 3
    assert isinstance(c, PyConstraint) and c.comparator == PyComparator.Le and c.rhs == 2.0
    assert str(c) == repr(c) == "2 x <= 2"
    assert (e == 3).comparator == PyComparator.Eq and bool(e == 3)
    assert (3 <= e).comparator == PyComparator.Ge
    named = e <= (x, "cap")
    assert named.name == "cap" and str(named) == "x <= -1"
    assert (e <= (2.5, "cap")).name == "cap"
    assert (e != 3) is False and (e != "a") is True and (e == None) is False  # noqa: E711
    for bad in (lambda: e < 3, lambda: e > 3, lambda: e <= None, lambda: e <= (x, 5), lambda: e <= (x, "a", "b")):
        with pytest.raises(TypeError):
            bad()
    assert (e == (x, 5)) is False
    with pytest.raises(TypeError):
        hash(e)
    assert bool(PyExpression())


def test_variable_comparisons(xy):
    x, y = xy
    assert (x == 3).comparator == PyComparator.Eq
    assert (x == (3, "c1")).name == "c1"
    assert str(3 <= x) == "x >= 3"
    assert (x != 3) is False and (x != "a") is True and (x == "a") is False
    for bad in (lambda: x == y, lambda: x == x, lambda: x != y, lambda: x == (y, "c")):
        with pytest.raises(PyQuorvelModelError, match=r"^cannot use '__eq__' on two PyVariables directly"):
            bad()
    with pytest.raises(TypeError):
        x < 3
    assert x in [x]
    with pytest.raises(PyQuorvelModelError):
        x in [y]


def test_other_environment_and_names(xy):
    x, _ = xy
    w = PyVariable("w", PyVtype.Binary, env=PyEnvironment())
    with pytest.raises(PyDifferentEnvsError):
        (x + 1) != (w + 1)
    with pytest.raises(PyIllegalConstraintNameError, match="^constraint name invalid: "):
        x + 1 <= (2, "")


def test_is_equal_and_equal_contents(xy):
    x, y = xy
    assert (x + 1).is_equal(x + 1) and not (x + 1).is_equal(x + 2)
    assert not (x + y - y).is_equal(x + 0)
    with pytest.raises(TypeError, match="other"):
        (x + 1).is_equal(x)
    other = PyEnvironment()
    x2 = PyVariable("x", PyVtype.Binary, env=other)
    y2 = PyVariable("y", PyVtype.Binary, env=other)
    assert not (x + y).is_equal(x2 + y2)
    assert (x + y).equal_contents(x2 + y2)
    assert not (2 * x + y).equal_contents(2 * x)


def test_py_constraint(xy):
    x, y = xy
    c = PyConstraint(x, 1.5, PyComparator.Le)
    assert str(c) == "x <= 1.5" and c.lhs.get_offset() == 0.0 and c.rhs == 1.5
    c = PyConstraint(x + 2, y, PyComparator.Ge)
    assert str(c) == "x - y >= -2"
    c = PyConstraint(3, x, PyComparator.Le)
    assert str(c) == "-x <= -3" and c.comparator == PyComparator.Le
    with pytest.raises(PyQuorvelModelError, match="^cannot create a constraint from two numerical values.$"):
        PyConstraint(2, 3, PyComparator.Eq, "n")
    with pytest.raises(TypeError, match="cmp"):
        PyConstraint(x, 1, 1)
    a, b = PyConstraint(x, 1, PyComparator.Eq), PyConstraint(x, 1, PyComparator.Eq)
    assert a.name != b.name and a != b and a.equal_contents(b)
    a.name = "cap"
    assert a.name == "cap"
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del a.name
    with pytest.raises(PyIllegalConstraintNameError):
        a.name = ""
    lhs = a.lhs
    lhs += 1
    assert a.lhs.get_offset() == 0.0 and a.lhs is not a.lhs
    assert a.comparator == PyComparator.Eq and a.comparator is not PyComparator.Eq
    shared = PyConstraint._from_capsule(a._to_capsule())
    shared.name = "other"
    assert a.name == "other" and shared == a
    with pytest.raises(TypeError):
        hash(a)
    assert (a == 5) is False
