"""PyQuboTranslator and PyQubo: dense matrices to and from models."""

import numpy as np
import pytest

from array_translator_util import ChangesArray, expect_from_qvm_refusal, model_over, terms
from quorvel_model import (
    PyBounds,
    PyBqmTranslator,
    PyEnvironment,
    PyModel,
    PyModelNotQuadraticError,
    PyModelNotUnconstrainedError,
    PyModelSenseNotMinimizeError,
    PyModelVtypeError,
    PyQubo,
    PyQuboTranslator,
    PySense,
    PyVariable,
    PyVariableExistsError,
    PyVariableNamesError,
    PyVtype,
)

to_qvm = PyQuboTranslator.to_qvm
from_qvm = PyQuboTranslator.from_qvm


def example():
    """x and y binary, objective 2x + 3xy - y + 5."""
    return model_over(["x", "y"], PyVtype.Binary, lambda x, y: 2 * x + 3 * x * y - y + 5)


def test_matrix_of_a_model_and_back():
    qubo = from_qvm(example())
    assert isinstance(qubo, PyQubo)
    assert qubo.matrix.tolist() == [[2.0, 1.5], [1.5, -1.0]]
    assert qubo.matrix.dtype == np.float64 and qubo.matrix.flags.c_contiguous
    assert (qubo.variable_names, qubo.name, qubo.offset, qubo.vtype) == (["x", "y"], "m", 5.0, PyVtype.Binary)
    back = to_qvm(qubo.matrix, qubo.offset, qubo.variable_names, None, None)
    assert terms(back.objective) == {("x",): 2.0, ("x", "y"): 3.0, ("y",): -1.0, (): 5.0}


def test_conventions_of_a_new_model():
    # Diagonal gives linear terms, each pair the sum of its two entries.
    q = np.array([[2.0, 3.0, 5.0], [1.0, 0.0, 0.0], [-5.0, 0.0, -1.0]])
    model = to_qvm(q, None, None, None, None)
    assert model.name == "unnamed" and model.sense == PySense.Min and model.num_constraints == 0
    assert terms(model.objective) == {("x_0",): 2.0, ("x_0", "x_1"): 4.0, ("x_2",): -1.0}
    assert [v.name for v in model.environment.variables()] == ["x_0", "x_1", "x_2"]
    assert all(v.vtype == PyVtype.Binary and v.bounds == PyBounds.binary() for v in model.environment.variables())


@pytest.mark.parametrize(
    "vtype, bounds",
    [(None, PyBounds.binary()), (PyVtype.Binary, PyBounds.binary()), (PyVtype.Spin, PyBounds.spin()),
     (PyVtype.Integer, PyBounds.integer()), (PyVtype.Real, PyBounds.real())],
)
def test_vtype_of_the_new_variables(vtype, bounds):
    model = to_qvm(np.eye(2), 1, ["a", "b"], "named", vtype)
    assert model.name == "named" and model.objective.get_offset() == 1.0
    for v in model.environment.variables():
        assert v.vtype == (vtype or PyVtype.Binary) and v.bounds == bounds


def test_keywords_and_numpy_scalar_offset():
    model = to_qvm(qubo=np.eye(1), offset=np.float32(0.5), variable_names=("a",), name=None, vtype=None)
    assert terms(model.objective) == {("a",): 1.0, (): 0.5}


class ArraySubclass(np.ndarray):
    pass


def layouts(q):
    """The same matrix as int64, column-major, subclass and read-only views."""
    read_only = q.copy()
    read_only.flags.writeable = False
    return [q.astype(np.int64), np.asfortranarray(q), q.view(ArraySubclass), read_only]


@pytest.mark.parametrize("layout", range(4))
def test_orders_and_element_types_give_the_same_model(layout):
    rng = np.random.default_rng(layout)
    q = rng.integers(-5, 6, size=(6, 6)).astype(np.float64)
    reference = terms(to_qvm(q, None, None, None, None).objective)
    assert terms(to_qvm(layouts(q)[layout], None, None, None, None).objective) == reference


