"""PyConstraintCollection: content, lookup, iteration, insertion, replacement,
removal, text, encoding and capsules; PyConstraintCollectionIterator."""

import numpy as np
import pytest
from sequence_protocol_util import sequence_del_item, sequence_set_item

from quorvel_model import (
    PyComparator,
    PyConstraint,
    PyConstraintCollection,
    PyConstraintCollectionIterator,
    PyDecodeError,
    PyDuplicateConstraintNameError,
    PyEnvironment,
    PyIllegalConstraintNameError,
    PyModel,
    PyNoConstraintForKeyError,
    PyQuorvelModelError,
    PySampleColCreationError,
    PySense,
    PyVariable,
    PyVtype,
)


@pytest.fixture
def env():
    return PyEnvironment()


@pytest.fixture
def xyz(env):
    with env:
        return tuple(PyVariable(n, PyVtype.Binary) for n in "xyz")


@pytest.fixture
def cs(xyz):
    x, y, z = xyz
    return (
        PyConstraint(x + y, 1, PyComparator.Le, "c1"),
        PyConstraint(y + z, 1, PyComparator.Eq, "c2"),
        PyConstraint(x - z, 0, PyComparator.Ge, "c3"),
    )


def keys(coll):
    return [k for k, _ in coll]


def test_empty_collection_and_class_rules():
    coll = PyConstraintCollection()
    assert len(coll) == 0 and coll.ctypes() == [] and list(coll) == [] and str(coll) == "{}"
    with pytest.raises(TypeError):
        PyConstraintCollection(1)
    with pytest.raises(TypeError):
        PyConstraintCollectionIterator()
    with pytest.raises(TypeError):
        hash(coll)
    with pytest.raises(TypeError):

        class Sub(PyConstraintCollection):  # noqa: F841 - not subclassable
            pass


def test_lookup_returns_independent_copies(cs):
    coll = PyConstraintCollection()
    coll += cs[0]
    first, second = coll["c1"], coll.get("c1")
    assert first == second and first is not second
    first.name = "renamed"
    assert coll["c1"].name == "c1" and second.name == "c1"
    with pytest.raises(PyNoConstraintForKeyError, match="^no constraint for key: nope$"):
        coll["nope"]
    with pytest.raises(PyNoConstraintForKeyError, match="^no constraint for key: nope$"):
        coll.get("nope")
    with pytest.raises(TypeError, match="argument 'key'"):
        coll[1]
    assert ("c1" in coll) is False  # membership falls back to iteration over (key, constraint) pairs


def test_iteration_is_a_snapshot(cs):
    coll = PyConstraintCollection()
    coll.add_constraints(list(cs[:2]), None)
    it = iter(coll)
    items = coll.items()
    coll.remove("c1")
    coll += cs[2]
    assert [k for k, _ in it] == ["c1", "c2"]
    assert [k for k, c in items] == ["c1", "c2"]
    with pytest.raises(StopIteration):
        next(it)
    with pytest.raises(StopIteration):
        next(it)
    assert iter(it) is it
    assert keys(coll) == ["c2", "c3"]


def test_ctypes_in_order_of_first_occurrence(xyz):
    x, y, _ = xyz
    coll = PyConstraintCollection()
    coll += [x <= 1, x + y == 1, y <= 0]
    kinds = coll.ctypes()
    assert kinds == [PyComparator.Le, PyComparator.Eq] and kinds[0] is not PyComparator.Le


