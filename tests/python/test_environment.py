"""PyEnvironment: construction, queries, equality, text and the active environment."""

import threading

import pytest

from quorvel_model import (
    PyEnvironment,
    PyExpression,
    PyMultipleActiveEnvironmentsError,
    PyNoActiveEnvironmentFoundError,
    PyVariable,
    PyVariableNotExistingError,
    PyVtype,
)


def test_with_binds_a_new_object_on_the_same_environment():
    created = PyEnvironment()
    with created as env:
        assert env is not created and env == created
        assert PyEnvironment._from_ctx() == created
    with pytest.raises(PyNoActiveEnvironmentFoundError, match=r"^no active environment found\.$"):
        PyEnvironment._from_ctx()


def test_nesting_is_refused_and_the_outer_block_stays_active():
    a, b = PyEnvironment(), PyEnvironment()
    with a:
        for other in (a, b):
            with pytest.raises(PyMultipleActiveEnvironmentsError, match="^multiple active environments are not allowed$"):
                with other:
                    pass
        assert PyVariable("x", PyVtype.Binary).environment == a


def test_exit_clears_the_slot_unconditionally():
    a, b = PyEnvironment(), PyEnvironment()
    assert b.__exit__(None, None, None) is None  # empty slot: nothing happens
    with a:
        b.__exit__(None, None, None)
        with pytest.raises(PyNoActiveEnvironmentFoundError):
            PyVariable("x", PyVtype.Binary)


def test_the_slot_belongs_to_one_thread():
    a = PyEnvironment()
    seen = []

    def other_thread():
        try:
            PyEnvironment._from_ctx()
        except PyNoActiveEnvironmentFoundError:
            seen.append("empty")
        with a:
            seen.append(PyEnvironment._from_ctx() == a)

    with a:
        thread = threading.Thread(target=other_thread)
        thread.start()
        thread.join()
    assert seen == ["empty", True]


def test_queries_and_text():
    env = PyEnvironment()
    assert str(env) == f"Environment {env.id}\n  "
    x = PyVariable("x", PyVtype.Binary, env=env)
    PyVariable("y", PyVtype.Spin, env=env)
    assert str(env) == f"Environment {env.id}\n  x, y"
    assert env.num_variables == 2
    assert env.get_variable("x").is_equal(x)
    assert [v.name for v in env.variables()] == ["x", "y"]
    assert "x" in env and "z" not in env
    with pytest.raises(TypeError, match="varname"):
        3 in env
    with pytest.raises(PyVariableNotExistingError, match="^variable does not exist: z$"):
        env.get_variable("z")


def test_ids_increase_and_equality_is_by_id():
    a, b = PyEnvironment(), PyEnvironment()
    assert b.id == a.id + 1
    assert a != b and not (a == b)
    assert a.equal_contents(b)
    assert (a == 5) is False and (a != 5) is True
    with pytest.raises(TypeError):
        a < a
    with pytest.raises(TypeError):
        hash(a)
    with pytest.raises(TypeError, match="other"):
        a.equal_contents(5)


def test_capsule_shares_the_environment():
    env = PyEnvironment()
    again = PyEnvironment._from_capsule(env._to_capsule())
    PyVariable("x", PyVtype.Binary, env=again)
    assert again == env and env.num_variables == 1


def test_constructors_use_the_active_environment():
    env = PyEnvironment()
    other = PyEnvironment()
    with env:
        assert PyExpression().environment == env
        assert PyExpression(other).environment == other
