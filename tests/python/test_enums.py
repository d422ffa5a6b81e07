"""The six enumeration classes and the unbounded marker."""

import operator

import pytest

from quorvel_model import _qvm

ENUMS = {
    "PyValueSource": ("value_source", ["Raw", "Obj"]),
    "PyVtype": ("vtype", ["Binary", "InvertedBinary", "Spin", "Integer", "Real"]),
    "PySense": ("sense", ["Min", "Max"]),
    "PyCtype": ("ctype", ["Unconstrained", "Equality", "Inequality", "LessEqual", "GreaterEqual"]),
    "PyComparator": ("comparator", ["Eq", "Le", "Ge"]),
    "PyTranslationTarget": ("translation_target", ["Qubo", "Lp", "Mps", "Bqm", "Cqm"]),
}

TOKENS = {
    "InvertedBinary": "inverted_binary",
    "LessEqual": "less_equal",
    "GreaterEqual": "greater_equal",
}

MEMBERS = [
    (class_name, kind, member, number)
    for class_name, (kind, members) in ENUMS.items()
    for number, member in enumerate(members)
]


def token(kind, member):
    return f"builtins.capsule.{kind}.{TOKENS.get(member, member.lower())}"


@pytest.mark.parametrize("class_name, kind, member, number", MEMBERS)
def test_members(class_name, kind, member, number):
    cls = getattr(_qvm, class_name)
    value = getattr(cls, member)
    assert type(value) is cls
    assert value is getattr(cls, member)  # the same object on every access
    assert int(value) == number
    assert repr(value) == str(value) == f"{class_name}.{member}"
    assert value._to_capsule() == token(kind, member)
    assert value == number and number == value and not (value != number)
    again = cls._from_capsule(token(kind, member))
    assert again == value and again is not value and type(again) is cls


@pytest.mark.parametrize("class_name", ENUMS)
def test_class_shape(class_name):
    cls = getattr(_qvm, class_name)
    kind = ENUMS[class_name][0]
    assert cls.__doc__ == f"Python-facing wrapper for [`{class_name[2:]}`]."
    assert cls.__text_signature__ is None
    assert cls.__hash__ is None
    assert cls._to_capsule.__text_signature__ == "($self)"
    assert cls._from_capsule.__text_signature__ == "(capsule)"
    assert cls._to_capsule.__doc__ is None and cls._from_capsule.__doc__ is None
    with pytest.raises(_qvm.PyQuorvelModelError) as caught:
        cls._from_capsule("nonsense")
    assert str(caught.value) == f"internal QuorvelModel error: 'unknown {kind} capsule: nonsense'"


def test_numbers_and_texts():
    assert int(_qvm.PyCtype.LessEqual) == 3
    assert repr(_qvm.PyCtype.Equality) == str(_qvm.PyCtype.Equality) == "PyCtype.Equality"
    assert int(_qvm.PyTranslationTarget.Cqm) == 4


@pytest.mark.parametrize(
    "left, right, equal",
    [
        (_qvm.PyVtype.Spin, 2, True),
        (_qvm.PyVtype.Spin, _qvm.PyVtype.Spin, True),
        (_qvm.PyVtype.Spin, _qvm.PyVtype._from_capsule("builtins.capsule.vtype.spin"), True),
        (_qvm.PyVtype.Spin, _qvm.PyVtype.Real, False),
        (_qvm.PyVtype.InvertedBinary, True, True),
        (_qvm.PyVtype.Binary, False, True),
        (_qvm.PyVtype.Binary, 256, False),
        (_qvm.PyVtype.Binary, 2**70, False),
        (_qvm.PyVtype.Binary, -(2**70), False),
        (_qvm.PyVtype.Spin, 2.0, False),
        (_qvm.PyVtype.Spin, "PyVtype.Spin", False),
        (_qvm.PyVtype.Spin, None, False),
        (_qvm.PyVtype.Spin, _qvm.PyCtype.Inequality, False),
        (_qvm.PySense.Min, _qvm.PyValueSource.Raw, False),
    ],
)
def test_equality(left, right, equal):
    assert (left == right) is equal
    assert (right == left) is equal
    assert (left != right) is (not equal)
    assert (right != left) is (not equal)


class Indexable:
    def __index__(self):
        return 3


def test_equality_uses_the_index_protocol():
    assert _qvm.PyVtype.Integer == Indexable()
    assert _qvm.PyVtype.Real != Indexable()