def test_int64_elements_become_the_nearest_double():
    big = 2**53 + 1
    model = to_qvm(np.array([[big]], dtype=np.int64), None, None, None, None)
    assert terms(model.objective) == {("x_0",): float(big)}


def test_unaligned_matrix_is_read():
    raw = np.zeros(4 * 8 + 1, dtype=np.uint8)
    q = raw[1:].view(np.float64).reshape(2, 2)
    assert not q.flags.aligned
    q[:] = [[1.0, 2.0], [0.0, 3.0]]
    assert terms(to_qvm(q, None, None, None, None).objective) == {("x_0",): 1.0, ("x_0", "x_1"): 2.0, ("x_1",): 3.0}


def test_empty_matrix():
    model = to_qvm(np.zeros((0, 0)), 2.5, [], None, None)
    assert model.environment.variables() == [] and terms(model.objective) == {(): 2.5}
    with pytest.raises(PyVariableNamesError):
        to_qvm(np.zeros((0, 0)), None, ["a"], None, None)


@pytest.mark.parametrize(
    "args, error, message",
    [
        ((np.zeros((2, 3)), None, None, None, None), ValueError, "the QUBO matrix must be square, got shape (2, 3)"),
        ((np.zeros((3, 0)), None, None, None, None), ValueError, "the QUBO matrix must be square, got shape (3, 0)"),
        ((np.zeros((4, 4))[::2, ::2], None, None, None, None), TypeError, "The given array is not contiguous"),
        ((np.zeros((2, 2)), None, ["a", "b", "c"], None, None), PyVariableNamesError,
         "number of variable names does not match number of variables: is 3, expected 2"),
        ((np.zeros((2, 2)), None, ["a", "a"], None, None), PyVariableExistsError, "variable exists: a"),
        ((np.zeros((2, 2)), None, ["a", "~b"], None, None), PyVariableNamesError,
         "variable name '~b' invalid: must start with an alphabetic character."),
        ((np.zeros((2, 2)), None, None, None, PyVtype.InvertedBinary), PyModelVtypeError,
         "unexpected Vtype: InvertedBinary variables are not supported"),
        ((np.zeros((2, 2)), None, "ab", None, None), TypeError,
         "argument 'variable_names': Can't extract `str` to `Vec`"),
        ((np.zeros((2, 2)), "x", None, None, None), TypeError, "argument 'offset': "),
        ((np.zeros((2, 2)), None, None, 3, None), TypeError, "argument 'name': "),
        ((np.zeros((2, 2)), None, None, None, 2), TypeError, "argument 'vtype': "),
    ],
)
def test_to_qvm_refusals(args, error, message):
    with pytest.raises(error) as caught:
        to_qvm(*args)
    assert str(caught.value).startswith(message)


def resized(shape):
    return lambda q: q.resize(shape, refcheck=False)


@pytest.mark.parametrize(
    "argument, change, error, expected",
    [
        # resized in place: the matrix is read as it is once every argument is converted
        ("offset", resized((1000, 1000)), None, {("x_0",): 1.0, ("x_0", "x_1"): 2.0, ("x_0", "x_2"): 3.0,
                                                ("x_0", "x_3"): 4.0}),
        ("variable_names", resized((1000, 1000)), PyVariableNamesError,
         "number of variable names does not match number of variables: is 2, expected 1000"),
        ("variable_names", resized((2, 2)), None, {("a",): 1.0, ("a", "b"): 5.0, ("b",): 4.0}),
        # no longer a matrix: the argument's own error
        ("offset", resized((4,)), TypeError, "argument 'qubo': failed to extract enum QuboType ('F64 | I64')"),
    ],
)
def test_matrix_changed_by_a_later_conversion(argument, change, error, expected):
    q = np.array([[1.0, 2.0], [3.0, 4.0]])
    changing = ChangesArray(lambda: change(q), ["a", "b"])
    args = dict(qubo=q, offset=None, variable_names=None, name=None, vtype=None)
    args[argument] = changing
    if error is None:
        assert terms(to_qvm(**args).objective) == expected
        return
    with pytest.raises(error) as caught:
        to_qvm(**args)
    assert str(caught.value).startswith(expected)


