"""PyBqmTranslator: sparse BQM arrays to and from models."""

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
    PySense,
    PyVariable,
    PyVariableExistsError,
    PyVariableNamesError,
    PyVtype,
)

to_qvm = PyBqmTranslator.to_qvm
from_qvm = PyBqmTranslator.from_qvm


def f64(*values):
    return np.array(values, dtype=np.float64)


def u64(*values):
    return np.array(values, dtype=np.uint64)


def arrays(linears=(), linear_indices=(), quads=(), rows=(), cols=()):
    return f64(*linears), u64(*linear_indices), f64(*quads), u64(*rows), u64(*cols)


def test_arrays_to_model_and_back():
    model = to_qvm(["a", "b"], PyVtype.Binary, 1.5, *arrays([2.0, -1.0], [0, 1], [3.0], [0], [1]), None)
    assert model.name == "unnamed" and model.sense == PySense.Min and model.num_constraints == 0
    assert terms(model.objective) == {("a",): 2.0, ("b",): -1.0, ("a", "b"): 3.0, (): 1.5}
    assert all(v.vtype == PyVtype.Binary and v.bounds == PyBounds.binary() for v in model.environment.variables())
    assert from_qvm(model) == (1.5, [2.0, -1.0], [3.0], [0], [1], PyVtype.Binary, ["a", "b"])


@pytest.mark.parametrize(
    "entries, expected",
    [
        # entries for one term add up, in either order of the pair
        (([], [], [1.0, 2.0, 4.0], [0, 1, 0], [1, 0, 1]), {("a", "b"): 7.0}),
        (([1.0, 2.5, -1.0], [1, 1, 0], [], [], []), {("b",): 3.5, ("a",): -1.0}),
        # zeros add nothing
        (([0.0], [0], [0.0, -0.0], [0, 1], [1, 0]), {}),
        # a binary variable times itself is itself
        (([1.0], [0], [2.0], [0], [0]), {("a",): 3.0}),
    ],
)
def test_entries_add_up(entries, expected):
    model = to_qvm(["a", "b"], PyVtype.Binary, 0.0, *arrays(*entries), None)
    assert terms(model.objective) == expected


@pytest.mark.parametrize(
    "vtype, expected",
    [(PyVtype.Spin, {(): 3.0}), (PyVtype.Binary, {("a",): 2.0, (): 1.0}), (PyVtype.Integer, {("a", "a"): 2.0, (): 1.0}),
     (PyVtype.Real, {("a", "a"): 2.0, (): 1.0})],  # 2 a^2 + 1
)
def test_variable_times_itself_follows_the_product_rules(vtype, expected):
    model = to_qvm(["a"], vtype, 1.0, *arrays([], [], [2.0], [0], [0]), "sq")
    assert model.name == "sq" and terms(model.objective) == expected


@pytest.mark.parametrize("vtype", [PyVtype.Binary, PyVtype.Spin, PyVtype.Integer, PyVtype.Real])
def test_every_variable_gets_the_vtype(vtype):
    model = to_qvm(("a", "b"), vtype, np.int64(2), *arrays(), None)
    assert [v.vtype for v in model.environment.variables()] == [vtype, vtype]
    assert terms(model.objective) == {(): 2.0}


def test_empty_arrays_and_names():
    model = to_qvm([], PyVtype.Spin, 0.25, *arrays(), None)
    assert model.environment.variables() == [] and terms(model.objective) == {(): 0.25}


def test_keywords():
    model = to_qvm(
        vars=["a"], vtype=PyVtype.Binary, offset=0, linears=f64(1.0), linear_indices=u64(0), quads=f64(),
        quads_rows=u64(), quads_cols=u64(), name="k",
    )
    assert model.name == "k" and terms(model.objective) == {("a",): 1.0}


def test_arrays_are_read_in_place_and_left_unchanged():
    linears = f64(1.0, 2.0)
    linears.flags.writeable = False
    model = to_qvm(["a", "b"], PyVtype.Binary, 0.0, linears, u64(0, 1), f64(), u64(), u64(), None)
    assert terms(model.objective) == {("a",): 1.0, ("b",): 2.0} and linears.tolist() == [1.0, 2.0]


ARGS = ["vars", "vtype", "offset", "linears", "linear_indices", "quads", "quads_rows", "quads_cols", "name"]


def call_with(**changes):
    args = dict(zip(ARGS, [["a", "b"], PyVtype.Binary, 0.0, *arrays([1.0], [0], [1.0], [0], [1]), None]))
    args.update(changes)
    return to_qvm(*args.values())