@pytest.mark.parametrize("op", [operator.lt, operator.le, operator.gt, operator.ge])
@pytest.mark.parametrize("other", [_qvm.PyVtype.Real, 1])
def test_ordering_is_refused(op, other):
    with pytest.raises(TypeError):
        op(_qvm.PyVtype.Spin, other)


def test_no_index_conversion_and_no_hash():
    with pytest.raises(TypeError):
        operator.index(_qvm.PyVtype.Spin)
    with pytest.raises(TypeError):
        [1, 2, 3][_qvm.PyVtype.Spin]
    with pytest.raises(TypeError):
        hash(_qvm.PySense.Min)
    with pytest.raises(TypeError):
        {_qvm.PySense.Min: 1}
    with pytest.raises(TypeError):
        {_qvm.PySense.Min}


def test_from_capsule_forms():
    assert _qvm.PyVtype._from_capsule(capsule="builtins.capsule.vtype.real") == _qvm.PyVtype.Real
    # Reached through an instance, still a static method.
    assert _qvm.PyVtype.Spin._from_capsule("builtins.capsule.vtype.binary") == _qvm.PyVtype.Binary


@pytest.mark.parametrize(
    "text",
    [
        "builtins.capsule.vtype.Spin",
        "builtins.capsule.vtype.spin ",
        " builtins.capsule.vtype.spin",
        "builtins.capsule.vtype.spi",
        "builtins.capsule.vtype.spin\0",
        "builtins.capsule.ctype.equality",
        "",
        "d\u00e9j\u00e0 vu 'quoted'",
    ],
)
def test_from_capsule_refuses_other_texts(text):
    with pytest.raises(_qvm.PyQuorvelModelError) as caught:
        _qvm.PyVtype._from_capsule(text)
    assert type(caught.value) is _qvm.PyQuorvelModelError
    assert str(caught.value) == f"internal QuorvelModel error: 'unknown vtype capsule: {text}'"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: _qvm.PyVtype._from_capsule(b"builtins.capsule.vtype.spin"),
         "argument 'capsule': 'bytes' object cannot be cast as 'str'"),
        (lambda: _qvm.PyVtype._from_capsule(None), "argument 'capsule': 'NoneType' object cannot be cast as 'str'"),
        (lambda: _qvm.PyVtype._from_capsule(), "PyVtype._from_capsule() missing 1 required positional argument: 'capsule'"),
        (lambda: _qvm.PyVtype._from_capsule("a", "b"),
         "PyVtype._from_capsule() takes 1 positional argument but 2 were given"),
        (lambda: _qvm.PyVtype._from_capsule(token="a"),
         "PyVtype._from_capsule() got an unexpected keyword argument 'token'"),
        (lambda: _qvm.PyVtype._to_capsule(_qvm.PyCtype.Equality), None),
        (lambda: _qvm.PyVtype._to_capsule(), None),
    ],
)  # fmt: skip
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    if message is not None:
        assert str(caught.value) == message


def test_lone_surrogate_token_is_an_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        _qvm.PyVtype._from_capsule("\udc80")


def test_unbounded_marker():
    cls = _qvm.PyUnbounded
    assert cls.__text_signature__ == "()"
    assert cls.__doc__ == ""
    with pytest.raises(_qvm.PyQuorvelModelError) as caught:
        cls()
    assert str(caught.value) == "Unbounded cannot be instantiated directly. Use the `Unbounded` type."
    with pytest.raises(TypeError, match="takes no arguments"):
        cls(1)
    with pytest.raises(TypeError, match="takes no keyword arguments"):
        cls(lower=1)

    marker = cls._from_capsule("builtins.capsule.unbounded")
    assert type(marker) is cls
    assert marker._to_capsule() == "builtins.capsule.unbounded"
    assert str(marker) == repr(marker) == "Unbounded"
    assert marker == marker and marker != cls._from_capsule(capsule="builtins.capsule.unbounded")
    hash(marker)  # identity hashing
    with pytest.raises(TypeError):
        cls._to_capsule(cls)
    with pytest.raises(_qvm.PyQuorvelModelError) as caught:
        cls._from_capsule("builtins.capsule.unbounded.x")
    assert str(caught.value) == "internal QuorvelModel error: 'unknown unbounded capsule: builtins.capsule.unbounded.x'"
