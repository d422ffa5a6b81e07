"""PyTimer and PyTiming."""

import datetime
import math
import struct

import pytest

from quorvel_model import PyEnvironment, PySolution, PyTimer, PyVariable, PyVtype


def timing_at(start, end):
    """A timing with the given instants (seconds since the epoch), read back from a stored solution."""
    with PyEnvironment() as env:
        PyVariable("a", PyVtype.Binary)
    sol = PySolution.from_dicts([{"a": 1}], env, None, PyTimer.start().stop(), None, None, None, None)
    blob = bytearray(sol.encode(False))
    at = blob.index(b"\x22\x12\x09")
    blob[at + 3:at + 11] = struct.pack("<d", start)
    blob[at + 12:at + 20] = struct.pack("<d", end)
    return PySolution.decode(bytes(blob)).runtime


def test_timer():
    timer = PyTimer.start()
    a, b = timer.stop(), timer.stop()
    assert a.start == b.start and a.end <= b.end and a.qpu is None
    assert a.start.tzinfo == datetime.timezone.utc
    with pytest.raises(TypeError):
        PyTimer()
    assert "Create a timer" in PyTimer.start.__doc__


def test_durations():
    t = timing_at(1.5, 3.25)
    assert t.total_seconds == 1.75 and t.total == datetime.timedelta(seconds=1, microseconds=750000)
    assert str(t) == repr(t) == "Timing(start=1970-01-01T00:00:01.5Z, stop=1970-01-01T00:00:03.25Z, qpu=None)"
    short = timing_at(0.0, 999e-9)
    assert short.total == datetime.timedelta(0) and short.total_seconds == 9.99e-07


def test_stored_instants_outside_the_years_of_their_text():
    from quorvel_model import PyInternalPanicError

    # A solution whose timing ends at 10000-01-01T00:00:00Z reads whole; the instant has no text.
    sol = PySolution.decode(bytes.fromhex(
        "08011227122508011201611a084d696e696d697a652209110000c020fa7f4d422a01003201013801620101"))
    assert sol.samples.tolist() == [[1.0]] and sol.variable_names == ["a"]
    assert sol.runtime.total_seconds == 253402300800.0 and "runtime=253402300800" in repr(sol)
    assert PySolution.decode(sol.encode()).runtime == sol.runtime
    for t in (sol.runtime, timing_at(-7e10, 2.0)):  # the latter starts in the year -249
        for text in (str, repr):
            with pytest.raises(PyInternalPanicError, match="year (10000|-249)$"):
                text(t)
    with pytest.raises(OverflowError, match="^date value out of range$"):
        sol.runtime.end
    with pytest.raises(OverflowError, match="^date value out of range$"):
        timing_at(-7e10, 2.0).start
    with pytest.raises(ValueError, match="^out of range integral type conversion attempted$"):
        timing_at(1e15, 2.0).start  # 2^31 days or more
    assert timing_at(-6.2e10, 2.0).start.year == 5  # years 1 to 9999 keep their datetime


def test_end_before_start():
    t = timing_at(5.0, 2.0)
    for name in ("total", "total_seconds"):
        with pytest.raises(RuntimeError, match="Solution timing could not be computed correctly. Reason: "):
            getattr(t, name)
    assert t.start.year == 1970 and str(t)


def test_qpu():
    t = PyTimer.start().stop()
    t.add_qpu(2.0)
    t.add_qpu(0.5)
    assert t.qpu == 2.5
    with pytest.raises(ValueError, match="QPU time must not be negative."):
        t.add_qpu(-1.0)
    assert t.qpu == 2.5
    t.qpu = None
    assert t.qpu is None
    with pytest.raises(ValueError, match="QPU time must not be negative."):
        t.qpu = -0.5
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del t.qpu
    with pytest.raises(TypeError, match="argument 'value'"):
        t.add_qpu("x")
    t.qpu = math.nan
    assert t != t


def test_comparison():
    t = timing_at(1.0, 2.0)
    same = timing_at(1.0, 2.0)
    assert t == same and not t != same and t != timing_at(1.0, 3.0)
    assert not (t == 5) and t != 5
    with pytest.raises(TypeError):
        t < same
