"""Building solutions: the constructor and the static constructors."""

import math

import numpy as np
import pytest

from quorvel_model import (
    PyComputationError,
    PyConstraintCollection,
    PyEnvironment,
    PyInvalidToleranceError,
    PyModel,
    PyModelMetadata,
    PyNoActiveEnvironmentFoundError,
    PyRandomSamplingError,
    PySampleColCreationError,
    PySampleIncompatibleVtypeError,
    PySampleIncorrectLengthError,
    PySampleUnexpectedVariableError,
    PySense,
    PySolution,
    PyTimer,
    PyTranslationError,
    PyUnsupportedOperationError,
    PyVariable,
    PyVariableNotExistingError,
    PyVtype,
)


@pytest.fixture
def env():
    """y before x: column order follows the environment, not the input."""
    with PyEnvironment() as env:
        PyVariable("y", PyVtype.Binary)
        PyVariable("x", PyVtype.Binary)
        PyVariable("s", PyVtype.Spin)
        PyVariable("k", PyVtype.Integer, None, None, -5, 5)
        PyVariable("r", PyVtype.Real, None, None, 0, 1)
    return env


def ctor(samples, env=None, **kw):
    args = dict(counts=None, raw_energies=None, obj_values=None, feasible=None, constraints=None,
                variables_bounds=None, timing=None, sense=None, env=env, vtypes=None, tol=None)
    args.update(kw)
    return PySolution(samples, **args)


def from_dicts(data, env, **kw):
    args = dict(model=None, timing=None, counts=None, sense=None, energies=None, tol=None)
    args.update(kw)
    return PySolution.from_dicts(data, env, **args)


def from_arrays(data, env, variables=None, **kw):
    args = dict(model=None, timing=None, counts=None, sense=None, energies=None, tol=None)
    args.update(kw)
    return PySolution.from_arrays(data, variables, env, **args)


def rows(sol):
    return sol.samples.tolist()


# ---- constructor ----

def test_constructor_builds_and_merges(env):
    sol = ctor([{"x": 1.0, "y": 0}, {"y": 0, "x": 1}, {"x": 0, "y": 1}], env, counts=[2, 3, 1],
               raw_energies=[1.0, 9.0, 2.0], constraints=[{"c": True}, {"c": False}, {"c": False}])
    assert sol.variable_names == ["y", "x"]
    assert rows(sol) == [[0, 1], [1, 0]]
    assert sol.counts.tolist() == [5, 1]
    assert sol.raw_energies.tolist() == [1.0, 2.0]
    assert [v.constraints for v in sol] == [{"c": True}, {"c": False}]


@pytest.mark.parametrize("kw, text", [
    (dict(counts=[1]), "counts length does not match number of samples."),
    (dict(raw_energies=[1.0]), "energies length does not match number of samples."),
    (dict(obj_values=[1.0, 2.0, 3.0]), "obj_values length does not match number of samples."),
    (dict(feasible=[True]), "feasible length does not match number of samples."),
    (dict(constraints=[{"c": True}]), "constraints length does not match number of samples."),
    (dict(constraints=[{"c": True}, {"d": True}]), "constraints length does not match number of samples."),
    (dict(variables_bounds={"x": [True], "y": [True, False]}),
     "variables_bounds at index '0' length does not match number of samples."),
])
def test_constructor_refuses_lengths_that_disagree(env, kw, text):
    with pytest.raises(ValueError) as info:
        ctor([{"x": 1}, {"x": 0}], env, **kw)
    assert str(info.value) == text


def test_constructor_vtypes_pair_with_the_environment(env):
    # One type per variable of the environment, in its order: real for y.
    vt = [PyVtype.Real, PyVtype.Binary, PyVtype.Spin, PyVtype.Integer, PyVtype.Real]
    sol = ctor([{"x": 1, "y": 0.5}], env, vtypes=vt)
    assert rows(sol) == [[0.5, 1]]
    # Matching the first sample's two keys is no longer enough.
    with pytest.raises(ValueError, match="The number of variables does not match the number of variable types."):
        ctor([{"x": 1, "y": 0.5}], env, vtypes=[PyVtype.Real, PyVtype.Binary])


