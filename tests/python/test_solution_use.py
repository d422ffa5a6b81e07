"""Using solutions: statistics, views, attributes, filters, columns, text, encoding, capsules."""

from decimal import Decimal, localcontext
import math

import numpy as np
import pytest

from quorvel_model import (
    PyComputationError,
    PyEnvironment,
    PyExpression,
    PySampleIncompatibleVtypeError,
    PySampleIncorrectLengthError,
    PySense,
    PySolution,
    PyTimer,
    PyValueSource,
    PyVariable,
    PyVariableNotExistingError,
    PyVtype,
)

Obj, Raw = PyValueSource.Obj, PyValueSource.Raw


def make(samples, vtypes=None, **kw):
    """A solution over the first sample's names, typed by `vtypes` (Binary by default)."""
    names = list(samples[0]) if samples else []
    args = dict(counts=None, raw_energies=None, obj_values=None, feasible=None, constraints=None,
                variables_bounds=None, timing=None, sense=None, env=None,
                vtypes=vtypes or [PyVtype.Binary] * len(names), tol=None)
    args.update(kw)
    return PySolution(samples, **args)


def distinct(n):
    """n distinct one-variable integer samples."""
    return [{"k": float(i)} for i in range(n)]


def stats(values, feasible=None, counts=None, sense=None, constraints=None):
    return make(distinct(len(values)), [PyVtype.Integer], obj_values=values, raw_energies=values,
                feasible=feasible, counts=counts, sense=sense, constraints=constraints)


# ---- statistics ----

def rows_of(views):
    return None if views is None else [int(v.sample["k"]) for v in views]


@pytest.mark.parametrize("values, feasible, sense, best", [
    ([3.0, 1.0, 1.0000000000000002, 2.0], [True] * 4, None, [1, 2]),
    ([3.0, 1.0, 1.0000000000000002, 2.0], [True] * 4, PySense.Max, [0]),
    ([3.0, 1.0, 1.0000000000000002, 2.0], [True, False, True, True], None, [2]),
    ([3.0, 1.0], [False, False], None, None),
    ([-math.inf, 1.0, -math.inf], [True] * 3, None, [0, 2]),
    # an infinite value is never near a finite best
    ([1.0, math.inf], [True] * 2, None, [0]),
    ([3.0, 1e300, -math.inf], [True] * 3, PySense.Max, [1]),
    # within the absolute tolerance, though not the relative one
    ([0.0, 1e-17], [True] * 2, None, [0, 1]),
])
def test_best(values, feasible, sense, best):
    sol = stats(values, feasible, sense=sense)
    assert rows_of(sol.best()) == best
    assert sol.best_sample_idx == (None if best is None else best[0])


def test_best_without_data():
    sol = make([{"x": 1}])
    assert sol.best() is None and sol.best_sample_idx is None


def test_cvar():
    sol = stats([4.0, 1.0, 3.0, 2.0], counts=[9, 1, 1, 1])
    assert sol.cvar(1.0, Obj) == 2.5
    assert sol.cvar(0.25, Obj) == 1.0 and sol.cvar(alpha=0.3, value_toggle=Raw) == 1.5
    for alpha in (0.0, 1.5, math.nan):
        with pytest.raises(PyComputationError, match="alpha not in"):
            sol.cvar(alpha, Obj)
    with pytest.raises(TypeError, match="argument 'value_toggle'"):
        sol.cvar(0.5, 1)
    with pytest.raises(PyComputationError, match="Field 'raw_energies' not evaluated."):
        make([{"x": 1}]).cvar(0.5, Raw)


def test_means_and_ratio():
    sol = stats([2.0, 4.0], feasible=[True, False], counts=[1, 3])
    assert sol.expectation_value(Obj) == 3.5
    assert sol.feasibility_ratio() == 0.25
    assert sol.temperature_weighted(0.0, Obj) == sol.expectation_value(Obj)
    assert sol.temperature_weighted(-0.0, Obj) == 3.5
    with pytest.raises(PyComputationError, match="beta needs to be >= 0, is inf"):
        sol.temperature_weighted(math.inf, Obj)
    with pytest.raises(PyComputationError, match="feasible is not set."):
        make([{"x": 1}]).feasibility_ratio()


