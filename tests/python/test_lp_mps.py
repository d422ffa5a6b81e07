"""The LP and MPS translator classes: arguments, files, errors and threads."""

import errno
import os
import pathlib
import subprocess
import sys
import threading
import time

import pytest
from interrupt_util import sigint_soon

from quorvel_model import (
    PyCompressionError,
    PyEnvironment,
    PyLpTranslator,
    PyModel,
    PyMpsTranslator,
    PySense,
    PyTranslationError,
    PyUnbounded,
    PyVariable,
    PyVariableCreationError,
    PyVariableNamesError,
    PyVtype,
)

DEMO_LP = (
    "\\ Model demo\n\\ Problem name: demo\n\nMinimize\n"
    " [ 8 x * y ] / 2 + 3 x + 2 y - 1 z + 1.5\n"
    "Subject To\n c1: 1 x + 1 y <= 5\n c2: 1 y - 1 z >= -2\n"
    "Bounds\n 0 <= y <= 10\n z >= 0\nBinaries\n x\nGenerals\n y\nEnd"
)


@pytest.fixture
def demo():
    env = PyEnvironment()
    with env:
        x = PyVariable("x", PyVtype.Binary)
        y = PyVariable("y", PyVtype.Integer, lower=0, upper=10)
        z = PyVariable("z", PyVtype.Real)
    model = PyModel("demo", PySense.Min, env)
    model.set_objective(3 * x + 2 * y - z + 4 * x * y + 1.5)
    model.add_constraint(x + y <= 5, "c1")
    model.add_constraint(y - z >= -2, "c2")
    return model


def test_lp_text_and_file(demo, tmp_path):
    assert PyLpTranslator.from_qvm(demo) == DEMO_LP
    for target in (tmp_path / "a.lp", str(tmp_path / "b.lp")):
        assert PyLpTranslator.from_qvm(demo, filepath=target) is None
        assert pathlib.Path(target).read_text() == DEMO_LP
        back = PyLpTranslator.to_qvm(target)
        assert back.name == "demo" and back.objective.equal_contents(demo.objective)


@pytest.mark.parametrize("translator", [PyLpTranslator, PyMpsTranslator])
def test_write_read_round_trip(demo, translator):
    text = translator.from_qvm(demo)
    back = translator.to_qvm(text)
    assert back.objective.equal_contents(demo.objective)
    assert translator.from_qvm(translator.to_qvm(text)) == text


@pytest.mark.parametrize("translator", [PyLpTranslator, PyMpsTranslator])
def test_file_failures_are_os_errors(demo, translator, tmp_path):
    with pytest.raises(FileNotFoundError):
        translator.from_qvm(demo, tmp_path / "missing" / "m.txt")
    with pytest.raises(FileNotFoundError):
        translator.to_qvm(tmp_path / "missing.txt")
    with pytest.raises(IsADirectoryError):
        translator.to_qvm(tmp_path)
    # A str names a file only when it is an existing regular file.
    with pytest.raises(PyTranslationError, match="Unexpected content before first section"):
        translator.to_qvm(str(tmp_path))
    with pytest.raises(PyTranslationError, match="Unexpected content before first section"):
        translator.to_qvm(str(tmp_path / "mistyped.txt"))
    with pytest.raises(PyTranslationError):
        translator.to_qvm(str(tmp_path) + "\0")


def fifo(directory):
    path = directory / "pipe"
    os.mkfifo(path)
    return path


def not_utf8(directory):
    path = directory / "latin1.txt"
    path.write_bytes("NAME caf\u00e9\n".encode("latin-1"))
    return path


def late_not_utf8(directory):
    # the byte that is no UTF-8 stands a megabyte after a line that is refused
    path = directory / "late_latin1.txt"
    path.write_bytes(b"x obj 1\n" + b"* comment\n" * 100_000 + "caf\u00e9\n".encode("latin-1"))
    return path