@pytest.mark.parametrize(
    "matrix",
    [np.zeros((2, 2), dtype=np.float32), np.zeros((2, 2), dtype=np.int32), np.zeros((2, 2), dtype=np.uint64),
     np.zeros((2, 2), dtype=bool), np.zeros((2, 2), dtype=">f8"), np.zeros(4), [[0.0, 1.0], [1.0, 0.0]]],
)
def test_other_matrices_are_refused_not_converted(matrix):
    with pytest.raises(TypeError) as caught:
        to_qvm(matrix, None, None, None, None)
    text = str(caught.value)
    assert text.startswith("argument 'qubo': failed to extract enum QuboType ('F64 | I64')\n- variant F64 (F64): ")
    assert "\n- variant I64 (I64): " in text


def test_matrix_too_large_to_allocate_is_memory_error():
    # 4.2 million variables: the matrix would need more than 128 TiB.
    names = [f"v{i}" for i in range(4_200_000)]
    empty, no_positions = np.array([]), np.array([], dtype=np.uint64)
    model = PyBqmTranslator.to_qvm(names, PyVtype.Binary, 0.0, empty, no_positions, empty, no_positions, no_positions, None)
    with pytest.raises(MemoryError):
        from_qvm(model)


def test_every_variable_of_the_environment_gets_a_row():
    env = PyEnvironment()
    s, unused, t = (PyVariable(n, PyVtype.Spin, env=env) for n in ["s", "unused", "t"])
    model = PyModel("spins", PySense.Min, env)
    model.set_objective(-2 * s * t)
    qubo = from_qvm(model)
    assert qubo.vtype == PyVtype.Spin and qubo.variable_names == ["s", "unused", "t"]
    assert qubo.matrix.tolist() == [[0, 0, -1], [0, 0, 0], [-1, 0, 0]]


def test_unused_inverted_partner_keeps_its_row_but_its_name_does_not_go_back():
    env = PyEnvironment()
    x = PyVariable("x", PyVtype.Binary, env=env)
    ~x  # creates ~x
    model = PyModel("m", PySense.Min, env)
    model.set_objective(3 * x)
    qubo = from_qvm(model)
    assert qubo.variable_names == ["x", "~x"] and qubo.matrix.tolist() == [[3, 0], [0, 0]]
    with pytest.raises(PyVariableNamesError):
        to_qvm(qubo.matrix, qubo.offset, qubo.variable_names, None, None)


def test_constant_objective_is_a_binary_zero_matrix():
    env = PyEnvironment()
    PyVariable("i", PyVtype.Integer, env=env)
    model = PyModel("m", PySense.Min, env)
    model.set_objective(PyVariable("x", PyVtype.Binary, env=env) * 0 + 4)
    qubo = from_qvm(model)
    assert (qubo.vtype, qubo.offset, qubo.matrix.tolist()) == (PyVtype.Binary, 4.0, [[0, 0], [0, 0]])


@pytest.mark.parametrize(
    "build, error, message",
    [
        (lambda m, x, y, z: (m.set_objective(x * y * z + x), m.add_constraint(x <= 1)), PyModelNotQuadraticError,
         "the model is not linear or quadratic"),
        (lambda m, x, y, z: m.add_constraint(x + y <= 1), PyModelNotUnconstrainedError,
         "the model is not unconstrained"),
        (lambda m, x, y, z: m.set_sense(PySense.Max), PyModelSenseNotMinimizeError,
         "the model's sense is not Minimize"),
        (lambda m, x, y, z: m.set_objective(~x + y), PyModelVtypeError,
         "unexpected Vtype: InvertedBinary variables are not supported"),
        (lambda m, x, y, z: m.set_objective(3 * ~x), PyModelVtypeError,
         "unexpected Vtype: InvertedBinary variables are not supported"),
        (lambda m, x, y, z: m.set_objective(x + PyVariable("s", PyVtype.Spin, env=m.environment)),
         PyModelVtypeError, "unexpected Vtype: model's variables must be a single vtype"),
        (lambda m, x, y, z: m.set_objective(2 * PyVariable("i", PyVtype.Integer, env=m.environment)),
         PyModelVtypeError, "unexpected Vtype: model's vtype must be binary or spin"),
    ],
)
def test_from_qvm_refusals(build, error, message):
    expect_from_qvm_refusal(from_qvm, build, error, message)


