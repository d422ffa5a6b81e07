"""Stored forms of environments and expressions: exact bytes, round trips,
argument rules, envelope readings and refused input."""

import struct

import pytest
from thread_ticks import ticks_of_other_thread

from quorvel_model import (
    PyDecodeError,
    PyUnsupportedOperationError,
    PyEnvironment,
    PyExpression,
    PyVariable,
    PyVtype,
)


def varint(n):
    out = b""
    while True:
        low, n = n & 0x7F, n >> 7
        if not n:
            return out + bytes([low])
        out += bytes([low | 0x80])


def field(number, payload):
    """A length-delimited field."""
    return varint(number << 3 | 2) + varint(len(payload)) + payload


def blob(message, version=None):
    """The two envelope layers around a message, uncompressed."""
    outer = (b"\x08" + varint(version) if version else b"") + field(2, field(2, message))
    return outer


def f64(*values):
    return b"".join(struct.pack("<d", v) for v in values)


@pytest.fixture
def model():
    env = PyEnvironment()
    x = PyVariable("x", PyVtype.Binary, env=env)
    y = PyVariable("y", PyVtype.Integer, env=env)
    return env, x, y


def test_exact_bytes(model):
    env, x, y = model
    e = 2.0 * x + 3 * x * y + 1.5
    expression = (
        b"\x08\x02"  # num_variables
        + field(2, b"\x01\x01")  # active, by id
        + b"\x19" + f64(1.5)  # offset
        + field(4, f64(2.0))  # linear, by id
        + b"\x28\x01"  # one quadratic row
        + field(6, b"\x00") + field(7, b"\x01") + field(8, f64(3.0)) + field(9, b"\x01")
    )
    assert e.encode(compress=False) == blob(expression)
    environment = (
        b"\x10\x02"  # varcount
        + field(3, b"\x00") + field(5, b"\x01")  # binary and integer ids
        + field(7, b"x") + field(9, b"y")  # their names
        + field(11, b"\x01") + field(12, b"\x00") + field(13, f64(0.0))  # integer bounds: lower 0, no upper
        + b"\x98\x01\x02"  # variables_len
    )
    assert env.encode(compress=False) == blob(environment)
    # Nothing stored at all: every layer is empty.
    assert PyExpression(env).encode(compress=False) == b""


def test_round_trips(model):
    env, x, y = model
    e = 2.0 * x + 3 * x * y + y * y * y * 0.5 - 4
    for data in (e.encode(), e.serialize(), e.encode(compress=False), e.encode(compress=None), e.encode(level=19)):
        same = PyExpression.decode(data, env)
        assert same.is_equal(e) and same.environment == env
        fresh = PyExpression.deserialize(data, env.encode())
        assert fresh.environment != env and fresh.environment.equal_contents(env)
        assert fresh.equal_contents(e)
    assert e.encode() == e.serialize() == e.encode(True, 3) == e.encode(level=None)
    assert e.encode(compress=None) == e.encode(compress=False)
    empty = PyExpression.decode(b"", env)
    assert empty.get_offset() == 0.0 and empty.degree() == 0

    class Sub(PyExpression):
        pass

    assert type(Sub.decode(e.encode(), env)) is PyExpression

    decoded = PyEnvironment.decode(env.encode())
    assert decoded != env and decoded.equal_contents(env) and decoded.id > env.id
    for data in (env.serialize(compress=False), env.encode(compress=None), env.encode(level=None)):
        assert PyEnvironment.deserialize(data).equal_contents(env)


def test_envelope_readings(model):
    env, x, y = model
    message = b"\x08\x01" + field(2, b"\x01") + b"\x19" + f64(-2.0) + field(4, f64(5.0))
    e = PyExpression.decode(blob(message), env)
    assert e.get_offset() == -2.0 and e.get_linear(x) == 5.0
    # Version 1 reads the sparse layout: ids and values in pairs when is_new is set.
    sparse = b"\x08\x01" + field(2, b"\x00\x01") + field(4, f64(7.0)) + field(14, b"\x01") + b"\x98\x01\x01"
    e = PyExpression.decode(blob(sparse, version=1), env)
    assert e.get_linear(y) == 7.0 and e.get_linear(x) == 0.0


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda e, env: e.encode(level=1.5), TypeError, "argument 'level'"),
        (lambda e, env: e.encode(compress=1), TypeError, "argument 'compress'"),
        (lambda e, env: e.encode(level=2**40), OverflowError, "out of range"),
        (lambda e, env: PyExpression.decode("text", env), TypeError, "argument 'data'"),
        (lambda e, env: PyExpression.decode(bytearray(b""), env), TypeError, "argument 'data'"),
        (lambda e, env: PyExpression.decode(b"", None), TypeError, "DecodeEnvData::Env(.|\n)*DecodeEnvData::Bytes"),
        (lambda e, env: PyEnvironment.decode(bytearray(b"")), TypeError, "argument 'data'"),
        (lambda e, env: env.encode(level="3"), TypeError, "argument 'level'"),
    ],
)
def test_argument_errors(model, call, error, text):
    env, x, y = model
    with pytest.raises(error, match=text):
        call(x + y, env)