@pytest.mark.parametrize(
    "changes, error, message",
    [
        # conversions, each naming its argument
        (dict(vars="ab"), TypeError, "argument 'vars': Can't extract `str` to `Vec`"),
        (dict(vars=["a", 1]), TypeError, "argument 'vars': "),
        (dict(vtype=None), TypeError, "argument 'vtype': "),
        (dict(vtype=0), TypeError, "argument 'vtype': "),
        (dict(offset=None), TypeError, "argument 'offset': "),
        (dict(linears=[1.0]), TypeError, "argument 'linears': "),
        (dict(linears=np.zeros((1, 1))), TypeError, "argument 'linears': dimensionality mismatch"),
        (dict(linears=np.zeros(1, dtype=np.float32)), TypeError, "argument 'linears': type mismatch"),
        (dict(linear_indices=np.zeros(1, dtype=np.int64)), TypeError, "argument 'linear_indices': type mismatch"),
        (dict(quads=u64(1)), TypeError, "argument 'quads': type mismatch"),
        (dict(quads_rows=f64(0)), TypeError, "argument 'quads_rows': type mismatch"),
        (dict(quads_cols=np.zeros(1, dtype=np.uint32)), TypeError, "argument 'quads_cols': type mismatch"),
        (dict(name=1), TypeError, "argument 'name': "),
        # layout
        (dict(linears=np.zeros(4)[::2]), TypeError, "The given array is not contiguous"),
        (dict(quads_cols=np.ones(4, dtype=np.uint64)[::2][:1]), None, None),  # one element: contiguous
        # lengths and positions, checked with their part (linear, then quadratic) before it is added
        (dict(linears=f64(1.0, 2.0, 3.0), linear_indices=u64(0, 1)), ValueError,
         "linears and linear_indices differ in length: 3 and 2"),
        (dict(quads=f64(1.0), quads_rows=u64(0, 1), quads_cols=u64(1, 0)), ValueError,
         "quads, quads_rows and quads_cols differ in length: 1, 2 and 2"),
        (dict(linear_indices=u64(2)), IndexError,
         "index out of bounds: linear_indices[0] = 2 is not below the number of variables, 2"),
        (dict(quads_rows=u64(2**64 - 1)), IndexError,
         "index out of bounds: quads_rows[0] = 18446744073709551615 is not below the number of variables, 2"),
        (dict(quads=f64(0.0), quads_cols=u64(5)), IndexError,
         "index out of bounds: quads_cols[0] = 5 is not below the number of variables, 2"),
        # names and types
        (dict(vars=["a", "a"]), PyVariableExistsError, "variable exists: a"),
        # the variables are made before the layouts are checked, the linear part before the quadratic one
        (dict(vars=["a", "a"], linears=np.zeros(4)[::2]), PyVariableExistsError, "variable exists: a"),
        (dict(vars=["a", "a"], quads_rows=u64(0, 1)), PyVariableExistsError, "variable exists: a"),
        (dict(linears=f64(1.0, 2.0), quads=np.zeros(4)[::2]), ValueError,
         "linears and linear_indices differ in length: 2 and 1"),
        (dict(linear_indices=u64(5), quads_rows=np.zeros(4, dtype=np.uint64)[::2]), IndexError,
         "index out of bounds: linear_indices[0] = 5 is not below the number of variables, 2"),
        (dict(vars=["1a", "b"]), PyVariableNamesError,
         "variable name '1a' invalid: must start with an alphabetic character."),
        (dict(vtype=PyVtype.InvertedBinary), PyModelVtypeError,
         "unexpected Vtype: InvertedBinary variables are not supported"),
    ],
)
def test_to_qvm_refusals(changes, error, message):
    if error is None:
        call_with(**changes)
        return
    with pytest.raises(error) as caught:
        call_with(**changes)
    assert str(caught.value).startswith(message)
    assert type(caught.value) is error


class Finalizing(np.ndarray):
    """An array subclass whose copies run Python code (set `on_copy`)."""

    on_copy = None

    def __array_finalize__(self, obj):
        if Finalizing.on_copy is not None:
            Finalizing.on_copy()


def unaligned_u64(*values):
    raw = np.zeros(8 * len(values) + 1, dtype=np.uint8)
    out = raw[1:].view(np.uint64)
    out[:] = values
    return out


@pytest.mark.parametrize("argument", ["vars", "offset", "linear_indices"])
def test_arrays_changed_by_a_later_conversion(argument):
    # Python code run while the arguments are converted resizes linears and
    # quads in place (their buffers are freed): they are read as they are
    # once every argument is converted.
    linears, quads = f64(1.5, 2.5), f64(4.0)

    def change():
        linears.resize(1000, refcheck=False)
        quads.resize(1000, refcheck=False)

    args = dict(zip(ARGS, [["a", "b"], PyVtype.Binary, 0.0, linears, u64(0, 1), quads, u64(0), u64(1), None]))
    if argument == "linear_indices":
        # an unaligned subclass array is copied, and copying a subclass runs its __array_finalize__
        args[argument] = unaligned_u64(0, 1).view(Finalizing)
        Finalizing.on_copy = change
    else:
        args[argument] = ChangesArray(change, ["a", "b"])
    try:
        model = to_qvm(*args.values())
    except ValueError as refusal:
        # resized before it was read: its length no longer matches
        assert str(refusal) == "linears and linear_indices differ in length: 1000 and 2"
        return
    finally:
        Finalizing.on_copy = None
    assert argument == "linear_indices" and linears.size == 2
    assert terms(model.objective) == {("a",): 1.5, ("b",): 2.5, ("a", "b"): 4.0}


