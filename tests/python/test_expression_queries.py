"""Accessors, term iteration, evaluation of one sample, substitution, separation, deep copies."""

import math

import pytest

from quorvel_model import (
    PyBounds,
    PyConstant,
    PyDifferentEnvsError,
    PyEnvironment,
    PyExpression,
    PyHigherOrder,
    PyLinear,
    PyQuadratic,
    PyVariable,
    PyVariableNotExistingError,
    PyVtype,
)


@pytest.fixture
def v():
    with PyEnvironment() as env:
        yield dict(
            env=env,
            x=PyVariable("x", PyVtype.Real),
            y=PyVariable("y", PyVtype.Real),
            z=PyVariable("z", PyVtype.Real),
        )


def names(vs):
    return [var.name for var in vs]


def test_empty_expression(v):
    e = PyExpression()
    assert (e.get_offset(), e.degree(), e.is_constant(), e.num_variables) == (0.0, 0, True, 0)
    assert e.variables() == [] == e.linear_items() == e.quadratic_items() == e.higher_order_items()
    assert not e.has_quadratic() and not e.has_higher_order()
    assert list(e.items()) == []


def test_coefficient_lookups(v):
    x, y, z = v["x"], v["y"], v["z"]
    e = 3 * x + x * y + x * y * z + 1
    assert e.get_linear(x) == 3.0 and e.get_linear(y) == 0.0
    assert e.get_quadratic(y, x) == e.get_quadratic(x, y) == 1.0
    assert e.get_higher_order([z, x, y]) == 1.0 and e.get_higher_order([x, y]) == 0.0
    assert e.degree() == 3 and e.has_quadratic() and e.has_higher_order()
    assert names(e.variables()) == ["x", "y", "z"] and e.num_variables == 3
    with pytest.raises(TypeError, match="vars"):
        e.get_higher_order("xy")
    with pytest.raises(TypeError, match="var"):
        e.get_linear(3)


def test_cancelled_term_stays_listed(v):
    x, y = v["x"], v["y"]
    e = x + y - y
    assert [(a.name, c) for a, c in e.linear_items()] == [("x", 1.0), ("y", 0.0)]
    assert [(str(t), c) for t, c in e.items()] == [("Linear(x)", 1.0)]
    assert e.num_variables == 2 and not e.is_constant()


def test_items_order_and_classes(v):
    x, y, z = v["x"], v["y"], v["z"]
    e = z * x + 2.5 + 3 * x + x * y * z
    items = list(e.items())
    assert [(str(t), c) for t, c in items] == [
        ("Linear(x)", 3.0),
        ("Quadratic(x, z)", 1.0),
        ("HigherOrder(x, y, z)", 1.0),
        ("Constant()", 2.5),
    ]
    assert [type(t) for t, _ in items] == [PyLinear, PyQuadratic, PyHigherOrder, PyConstant]
    match items[1][0]:
        case PyQuadratic(a, b):
            assert (a.name, b.name) == ("x", "z")
    match items[0][0]:
        case PyLinear(var):
            assert var.name == "x"
    assert items[0][0].var is not items[0][0].var
    it = e.items()
    e += 7 * y
    assert len(list(it)) == 4 and iter(it) is it
    with pytest.raises(StopIteration):
        next(it)


def test_items_skip_zero_keep_nan(v):
    x = v["x"]
    assert list((x * -0.0).items()) == []
    nan = x * math.nan
    assert [str(t) for t, _ in nan.items()] == ["Linear(x)", "Constant()"]


def test_evaluate_sample(v):
    x, y, z = v["x"], v["y"], v["z"]
    e = 2 * x + x * y + 1
    sample = {"x": 1, "y": 0.5, "z": 0, "w": 9}
    assert e.evaluate_sample(sample) == 3.5
    assert e.evaluate_sample({x: 1, "y": 0.5, z: 0}) == 3.5
    assert e.evaluate_sample({"x": 5, x: 1, "y": 0.5, "z": 0}) == 3.5  # later entry decides
    with pytest.raises(PyVariableNotExistingError, match="^variable does not exist: z$"):
        e.evaluate_sample({"x": 1, "y": 0.5})
    for bad in ({3: 1.0}, {"x": "a"}, [("x", 1)]):
        with pytest.raises(TypeError, match="sample"):
            e.evaluate_sample(bad)
    with pytest.raises(TypeError, match="keys have to be 'str' or 'Variable'"):
        e.evaluate_sample({3: 1.0})