def test_constructor_without_environment_uses_vtypes():
    sol = ctor([{"b": 2.0, "a": 1}], vtypes=[PyVtype.Real, PyVtype.Binary])
    assert sol.variable_names == ["b", "a"] and rows(sol) == [[2.0, 1]]
    with pytest.raises(ValueError, match="variable types"):
        ctor([{"b": 2.0, "a": 1}], vtypes=[PyVtype.Real])
    with pytest.raises(PyNoActiveEnvironmentFoundError):
        ctor([{"a": 1}])


def test_constructor_inverted_binary_values_are_dropped():
    with PyEnvironment() as env:
        x = PyVariable("x", PyVtype.Binary)
        nx = ~x
    assert ctor([{"x": 1}], env).variable_names == ["x"]
    sol = ctor([{"x": 1, nx.name: 0}], env)
    assert sol.variable_names == ["x"] and rows(sol) == [[1]]


@pytest.mark.parametrize("samples, error", [
    ([{"x": 1}, {"x": 1, "y": 0}], ValueError),
    ([{"nope": 1}], PyVariableNotExistingError),
    ([{"x": 0.5}], PySampleIncompatibleVtypeError),
    ("xy", TypeError),
    ([{3: 1}], TypeError),
])
def test_constructor_errors(env, samples, error):
    with pytest.raises(error):
        ctor(samples, env)


def test_constructor_empty_and_missing_arguments(env):
    sol = ctor([], None, counts=[1, 2], sense=PySense.Max)
    assert len(sol) == 0 and sol.counts.tolist() == [] and sol.sense == PySense.Max
    with pytest.raises(TypeError):
        PySolution([{"x": 1}])
    with pytest.raises(OverflowError):
        ctor([{"x": 1}], env, counts=[-1])
    with pytest.raises(TypeError, match="argument 'counts'"):
        ctor([{"x": 1}], env, counts=[1.0])


# ---- from_dict / from_dicts ----

def test_from_dict(env):
    sol = PySolution.from_dict({"x": 1, "y": 0}, env, None, None, 5, None, -3.5, None)
    assert sol.variable_names == ["y", "x"] and sol.counts.tolist() == [5]
    assert sol.raw_energies.tolist() == [-3.5]
    empty = PySolution.from_dict({}, env, None, None, None, None, None, None)
    assert empty.variable_names == [] and empty.counts.tolist() == [1] and empty.raw_energies is None


def test_from_dicts_merges_and_keys_by_variable():
    with PyEnvironment() as env:
        x = PyVariable("x", PyVtype.Binary)
        PyVariable("s", PyVtype.Spin)
    sol = from_dicts([{"x": 1, "s": -1}, {x: 1, "s": -1}, {"x": 1, "s": -1}], env)
    assert rows(sol) == [[1, -1]] and sol.counts.tolist() == [3]
    # A dict naming one variable twice (by name and as a variable) is refused.
    with pytest.raises(PySampleIncorrectLengthError, match="expected 2, is 1"):
        from_dicts([{"x": 1, x: 1}], env)


INCOMPATIBLE = "sample contains incompatible variable assignments"
BAD_TOL = "invalid tolerance: tol must be in [0.0, 1.0)."


# A one-dict case is checked through from_dict too.
@pytest.mark.parametrize("data, kw, error, text", [
    ([{"x": 1}, {"y": 1}], {}, PySampleUnexpectedVariableError, "sample contains unexpected variable: y"),
    ([{"x": 1, "y": 0}, {"x": 1}], {}, PySampleIncorrectLengthError, "sample incorrect length: expected 2, is 1"),
    ([{"nope": 1}], {}, PySampleUnexpectedVariableError, "sample contains unexpected variable: nope"),
    ([{"x": 0.9999}], {}, PySampleIncompatibleVtypeError, INCOMPATIBLE),
    # Per entry in input order: the missing column or the value check.
    ([{"x": 5, "zz": 1}], {}, PySampleIncompatibleVtypeError, INCOMPATIBLE),
    ([{"zz": 1, "x": 5}], {}, PySampleUnexpectedVariableError, "sample contains unexpected variable: zz"),
    ([{"x": 1, "y": 0}, {"y": 3, "zz": 1}], {}, PySampleIncompatibleVtypeError, INCOMPATIBLE),
    ([{"x": 1, "y": 0}, {"zz": 1, "y": 3}], {}, PySampleUnexpectedVariableError,
     "sample contains unexpected variable: zz"),
    # An invalid tolerance shows at the first binary, spin or integer value.
    ([{"x": 1, "zz": 1}], dict(tol=2.0), PyInvalidToleranceError, BAD_TOL),
    ([{"r": 0.5, "x": 1, "zz": 1}], dict(tol=2.0), PyInvalidToleranceError, BAD_TOL),
    ([{"r": 0.5, "zz": 1, "x": 1}], dict(tol=2.0), PySampleUnexpectedVariableError,
     "sample contains unexpected variable: zz"),
])
def test_from_dicts_errors(env, data, kw, error, text):
    with pytest.raises(error) as info:
        from_dicts(data, env, **kw)
    assert str(info.value) == text
    if len(data) == 1:
        with pytest.raises(error) as info:
            PySolution.from_dict(data[0], env, None, None, None, None, None, kw.get("tol"))
        assert str(info.value) == text


