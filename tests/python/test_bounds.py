"""PyBounds and the unbounded marker."""

import math

import pytest

from quorvel_model import PyBounds, PyQuorvelModelError, PyUnbounded


def test_texts_and_getters():
    empty = PyBounds()
    assert (empty.lower, empty.upper) == (None, None)
    assert (str(empty), repr(empty)) == ("Bounds(lower=None, upper=None)", "LazyBounds(lower=None, upper=None)")
    assert repr(PyBounds(0, 1)) == "LazyBounds(lower=0, upper=1)"
    assert repr(PyBounds.binary()) == "Bounds(lower=0, upper=1)"
    assert str(PyBounds.integer()) == "Bounds(lower=0, upper=Unbounded)"
    assert str(PyBounds.spin()) == "Bounds(lower=-1, upper=1)"
    assert PyBounds(upper=PyUnbounded).upper is PyUnbounded
    assert PyBounds.real().upper is PyUnbounded
    assert PyBounds(lower=True).lower == 1.0


@pytest.mark.parametrize(
    "a, b, equal",
    [
        (PyBounds(0, 1), PyBounds.binary(), True),
        (PyBounds(0, None), PyBounds.integer(), False),
        (PyBounds(0, PyUnbounded), PyBounds.integer(), True),
        (PyBounds(-0.0, 1), PyBounds(0, 1), True),
        (PyBounds(math.inf, 1), PyBounds(PyUnbounded, 1), False),
    ],
)
def test_equality(a, b, equal):
    assert (a == b) is equal and (a != b) is (not equal)


def test_nan_never_equal_and_no_ordering():
    nan = PyBounds(math.nan)
    assert nan != nan
    assert (PyBounds.binary() == 1) is False and PyBounds.binary() != 1
    with pytest.raises(TypeError):
        PyBounds.binary() < PyBounds.spin()
    with pytest.raises(TypeError):
        hash(PyBounds())

    class Holder:
        _b = PyBounds(0, 1)

    assert PyBounds.binary() == Holder()


def test_refusals():
    with pytest.raises(PyQuorvelModelError, match="^Expected float, None, or 'Unbounded'$"):
        PyBounds("a")
    with pytest.raises(TypeError):
        PyBounds(1, 2, 3)
    with pytest.raises(PyQuorvelModelError, match="Unbounded cannot be instantiated directly"):
        PyUnbounded()
    assert PyBounds(5, 1).lower == 5.0


def test_capsule_shares_the_record():
    b = PyBounds(2, 3)
    capsule = b._to_capsule()
    one, two = PyBounds._from_capsule(capsule), PyBounds._from_capsule(capsule)
    assert one == b and two == b and one is not two