def exact_boltzmann_mean(values, counts, beta):
    """sum(v c e^(-beta v)) / sum(c e^(-beta v)) in 60 exact digits."""
    with localcontext() as context:
        context.prec = 60
        weights = [Decimal(c) * (Decimal(v) * Decimal(-beta)).exp() for v, c in zip(values, counts)]
        return float(sum(Decimal(v) * w for v, w in zip(values, weights)) / sum(weights))


@pytest.mark.parametrize("values, feasible, counts, statistic, expected", [
    # Rows weigh by their counts.
    ([1.0, 2.0], [True, False], [3, 1], lambda s: s.feasibility_ratio(), 0.75),
    # The sum of the counts passes 64 bits.
    ([1.0, 2.0], [True, False], [2**63, 2**63], lambda s: s.feasibility_ratio(), 0.5),
    ([1.0, 2.0, 3.0], [False, True, True], [2**64 - 1, 2**64 - 1, 2**64 - 1], lambda s: s.feasibility_ratio(),
     2 / 3),
    # exp(1000) overflows; the row of count 0 takes no part in the shift.
    ([-1000.0, -300.0, -260.0], None, [0, 1, 10**18], lambda s: s.temperature_weighted(1.0, Obj),
     exact_boltzmann_mean([-300, -260], [1, 10**18], 1)),
])
def test_count_weighted_statistics(values, feasible, counts, statistic, expected):
    assert math.isclose(statistic(stats(values, feasible, counts=counts)), expected, rel_tol=1e-14)


def test_temperature_weighted_stays_finite():
    # exp(1000) overflows; the shifted form gives the weighted mean.
    sol = stats([-1000.0, -999.0])
    value = sol.temperature_weighted(1.0, Obj)
    expected = (-1000.0 + -999.0 * math.exp(-1.0)) / (1.0 + math.exp(-1.0))
    assert math.isclose(value, expected, rel_tol=1e-12)
    # Ordinary values keep the plain formula bit for bit.
    plain = stats([0.5, 1.5, 2.0])
    w = [math.exp(v * -0.7) for v in (0.5, 1.5, 2.0)]
    n = 0.0
    d = 0.0
    for v, wi in zip((0.5, 1.5, 2.0), w):
        n += v * wi
        d += wi
    assert plain.temperature_weighted(0.7, Obj) == n / d


def test_highest_constraint_violation_and_aggregate():
    flags = [{"c0": False, "c1": True}, {"c0": False, "c1": False}, {"c0": True, "c1": True}]
    sol = stats([1.0, 2.0, 3.0], counts=[1, 1, 100], constraints=flags)
    assert sol.highest_constraint_violation() == "c0"
    with pytest.raises(PyComputationError, match="constraints is not set."):
        make([{"x": 1}]).highest_constraint_violation()
    raw = make([{"a": 0, "b": 1}, {"a": 1, "b": 1}])
    raw.add_vars(["a", "b"], [[0, 0], [1, 1]], None)  # columns replaced in place
    assert raw.samples.tolist() == [[0, 1], [0, 1]]
    merged = raw.aggregate()
    assert merged.samples.tolist() == [[0, 1]] and merged.counts.tolist() == [2]
    assert len(raw) == 2


def test_statistics_on_empty_vectors_are_nan():
    sol = make([])
    sol.obj_values = np.zeros(0)
    assert math.isnan(sol.cvar(0.5, Obj)) and math.isnan(sol.expectation_value(Obj))
    assert math.isnan(sol.temperature_weighted(1.0, Obj))


# ---- views and iterators ----

@pytest.fixture
def mixed():
    with PyEnvironment() as env:
        PyVariable("a", PyVtype.Binary)
        s = PyVariable("s", PyVtype.Spin)
        k = PyVariable("k", PyVtype.Integer, None, None, -10, 10)
        PyVariable("x", PyVtype.Real, None, None, 0, 10)
    sol = PySolution.from_dicts([{"a": 1, "s": -1, "k": 7, "x": 2.0}, {"a": 0, "s": 1, "k": 0, "x": 0.5},
                                 {"a": 1, "s": 1, "k": 1, "x": 1.0}],
                                env, None, None, [5, 1, 2], None, None, None)
    return dict(env=env, sol=sol, s=s, k=k)