@pytest.mark.parametrize("translator", [PyLpTranslator, PyMpsTranslator])
@pytest.mark.parametrize(
    "make, as_str, error, message",
    [
        # only regular files are read: a device or a FIFO could be read without end
        (lambda d: pathlib.Path("/dev/zero"), False, OSError, "[Errno 22] Invalid argument: '/dev/zero'"),
        (lambda d: pathlib.Path("/dev/urandom"), False, OSError, "[Errno 22] Invalid argument: '/dev/urandom'"),
        (fifo, False, OSError, "[Errno 22] Invalid argument: "),
        # a str that names no regular file is text
        (lambda d: pathlib.Path("/dev/zero"), True, PyTranslationError,
         "translation error: Unexpected content before first section: /dev/zero"),
        # content that is not UTF-8, named by a path object or by a str
        (not_utf8, False, PyCompressionError, "compression failed: stream did not contain valid UTF-8"),
        (not_utf8, True, PyCompressionError, "compression failed: stream did not contain valid UTF-8"),
        (late_not_utf8, False, PyCompressionError, "compression failed: stream did not contain valid UTF-8"),
        # the system would cut the path at the NUL byte and read the file "out"
        (lambda d: d / "out\0.lp", False, ValueError, "embedded null byte"),
    ],
)
def test_files_that_are_not_read(demo, translator, make, as_str, error, message, tmp_path):
    (tmp_path / "out").write_text(translator.from_qvm(demo))
    target = make(tmp_path)
    with pytest.raises(error) as caught:
        translator.to_qvm(str(target) if as_str else target)
    assert type(caught.value) is error and str(caught.value).startswith(message)
    if error is OSError:
        assert caught.value.errno == errno.EINVAL and caught.value.filename == str(target)


@pytest.mark.parametrize("translator", [PyLpTranslator, PyMpsTranslator])
@pytest.mark.parametrize("as_str", [True, False])
def test_written_path_with_a_nul_byte_is_refused(demo, translator, as_str, tmp_path):
    target = tmp_path / "out\0.lp"
    with pytest.raises(ValueError, match="^embedded null byte$"):
        translator.from_qvm(demo, str(target) if as_str else target)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("translator", [PyLpTranslator, PyMpsTranslator])
def test_argument_errors(demo, translator):
    with pytest.raises(TypeError, match=r"^argument 'model': Expected \(Py\)Model$"):
        translator.from_qvm(3)
    with pytest.raises(TypeError, match="^argument 'filepath'"):
        translator.from_qvm(demo, b"/tmp/m.txt")
    name = translator.__name__ + "ToQvmInput"
    with pytest.raises(TypeError) as info:
        translator.to_qvm(3)
    assert str(info.value).startswith(f"argument 'file': failed to extract enum {name} ('Str | Buf')\n- variant Str (Str): ")
    with pytest.raises(TypeError):
        translator.to_qvm(b"Minimize\nEnd")


def test_core_errors_keep_their_classes():
    with pytest.raises(PyVariableNamesError):
        PyLpTranslator.to_qvm("Minimize\n x\nBounds\n 3 <= 4\nEnd")
    with pytest.raises(PyTranslationError, match=r"^translation error: No objective row found in MPS file$"):
        PyMpsTranslator.to_qvm("")


@pytest.mark.parametrize(
    "translator, text, error, message",
    [
        (
            PyLpTranslator,
            "Minimize\n obj: b\nBounds\n b >= -2\nGenerals\n a-1\nBinaries\n b\nEnd",
            PyVariableNamesError,
            "variable name 'a-1' invalid: must only contain alphanumeric characters, '_', ',', ')' or '('",
        ),
        (
            PyLpTranslator,
            "Bounds\n a >= nan\n b >= 2.5\nGenerals\n a b\nEnd",
            PyVariableCreationError,
            "invalid bounds: Invalid lower bound for integer variable.",
        ),
        (
            PyMpsTranslator,
            "ROWS\n N obj\nCOLUMNS\n b obj 1\n a[1] obj 1\nBOUNDS\n BV bnd b\n UP bnd b 5",
            PyVariableNamesError,
            "variable name 'a[1]' invalid: must only contain alphanumeric characters, '_', ',', ')' or '('",
        ),
    ],
)
def test_first_failing_name_in_byte_order_gives_the_error(translator, text, error, message):
    with pytest.raises(error) as info:
        translator.to_qvm(text)
    assert str(info.value) == message


GLPK_PLAN_MPS = pathlib.Path("/usr/share/doc/glpk-utils/examples/plan.mps")