def test_equality_and_equal_contents(cs, xyz):
    a, b = PyConstraintCollection(), PyConstraintCollection()
    a += list(cs)
    b += [cs[2], cs[0], cs[1]]
    sub = PyConstraintCollection()
    sub += [cs[0], cs[1]]  # the first two of a
    # (left, right, ==, equal_contents), the smaller side on either hand
    for left, right, same, same_contents in [(a, b, True, True), (sub, a, False, False), (a, sub, False, False)]:
        assert (left == right) is same and (left != right) is (not same)
        assert left.equal_contents(right) is same_contents
    c = PyConstraintCollection()
    c.add_constraints(list(cs), "p")
    assert a != c
    assert (a == [1]) is False
    with pytest.raises(TypeError, match="argument 'other': Expected \\(Py\\)ConstraintCollection"):
        a.equal_contents([1])

    class Holder:
        def __init__(self, cc):
            self._cc = cc

    assert a == Holder(a)

    # the same names over another environment with the same variable names
    with PyEnvironment():
        x2, y2, z2 = (PyVariable(n, PyVtype.Binary) for n in "xyz")
        other = PyConstraintCollection()
        other += [PyConstraint(x2 + y2, 1, PyComparator.Le, "c1"), PyConstraint(y2 + z2, 1, PyComparator.Eq, "c2"),
                  PyConstraint(x2 - z2, 0, PyComparator.Ge, "c3")]  # fmt: skip
    assert a != other and a.equal_contents(other)
    # a standalone collection takes constraints of any environment
    mixed = PyConstraintCollection()
    mixed += [cs[0], PyConstraint(x2, 1, PyComparator.Le, "f")]
    assert keys(mixed) == ["c1", "f"]
    # same keys, different stored names
    x, _, _ = xyz
    d, e = PyConstraintCollection(), PyConstraintCollection()
    d += (PyConstraint(x, 1, PyComparator.Le, "n1"), "k")
    e += (PyConstraint(x, 1, PyComparator.Le, "n2"), "k")
    assert d == e  # the stored name takes the key on insertion
    e["k"] = PyConstraint(x, 1, PyComparator.Le, "n3")
    assert d != e and d.equal_contents(e)


def test_iadd_forms(cs, xyz):
    x, y, _ = xyz
    coll = PyConstraintCollection()
    coll += x <= 1  # a generated name becomes c{count}
    coll += (y <= 1, "named")
    coll += [cs[0], cs[1]]
    coll += (cs[2], x + y >= 0)  # a pair whose second item is no str is a sequence
    assert keys(coll)[:4] == ["c0", "named", "c1", "c2"] and keys(coll)[4] == "c3" and len(coll) == 6
    with pytest.raises(TypeError):
        coll += ("a", cs[0])
    with pytest.raises(TypeError):
        coll += 5
    assert len(coll) == 6
    named = PyConstraintCollection()
    named += [("a", cs[0])]
    assert keys(named) == ["a"]


@pytest.mark.parametrize(
    "make_constraints, name, expected",
    [
        (lambda cs, x: [cs[0], cs[1]], "p", ["p_0", "p_1"]),
        (lambda cs, x: [cs[0], cs[1]], None, ["c1", "c2"]),
        (lambda cs, x: [cs[0], cs[1]], ["u", "v"], ["u", "v"]),
        (lambda cs, x: [cs[0], ("a", cs[1]), (cs[2], "b")], "p", ["p_0", "p_a", "p_b"]),
        (lambda cs, x: [cs[0], ("a", cs[1]), (cs[2], "b")], None, ["c1", "a", "b"]),
        (lambda cs, x: np.array(list(cs), dtype=object), "q", ["q_0", "q_1", "q_2"]),
        (lambda cs, x: np.array(list(cs), dtype=object)[::-1], "p", ["p_0", "p_1", "p_2"]),
        (lambda cs, x: np.array(list(cs), dtype=object), ["a", "b", "c"], ["a", "b", "c"]),
        (lambda cs, x: [], None, []),
        (lambda cs, x: (x <= 1, x >= 0), "t", ["t_0", "t_1"]),
    ],
)
def test_add_constraints_naming(cs, xyz, make_constraints, name, expected):
    coll = PyConstraintCollection()
    assert coll.add_constraints(make_constraints(cs, xyz[0]), name) == expected
    assert keys(coll) == expected


def test_add_constraints_reversed_array_order(cs):
    coll = PyConstraintCollection()
    coll.add_constraints(np.array([cs[0], cs[1]], dtype=object)[::-1], "p")
    assert coll["p_0"].equal_contents(cs[1]) and coll["p_1"].equal_contents(cs[0])


def test_add_constraints_from_a_collection(cs):
    source = PyConstraintCollection()
    source.add_constraints(list(cs[:2]), ["x", "y"])
    coll = PyConstraintCollection()
    assert coll.add_constraints(source, "p") == ["px", "py"]
    assert coll.add_constraints(source, None) == ["x", "y"]
    with pytest.raises(PyQuorvelModelError, match="names sequence is not allowed"):
        coll.add_constraints(source, ["a", "b"])
    with pytest.raises(PyQuorvelModelError, match="names sequence is not allowed"):
        coll.add_constraints([("a", cs[0])], ["n"])
    assert len(coll) == 4