def test_sample_view(mixed):
    sol, k = mixed["sol"], mixed["k"]
    view = sol[0].sample
    assert (view[0], view["s"], view[k], view[3]) == (1, -1, 7, 2.0)
    assert isinstance(view[0], int) and isinstance(view[3], float)
    assert len(view) == 4 and list(view) == [1, -1, 7, 2.0] and str(view) == "[1, -1, 7, 2.0]"
    assert list(view.to_dict()) == ["a", "s", "k", "x"]
    with pytest.raises(IndexError, match="index out of bounds: 4, sample length is 4"):
        view[4]
    with pytest.raises(PyVariableNotExistingError, match="variable does not exist: nope"):
        view["nope"]
    for key in (-1, 1.5):
        with pytest.raises(AttributeError):
            view[key]

    class Wrap:
        def __init__(self, v):
            self._v = v

    assert view[Wrap(mixed["s"])] == -1
    with pytest.raises(TypeError):
        view[Wrap(5)]
    with PyEnvironment():
        other_a = PyVariable("a", PyVtype.Binary)
    assert view[other_a] == 1
    assert repr(view).startswith("<builtins.PySampleView object")


def test_result_views(mixed):
    sol = mixed["sol"]
    views = list(sol.results)
    assert len(views) == 3 and [v.counts for v in views] == [5, 1, 2]
    assert str(views[1]) == "[0, 1, 0, 0.5]"
    assert views[0].obj_value is None and views[0].raw_energy is None and views[0].feasible is None
    assert views[0].constraints is None and views[0].variable_bounds is None
    it = sol.results
    assert iter(it) is it
    for _ in range(3):
        next(it)
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)
    assert views[0].sample is not views[0].sample
    sol.obj_values = np.array([1.0, 2.0, 3.0])
    assert views[2].obj_value == 3.0


def test_getitem_and_len(mixed):
    sol = mixed["sol"]
    assert len(sol) == 3 and sol[True].counts == 1
    with pytest.raises(IndexError, match="Index 3 out of bounds"):
        sol[3]
    with pytest.raises(ValueError, match="Expected a non-negative number, received: -1"):
        sol[-1]
    for key in (slice(0, 1), 1.0, 2 ** 70):
        with pytest.raises(TypeError, match="unsupported type for indexing"):
            sol[key]


def test_samples_iterator(mixed):
    samples = mixed["sol"].samples
    assert len(samples) == 3 and str(samples[2]) == "[1, 1, 1, 1.0]"
    assert samples[0, 3] == 2.0 and samples[0, 0] == 1.0 and isinstance(samples[0, 0], float)
    cases = [
        (3, IndexError, "index '3' out of bounds for '3' num samples"),
        (2 ** 64, IndexError, "out of bounds"),
        (-1, ValueError, "Expected a non-negative number, received: -1"),
        ((0, 4), IndexError, r"index '\(0, 4\)' out of bounds for '\(3, 4\)' \(num samples, sample len\)"),
        ((0, 1, 2), ValueError, "expected tuple of length 2, but got tuple of length 3"),
        ("a", TypeError, "argument 'index':"),
        # the signed 128-bit range: inside it any size is a row; outside it a
        # key is no row, and a tuple item is the interpreter's OverflowError
        (2 ** 127 - 1, IndexError, f"^index '{2 ** 127 - 1}' out of bounds for '3' num samples$"),
        (-2 ** 127, ValueError, f"^Expected a non-negative number, received: {-2 ** 127}$"),
        (2 ** 127, TypeError, "^argument 'index': 'int' object cannot be cast as 'PyTuple'$"),
        (-2 ** 127 - 1, TypeError, "^argument 'index': 'int' object cannot be cast as 'PyTuple'$"),
        ((0, 2 ** 127), OverflowError, "^int too big to convert$"),
        ((-1, -2 ** 200), OverflowError, "^int too big to convert$"),  # both items convert before the sign test
        ((2 ** 64, 0), IndexError, f"^index '\\({2 ** 64}, 0\\)' out of bounds"),
        ((0, "a"), TypeError, "^argument 'index': 'str' object cannot be interpreted as an integer$"),
    ]
    for key, error, text in cases:
        with pytest.raises(error, match=text) as info:
            samples[key]
        assert info.type is error
    assert [str(v) for v in samples] == ["[1, -1, 7, 2.0]", "[0, 1, 0, 0.5]", "[1, 1, 1, 1.0]"]
    assert list(samples) == [] and len(samples) == 3
    assert samples.tolist()[1] == [0, 1, 0, 0.5]