@pytest.mark.parametrize("kw, text", [
    (dict(counts=[1, 2, 3]), "counts length does not match number of samples."),
    (dict(energies=[1.0]), "energies length does not match number of samples."),
])
def test_from_dicts_refuses_lengths_that_disagree(env, kw, text):
    with pytest.raises(ValueError) as info:
        from_dicts([{"x": 1}, {"x": 0}], env, **kw)
    assert str(info.value) == text


def test_from_dicts_empty_and_typed_checks(env):
    sol = from_dicts([], env, counts=[1, 2], sense=PySense.Max)
    assert len(sol) == 0 and sol.variable_names == [] and sol.sense == PySense.Max
    assert rows(from_dicts([{"x": 0.9999999, "k": -2.5}], env, tol=0.5)) == [[1, -3]]
    for tol in (1.0, -0.1, math.nan):
        with pytest.raises(PyInvalidToleranceError):
            from_dicts([{"x": 1}], env, tol=tol)
    assert rows(from_dicts([{"r": math.inf}], env, tol=5.0)) == [[math.inf]]
    with pytest.raises(PySampleIncompatibleVtypeError):
        from_dicts([{"k": 1e300}], env)


def test_from_dicts_refuses_an_inverted_variable_naming_its_partner():
    with PyEnvironment() as env:
        x = PyVariable("x", PyVtype.Binary)
        nx = ~x
    with pytest.raises(PySampleUnexpectedVariableError, match="counterpart 'x'"):
        from_dicts([{nx.name: 1}], env)


ENV_CAST = "argument 'env': Expected (Py)Environment"


NO_SOLUTION_ITEM = "argument 'solutions': Expected (Py)Solution"


def one_sample_solution():
    with PyEnvironment() as env:
        PyVariable("x", PyVtype.Binary)
    return from_dicts([{"x": 1}], env)


def one_constraint_collection():
    with PyEnvironment():
        x = PyVariable("x", PyVtype.Binary)
    coll = PyConstraintCollection()
    coll += x <= 1
    return coll


# Arguments are converted in parameter order, `env` in its own place, before
# any native work (outside any `with`, so no environment is active).
@pytest.mark.parametrize("call, text", [
    (lambda: PySolution.from_dict({5: 1.0}, None, None, None, None, None, None, None),
     "argument 'data': keys have to be 'str' or 'Variable'"),
    (lambda: PySolution.from_dict({"x": 1}, 5, 7, None, None, None, None, None), ENV_CAST),
    (lambda: PySolution.from_dict({"x": 1}, None, 7, None, None, None, None, None),
     "argument 'model': Expected (Py)Model"),
    (lambda: PySolution.from_dicts([{"x": 1}, {5: 1.0}], None, None, None, None, None, None, None),
     "argument 'data': keys have to be 'str' or 'Variable'"),
    (lambda: PySolution.from_dicts([{"x": 1}], 5, 7, None, None, None, None, "x"), ENV_CAST),
    (lambda: PySolution.from_arrays(np.zeros((1, 1)), [3], 5, None, None, None, None, None, None),
     "argument 'variables': keys have to be 'str' or 'Variable'"),
    (lambda: PySolution.from_arrays(np.zeros((1, 1)), None, 5, 7, None, None, None, None, "x"), ENV_CAST),
    (lambda: PySolution.from_counts({"0": 1}, 5, 7, None, None, "RTL", None, None, "x"), ENV_CAST),
    (lambda: PySolution.from_random(1, 0, 5, None, None, "x"), ENV_CAST),
    (lambda: PySolution.from_random(1, 0, None, 7, None, "x"), "argument 'model': Expected (Py)Model"),
    (lambda: PySolution.from_many(5, None, None), "argument 'solutions': 'int' object cannot be cast as 'Sequence'"),
    # Classes with a subscript are sequences: their items are read.
    (lambda: PySolution.from_many(one_constraint_collection(), None, None), NO_SOLUTION_ITEM),
    (lambda: PySolution.from_many(PyModelMetadata(), None, None),
     "argument 'solutions': argument 'key': 'int' object cannot be cast as 'str'"),
    (lambda: PySolution.from_many(one_sample_solution(), None, None), NO_SOLUTION_ITEM),
    (lambda: PySolution.from_many(one_sample_solution().samples, None, None), NO_SOLUTION_ITEM),
    (lambda: PySolution.from_many(one_sample_solution().samples[0], None, None), NO_SOLUTION_ITEM),
])
def test_arguments_convert_in_parameter_order(call, text):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == text


