"""The binding toolkit: argument binding, conversions, wrapper attributes and borrows."""

import numpy as np
import pytest

from _qvm_testing import probe

Cell = probe.Cell
Bench = probe.Bench


@pytest.mark.parametrize(
    "args, kwargs, bound",
    [
        ((1,), {}, (1, ..., ...)),
        ((1, None), {}, (1, None, ...)),
        ((), {"a": 1, "c": None}, (1, ..., None)),
        ((1,), {"c": 3, "b": 2}, (1, 2, 3)),
        ((1, 2, 3), {}, (1, 2, 3)),
        ((), {"a": None}, (None, ..., ...)),
    ],
)
def test_binding_tells_omitted_from_none(args, kwargs, bound):
    assert probe.bind(*args, **kwargs) == bound


def test_binding_accepts_keywords_that_are_not_interned():
    name = "".join(["a"])
    assert probe.bind(**{name: 1}) == (1, ..., ...)


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((), {}, "_testing.bind() missing 1 required positional argument: 'a'"),
        ((), {"b": 1}, "_testing.bind() missing 1 required positional argument: 'a'"),
        ((1, 2, 3, 4), {}, "_testing.bind() takes from 1 to 3 positional arguments but 4 were given"),
        ((1,), {"a": 2}, "_testing.bind() got multiple values for argument 'a'"),
        ((1,), {"d": 2}, "_testing.bind() got an unexpected keyword argument 'd'"),
        ((), {"callable": 1}, "_testing.capture() missing 1 required positional argument: 'callable'"),
    ],
)
def test_binding_failures(args, kwargs, message):
    target = probe.capture if "callable" in kwargs else probe.bind
    if target is probe.capture:
        kwargs = {}
    with pytest.raises(TypeError) as caught:
        target(*args, **kwargs)
    assert str(caught.value) == message


def test_constructor_binding():
    assert Cell().get() == 0
    assert Cell(value=4).get() == 4
    with pytest.raises(TypeError, match=r"_Cell\(\) takes from 0 to 1 positional arguments but 2 were given"):
        Cell(1, 2)
    with pytest.raises(TypeError, match=r"_Cell\(\) got an unexpected keyword argument 'start'"):
        Cell(start=1)
    with pytest.raises(TypeError, match=r"^argument 'value': 'float' object cannot be interpreted as an integer$"):
        Cell(1.5)


@pytest.mark.parametrize(
    "kind, value, result",
    [
        ("str", "h\u00e9llo", "h\u00e9llo"),
        ("bytes", b"\x00\xff", b"\x00\xff"),
        ("f64", 2, 2.0),
        ("f64", True, 1.0),
        ("f64", np.float32(0.5), 0.5),
        ("bool", True, True),
        ("bool", np.bool_(False), False),
        ("i32", -(2**31), -(2**31)),
        ("i64", 2**63 - 1, 2**63 - 1),
        ("i64", np.int64(-3), -3),
        ("u32", 2**32 - 1, 2**32 - 1),
        ("u64", 2**64 - 1, 2**64 - 1),
        ("str_list", ["a", "b"], ["a", "b"]),
        ("str_list", ("a",), ["a"]),
        ("str_list", np.array(["x", "y"], dtype=object), ["x", "y"]),
    ],
)
def test_conversions(kind, value, result):
    converted = probe.convert(kind, value)
    assert converted == result and type(converted) is type(result)