@pytest.mark.parametrize(
    "translator, text, message",
    [
        (
            PyLpTranslator,
            "Subject To\n c: x <= +-3\nEnd",
            "Invalid RHS value ' +-3' for constraint 'c: x <= +-3'",
        ),
        (PyMpsTranslator, "ROWS\n N obj\nCOLUMNS\n x obj +-3", "Invalid coefficient: +-3"),
        # The words are inf, infinity and nan alone.
        (
            PyLpTranslator,
            "Subject To\n c: x <= nan(1)\nEnd",
            "Invalid RHS value ' nan(1)' for constraint 'c: x <= nan(1)'",
        ),
        (
            PyLpTranslator,
            "Subject To\n c: x >= -nan(0x1)\nEnd",
            "Invalid RHS value ' -nan(0x1)' for constraint 'c: x >= -nan(0x1)'",
        ),
        (PyMpsTranslator, "ROWS\n N obj\nCOLUMNS\n x obj nan(1)", "Invalid coefficient: nan(1)"),
        (PyMpsTranslator, "ROWS\n N obj\nRHS\n rhs obj nan(abc)", "Invalid RHS value: nan(abc)"),
        (PyMpsTranslator, "ROWS\n N obj\nBOUNDS\n UP bnd x -nan(0x1)", "Invalid bound value: -nan(0x1)"),
        (PyMpsTranslator, "ROWS\n N obj\nQUADOBJ\n x x nan(1)", "Invalid quadratic coefficient: nan(1)"),
        (PyMpsTranslator, "ROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c two", "Invalid coefficient: two"),
        # Fixed-column text whose continuation lines leave the column name
        # out: the value field is read before its row is looked up.
        (
            PyMpsTranslator,
            "ROWS\n N V\n L FE\n L CU\nCOLUMNS\n B V .03\n FE .15000 CU .03000",
            "Invalid coefficient: CU",
        ),
        # A marker line is no column line, whatever its third field; a row
        # named MARKERS is a row.
        (
            PyMpsTranslator,
            "ROWS\n N obj\n L MARKERS\nCOLUMNS\n y MARKER 3\n x MARKERS two",
            "Invalid coefficient: two",
        ),
    ],
)
def test_reader_refusals(translator, text, message):
    with pytest.raises(PyTranslationError) as info:
        translator.to_qvm(text)
    assert str(info.value) == "translation error: " + message


# Decimals read as correctly rounded whatever their length: their value, not
# the sign of their exponent, tells a value beyond the largest double from
# one below the least.
TINY = "0." + "0" * 400 + "1"
HUGE = "1" + "0" * 400 + "e-5"
WIDE = "1" + "0" * 400  # without an exponent, as the plain scans read numbers


def numbers_of(model):
    """The objective, the constraints and the bounds of a model read."""
    parts = [str(model.objective)]
    parts += [f"{name}: {constraint}" for name, constraint in model.constraints.items()]
    parts += [f"{v.name} {v.bounds}" for v in model.environment.variables()]
    return "; ".join(parts)


@pytest.mark.parametrize(
    "translator, text, numbers",
    [
        (
            PyLpTranslator,
            f"Minimize\n obj: {TINY} x + {HUGE} y\nEnd",
            "inf y; x Bounds(lower=0, upper=Unbounded); y Bounds(lower=0, upper=Unbounded)",
        ),
        (
            PyLpTranslator,
            f"Subject To\n c: x <= {TINY}\n d: x >= {HUGE}\nEnd",
            "0; c: x <= 0; d: x >= inf; x Bounds(lower=0, upper=Unbounded)",
        ),
        (
            PyLpTranslator,
            f"Bounds\n x <= {TINY}\n y >= -{HUGE}\n -{TINY} <= z <= {HUGE}\nEnd",
            "0; x Bounds(lower=0, upper=0); y Bounds(lower=Unbounded, upper=Unbounded); "
            "z Bounds(lower=0, upper=Unbounded)",
        ),
        # Past the largest double after a name, a number scales the
        # product's constant 0.0 as well: 0.0 times infinity is NaN.
        (
            PyLpTranslator,
            f"Minimize\n obj: x {WIDE}\nSubject To\n c: x {WIDE} <= 1\nEnd",
            "inf x + NaN; c: inf x + NaN <= NaN; x Bounds(lower=0, upper=Unbounded)",
        ),
        # A bound that does not parse is not given.
        (PyLpTranslator, "Bounds\n x >= nan(1)\nBinaries\n x\nEnd", "0; x Bounds(lower=0, upper=1)"),
        (
            PyMpsTranslator,
            f"ROWS\n N obj\n L c\nCOLUMNS\n x obj {HUGE} c {TINY}\n y obj {TINY} c {HUGE}\n"
            f"RHS\n rhs c {TINY}\nBOUNDS\n UP bnd x {TINY}\n LO bnd y -{HUGE}\nENDATA",
            "inf x; c: inf y <= 0; x Bounds(lower=0, upper=0); y Bounds(lower=Unbounded, upper=Unbounded)",
        ),
    ],
)
def test_long_decimals_read_correctly_rounded(translator, text, numbers):
    assert numbers_of(translator.to_qvm(text)) == numbers