@pytest.mark.parametrize("zero_pair", [False, True])
def test_names_are_the_objectives_variables_in_first_seen_order(zero_pair):
    env = PyEnvironment()
    a, b, c, unused = (PyVariable(n, PyVtype.Binary, env=env) for n in ["a", "b", "c", "unused"])
    model = PyModel("m", PySense.Min, env)
    objective = 4 * b + c - c - 3 * a * b
    if zero_pair:  # a stored 0.0 pair reaches no array
        objective += a * c - a * c
    model.set_objective(objective)
    offset, linear, values, rows, cols, vtype, names = from_qvm(model)
    # b in the linear part, c with a stored 0.0 term, a only in the pair
    assert names == ["b", "c", "a"] and linear == [4.0, 0.0, 0.0]
    assert (values, rows, cols, vtype, offset) == ([-3.0], [2], [0], PyVtype.Binary, 0.0)


def test_spin_model():
    model = model_over(["s", "t"], PyVtype.Spin, lambda s, t: s - 2 * t)
    assert from_qvm(model) == (0.0, [1.0, -2.0], [], [], [], PyVtype.Spin, ["s", "t"])


@pytest.mark.parametrize(
    "build, error, message",
    [
        # x*y*z and -x*y*w add up to 0.0 but are two non-zero terms
        (lambda m, x, y, z: (m.set_objective(x * y * z - x * y * PyVariable("w", PyVtype.Binary, env=m.environment)),
                             m.add_constraint(x <= 1)),
         PyModelNotQuadraticError, "the model is not linear or quadratic"),
        (lambda m, x, y, z: m.add_constraint(x + y <= 1), PyModelNotUnconstrainedError,
         "the model is not unconstrained"),
        (lambda m, x, y, z: m.set_sense(PySense.Max), PyModelSenseNotMinimizeError,
         "the model's sense is not Minimize"),
        (lambda m, x, y, z: m.set_objective(x * 0 + 3), PyModelVtypeError,
         "unexpected Vtype: variables have different vtypes"),
        (lambda m, x, y, z: m.set_objective(x + PyVariable("s", PyVtype.Spin, env=m.environment)),
         PyModelVtypeError, "unexpected Vtype: variables have different vtypes"),
        (lambda m, x, y, z: m.set_objective(x + 2 * ~y), PyModelVtypeError,
         "unexpected Vtype: InvertedBinary variables are not supported"),
        (lambda m, x, y, z: m.set_objective(2 * PyVariable("i", PyVtype.Integer, env=m.environment)),
         PyModelVtypeError, "unexpected Vtype: vtype is not Vtype.BINARY or Vtype.SPIN"),
    ],
)
def test_from_qvm_refusals(build, error, message):
    expect_from_qvm_refusal(from_qvm, build, error, message)


def test_from_qvm_takes_an_object_carrying_a_model_and_refuses_others():
    class Holder:
        _m = model_over(["a"], PyVtype.Binary, lambda a: 2 * a)

    assert from_qvm(Holder())[1] == [2.0]
    with pytest.raises(TypeError, match="^argument 'model': Expected \\(Py\\)Model$"):
        from_qvm(3)


def test_translator_has_no_instances():
    with pytest.raises(TypeError):
        PyBqmTranslator()
    assert PyBqmTranslator.from_qvm.__text_signature__ == "(model)"


@pytest.mark.parametrize("vtype", [PyVtype.Binary, PyVtype.Spin])
def test_random_round_trip(vtype):
    rng = np.random.default_rng(11)
    n, m = 30, 200
    names = [f"v{i}" for i in range(n)]
    rows = rng.integers(0, n, size=m, dtype=np.uint64)
    cols = (rows + rng.integers(1, n, size=m, dtype=np.uint64)) % n  # never equal to the row
    quads, linears = rng.normal(size=m), rng.normal(size=n)
    model = to_qvm(names, vtype, 0.5, linears, np.arange(n, dtype=np.uint64), quads, rows, cols, None)
    offset, linear, values, out_rows, out_cols, out_vtype, out_names = from_qvm(model)
    assert (offset, out_vtype, out_names) == (0.5, vtype, names)
    np.testing.assert_array_equal(linear, linears)
    expected = np.zeros((n, n))
    np.add.at(expected, (np.minimum(rows, cols).astype(int), np.maximum(rows, cols).astype(int)), quads)
    got = np.zeros((n, n))
    got[out_rows, out_cols] = values
    np.testing.assert_allclose(got, expected, rtol=0, atol=1e-12)
