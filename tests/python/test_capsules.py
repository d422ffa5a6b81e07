"""Capsule hand-off of object classes, shown on the test class `probe.Cell`.

Cell wraps a shared handle of a counter through the same template the object
classes use: the capsule shares the native object, and every object made
from it sees the same state.
"""

import ctypes
import gc

import pytest
from _qvm_testing import probe

from quorvel_model import _qvm

Cell = probe.Cell

capsule_get_name = ctypes.pythonapi.PyCapsule_GetName
capsule_get_name.restype = ctypes.c_char_p
capsule_get_name.argtypes = [ctypes.py_object]


def test_capsule_shares_the_object():
    cell = Cell(5)
    capsule = cell._to_capsule()
    assert type(capsule).__name__ == "PyCapsule"
    assert capsule_get_name(capsule) == b"builtins.capsule._Cell"

    first = Cell._from_capsule(capsule)
    second = Cell._from_capsule(capsule=capsule)
    assert first is not cell and second is not first
    assert first.same(cell) and second.same(cell)
    first.set(9)
    assert cell.get() == second.get() == 9


def test_capsule_holds_its_own_reference():
    cell = Cell(1)
    assert cell.use_count() == 1
    capsule = cell._to_capsule()
    assert cell.use_count() == 2
    other = Cell._from_capsule(capsule)
    assert cell.use_count() == 3
    del capsule
    gc.collect()
    assert cell.use_count() == 2
    del other
    assert cell.use_count() == 1


def test_capsule_outlives_the_object():
    cell = Cell(7)
    capsule = cell._to_capsule()
    del cell
    gc.collect()
    revived = Cell._from_capsule(capsule)
    assert revived.get() == 7
    assert revived.use_count() == 2  # the capsule and the revived object


def test_capsule_of_another_name_gives_the_interpreters_value_error():
    import datetime  # any module that exposes a capsule

    with pytest.raises(ValueError, match="incorrect name"):
        Cell._from_capsule(datetime.datetime_CAPI)


@pytest.mark.parametrize(
    "value, type_name",
    [("builtins.capsule.vtype.spin", "str"), (None, "NoneType"), (b"x", "bytes"), (Cell(1), "_Cell")],
)
def test_from_capsule_refuses_non_capsules(value, type_name):
    with pytest.raises(TypeError) as caught:
        Cell._from_capsule(value)
    assert str(caught.value) == f"argument 'capsule': '{type_name}' object cannot be cast as 'PyCapsule'"
    assert isinstance(caught.value.__cause__, TypeError)


def test_enumeration_token_is_no_object_capsule():
    with pytest.raises(TypeError):
        Cell._from_capsule(_qvm.PyVtype.Spin._to_capsule())


def test_capsule_methods_carry_text_signatures():
    assert Cell._to_capsule.__text_signature__ == "($self)"
    assert Cell._from_capsule.__text_signature__ == "(capsule)"