def test_exclusion_and_active_environment(env):
    with pytest.raises(PyNoActiveEnvironmentFoundError):
        from_dicts([{"x": 1}], None)
    with env:
        assert rows(from_dicts([{"x": 1}], None)) == [[1]]


# ---- from_arrays ----

def test_from_arrays_layouts_agree(env):
    c = np.array([[0, 1, -1, 3, 0.25], [1, 0, 1, -5, 1.0], [0, 1, -1, 3, 0.25]], dtype=float)
    sol = from_arrays(c, env)
    assert sol.variable_names == ["y", "x", "s", "k", "r"]
    assert rows(sol) == [[0, 1, -1, 3, 0.25], [1, 0, 1, -5, 1.0]] and sol.counts.tolist() == [2, 1]
    assert from_arrays(np.asfortranarray(c), env) == sol
    wide = np.zeros((3, 10))
    wide[:, ::2] = c
    assert from_arrays(wide[:, ::2], env) == sol
    assert from_arrays(c[::-1], env).samples.tolist()[0] == [0, 1, -1, 3, 0.25]


def unaligned(data):
    """The same values one byte off the alignment of a float, in data's own layout."""
    order = "F" if data.flags.f_contiguous and not data.flags.c_contiguous else "C"
    raw = b"\0" + data.tobytes(order=order)
    return np.frombuffer(raw, dtype=np.float64, offset=1).reshape(data.shape, order=order)


# Layouts of one array: (array, the names of its columns, its rows as the
# caller sees them).
ARRAY_LAYOUTS = {
    "row-major": lambda a, names: (a, names, a),
    "column-major": lambda a, names: (np.asfortranarray(a), names, a),
    "rows reversed": lambda a, names: (a[::-1], names, a[::-1]),
    "columns reversed": lambda a, names: (np.asfortranarray(a)[:, ::-1], names[::-1], a[:, ::-1]),
    "every other column": lambda a, names: (np.repeat(a, 2, axis=1)[:, ::2], names, a),
    "unaligned rows": lambda a, names: (unaligned(a), names, a),
    "unaligned columns": lambda a, names: (unaligned(np.asfortranarray(a)), names, a),
}


# Large enough for every block of rows and columns the builder works in,
# with repeated rows and values that are only whole within the tolerance.
@pytest.mark.parametrize("layout", ARRAY_LAYOUTS)
def test_from_arrays_large_layouts_agree_with_dicts(layout):
    kinds = [PyVtype.Binary, PyVtype.Spin, PyVtype.Integer, PyVtype.Real]
    with PyEnvironment() as wide_env:
        names = [PyVariable(f"v{j}", kinds[j % 4]).name for j in range(70)]
    rng = np.random.default_rng(3)
    n = 2100
    columns = {
        0: lambda: rng.choice([0.0, 1.0, -0.0, 0.9999999], n),
        1: lambda: rng.choice([-1.0, 1.0, 1.0000001], n),
        2: lambda: rng.integers(-3, 4, n).astype(float),
        3: lambda: rng.choice([0.0, -0.0, 0.5, -1e300], n),
    }
    data = np.column_stack([columns[j % 4]() for j in range(70)])
    data[1::3] = data[: len(data[1::3])]  # every third row repeats an earlier one
    array, order, logical = ARRAY_LAYOUTS[layout](data, names)
    assert array.flags.aligned == (not layout.startswith("unaligned"))
    sol = from_arrays(array, wide_env, variables=order)
    expected = from_dicts([dict(zip(order, row)) for row in logical.tolist()], wide_env)
    assert sol == expected and sol.variable_names == names
    assert len(sol) < n


