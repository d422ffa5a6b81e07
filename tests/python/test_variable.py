"""PyVariable: construction, bounds, getters, texts, hash, inversion, capsules."""

import pytest

from quorvel_model import (
    PyBounds,
    PyEnvironment,
    PyNoActiveEnvironmentFoundError,
    PyQuorvelModelError,
    PyUnbounded,
    PyUnsupportedOperationError,
    PyVariable,
    PyVariableCreationError,
    PyVariableExistsError,
    PyVariableNamesError,
    PyVtype,
)


@pytest.fixture
def env():
    with PyEnvironment() as env:
        yield env


@pytest.mark.parametrize(
    "kwargs, text",
    [
        (dict(name="x", vtype=PyVtype.Binary), "x: Binary"),
        (dict(name="k", vtype=PyVtype.Integer), "k: Integer(lower=0)"),
        (dict(name="n", vtype=PyVtype.Integer, lower=-3, upper=7), "n: Integer(lower=-3, upper=7)"),
        (dict(name="r", vtype=PyVtype.Real, upper=2.5), "r: Real(lower=0, upper=2.5)"),
        (dict(name="u", vtype=PyVtype.Real, lower=PyUnbounded), "u: Real"),
        (dict(name="w", vtype=PyVtype.Real, lower=PyUnbounded, upper=-0.0), "w: Real(upper=0)"),
        (dict(name="s", vtype=PyVtype.Spin), "s: Spin"),
        (dict(name="b", vtype=PyVtype.Binary, lower=None, upper=None), "b: Binary"),
        (dict(name="q", vtype=PyVtype.Real, lower=5, upper=1), "q: Real(lower=5, upper=1)"),
        (dict(name="p", vtype=PyVtype.Real, bounds=PyBounds(1, 2), lower=None), "p: Real(lower=1, upper=2)"),
    ],
)
def test_texts(env, kwargs, text):
    assert str(PyVariable(**kwargs)) == text


def test_repr_and_getters(env):
    x = PyVariable("x", PyVtype.Binary)
    assert repr(x) == f'Variable(name="x", vtype=Binary, id=0, env={env.id})'
    assert (x.id, x.name) == (0, "x")
    assert x.vtype == PyVtype.Binary and x.environment == env
    assert x.bounds == PyBounds.binary() and x.bounds is not x.bounds


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(vtype=PyVtype.Binary, lower=0), PyVariableCreationError, "invalid bounds: cannot set bounds for vtype Binary"),
        (dict(vtype=PyVtype.Binary, bounds=PyBounds()), PyVariableCreationError, "invalid bounds: cannot set bounds for vtype Binary"),
        (dict(vtype=PyVtype.Integer, lower=0.5), PyVariableCreationError, "invalid bounds: Invalid lower bound for integer variable."),
        (dict(vtype=PyVtype.Integer, lower=0.5, upper=1.5), PyVariableCreationError,
         "invalid bounds: Invalid lower and upper bound for integer variable."),
        (dict(vtype=PyVtype.Real, bounds=PyBounds(1, 2), lower=0), TypeError, "`bounds` cannot be combined"),
        (dict(vtype=PyVtype.Real, lower="a"), PyQuorvelModelError, "Expected float, None, or 'Unbounded'"),
        (dict(vtype=PyVtype.InvertedBinary), PyUnsupportedOperationError,
         "unsupported operation: cannot create an inverted binary variable directly"),
        (dict(vtype=3), TypeError, "argument 'vtype'"),
        (dict(vtype=PyVtype.Real, env=3), TypeError, r"Expected \(Py\)Environment"),
    ],
)
def test_construction_errors(env, kwargs, error, message):
    with pytest.raises(error, match=message):
        PyVariable("b", **kwargs)
    assert env.num_variables == 0


@pytest.mark.parametrize(
    "name, reason",
    [("1x", "must start with an alphabetic character."), ("", "must start with an alphabetic character."),
     ("éx", "must start with an alphabetic character."),
     ("x-1", "must only contain alphanumeric characters, '_', ',', ')' or '('"),
     ("x y", "must only contain alphanumeric characters, '_', ',', ')' or '('")],
)
def test_name_rules(env, name, reason):
    with pytest.raises(PyVariableNamesError) as info:
        PyVariable(name, PyVtype.Binary)
    assert str(info.value) == f"variable name '{name}' invalid: {reason}"


def test_checks_before_the_environment():
    with pytest.raises(PyUnsupportedOperationError):
        PyVariable("y", PyVtype.InvertedBinary)
    with pytest.raises(PyNoActiveEnvironmentFoundError):
        PyVariable("y", PyVtype.Binary)


def test_existing_name_uses_up_no_id(env):
    PyVariable("x", PyVtype.Binary)
    with pytest.raises(PyVariableExistsError, match="^variable exists: x$"):
        PyVariable("x", PyVtype.Real)
    assert PyVariable("a(1,2)", PyVtype.Binary).id == 1
    assert PyVariable("x_1", PyVtype.Binary).id == 2


def test_inversion(env):
    x = PyVariable("x", PyVtype.Binary)
    y = ~x
    assert (y.name, str(y), y.id) == ("~x", "~x: InvertedBinary", 1)
    assert x.inv().id == y.id and (~y).id == x.id
    assert y.is_equal(~x) and y is not ~x
    s = PyVariable("s", PyVtype.Spin)
    with pytest.raises(PyUnsupportedOperationError, match="^unsupported operation: not$"):
        ~s


def test_hash_is_the_name_hash_in_every_environment(env):
    x = PyVariable("x", PyVtype.Binary)
    other = PyVariable("x", PyVtype.Binary, env=PyEnvironment())
    assert hash(x) == hash(env.get_variable("x")) == hash(other)
    assert hash(x) == 8312289520117458465  # SipHash-1-3, zero keys, b"x\xff"


def test_is_equal(env):
    x = PyVariable("x", PyVtype.Binary)
    y = PyVariable("y", PyVtype.Binary)

    class Wrapper:
        _v = x

    assert x.is_equal(Wrapper()) and not x.is_equal(y)
    with pytest.raises(TypeError, match=r"Expected \(Py\)Variable"):
        x.is_equal(3)


def test_capsule_round_trip(env):
    x = PyVariable("x", PyVtype.Binary)
    again = PyVariable._from_capsule(x._to_capsule())
    assert again.is_equal(x) and again is not x
    with pytest.raises(OverflowError):
        PyVariable._from_capsule((-1, x._to_capsule()[1]))
    with pytest.raises(TypeError):
        PyVariable._from_capsule([0, x._to_capsule()[1]])