def test_samples_text():
    sol = make([{"a": 0, "b": 1}, {"a": 1, "b": 0}], counts=[3, 5])
    assert str(sol.samples) == "{\n  [0, 1]: 3,\n  [1, 0]: 5\n}"
    assert sol.samples.tolist() == [[0, 1], [1, 0]]
    empty = make([])
    assert str(empty.samples) == "{\n\n}" and empty.samples.tolist() == []


def test_views_follow_edits(mixed):
    sol = mixed["sol"]
    view = sol[0].sample
    sol.remove_var("k")
    assert len(view) == 3
    with pytest.raises(PyVariableNotExistingError):
        view["k"]
    sol.remove_vars(["a", "s", "x"])
    assert list(sol.results) == [] and str(view) == "[]"


# ---- attributes and setters ----

def test_arrays(mixed):
    sol = mixed["sol"]
    assert sol.obj_values is None and sol.raw_energies is None
    counts = sol.counts
    assert counts.dtype == np.uint64 and counts.tolist() == [5, 1, 2]
    sol.obj_values = np.array([1.0, 2.0, 3.0])
    got = sol.obj_values
    got[0] = 99.0
    assert sol.obj_values.tolist() == [1.0, 2.0, 3.0]
    sol.obj_values = None
    assert sol.obj_values is None
    assert sol.variable_names == ["a", "s", "k", "x"]


# Exact texts; a dict gives the text per attribute.
@pytest.mark.parametrize("value, error, text", [
    (np.zeros(3, dtype=np.float32), TypeError, "argument 'values': type mismatch:\n from=float32, to=float64"),
    (np.zeros((3, 1)), TypeError, "argument 'values': dimensionality mismatch:\n from=2, to=1"),
    ([1.0, 2.0, 3.0], TypeError, "argument 'values': 'list' object cannot be cast as 'PyArray<T, D>'"),
    (np.zeros(6)[::2], TypeError, "The given array is not contiguous"),
    (np.zeros(2), ValueError, {"obj_values": "obj_values length does not match number of samples.",
                               "raw_energies": "energies length does not match number of samples."}),
    (np.zeros(4), ValueError, {"obj_values": "obj_values length does not match number of samples.",
                               "raw_energies": "energies length does not match number of samples."}),
])
def test_value_setters_refuse(mixed, value, error, text):
    sol = mixed["sol"]
    for name in ("obj_values", "raw_energies"):
        with pytest.raises(error) as info:
            setattr(sol, name, value)
        assert type(info.value) is error
        assert str(info.value) == (text[name] if isinstance(text, dict) else text)
        assert getattr(sol, name) is None


def test_sense_and_runtime_setters(mixed):
    sol = mixed["sol"]
    assert sol.runtime is None and sol.sense == PySense.Min
    t = PyTimer.start().stop()
    sol.runtime = t
    t.add_qpu(1.0)
    assert sol.runtime.qpu is None and sol.runtime is not sol.runtime
    sol.sense = PySense.Max
    assert sol.sense == PySense.Max
    for name, value in (("runtime", None), ("sense", None), ("sense", 1)):
        with pytest.raises(TypeError):
            setattr(sol, name, value)
    for name in ("sense", "obj_values", "runtime", "raw_energies"):
        with pytest.raises(AttributeError, match="can't delete attribute"):
            delattr(sol, name)


# ---- filters ----