# A large array's columns share one block of memory (mapped from the system
# from 32 MiB on): the columns kept when the others are removed, or when the
# solution is gone, keep their values.
@pytest.mark.parametrize("order", ["C", "F"])
def test_from_arrays_kept_columns_outlive_their_siblings(order):
    with PyEnvironment() as big_env:
        names = [PyVariable(f"b{j}", PyVtype.Binary).name for j in range(128)]
    rng = np.random.default_rng(5)
    data = rng.integers(0, 2, size=(34_000, 128)).astype(float)  # 34.8 MB
    data[1::4] = data[: len(data[1::4])]
    _, first = np.unique(data, axis=0, return_index=True)
    merged = data[np.sort(first)]  # distinct rows in the order of their first occurrence
    array = np.asarray(data, order=order)
    kept = [0, 57, 127]
    sol, other = from_arrays(array, big_env), from_arrays(array, big_env)
    assert np.array_equal(np.asarray(sol.samples), merged)
    sol.remove_vars([name for j, name in enumerate(names) if j not in kept])
    other.remove_vars([names[j] for j in kept])
    assert sol.variable_names == [names[j] for j in kept]
    assert np.array_equal(np.asarray(sol.samples), merged[:, kept])
    del sol
    assert np.array_equal(np.asarray(other.samples), np.delete(merged, kept, axis=1))
    assert sum(other.counts) == len(data)


def test_from_arrays_named_columns(env):
    data = np.array([[1.0, 0.0], [0.0, 1.0]])
    sol = from_arrays(data, env, variables=["x", "y"])
    assert sol.variable_names == ["y", "x"] and rows(sol) == [[0, 1], [1, 0]]
    # Only the named variables get columns: every column holds one value per row.
    part = from_arrays(np.array([[1.0], [0.0]]), env, variables=["x"])
    assert part.variable_names == ["x"] and len(part) == 2
    with pytest.raises(ValueError, match="more than once"):
        from_arrays(data, env, variables=["x", "x"])
    with pytest.raises(PySampleUnexpectedVariableError):
        from_arrays(data, env, variables=["x", "nope"])


# Column by column: a column's name is looked up, then its values checked,
# before the next column.
@pytest.mark.parametrize("row, variables, kw, error, text", [
    ([0.5, 1.0], ["x", "zz"], {}, PySampleIncompatibleVtypeError, INCOMPATIBLE),
    ([1.0, 1.0], ["zz", "x"], {}, PySampleUnexpectedVariableError, "sample contains unexpected variable: zz"),
    ([1.0, 0.5], ["x", "zz"], {}, PySampleUnexpectedVariableError, "sample contains unexpected variable: zz"),
    ([0.5, 1.0], ["x", "x"], {}, PySampleIncompatibleVtypeError, INCOMPATIBLE),
    ([1.0, 0.5], ["x", "x"], {}, ValueError, "variable 'x' is given more than once."),
    ([1.0, 1.0], ["x", "zz"], dict(tol=2.0), PyInvalidToleranceError, BAD_TOL),
    ([0.5, 1.0], ["r", "zz"], dict(tol=2.0), PySampleUnexpectedVariableError,
     "sample contains unexpected variable: zz"),
])
def test_from_arrays_errors_column_by_column(env, row, variables, kw, error, text):
    with pytest.raises(error) as info:
        from_arrays(np.array([row]), env, variables=variables, **kw)
    assert type(info.value) is error
    assert str(info.value) == text


class Resizing:
    """Resizes `array` (freeing its buffer) whenever it is converted."""

    def __init__(self, array, result):
        self.array, self.result = array, result

    def _resize(self):
        self.array.resize((4, 2), refcheck=False)

    def __len__(self):
        return len(self.result)

    def __getitem__(self, i):
        self._resize()
        return self.result[i]

    def __float__(self):
        self._resize()
        return self.result

    @property
    def _env(self):
        self._resize()
        return self.result

    @property
    def _m(self):
        self._resize()
        return self.result