@pytest.mark.skipif(not GLPK_PLAN_MPS.exists(), reason="glpk example files not installed")
def test_fixed_column_file_fails_on_its_first_misread_value():
    with pytest.raises(PyTranslationError) as info:
        PyMpsTranslator.to_qvm(GLPK_PLAN_MPS)
    assert str(info.value) == "translation error: Invalid coefficient: CU"


def test_second_pair_of_a_columns_line():
    model = PyMpsTranslator.to_qvm("ROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 2\nRHS\n rhs c 4\n")
    assert str(model.constraints["c"]) == "2 x <= 4"


def test_empty_model_name_in_both_formats():
    env = PyEnvironment()
    with env:
        x = PyVariable("x", PyVtype.Real)
    model = PyModel("", PySense.Min, env)
    model.set_objective(2 * x)
    lp = PyLpTranslator.from_qvm(model)
    assert lp.startswith("\\ Model \n\\ Problem name: \n\n")
    from_lp = PyLpTranslator.to_qvm(lp)
    assert from_lp.name == ""
    mps = PyMpsTranslator.from_qvm(from_lp)
    assert mps.startswith("NAME          \nOBJSENSE\n")
    back = PyMpsTranslator.to_qvm(mps)
    assert back.name == "unnamed" and back.objective.equal_contents(model.objective)


def test_large_whole_numbers_take_the_shortest_digits():
    env = PyEnvironment()
    with env:
        x = PyVariable("x", PyVtype.Real)
    model = PyModel("m", PySense.Min, env)
    model.set_objective(float(2**60) * x)
    text = PyLpTranslator.from_qvm(model)
    assert "\n 1152921504606847000 x\n" in text
    assert PyLpTranslator.to_qvm(text).objective.equal_contents(model.objective)
    # MPS writes whole values with their exact digits.
    assert "    x  OBJ  1152921504606846976.0\n" in PyMpsTranslator.from_qvm(model)


@pytest.mark.parametrize("translator", [PyLpTranslator, PyMpsTranslator])
def test_translator_classes_have_no_docstring(translator):
    assert translator.__doc__ is None
    assert translator.__module__ == "builtins"
    with pytest.raises(TypeError):
        translator()


def test_writer_refusals_leave_no_file(tmp_path):
    env = PyEnvironment()
    with env:
        s = PyVariable("s", PyVtype.Spin)
    model = PyModel("m", PySense.Min, env)
    model.set_objective(2 * s)
    target = tmp_path / "m.lp"
    with pytest.raises(PyTranslationError, match="LP files cannot contain variables of type SPIN"):
        PyLpTranslator.from_qvm(model, target)
    assert not target.exists()
    with pytest.raises(PyTranslationError, match="MPS files cannot contain variables of type Spin"):
        PyMpsTranslator.from_qvm(model)


