"""PyModelMetadata (a model's free-form metadata) and PyModelSpecs with the
check of a model against required specs."""

import gc

import pytest
from sequence_protocol_util import sequence_del_item, sequence_set_item

from quorvel_model import (
    PyCtype,
    PyEnvironment,
    PyModel,
    PyModelMetadata,
    PyModelSpecs,
    PySense,
    PyVtype,
)

# ---- metadata -------------------------------------------------------------------


def test_items_and_absent_keys():
    md = PyModelMetadata()
    assert len(md) == 0 and str(md) == repr(md) == "{}" and md.to_dict() == {}
    assert md["missing"] is None and md.get_item("missing") is None
    del md["missing"]
    md.del_item("missing")
    md["a"] = 1
    md["a"] = 2
    md.set_item("n", None)
    assert len(md) == 2 and md["a"] == 2 and md["n"] is None and "n" in md and "b" not in md
    assert md.to_dict() == {"a": 2, "n": None}
    del md["a"]
    md.del_item("n")
    assert len(md) == 0


@pytest.mark.parametrize(
    "use",
    [
        lambda md: md.__setitem__(1, "v"),
        lambda md: md[1],
        lambda md: 1 in md,
        lambda md: md.__delitem__(1),
        lambda md: md.get_item(1),
        lambda md: md.set_item(1, 2),
        lambda md: md.del_item(1),
        lambda md: next(iter(md)),  # iteration asks the subscript for 0, 1, ...
        # the C sequence calls reach the subscript assignment
        lambda md: sequence_set_item(md, 0, "v"),
        lambda md: sequence_del_item(md, 0),
    ],
)
def test_keys_must_be_str(use):
    with pytest.raises(TypeError, match="^argument 'key': 'int' object cannot be cast as 'str'$"):
        use(PyModelMetadata())


def test_values_are_the_stored_objects():
    md = PyModelMetadata()
    stored = [1]
    md["list"] = stored
    md.to_dict()["list"].append(2)
    assert md["list"] is stored and stored == [1, 2]


def test_text_wraps_at_80_bytes():
    md = PyModelMetadata()
    md["a"] = 1
    assert str(md) == "{'a': '1'}"
    md["b"] = "x" * 60  # 9 + 2 + 68 bytes: still on the first line
    assert str(md) == "{'a': '1', 'b': '" + "x" * 60 + "'}"
    md["b"] = "x" * 70
    md["c"] = 3
    text = str(md)
    assert text == "{'a': '1',\n  'b': '" + "x" * 70 + "',\n  'c': '3'}"
    assert all(len(line) <= 80 for line in text.split("\n")) and not text.startswith("{,")


# The failing __str__ is reported to the unraisable hook, not raised.
@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")
def test_text_of_a_value_whose_str_raises():
    class Broken:
        def __str__(self):
            raise RuntimeError("no text")

    md = PyModelMetadata()
    md["k"] = Broken()
    assert str(md) == "{'k': '<unprintable Broken object>'}"


def test_python_code_may_use_the_map_while_it_is_edited_or_printed():
    md = PyModelMetadata()
    twin = PyModel._from_capsule((PyModel("m", PySense.Min, PyEnvironment())._to_capsule()))._metadata
    seen = []

    class Reads:
        def __str__(self):
            seen.append(len(md))  # the map is read while its text is written
            return "r"

        def __del__(self):
            seen.append(md["k"])  # the finalizer reads the map being edited

    md["k"] = Reads()
    assert str(md) == "{'k': 'r'}"
    md["k"] = "replaced"
    gc.collect()
    assert seen == [1, "replaced"]
    assert len(twin) == 0


def test_subclass_and_model_sharing():
    class Mine(PyModelMetadata):
        pass

    md = Mine()
    assert isinstance(md, PyModelMetadata) and type(md) is Mine
    with pytest.raises(TypeError):
        PyModelMetadata(1)
    m = PyModel("m", PySense.Min, PyEnvironment())
    view = m._metadata
    view["k"] = "v"
    assert m._metadata["k"] == "v" and m._metadata is not view
    m._metadata = md
    md["z"] = 1
    assert m._metadata["z"] == 1 and "k" not in m._metadata
    items = iter(md)  # iterable through the subscript, which takes str keys only
    assert iter(items) is items
    with pytest.raises(TypeError, match="^argument 'key': 'int' object cannot be cast as 'str'$"):
        items.__next__()


class Indexed(PyModelMetadata):
    """Answers int keys below 3; `end` is raised for the others."""

    def __getitem__(self, key):
        if key < 3:
            return key * 10
        raise self.end