# Every argument is converted before the array's buffer is read, so Python
# code that resizes the array during a conversion leaves nothing dangling:
# the solution holds the resized array, rows of zeros appended.
@pytest.mark.parametrize("argument", ["variables", "env", "model", "counts", "energies", "tol"])
def test_from_arrays_reads_the_buffer_after_every_conversion(argument):
    with PyEnvironment() as env:
        PyVariable("x", PyVtype.Binary)
        PyVariable("y", PyVtype.Binary)
    data = np.array([[1.0, 0.0], [0.0, 1.0]])
    kw = dict(variables=None, env=env, model=None, timing=None, counts=None, sense=None, energies=None,
              tol=None)
    if argument == "model":
        kw["env"] = None
    kw[argument] = Resizing(data, {"variables": ["x", "y"], "env": env, "model": PyModel("m", PySense.Min, env),
                                   "counts": [1, 1, 1, 1], "energies": [1.0, 2.0, 3.0, 3.0],
                                   "tol": 0.0}[argument])
    sol = PySolution.from_arrays(data, **kw)
    assert data.shape == (4, 2)
    assert rows(sol) == [[1, 0], [0, 1], [0, 0]] and sol.counts.tolist() == [1, 1, 2]


class Clearing:
    """A tolerance whose conversion empties `data`, dropping its keys."""

    def __init__(self, data):
        self.data = data

    def __float__(self):
        self.data.clear()
        return 0.0


def test_dict_keys_outlive_later_conversions():
    # Keys built at run time are held only by the dict that the tolerance
    # empties; the samples read before must still name them.
    with PyEnvironment() as env:
        PyVariable("beta", PyVtype.Binary)
        PyVariable("alpha", PyVtype.Binary)
    names = ["".join(parts) for parts in (("al", "pha"), ("be", "ta"))]
    one = {names[0]: 1.0, names[1]: 0.0}
    del names
    sol = PySolution.from_dict(one, env, None, None, None, None, None, Clearing(one))
    assert sol.variable_names == ["beta", "alpha"] and rows(sol) == [[0, 1]]
    many = [{"".join(("al", "pha")): 1.0, "".join(("be", "ta")): 0.0}, {"beta": 1.0, "alpha": 0.0}]
    sol = from_dicts(many, env, tol=Clearing(many[0]))
    assert rows(sol) == [[0, 1], [1, 0]]


def test_from_arrays_skips_inverted_binaries():
    with PyEnvironment() as env:
        x = PyVariable("x", PyVtype.Binary)
        ~x
        PyVariable("y", PyVtype.Binary)
    sol = from_arrays(np.array([[1.0, 0.0]]), env)
    assert sol.variable_names == ["x", "y"] and rows(sol) == [[1, 0]]


@pytest.mark.parametrize("data", [
    np.zeros((2, 5), dtype=np.float32), np.zeros(5), [[0.0] * 5], np.zeros((2, 5), dtype=">f8"),
])
def test_from_arrays_refuses_other_arrays(env, data):
    with pytest.raises(TypeError, match="argument 'data'"):
        from_arrays(data, env)


def test_from_arrays_lengths_and_values(env):
    data = np.array([[0.0, 1.0, 1.0, 0.0, 0.5]])
    with pytest.raises(ValueError, match="counts length"):
        from_arrays(data, env, counts=[1, 2])
    with pytest.raises(ValueError, match="energies length"):
        from_arrays(data, env, energies=[])
    data[0, 0] = 0.5
    with pytest.raises(PySampleIncompatibleVtypeError):
        from_arrays(data, env)
    empty = from_arrays(np.zeros((0, 5)), env)
    assert len(empty) == 0 and len(empty.variable_names) == 5


# ---- from_counts ----

@pytest.fixture
def bits():
    with PyEnvironment() as env:
        PyVariable("x", PyVtype.Binary)
        PyVariable("s", PyVtype.Spin)
    return env


def from_counts(data, env, bit_order="RTL", var_order=None, energies=None):
    return PySolution.from_counts(data, env, None, None, None, bit_order, energies, var_order, None)