def test_bounds_read_back(tmp_path):
    env = PyEnvironment()
    with env:
        a = PyVariable("a", PyVtype.Real, lower=PyUnbounded, upper=4)
        b = PyVariable("b", PyVtype.Integer, lower=-2, upper=PyUnbounded)
        c = PyVariable("c", PyVtype.Real, lower=PyUnbounded, upper=PyUnbounded)
    model = PyModel("m", PySense.Max, env)
    model.set_objective(a + b + c)
    for translator in (PyLpTranslator, PyMpsTranslator):
        back = translator.to_qvm(translator.from_qvm(model))
        assert back.sense == PySense.Max
        assert back.get_variable("a").bounds.lower is PyUnbounded
        assert back.get_variable("a").bounds.upper == 4
        assert back.get_variable("b").vtype == PyVtype.Integer
        assert back.get_variable("b").bounds.lower == -2
        assert back.get_variable("c").bounds.upper is PyUnbounded


ENDLESS = pathlib.Path("/proc/self/pagemap")  # a regular file of size 0 that reads on for 256 GB


def subsets_squared(count, then):
    """LP text: the sum of every product of a set of binaries, squared (the
    pairs of its terms take about a minute to form for 15 binaries), then
    the factors `then`."""
    names = [f"b{k}" for k in range(count)]
    terms = ["1"] + [" ".join(n for k, n in enumerate(names) if mask >> k & 1) for mask in range(1, 1 << count)]
    total = " + ".join(terms)
    return f"Minimize\n obj: ({total}) ({total}) {then}\nBinaries\n {' '.join(names)}\nEnd\n"


# A read stops a few milliseconds after the signal; this leaves room for a
# loaded machine and a sanitizer build, and is still far below the minute
# the pairs of the product of groups take to form.
STOPS_WITHIN_SECONDS = 10.0

NO_PAGEMAP = pytest.mark.skipif(not ENDLESS.exists(), reason="no /proc/self/pagemap")


@pytest.mark.parametrize(
    "translator, source",
    [
        pytest.param(PyLpTranslator, lambda: ENDLESS, marks=NO_PAGEMAP, id="lp-endless-file"),
        pytest.param(PyLpTranslator, lambda: str(ENDLESS), marks=NO_PAGEMAP, id="lp-endless-file-str"),
        pytest.param(PyMpsTranslator, lambda: ENDLESS, marks=NO_PAGEMAP, id="mps-endless-file"),
        pytest.param(PyMpsTranslator, lambda: str(ENDLESS), marks=NO_PAGEMAP, id="mps-endless-file-str"),
        # texts given as str whose parse takes a second or more, refused at
        # their end
        pytest.param(
            PyLpTranslator, lambda: "Bounds\n" + "x=5\n" * 13_000_000 + "x < 5\nEnd\n", id="lp-long-text"
        ),
        pytest.param(
            PyMpsTranslator,
            lambda: "NAME m\nROWS\n N obj\nOBJSENSE\n" + "MAX\n" * 14_000_000 + "ROWS\n X bad\n",
            id="mps-long-text",
        ),
        # and the pairs of a product of groups being formed
        pytest.param(PyLpTranslator, lambda: subsets_squared(15, then="(x ^ 3)"), id="lp-product-of-groups"),
        # and the steps of a product whose coefficient is not finite, each
        # factor a step of its own
        pytest.param(
            PyLpTranslator,
            lambda: "Minimize\n obj: (1e999 x0"
            + "".join(f" + x{k}" for k in range(1, 200_000))
            + ")"
            + " (b)" * 3000
            + "\nBinaries\n b\nEnd\n",
            id="lp-non-finite-product-steps",
        ),
    ],
)
def test_long_reads_stop_at_ctrl_c(demo, translator, source):
    text = translator.from_qvm(demo)
    read = source()
    delay = 0.2
    start = time.monotonic()
    with pytest.raises(KeyboardInterrupt) as info, sigint_soon(delay):
        translator.to_qvm(read)
    # Stopped as it read: the read never came to the end of the text (a
    # SIGINT noticed only once the call returned would come with the read's
    # own error as its context),
    assert info.value.__context__ is None
    # and at once, not at the end of a long loop that asks for no signal
    # (the pairs of the product of groups take about a minute to form).
    assert time.monotonic() - start < delay + STOPS_WITHIN_SECONDS
    assert translator.from_qvm(translator.to_qvm(text)) == text


def available_memory():
    """MemAvailable of /proc/meminfo in bytes, or None."""
    try:
        with open("/proc/meminfo") as info:
            for line in info:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