def test_from_qvm_takes_an_object_carrying_a_model_and_refuses_others():
    class Holder:
        _m = example()

    assert from_qvm(Holder()).variable_names == ["x", "y"]
    with pytest.raises(TypeError, match="^argument 'model': Expected \\(Py\\)Model$"):
        from_qvm(object())


def symmetric_from(q):
    """The matrix from_qvm gives for the model to_qvm makes of q."""
    return np.where(np.eye(len(q), dtype=bool), q, (q + q.T) / 2)


def random_dense(n):
    """A dense model of n variables and its matrix."""
    q = np.random.default_rng(n).normal(size=(n, n))
    return to_qvm(q, 0.0, None, None, None), symmetric_from(q)


def sparse_pair(n):
    """A sparse model: n variables, one pair."""
    q = np.zeros((n, n))
    q[0, n - 1] = 3.0
    return to_qvm(q, 0.0, None, None, None), symmetric_from(q)


@pytest.mark.parametrize(
    "build",
    [
        lambda: (example(), np.array([[2.0, 1.5], [1.5, -1.0]])),
        lambda: random_dense(1024),  # large: written past the caches
        lambda: random_dense(1030),  # rows starting at different places in a cache line
        lambda: sparse_pair(40),
    ],
    ids=["example", "dense-1024", "dense-1030", "sparse"],
)
def test_matrix_reads_are_fresh_copies(build):
    model, expected = build()
    qubo = from_qvm(model)
    first, second = qubo.matrix, qubo.matrix
    assert first is not second
    for array in (first, second):
        assert array.dtype == np.float64 and array.shape == expected.shape and array.base is None
        assert array.flags.c_contiguous and array.flags.writeable and array.flags.owndata and array.flags.aligned
        np.testing.assert_array_equal(array, expected)
    first[0, 0] = 100.0
    second[0, 1] = 200.0
    assert second[0, 0] == expected[0, 0] and first[0, 1] == expected[0, 1]
    np.testing.assert_array_equal(qubo.matrix, expected)


def test_names_read_is_a_fresh_list():
    qubo = from_qvm(example())
    names = qubo.variable_names
    names.append("z")
    assert qubo.variable_names == ["x", "y"]


def test_qubo_is_read_only_and_translators_have_no_instances():
    qubo = from_qvm(example())
    for attribute in ["matrix", "variable_names", "name", "offset", "vtype"]:
        with pytest.raises(AttributeError):
            setattr(qubo, attribute, None)
    for cls in [PyQubo, PyQuboTranslator]:
        with pytest.raises(TypeError):
            cls()
    assert PyQuboTranslator.to_qvm.__doc__ == "Translate a dense QUBO matrix into a QuorvelModel model."
    assert PyQuboTranslator.to_qvm.__text_signature__ == "(qubo, offset, variable_names, name, vtype)"
    assert PyQubo.matrix.__doc__ == "Return the QUBO matrix as a dense NumPy array."


@pytest.mark.parametrize("vtype", [PyVtype.Binary, PyVtype.Spin])
def test_random_round_trip_keeps_the_coefficients(vtype):
    rng = np.random.default_rng(7)
    q = rng.normal(size=(12, 12))
    q[rng.random(size=q.shape) < 0.5] = 0.0
    model = to_qvm(q, 1.25, None, "r", vtype)
    qubo = from_qvm(model)
    assert qubo.vtype == vtype and qubo.name == "r" and qubo.offset == 1.25
    np.testing.assert_allclose(qubo.matrix, (q + q.T) / 2, rtol=0, atol=1e-12)
    again = to_qvm(qubo.matrix, qubo.offset, qubo.variable_names, "r", vtype)
    assert terms(again.objective) == pytest.approx(terms(model.objective), abs=1e-12)