def test_from_counts_reads_bits(bits):
    sol = from_counts({"01": 3}, bits, var_order=["s", "x"])
    assert sol.variable_names == ["x", "s"] and rows(sol) == [[0, -1]] and sol.counts.tolist() == [3]
    sol = from_counts({"01": 3, "10": 2}, bits, bit_order="LTR")
    assert rows(sol) == [[0, -1], [1, 1]] and sol.counts.tolist() == [3, 2]
    assert from_counts({"01": np.uint64(3)}, bits) == from_counts({"01": 3}, bits)  # read from a snapshot
    with pytest.raises(OverflowError):
        from_counts({"01": -1}, bits)
    with pytest.raises(TypeError, match="argument 'data'"):
        from_counts({1: 1}, bits)
    assert rows(from_counts({"": 5}, bits, var_order=[])) == []
    assert from_counts({"": 5}, bits, var_order=[]).counts.tolist() == [5]


@pytest.mark.parametrize("data, kw, error, text", [
    ({"0": 1}, {}, PySampleIncorrectLengthError, "index '0'"),
    ({"01": 1, "1": 2}, {}, PySampleIncorrectLengthError, "index '1'"),
    ({"0x": 1}, {}, PyTranslationError, "unexpected char in bitstring."),
    ({"01": 1}, dict(bit_order="rtl"), PyTranslationError, "`bit_order` must be 'RTL' or 'LTR'."),
    ({"01": 1}, dict(var_order=["x", "nope"]), PyVariableNotExistingError, "nope"),
    ({"01": 1}, dict(var_order=["x", "x"]), PyTranslationError, "more than once"),
    ({"01": 1}, dict(energies=[1.0, 2.0]), ValueError, "energies length"),
])
def test_from_counts_errors(bits, data, kw, error, text):
    with pytest.raises(error, match=text):
        from_counts(data, bits, **kw)


def test_from_counts_refuses_other_types():
    with PyEnvironment() as env:
        x = PyVariable("x", PyVtype.Binary)
        ~x
    with pytest.raises(PyTranslationError, match="non-binary or non-spin"):
        from_counts({"00": 1}, env)


# ---- from_random ----

def random_env():
    with PyEnvironment() as env:
        PyVariable("x", PyVtype.Binary)
        PyVariable("s", PyVtype.Spin)
        PyVariable("k", PyVtype.Integer, None, None, 0, 10)
        PyVariable("r", PyVtype.Real, None, None, -1, 1)
        PyVariable("u", PyVtype.Integer, None, None, None, None)
    return env


def test_from_random_golden():
    # ChaCha12 keyed from seed 0 starts with cd2c6f7f bb2a3fb2 8e27697b c6017c94: all top bits set.
    with PyEnvironment() as env:
        PyVariable("x", PyVtype.Binary)
    sol = PySolution.from_random(4, 0, env, None, None, None)
    assert rows(sol) == [[1]] and sol.counts.tolist() == [4]
    sol = PySolution.from_random(5, 7, random_env(), None, None, None)
    assert sol.variable_names == ["x", "s", "k", "r", "u"]
    assert rows(sol) == [
        [0, -1, 10, 0.2777524052662501, 8133099153858465792],
        [0, 1, 1, -0.958746944836526, 8201086934816487424],
        [0, 1, 2, -0.8299128380169916, 5237102643912748032],
        [0, 1, 1, -0.252214495410512, 4624427549771929600],
        [0, -1, 7, 0.25772650925529894, 5935900744649341952],
    ]
    assert sol.runtime is not None and sol.runtime.qpu is None


def test_from_random_properties():
    env = random_env()
    a = PySolution.from_random(200, 3, env, None, PySense.Max, None)
    b = PySolution.from_random(200, 3, env, None, PySense.Max, None)
    assert rows(a) == rows(b) and a.counts.tolist() == b.counts.tolist()
    assert int(a.counts.sum()) == 200 and a.sense == PySense.Max
    assert len(PySolution.from_random(0, None, env, None, None, None)) == 0
    with PyEnvironment() as bad:
        PyVariable("r", PyVtype.Real)
    with pytest.raises(PyRandomSamplingError, match="Non-finite range in uniform distribution"):
        PySolution.from_random(1, 0, bad, None, None, None)
    with pytest.raises(OverflowError):
        PySolution.from_random(-1, 0, env, None, None, None)


# ---- from_many ----