def test_file_larger_than_memory_is_a_memory_error(tmp_path):
    available = available_memory()
    if available is None:
        pytest.skip("the system does not tell its available memory")
    path = tmp_path / "large.lp"
    path.touch()
    try:
        os.truncate(path, 2 * available + 2**30)  # sparse: takes no space
    except OSError:
        pytest.skip("no sparse file of that size here")
    with pytest.raises(MemoryError):
        PyLpTranslator.to_qvm(path)


# Reads the text of argv[2] and lists its higher-order terms, in the main
# thread, in a thread of its own, or in a thread started after another one
# that imported and used the module has ended (glibc gives the second the
# first one's stack and thread pointer) (argv[1]), under an address-space
# limit of about 2 GB (ulimit -v 2000000). The join can return before the
# first thread has exited and given its stack back, so the second waits
# until the kernel no longer lists it.
ADDRESS_SPACE_CHILD = """
import os, resource, sys, threading, time
hard = resource.getrlimit(resource.RLIMIT_AS)[1]
cap = 2_000_000 * 1024
resource.setrlimit(resource.RLIMIT_AS, (cap if hard == resource.RLIM_INFINITY else min(cap, hard), hard))

def work():
    from quorvel_model import PyLpTranslator
    try:
        PyLpTranslator.to_qvm(sys.argv[2]).objective.higher_order_items()
        print("read")
    except MemoryError:
        print("MemoryError")

def first_use():
    from quorvel_model import PyLpTranslator
    PyLpTranslator.to_qvm("Minimize\\n obj: x\\nEnd\\n")

if sys.argv[1] == "main":
    work()
else:
    if sys.argv[1] == "thread after a thread":
        first = threading.Thread(target=first_use)
        first.start()
        first.join()
        deadline = time.monotonic() + 30
        while os.path.exists(f"/proc/self/task/{first.native_id}"):
            if time.monotonic() > deadline:
                sys.exit("the first thread never exited")
            time.sleep(0.001)
    worker = threading.Thread(target=work)
    worker.start()
    worker.join()
"""


def under_address_sanitizer():
    try:
        return "libasan" in pathlib.Path("/proc/self/maps").read_text()
    except OSError:
        return False