def test_evaluate_sample_inverted_binary():
    with PyEnvironment():
        b = PyVariable("b", PyVtype.Binary)
        nb = ~b
        e = 3 * nb
        assert e.evaluate_sample({"b": 1, "~b": 1}) == 0.0
        with pytest.raises(PyVariableNotExistingError, match="^variable does not exist: b$"):
            e.evaluate_sample({"~b": 1})


def test_sample_dict_values_that_edit_the_dict(v):
    x, y, z = v["x"], v["y"], v["z"]
    sample = {}

    class Sneaky:
        def __float__(self):
            sample.clear()
            sample.update({f"k{i}": i for i in range(100)})
            return 1.0

    sample.update({"x": Sneaky(), "y": 2.0, "z": 0.0})
    assert (x + y).evaluate_sample(sample) == 3.0


def test_substitute_and_separate(v):
    x, y, z = v["x"], v["y"], v["z"]
    e = 2 * x + 3 * y + x * z + 5
    r = e.substitute(x, 2 * y + 1)
    assert r.is_equal(2 * (2 * y + 1) + 3 * y + (2 * y + 1) * z + 5)
    assert e.substitute(x, y).is_equal(2 * y + 3 * y + y * z + 5)
    assert e.get_linear(x) == 2.0
    with pytest.raises(TypeError, match="replacement"):
        e.substitute(x, 3)
    with_x, rest = (2 * x + 3 * y + x * y + 5).separate([x])
    assert with_x.is_equal(2 * x + x * y) and rest.is_equal(3 * y + 5)
    empty, everything = e.separate([])
    assert empty.is_equal(PyExpression()) and everything.is_equal(e)
    with pytest.raises(TypeError, match="variables"):
        e.separate("x")
    with pytest.raises(PyDifferentEnvsError):
        e.separate([PyVariable("w", PyVtype.Binary, env=PyEnvironment())])


def test_deep_clone_many(v):
    x, y = v["x"], v["y"]
    a, b = x + 1, 2 * y
    copies = PyExpression.deep_clone_many([a, b])
    assert copies[0].environment != v["env"] and copies[0].environment == copies[1].environment
    assert [(u.name, u.id) for u in copies[0].variables()] == [("x", x.id)]
    copies[0] += 5
    assert a.get_offset() == 1.0
    assert PyExpression.deep_clone_many([]) == []
    for bad in ((e for e in [a]), "ab"):
        with pytest.raises(TypeError):
            PyExpression.deep_clone_many(bad)
    c = PyVariable("c", PyVtype.Binary, env=PyEnvironment()) + 0
    with pytest.raises(PyDifferentEnvsError):
        PyExpression.deep_clone_many([a, c])


def test_deep_clone_many_over_a_nan_bound():
    # One environment is one environment, whatever its bounds compare as.
    env = PyEnvironment()
    r = PyVariable("r", PyVtype.Real, bounds=PyBounds(math.nan), env=env)
    copies = PyExpression.deep_clone_many([r + 1, 2 * r])
    assert copies[0].environment == copies[1].environment != env
    assert [u.name for u in copies[1].variables()] == ["r"]


def test_a_variable_the_environment_lacks_is_missing_as_target_or_replacement(v):
    x = v["x"]
    ghost = PyVariable._from_capsule((99, x._to_capsule()[1]))
    for call in (lambda: (x + 1).substitute(x, ghost), lambda: (x + 1).substitute(ghost, x)):
        with pytest.raises(PyVariableNotExistingError, match="^variable does not exist: 99$"):
            call()


def test_capsule_names(v):
    e = v["x"] + 1
    assert PyExpression._from_capsule(e._to_capsule()).is_equal(e)
    from quorvel_model import PyBounds

    with pytest.raises(ValueError, match="^input is an unexpected capsule type.$"):
        PyExpression._from_capsule(PyBounds()._to_capsule())