def test_from_many(env):
    a = from_dicts([{"x": 1, "y": 0}, {"x": 0, "y": 0}], env, energies=[1.0, 2.0])
    b = from_dicts([{"y": 0, "x": 1}], env)
    m = PySolution.from_many([a, b], None, None)
    assert m.variable_names == ["y", "x"] and rows(m) == [[0, 1], [0, 0]] and m.counts.tolist() == [2, 1]
    assert m.raw_energies is None
    assert len(PySolution.from_many([], None, 0.5)) == 0
    assert PySolution.from_many([a, a], None, 2.0).counts.tolist() == [2, 2]
    mx = from_dicts([{"x": 1}], env, sense=PySense.Max)
    with pytest.raises(PyUnsupportedOperationError, match="different sense"):
        PySolution.from_many([a, mx], None, None)
    with pytest.raises(PyUnsupportedOperationError, match="different variables"):
        PySolution.from_many([a, from_dicts([{"x": 1}], env)], None, None)
    real = ctor([{"x": 1.0, "y": 0.0}], None, vtypes=[PyVtype.Binary, PyVtype.Real])
    with pytest.raises(PySampleColCreationError):
        PySolution.from_many([a, real], None, None)
    with pytest.raises(TypeError, match="Expected \\(Py\\)Solution"):
        PySolution.from_many([a, 3], None, None)


# Summed counts never wrap: above 2^64 - 1 they are refused.
@pytest.mark.parametrize("merge", [
    lambda env, counts: ctor([{"x": 1}, {"x": 1}], env, counts=counts),
    lambda env, counts: from_dicts([{"x": 1}, {"x": 1}], env, counts=counts),
    lambda env, counts: from_arrays(np.ones((2, 1)), env, variables=["x"], counts=counts),
    lambda env, counts: PySolution.from_many([from_dicts([{"x": 1}], env, counts=[c]) for c in counts],
                                             None, None),
])
@pytest.mark.parametrize("counts, merged", [
    ([2**64 - 2, 1], 2**64 - 1),
    ([2**64 - 1, 1], None),
    ([2**64 - 1, 2**64 - 1], None),
])
def test_merged_counts_never_wrap(env, merge, counts, merged):
    if merged is not None:
        assert merge(env, counts).counts.tolist() == [merged]
        return
    with pytest.raises(PyComputationError) as info:
        merge(env, counts)
    assert str(info.value) == "error during computation: merged counts exceed 18446744073709551615."


def test_aggregate_refuses_wrapping_counts_and_keeps_the_solution(env):
    sol = ctor([{"x": 1, "y": 0}, {"x": 1, "y": 1}], env, counts=[2**64 - 1, 1])
    sol.add_vars(["y"], [[0, 0]], None)  # now both rows are equal
    with pytest.raises(PyComputationError, match="merged counts exceed"):
        sol.aggregate()
    assert sol.counts.tolist() == [2**64 - 1, 1] and len(sol) == 2


def test_timing_argument(env):
    t = PyTimer.start().stop()
    sol = from_dicts([{"x": 1}], env, timing=t)
    assert sol.runtime == t and sol.runtime is not t
    with pytest.raises(TypeError, match="argument 'timing'"):
        from_dicts([{"x": 1}], env, timing=3)


@pytest.mark.parametrize("seed", range(5))
def test_constructors_agree_on_random_data(env, seed):
    rng = np.random.default_rng(seed)
    n = 50
    data = np.column_stack([
        rng.integers(0, 2, n), rng.integers(0, 2, n), rng.choice([-1.0, 1.0], n),
        rng.integers(-5, 6, n), rng.choice([0.0, 0.5, 1.0], n),
    ]).astype(float)
    names = ["y", "x", "s", "k", "r"]
    counts = rng.integers(1, 4, n).tolist()
    a = from_arrays(data, env, counts=counts)
    b = from_dicts([dict(zip(names, row)) for row in data.tolist()], env, counts=counts)
    c = ctor([dict(zip(names, row)) for row in data.tolist()], env, counts=counts)
    assert a == b == c
    assert int(a.counts.sum()) == sum(counts)
    assert len({tuple(r) for r in a.samples.tolist()}) == len(a)
    back = PySolution.decode(a.encode())
    assert back.samples.tolist() == a.samples.tolist() and back.counts.tolist() == a.counts.tolist()