@pytest.mark.parametrize(
    "constraints, name, error, text",
    [
        ("two", ["only"], PyQuorvelModelError,
         "^internal QuorvelModel error: 'names and constraints must have the same length \\(got 1, expected 2\\)'$"),
        ("array-two", ["only"], PyQuorvelModelError, "same length \\(got 1, expected 2\\)"),
        ("array-with-none", None, PySampleColCreationError,
         "^invalid data type: TypeError: Expected \\(Py\\)Constraint$"),
        ("one", "", PyIllegalConstraintNameError, "constraint name invalid"),
        ("list-in-list", None, TypeError, "argument 'constraints'"),
        ("str", None, TypeError, "argument 'constraints'"),
        ("two-d-array", None, TypeError, "failed to extract enum ConstraintsIn \\('Ca \\| Cc \\| Cv \\| Ncv'\\)"),
        ("two", 5, TypeError, "argument 'name': failed to extract enum NameIn"),
    ],
)  # fmt: skip
def test_add_constraints_refusals_add_nothing(cs, constraints, name, error, text):
    forms = {
        "two": [cs[0], cs[1]],
        "one": [cs[0]],
        "array-two": np.array([cs[0], cs[1]], dtype=object),
        "array-with-none": np.array([cs[0], None], dtype=object),
        "list-in-list": [["a", cs[0]]],
        "str": "abc",
        "two-d-array": np.array([[cs[0]]], dtype=object),
    }
    coll = PyConstraintCollection()
    with pytest.raises(error, match=text) as info:
        coll.add_constraints(forms[constraints], name)
    assert len(coll) == 0
    if error is PySampleColCreationError:
        assert isinstance(info.value.__cause__, TypeError)


def test_add_constraints_stops_at_the_first_duplicate(cs, xyz):
    x, _, _ = xyz
    coll = PyConstraintCollection()
    coll += cs[1]
    with pytest.raises(PyDuplicateConstraintNameError, match="^duplicate constraint name: c2$"):
        coll.add_constraints([cs[0], cs[1], cs[2]], None)
    assert keys(coll) == ["c2", "c1"]


def test_add_constraints_with_itself(cs):
    coll = PyConstraintCollection()
    coll += list(cs)
    with pytest.raises(TypeError):  # the receiver is borrowed exclusively
        coll.add_constraints(coll, None)
    twin = PyConstraintCollection._from_capsule(coll._to_capsule())
    with pytest.raises(PyDuplicateConstraintNameError, match="c1"):
        coll.add_constraints(twin, None)  # copied first: no deadlock
    assert len(coll) == 3
    assert coll.add_constraints(twin, "p") == ["pc1", "pc2", "pc3"]


def test_array_elements_convert_before_the_lock(cs):
    """An element's `_c` look-up runs Python code that reads the collection."""
    coll = PyConstraintCollection()
    coll += cs[0]
    seen = []

    class Wrapper:
        @property
        def _c(self):
            seen.append(str(twin))  # reads the collection through another object
            return cs[1]

    twin = PyConstraintCollection._from_capsule(coll._to_capsule())
    assert coll.add_constraints(np.array([Wrapper()], dtype=object), "w") == ["w_0"]
    assert seen == ["{c1: x + y <= 1}"]


def test_add_constraint_and_item_assignment(cs, xyz):
    x, _, _ = xyz
    coll = PyConstraintCollection()
    assert coll.add_constraint(cs[0], None) == "c1"
    assert coll.add_constraint(cs[0], "a") == "a"
    with pytest.raises(TypeError, match="name"):
        coll.add_constraint(cs[0])
    cs[0].name = "z"
    assert coll["a"].name == "a"  # the collection holds a copy
    replacement = PyConstraint(x, 0, PyComparator.Eq, "b")
    coll["a"] = replacement
    assert keys(coll) == ["c1", "a"] and coll["a"].name == "b" and "a: x == 0" in str(coll)
    with pytest.raises(PyNoConstraintForKeyError, match="^no constraint for key: zz$"):
        coll["zz"] = replacement
    with pytest.raises(NotImplementedError, match="^can't delete item$"):
        del coll["a"]
    # the C sequence calls reach the same subscript assignment
    with pytest.raises(TypeError, match="^argument 'key': 'int' object cannot be cast as 'str'$"):
        sequence_set_item(coll, 0, replacement)
    with pytest.raises(NotImplementedError, match="^can't delete item$"):
        sequence_del_item(coll, 0)
    coll.remove("c1")
    with pytest.raises(PyNoConstraintForKeyError):
        coll.remove("c1")
    assert keys(coll) == ["a"]