def test_filter(mixed):
    sol = mixed["sol"]
    assert sol.filter(lambda v: True) == sol
    assert len(sol.filter(lambda v: False)) == 0
    kept = sol.filter(lambda v: v.sample["a"] == 1)
    assert kept.samples.tolist() == [[1, -1, 7, 2.0], [1, 1, 1, 1.0]] and kept.counts.tolist() == [5, 2]
    assert len(sol.filter(lambda v: np.bool_(v.counts > 1))) == 2
    with pytest.raises(TypeError, match="The parameter 'f' must be a callable"):
        sol.filter(42)
    with pytest.raises(PyComputationError) as info:
        sol.filter(lambda v: 1)
    assert isinstance(info.value.__cause__, TypeError)
    calls = []

    def third_raises(v):
        calls.append(v)
        if len(calls) == 3:
            raise KeyError("boom")
        return True

    with pytest.raises(PyComputationError, match="KeyError: 'boom'"):
        sol.filter(third_raises)
    assert len(calls) == 3


def test_filter_predicate_may_edit_the_solution(mixed):
    sol = mixed["sol"]

    def edit(view):
        sol.add_var("extra", [1.0, 1.0, 1.0], PyVtype.Real)
        return True

    out = sol.filter(edit)
    assert "extra" in sol.variable_names and "extra" not in out.variable_names


def test_filter_feasible(mixed):
    with pytest.raises(PyComputationError, match="no feasible information on solution, evaluate first."):
        mixed["sol"].filter_feasible()
    sol = make([{"x": 0}, {"x": 1}], feasible=[False, True])
    assert sol.filter_feasible().samples.tolist() == [[1]]


# ---- columns ----

def test_add_and_remove_columns():
    base = make([{"a": 0, "b": 0}, {"a": 1, "b": 0}, {"a": 1, "b": 1}])
    base.add_var("x", [0, 1, 1], None)
    assert base.variable_names == ["a", "b", "x"]
    base.add_var("x", [2.5, -1, 7], PyVtype.Real)
    assert base.variable_names == ["a", "b", "x"] and base.samples[0, 2] == 2.5
    base.add_var("s", [1, -1, 0.9999995], PyVtype.Spin)
    assert [v["s"] for v in base.samples] == [1, -1, 1]
    with pytest.raises(PySampleIncompatibleVtypeError):
        base.add_var("s", [1, -1, 0.5], PyVtype.Spin)
    assert [v["s"] for v in base.samples] == [1, -1, 1]
    base.add_var("n", [1, 1, 1], PyVtype.InvertedBinary)
    assert "n" not in base.variable_names
    with pytest.raises(PySampleIncorrectLengthError, match="expected 3, is 2"):
        base.add_var("short", [1, 0], None)
    with pytest.raises(TypeError):
        base.add_var("x", "01", None)
    with pytest.raises(TypeError, match="keys have to be 'str' or 'Variable'"):
        base.add_var(3, [0, 1, 1], None)
    base.add_vars(["c", "d", "e"], [[0, 1, 0], [1, 0, 0]], None)
    assert base.variable_names[-2:] == ["c", "d"]
    with pytest.raises(PySampleIncompatibleVtypeError):
        base.add_vars(["f", "g"], [[0, 1, 1], [2, 0, 0]], None)
    assert "f" in base.variable_names and "g" not in base.variable_names
    base.remove_var("nothing")
    base.remove_vars(["c", "d"])
    assert base.variable_names == ["a", "b", "x", "s", "f"]
    base.remove_vars(["x", "nothing", "x", "a"])
    assert base.variable_names == ["b", "s", "f"]


def test_add_var_by_variable_uses_its_type():
    with PyEnvironment():
        x = PyVariable("x", PyVtype.Binary)
        gone = PyVariable("gone", PyVtype.Binary)
    sol = make([{"a": 0}, {"a": 1}])
    sol.add_var(x, [1, 0], PyVtype.Real)
    with pytest.raises(PySampleIncompatibleVtypeError):
        sol.add_var(x, [0.5, 0], PyVtype.Real)
    assert sol.samples.tolist() == [[0, 1], [1, 0]]
    del gone


# ---- text ----