@pytest.mark.parametrize(
    "kind, value, error, message",
    [
        ("str", b"x", TypeError, "argument 'value': 'bytes' object cannot be cast as 'str'"),
        ("bytes", "x", TypeError, "argument 'value': 'str' object cannot be cast as 'bytes'"),
        ("bytes", bytearray(b"x"), TypeError, "argument 'value': 'bytearray' object cannot be cast as 'bytes'"),
        ("f64", "1.0", TypeError, "argument 'value': must be real number, not str"),
        ("bool", 1, TypeError, "argument 'value': 'int' object cannot be cast as 'PyBool'"),
        ("bool", None, TypeError, "argument 'value': 'NoneType' object cannot be cast as 'PyBool'"),
        ("i32", 2**31, OverflowError, "out of range integral type conversion attempted"),
        ("i32", 1.0, TypeError, "argument 'value': 'float' object cannot be interpreted as an integer"),
        ("i64", 2**63, OverflowError, None),
        ("u32", -1, OverflowError, "out of range integral type conversion attempted"),
        ("u32", 2**32, OverflowError, "out of range integral type conversion attempted"),
        ("u32", 2**80, OverflowError, "out of range integral type conversion attempted"),
        ("u64", -1, OverflowError, None),
        ("u64", 2**64, OverflowError, None),
        ("capsule", "x", TypeError, "argument 'value': 'str' object cannot be cast as 'PyCapsule'"),
        ("pair", [1, 2], TypeError, "argument 'value': 'list' object cannot be cast as 'PyTuple'"),
        ("pair", (1, 2, 3), ValueError, "expected tuple of length 2, but got tuple of length 3"),
        ("str_list", "ab", TypeError, "argument 'value': Can't extract `str` to `Vec`"),
        ("str_list", {"a": 1}, TypeError, "argument 'value': 'dict' object cannot be cast as 'Sequence'"),
        ("str_list", {"a"}, TypeError, "argument 'value': 'set' object cannot be cast as 'Sequence'"),
        ("str_list", ["a", 1], TypeError, "argument 'value': 'int' object cannot be cast as 'str'"),
    ],
)
def test_conversion_failures(kind, value, error, message):
    with pytest.raises(error) as caught:
        probe.convert(kind, value)
    assert type(caught.value) is error
    if message is not None:
        assert str(caught.value) == message
    if error is TypeError:
        assert type(caught.value.__cause__) is TypeError
        assert str(caught.value) == f"argument 'value': {caught.value.__cause__}"


def test_pair_accepts_tuple_subclasses():
    class Pair(tuple):
        pass

    pair = Pair((1, 2))
    assert probe.convert("pair", pair) is pair


def test_union_failure_names_every_form():
    assert probe.int_or_str(3) == 3
    assert probe.int_or_str("x") == "x"
    with pytest.raises(TypeError) as caught:
        probe.int_or_str(1.5)
    assert str(caught.value) == (
        "argument 'value': failed to extract enum IntOrStr ('Int | Str')\n"
        "- variant Int (Int): TypeError: failed to extract field IntOrStr::Int.0, "
        "caused by TypeError: 'float' object cannot be interpreted as an integer\n"
        "- variant Str (Str): TypeError: failed to extract field IntOrStr::Str.0, "
        "caused by TypeError: 'float' object cannot be cast as 'str'"
    )


class Holder:
    def __init__(self, cell):
        self._cell = cell


class RaisingHolder:
    @property
    def _cell(self):
        raise ValueError("no cell here")


def test_wrapper_attribute_fallback_goes_one_level_deep():
    cell = Cell(1)
    assert cell.same(Holder(cell))
    assert cell.same(type("SubCell", (Cell,), {})(1)) is False
    for refused in [Holder(Holder(cell)), RaisingHolder(), 5, None]:
        with pytest.raises(TypeError) as caught:
            cell.same(refused)
        assert str(caught.value) == "argument 'other': Expected (Py)Cell"


def test_subclass_instances_convert_directly():
    sub = type("SubCell", (Cell,), {})(3)
    clone = Cell._from_capsule(sub._to_capsule())
    assert type(clone) is Cell and clone.same(sub) and sub.get() == 3


def test_shared_borrow_while_exclusive_is_refused():
    cell = Cell(2)
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        cell.hold(cell.get)
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        cell.peek(lambda: cell.hold(lambda: None))
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        cell.hold(lambda: cell.hold(lambda: None))
    # Nested shared borrows are fine, and every borrow ends with its call.
    assert cell.peek(lambda: cell.peek(cell.get)) == 2
    assert cell.hold(lambda: 5) == 5
    assert cell.get() == 2


def test_operator_slot_answers_not_implemented_while_borrowed():
    cell = Cell(2)
    assert cell + 3 == 5
    with pytest.raises(TypeError, match="unsupported operand"):
        cell.hold(lambda: cell + 3)
    with pytest.raises(TypeError, match="unsupported operand"):
        cell + "x"
    with pytest.raises(TypeError, match="unsupported operand"):
        3 + cell


def test_wrapper_attribute_skips_an_exclusively_borrowed_instance():
    cell = Cell(2)
    other = Cell(3)
    with pytest.raises(TypeError, match="Expected \\(Py\\)Cell"):
        other.hold(lambda: cell.same(other))


def test_benchmark_shapes():
    bench = Bench(1.0)
    assert bench.ping() is None
    assert bench.pair(a=2.0, b=3.0) == 7.0
    assert bench.pair(2, 3) == 7.0
    assert bench + 2.0 == 3.0
    with pytest.raises(TypeError):
        bench + "x"
    with pytest.raises(TypeError, match="^argument 'b': must be real number, not str$"):
        bench.pair(1.0, "x")