def test_refused_input(model):
    env, x, y = model
    # A zstd frame that ends early, in either argument.
    truncated = field(2, b"\x08\x01" + field(2, b"\x28\xb5\x2f\xfd"))
    with pytest.raises(OSError, match="incomplete frame"):
        PyExpression.decode(truncated, env)
    with pytest.raises(OSError, match="incomplete frame"):
        PyExpression.decode((x + y).encode(), truncated)
    with pytest.raises(OSError, match="incomplete frame"):
        PyEnvironment.decode(truncated)
    # The environment is read first.
    with pytest.raises(OSError):
        PyExpression.decode(b"\xff", truncated)
    with pytest.raises(PyDecodeError, match="^decoding failed: failed to decode Protobuf message: SerExpression"):
        PyExpression.decode(field(2, field(2, b"\x19\x00")), env)  # an offset cut short


def test_ids_missing_from_the_environment_are_refused(model):
    env, x, y = model
    z = PyVariable("z", PyVtype.Binary, env=env)
    other = PyEnvironment()
    PyVariable("a", PyVtype.Binary, env=other)
    for e in (2.0 * z, x * z, x * y * z + 1, PyExpression.const(1.0, env) + z):
        with pytest.raises(PyDecodeError, match="is not in the environment"):
            PyExpression.decode(e.encode(), other)
    # Alternating dense flags: the first term under a true flag past the
    # environment; only the entries below the shorter list's length count.
    flags = field(2, b"\x01\x00" * 3000)
    with pytest.raises(PyDecodeError, match="linear: variable 2 is not in the environment"):
        PyExpression.decode(blob(flags + field(4, f64(*[1.5] * 6000))), other)
    e = PyExpression.decode(blob(field(4, f64(1.5, 2.5, 3.5)) + flags), env)
    assert [(v.name, c) for v, c in e.linear_items()] == [("x", 1.5), ("z", 3.5)]


def test_huge_ids_are_refused_before_allocating():
    # An environment blob may hold any id; the dense stored lists of an
    # expression over it would be gigabytes long.
    message = b"\x10\x01" + field(3, varint(3_000_000_000)) + field(7, b"x")
    env = PyEnvironment.decode(blob(message))
    v = env.get_variable("x")
    assert v.id == 3_000_000_000
    for e in (2.0 * v, PyExpression.const(1.0, env) + v):
        with pytest.raises(MemoryError):
            e.encode()
    assert PyExpression.const(4.0, env).encode(compress=False) == blob(b"\x19" + f64(4.0))


@pytest.mark.parametrize(
    "stored",
    [
        blob(b"\x10\x01" + field(3, varint(4294967295)) + field(7, b"x")),  # holds the last id
        blob(b"\x10\x01" + field(3, varint(0)) + field(7, b"x") + varint(24 << 3) + varint(4294967295), version=1),
    ],
    ids=["last id stored", "next id is the last"],
)
def test_an_environment_without_ids_left_refuses_new_variables(stored):
    env = PyEnvironment.decode(stored)
    x = env.get_variable("x")
    for create in (lambda: PyVariable("y", PyVtype.Real, env=env), lambda: ~x):
        with pytest.raises(PyUnsupportedOperationError, match="no variable ids left .ids are below 4294967295"):
            create()
    assert [v.name for v in env.variables()] == ["x"]


@pytest.mark.parametrize("ids", [[], [0], [0, 1]])
def test_a_higher_order_term_of_fewer_than_three_ids_is_refused(model, ids):
    env, x, y = model
    message = (
        b"\x50\x01"  # one higher-order term
        + field(11, f64(1.0))
        + (field(12, bytes(ids)) if ids else b"")
        + field(13, varint(len(ids)))
    )
    with pytest.raises(PyDecodeError, match="ho_lens: a higher-order term has at least three ids"):
        PyExpression.decode(blob(message), env)


def test_decoding_a_large_blob_lets_other_threads_run():
    env = PyEnvironment()
    xs = [PyVariable(f"x{i}", PyVtype.Binary, env=env) for i in range(100_000)]
    env_blob = env.encode()
    expression_blob = sum(xs[:10], 2.0 * xs[-1]).encode()
    result = PyExpression.decode(expression_blob, env_blob)
    assert [v.name for v in result.variables()] == [f"x{i}" for i in range(10)] + ["x99999"]
    moved = [ticks_of_other_thread(decode, attempts=2000)
             for decode in (lambda: PyEnvironment.decode(env_blob), lambda: PyExpression.decode(expression_blob, env_blob))]
    assert all(m > 0 for m in moved), moved