def test_removal_keeps_order(cs):
    coll = PyConstraintCollection()
    coll += list(cs)
    coll.remove("c2")
    assert keys(coll) == ["c1", "c3"]


def test_text(cs):
    coll = PyConstraintCollection()
    coll += cs[0]
    assert str(coll) == "{c1: x + y <= 1}"
    coll += cs[1]
    assert str(coll) == "{\n  c1: x + y <= 1,\n  c2: y + z == 1,\n}"


def test_encoding_round_trips(cs, env):
    coll = PyConstraintCollection()
    coll += list(cs)
    coll["c1"] = PyConstraint(cs[0].lhs, 2, PyComparator.Le, "b")
    plain = coll.encode(False)
    assert plain == coll.encode(None) == coll.serialize(compress=False)
    assert coll.encode(level=None) == coll.encode()
    same_env = PyConstraintCollection.decode(coll.encode(), env)
    assert keys(same_env) == ["b", "c2", "c3"] and same_env["b"].rhs == 2.0
    new_env = PyConstraintCollection.deserialize(plain, env.encode())
    assert new_env.equal_contents(same_env) and new_env != same_env
    assert len(PyConstraintCollection.decode(PyConstraintCollection().encode(), env)) == 0
    with pytest.raises(TypeError, match="argument 'compress'"):
        coll.encode(1)
    with pytest.raises(OverflowError):
        coll.encode(True, 2**40)
    with pytest.raises(TypeError, match="argument 'data'"):
        PyConstraintCollection.decode(bytearray(plain), env)
    with pytest.raises(TypeError, match="argument 'env': failed to extract enum DecodeEnvData \\('Env \\| Bytes'\\)"):
        PyConstraintCollection.decode(plain, 5)
    with pytest.raises(PyDecodeError):
        PyConstraintCollection.decode(b"\x08\x02\x12\x00", env)  # version 2
    # Both blobs faulty: the environment is read first, so its fault is the one reported.
    cut_frame = bytes.fromhex("12080801120428b52ffd")
    names_missing = bytes.fromhex("120512031a0100")  # a binary id without its name
    lhs_cut = b"\x0a\x05"  # a left-hand side of 5 bytes, none present
    with pytest.raises(OSError, match="^incomplete frame$"):
        PyConstraintCollection.decode(lhs_cut, cut_frame)
    with pytest.raises(PyDecodeError, match="SerEnvironment.binary_names: fewer names than ids$"):
        PyConstraintCollection.decode(cut_frame, names_missing)


def test_capsules(cs):
    coll = PyConstraintCollection()
    capsule = coll._to_capsule()
    twin = PyConstraintCollection._from_capsule(capsule)
    twin += cs[0]
    assert len(coll) == 1
    with pytest.raises(ValueError, match="^input is an unexpected capsule type.$"):
        PyConstraintCollection._from_capsule(cs[0]._to_capsule())
    with pytest.raises(TypeError, match="argument 'capsule'"):
        PyConstraintCollection._from_capsule("builtins.capsule.comparator.eq")


def test_model_view_capsule_edits_the_model(cs, env):
    m = PyModel("m", PySense.Min, env)
    view = PyConstraintCollection._from_capsule(m.constraints._to_capsule())
    view += cs[0]
    assert m.num_constraints == 1


def test_a_list_changed_while_the_names_convert_is_read_again(cs, xyz):
    """The names' conversion runs Python code that edits the constraints list."""
    x, _, _ = xyz
    constraints = [cs[0], cs[1]]

    class Names(list):
        def __iter__(self):
            constraints[1] = replacement
            return super().__iter__()

    replacement = PyConstraint(x, 0, PyComparator.Eq, "r")
    coll = PyConstraintCollection()
    assert coll.add_constraints(constraints, Names(["a", "b"])) == ["a", "b"]
    assert coll["b"].equal_contents(replacement)

    replacement = "not a constraint"
    constraints[1] = cs[1]
    with pytest.raises(TypeError, match="argument 'constraints'"):
        coll.add_constraints(constraints, Names(["c", "d"]))
    assert len(coll) == 2

    constraints[1] = cs[1]
    replacement = cs[2]

    class Longer(list):
        def __iter__(self):
            constraints.append(cs[2])
            return super().__iter__()

    with pytest.raises(PyQuorvelModelError, match="got 2, expected 3"):
        coll.add_constraints(constraints, Longer(["e", "f"]))
    assert len(coll) == 2