def test_print_options(mixed):
    sol = mixed["sol"]
    assert sol.print("column", 80, 5, 10, 10, "after") == str(sol)
    cases = [
        (("Row", 80, 5, 10, 10, "after"), ValueError, "Invalid spec 'Row'. Expected one of 'row', 'column'."),
        (("row", 4, 5, 10, 10, "after"), ValueError, "`max_line_len needs` to be at least 5; actual value: 4"),
        (("row", 80, 0, 0, 10, "after"), ValueError, "`max_col_len` needs to be at least 1; actual value: 0"),
        (("row", 80, 3, 0, 10, "after"), ValueError, "`max_col_len` needs to be at least 4; actual value: 3"),
        (("row", 80, 5, 0, 10, "after"), ValueError, "`max_lines` needs to be at least 1; actual value: 0"),
        (("row", 80, 5, 10, 0, "after"), ValueError, "`max_var_name_len` needs to be at least 1; actual value: 0"),
        (("row", -1, 5, 10, 10, "after"), ValueError, "Expected a non-negative number, received: -1"),
        (("row", 80.0, 5, 10, 10, "after"), TypeError, "argument 'max_line_len'"),
        (("row", 80, 5, 10, 10, True), TypeError, "argument 'show_metadata'"),
        (("row", 80, 5, 10, 10, "none"), ValueError,
         "Invalid spec 'none'. Expected one of 'before', 'after', 'hide'."),
    ]
    for args, error, text in cases:
        with pytest.raises(error) as info:
            sol.print(*args)
        assert str(info.value).startswith(text)
    with pytest.raises(TypeError):
        sol.print("row", 80, 5, 10, 10)
    assert sol.print("row", 5, 4, 1, 1, "before")


def test_print_narrow_columns_where_cells_fit():
    binary = make([{"a": 0, "b": 1}, {"a": 1, "b": 1}], raw_energies=[1.5, 2.5])
    for layout in ("row", "column"):
        assert binary.print(layout, 5, 1, 10, 10, "hide")
    with pytest.raises(ValueError, match="`max_col_len` needs to be at least 4; actual value: 1"):
        binary.print("row", 80, 1, 10, 10, "after")
    real = make([{"r": 1.25}], vtypes=[PyVtype.Real])
    with pytest.raises(ValueError, match="at least 4"):
        real.print("column", 80, 3, 10, 10, "hide")
    for sol in (binary, real):  # below 1 every table's own limit
        with pytest.raises(ValueError, match="^`max_col_len` needs to be at least 1; actual value: 0$"):
            sol.print("column", 80, 0, 10, 10, "hide")


def test_repr():
    sol = make([{"a": 1, "r": 1.0}, {"a": 1, "r": 1.0}], vtypes=[PyVtype.Binary, PyVtype.Real])
    assert repr(sol) == (
        "Solution(samples=[[1, 1.0]], obj_values=None, raw_energies=None, counts=[2], constraints=[], "
        "variable_bounds=[], feasible=None, runtime=None, n_samples=2, variable_names=[a, r], sense=Minimize)")
    flagged = make([{"a": 1}], obj_values=[1.0], feasible=[True], constraints=[{"c": False}],
                   variables_bounds={"a": [True]})
    assert "obj_values=[1]" in repr(flagged) and "constraints=[{c: False}]" in repr(flagged)
    assert "variable_bounds=[[True]]" in repr(flagged) and "feasible=[True]" in repr(flagged)
    assert repr(make([])).startswith("Solution(samples=[], ")


# ---- equality ----

def test_equality():
    a = make([{"a": 1, "b": 0}])
    b = make([{"b": 0, "a": 1}])
    assert a == b and not a != b and a != 3 and not a == 3
    assert make([{"r": math.nan}], vtypes=[PyVtype.Real]) != make([{"r": math.nan}], vtypes=[PyVtype.Real])
    assert make([{"a": 1}], raw_energies=[1.0]) != a
    with pytest.raises(TypeError):
        a < b


# ---- encoding ----