def test_work_beyond_an_address_space_limit_is_a_memory_error():
    # 334 bytes, 4.8 million terms of degree 7. The first C++ exception of
    # the thread that runs out of memory is then the std::bad_alloc of an
    # exhausted heap: it ends in MemoryError, never in a killed process.
    if under_address_sanitizer():
        pytest.skip("the sanitizer's shadow memory does not fit under an address-space limit")
    groups = " ".join("(" + " + ".join(f"{chr(97 + g)}{i}" for i in range(9)) + ")" for g in range(7))
    text = "Minimize\n obj: " + groups + "\nEnd\n"
    # The children run side by side: each takes seconds.
    children = {
        where: subprocess.Popen([sys.executable, "-c", ADDRESS_SPACE_CHILD, where, text],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        for where in ["main", "thread", "thread after a thread"]
    }
    for where, child in children.items():
        out, err = child.communicate(timeout=300)
        assert (child.returncode, err) == (0, ""), where
        assert out in ("MemoryError\n", "read\n"), where


def test_readers_run_in_threads(demo):
    text = PyLpTranslator.from_qvm(demo)
    results = []

    def read():
        for _ in range(50):
            results.append(PyLpTranslator.to_qvm(text).num_constraints)

    threads = [threading.Thread(target=read) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [2] * 200


# A daemon thread reads without the interpreter lock, over and over, while
# the main thread exits: the finalising interpreter ends the thread when it
# takes the lock back, and the process still exits cleanly.
DAEMON_READER_CHILD = """
import sys, threading, time
from quorvel_model import PyLpTranslator, PyMpsTranslator
text = "Minimize\\n obj: " + " + ".join(f"x{i}" for i in range(3000)) + "\\nEnd\\n"
translator = PyLpTranslator if sys.argv[1] == "lp" else PyMpsTranslator
if translator is PyMpsTranslator:
    text = PyMpsTranslator.from_qvm(PyLpTranslator.to_qvm(text))
def spin():
    while True:
        translator.to_qvm(text)
threading.Thread(target=spin, daemon=True).start()
time.sleep(0.5)
"""


@pytest.mark.parametrize("kind", ["lp", "mps"])
def test_daemon_thread_inside_a_read_lets_the_process_exit(kind):
    for _ in range(4):
        child = subprocess.run([sys.executable, "-c", DAEMON_READER_CHILD, kind], capture_output=True, text=True,
                               timeout=120)
        assert (child.returncode, child.stderr) == (0, "")


# The interpreter ends with module work in flight that runs Python code:
# daemon threads inside an iterable quicksum consumes, a Python pass (or its
# finaliser), a number conversion or the finaliser of an item the module
# releases (the finalising interpreter ends them where its own loop takes
# the lock back, beneath the module's frames); or, on the finalising thread,
# a finaliser that reads a text (of "finaliser at exit N" variables): that
# thread is never parked, the read runs to its end, also where it is long
# enough for the read to let the lock go and ask the interpreter for
# signals on the way.
ENDING_WITH_PYTHON_CODE_CHILD = """
import os, sys, threading, time
import quorvel_model as q
env = q.PyEnvironment()
with env:
    xs = [q.PyVariable(f"x{i}", q.PyVtype.Binary) for i in range(2000)]

def terms():
    for v in xs:
        sum(range(300)); yield 2 * v

class Score(q.PyAnalysisPass):
    def name(self): return "score"
    def requires(self): return []
    def provides(self): return "user::score"
    def _run(self, model, ctx):
        sum(range(300)); return {"n": len(model.variables())}
    def __del__(self):  # runs when the manager drops its passes
        sum(range(300))

class Number:
    def __float__(self):
        sum(range(300)); return 2.0

class Term:
    def __init__(self, v): self._v = v
    def __del__(self): sum(range(300))

class ReadAtExit:
    # In a cycle, so the interpreter's last collections run the finaliser.
    def __init__(self, count):
        self.cycle = self
        self.read, self.write = q.PyLpTranslator.to_qvm, os.write
        self.text = "Minimize\\n obj: " + " + ".join(f"x{i}" for i in range(count)) + "\\nEnd\\n"
    def __del__(self):
        self.write(1, b"%d variables\\n" % len(self.read(self.text).variables()))

model = q.PyModel("m", q.PySense.Min, q.PyEnvironment())
model.add_variable("x")
steps = {
    "quicksum": lambda: q.quicksum(terms()),
    "pass": lambda: q.PyPassManager([Score()]).run(model),
    "conversion": lambda: q.PyExpression.const(Number(), env),
    "finaliser": lambda: q.quicksum(Term(v) for v in xs),
}
if sys.argv[1].startswith("finaliser at exit"):
    reader = ReadAtExit(int(sys.argv[1].split()[-1]))
else:
    def work(step=steps[sys.argv[1]]):
        while True:
            step()
    for _ in range(4):
        threading.Thread(target=work, daemon=True).start()
    time.sleep(0.3)
"""


@pytest.mark.parametrize("work, out", [
    ("quicksum", ""),
    ("pass", ""),
    ("conversion", ""),
    ("finaliser", ""),
    ("finaliser at exit 20000", "20000 variables\n"),
    ("finaliser at exit 400000", "400000 variables\n"),
])
def test_interpreter_ending_inside_python_code_the_module_runs_lets_the_process_exit(work, out):
    env = dict(os.environ)
    if under_address_sanitizer():
        # The forced unwind takes the module's frames away without their
        # epilogues, so the sanitizer's marks of their locals stay on the
        # thread's stack, where its clean-up before a cleanup above resumes
        # the unwind checks a write. With the locals on the sanitizer's own
        # stacks, the thread's stack carries no such marks.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_stack_use_after_return=1"
    for _ in range(6):
        child = subprocess.run([sys.executable, "-c", ENDING_WITH_PYTHON_CODE_CHILD, work], capture_output=True,
                               text=True, timeout=60, env=env)
        assert (child.returncode, child.stderr, child.stdout) == (0, "", out)


@pytest.mark.parametrize("translator", [PyLpTranslator, PyMpsTranslator])
def test_model_through_its_wrapper_attribute(demo, translator):
    class Wrapper:
        _m = demo

    assert translator.from_qvm(Wrapper()) == translator.from_qvm(demo)