@pytest.mark.parametrize(
    "end, outcome",
    [
        (IndexError, [0, 10, 20]),
        (StopIteration, [0, 10, 20]),
        (KeyError("k"), KeyError),
        (ValueError("v"), ValueError),
    ],
)
def test_iteration_calls_the_subscript_until_it_ends(end, outcome):
    md = Indexed()
    md.end = end
    items = iter(md)
    if isinstance(outcome, list):
        assert list(items) == outcome
        assert list(items) == []  # ended for good
    else:
        assert [next(items), next(items), next(items)] == [0, 10, 20]
        with pytest.raises(outcome):
            next(items)


# ---- specs --------------------------------------------------------------------------

ALL_UNSET = (None, None, None, None, None, None)


def specs(sense=None, vtypes=None, constraints=None, degree=None, constraint_degree=None, num=None):
    return PyModelSpecs(sense, vtypes, constraints, degree, constraint_degree, num)


def test_getters_and_text():
    s = specs(PySense.Max, [PyVtype.Integer, PyVtype.Binary, PyVtype.Binary], [PyCtype.Inequality], 2, 1, 10)
    assert s.sense == PySense.Max and s.vtypes == [PyVtype.Binary, PyVtype.Integer]
    assert s.constraints == [PyCtype.Inequality, PyCtype.LessEqual, PyCtype.GreaterEqual]
    assert (s.max_degree, s.max_constraint_degree, s.max_num_variables) == (2, 1, 10)
    assert str(s) == repr(s) == (
        "ModelSpecs(sense=Maximize, vtype=Binary | Integer, constraints=Inequality | LessEqual | GreaterEqual, "
        "max_degree=2, max_constraint_degree=1, max_num_variables=10)"
    )
    unset = PyModelSpecs(*ALL_UNSET)
    assert unset.sense is None and unset.vtypes is None and unset.max_degree is None
    assert specs(vtypes=[]).vtypes == []


@pytest.mark.parametrize(
    "me, other, expected",
    [
        (specs(), specs(), True),
        (specs(PySense.Min, [PyVtype.Binary], [], 1, 1, 1), specs(), True),
        (specs(), specs(PySense.Min), False),
        (specs(PySense.Min), specs(PySense.Max), False),
        (specs(vtypes=[]), specs(vtypes=[PyVtype.Binary]), True),
        (specs(vtypes=[PyVtype.Binary]), specs(vtypes=[]), False),
        (specs(constraints=[PyCtype.LessEqual]), specs(constraints=[PyCtype.Inequality]), True),
        (specs(constraints=[PyCtype.Inequality]), specs(constraints=[PyCtype.LessEqual]), False),
        (specs(degree=0), specs(degree=0), True),
        (specs(degree=1), specs(degree=0), False),
        (specs(num=2**64 - 1), specs(num=2**64 - 1), True),
    ],
)
def test_satisfies(me, other, expected):
    assert me.satisfies(other) is expected
    assert me.satisfies(me)

    class Holder:
        _sp = other

    assert me.satisfies(Holder()) is expected


@pytest.mark.parametrize(
    "args, error, text",
    [
        ((1, None, None, None, None, None), TypeError, "argument 'sense'"),
        ((None, PyVtype.Binary, None, None, None, None), TypeError, "argument 'vtypes': .*'Sequence'"),
        ((None, "Binary", None, None, None, None), TypeError, "Can't extract `str` to `Vec`"),
        ((None, [1], None, None, None, None), TypeError, "argument 'vtypes': .*'PyVtype'"),
        ((None, None, [PyVtype.Binary], None, None, None), TypeError, "argument 'constraints'"),
        ((None, None, None, None, None, -1), OverflowError, None),
        ((None, None, None, 1.5, None, None), TypeError, "argument 'max_degree'"),
        ((None, None, None, None, None), TypeError, "max_num_variables"),
    ],
)
def test_constructor_refusals(args, error, text):
    with pytest.raises(error, match=text):
        PyModelSpecs(*args)


def test_satisfies_refuses_other_objects():
    with pytest.raises(TypeError, match="^argument 'other': Expected \\(Py\\)ModelSpecs$"):
        specs().satisfies(5)


def test_capsule_is_a_copy():
    s = specs(PySense.Min, [PyVtype.Spin], None, 3, None, None)
    t = PyModelSpecs._from_capsule(s._to_capsule())
    assert str(t) == str(s) and t is not s
    with pytest.raises(TypeError):

        class Sub(PyModelSpecs):  # noqa: F841
            pass