def test_encode_roundtrip(mixed):
    sol = mixed["sol"]
    sol.obj_values = np.array([1.0, -2.0, 3.5])
    for blob in (sol.encode(), sol.encode(False), sol.serialize(compress=None, level=None)):
        back = PySolution.decode(blob)
        assert back.samples.tolist() == sol.samples.tolist() and back.variable_names == sol.variable_names
        assert back.obj_values.tolist() == [1.0, -2.0, 3.5] and back.counts.tolist() == [5, 1, 2]
    assert sol.encode(False) == sol.encode(None)
    assert sol.encode() == sol.encode(level=None)
    assert PySolution.deserialize(sol.serialize()).samples.tolist() == sol.samples.tolist()
    with pytest.raises(TypeError, match="argument 'compress'"):
        sol.encode(1)
    with pytest.raises(TypeError, match="argument 'data'"):
        PySolution.decode(bytearray(sol.encode()))


def test_encode_instants_before_the_epoch():
    import datetime
    import struct

    blob = bytearray(make([{"a": 1}], timing=PyTimer.start().stop()).encode(False))
    at = blob.index(b"\x22\x12\x09")  # the timing: start and end, 9 bytes each
    blob[at + 3:at + 11] = struct.pack("<d", -1.5)
    blob[at + 12:at + 20] = struct.pack("<d", 2.0)
    sol = PySolution.decode(bytes(blob))
    utc = datetime.timezone.utc
    assert sol.runtime.start == datetime.datetime(1969, 12, 31, 23, 59, 58, 500000, tzinfo=utc)
    assert sol.runtime.total_seconds == 3.5
    again = PySolution.decode(sol.encode())
    assert again.runtime == sol.runtime
    assert "runtime=3.5" in repr(again)


# ---- capsules ----

def test_capsule_shares_the_solution():
    import ctypes

    sol = make([{"a": 0}, {"a": 1}])
    capsule = sol._to_capsule()
    name = ctypes.pythonapi.PyCapsule_GetName
    name.restype = ctypes.c_char_p
    name.argtypes = [ctypes.py_object]
    assert name(capsule) == b"builtins.capsule.PySolution"
    other = PySolution._from_capsule(capsule)
    assert other is not sol
    other.add_var("b", [1, 1], None)
    assert sol.variable_names == ["a", "b"]
    del sol, other
    assert PySolution._from_capsule(capsule).variable_names == ["a", "b"]
    with pytest.raises(TypeError, match="argument 'capsule': 'NoneType' object cannot be cast as 'PyCapsule'"):
        PySolution._from_capsule(None)
    with PyEnvironment():
        foreign = PyVariable("v", PyVtype.Binary)._to_capsule()[1]
    with pytest.raises(ValueError):
        PySolution._from_capsule(foreign)


def test_wrapped_solution_argument(mixed):
    class Holder:
        def __init__(self, s):
            self._s = s

    merged = PySolution.from_many([Holder(mixed["sol"])], None, None)
    assert merged == mixed["sol"]


# ---- expression evaluation ----

def test_expression_evaluation_over_solutions():
    with PyEnvironment() as env:
        x = PyVariable("x", PyVtype.Binary)
        nx = ~x
        s = PyVariable("s", PyVtype.Spin)
    sol = PySolution.from_dicts([{"x": 1, "s": -1}, {"x": 0, "s": 1}], env, None, None, None, None, None, None)
    e = 2 * x + 3 * nx - s + 0.5
    values = e.evaluate(sol)
    assert values.dtype == np.float64 and values.tolist() == [3.5, 2.5]
    assert [e.evaluate_sample(v.sample) for v in sol] == [3.5, 2.5]
    assert e.evaluate_sample({"x": 1, "s": -1}) == 3.5
    partial = PySolution.from_dicts([{"x": 1}], env, None, None, None, None, None, None)
    with pytest.raises(PyVariableNotExistingError, match="s"):
        e.evaluate(partial)
    with pytest.raises(TypeError, match="argument 'sol'"):
        e.evaluate(3)
    # Without columns there are no samples: nothing is looked up, even for a constant.
    no_columns = PySolution([], None, None, None, None, None, None, None, None, env, None, None)
    for expression in (e, PyExpression.const(4.0, env)):
        values = expression.evaluate(no_columns)
        assert values.dtype == np.float64 and values.shape == (0,)
