"""Exception classes, native errors raised as exceptions, and the guard of every entry point."""

import errno
import os

import pytest
from _qvm_testing import probe

from quorvel_model import _qvm

BASES = {
    "PyQuorvelModelError": Exception,
    "PyTranslationError": _qvm.PyQuorvelModelError,
    "PyModelNotQuadraticError": _qvm.PyTranslationError,
    "PyModelNotUnconstrainedError": _qvm.PyTranslationError,
    "PyModelSenseNotMinimizeError": _qvm.PyTranslationError,
    "PyModelVtypeError": _qvm.PyTranslationError,
    "PyVariableNamesError": _qvm.PyTranslationError,
    "PySolutionTranslationError": _qvm.PyQuorvelModelError,
    "PySampleIncorrectLengthError": _qvm.PySolutionTranslationError,
    "PySampleUnexpectedVariableError": _qvm.PySolutionTranslationError,
    "PySampleIncompatibleVtypeError": _qvm.PySolutionTranslationError,
    "PyTransformationError": _qvm.PyQuorvelModelError,
    "PyTransformationPassError": _qvm.PyTransformationError,
    "PyAnalysisPassError": _qvm.PyTransformationError,
    "PyIfElsePassError": _qvm.PyTransformationError,
    "PyMetaAnalysisPassError": _qvm.PyTransformationError,
    "PyCompilationError": _qvm.PyTransformationError,
}

EXCEPTION_NAMES = [name for name in _qvm.__all__ if name.endswith("Error")]


def test_there_are_38_classes_in_one_hierarchy():
    assert len(EXCEPTION_NAMES) == 38
    for name in EXCEPTION_NAMES:
        cls = getattr(_qvm, name)
        assert cls.__base__ is BASES.get(name, _qvm.PyQuorvelModelError), name
        assert issubclass(cls, _qvm.PyQuorvelModelError) and issubclass(cls, Exception)
        assert cls.__module__ == "builtins.errors"
        assert cls.__name__ == name and cls.__qualname__ == name
        assert repr(cls) == f"<class 'builtins.errors.{name}'>"


def test_docstrings():
    assert _qvm.PyQuorvelModelError.__doc__ == "The based QuorvelModel error type."
    assert _qvm.PySolutionTranslationError.__doc__ is None
    assert _qvm.PyIfElsePassError.__doc__ == _qvm.PyAnalysisPassError.__doc__
    assert _qvm.PyDifferentEnvsError.__doc__ == (
        "Raised when two incompatible environments are passed to a model or operation.\n"
        "\n"
        "Unlike `VariablesFromDifferentEnvsError`, this error may occur at the model level\n"
        "or in structural operations that require consistency across multiple environments."
    )
    assert _qvm.PyVariableOutOfRangeError.__doc__.endswith(
        "This may happen if:\n"
        "    - A variable is used from a different environment\n"
        "    - A variable was removed or never registered properly\n"
        "    - A raw index or tuple refers to a non-existent variable ID"
    )
    for name in EXCEPTION_NAMES:
        doc = getattr(_qvm, name).__doc__
        assert doc is None or (doc and not doc.endswith("\n")), name


@pytest.mark.parametrize("index, name", list(enumerate(EXCEPTION_NAMES)))
def test_direct_raises_carry_the_text_as_only_argument(index, name):
    with pytest.raises(getattr(_qvm, name)) as caught:
        probe.raise_exception(index, "no active environment found.")
    assert type(caught.value) is getattr(_qvm, name)
    assert caught.value.args == ("no active environment found.",)
    assert str(caught.value) == "no active environment found."


# (tag, texts, class, message) for every variant but WithCause.
VARIANTS = [
    (0, (), "PyDifferentEnvsError", "different environments encountered"),
    (1, ("x",), "PyVariableExistsError", "variable exists: x"),
    (1, ("",), "PyVariableExistsError", "variable exists: "),
    (2, ("7",), "PyVariableNotExistingError", "variable does not exist: 7"),
    (3, ("1x", "bad start"), "PyVariableNamesError", "variable name '1x' invalid: bad start"),
    (4, ("a",), "PyIllegalConstraintNameError", "constraint name invalid: a"),
    (5, ("b",), "PyVariableCreationError", "invalid bounds: b"),
    (6, ("c",), "PyUnsupportedOperationError", "invalid inversion: c"),
    (7, ("d",), "PyCompressionError", "compression failed: d"),
    (8, ("e",), "PyDecodeError", "decoding failed: e"),
    (9, ("f",), "PyQuorvelModelError", "formatting failed: f"),
    (10, ("not",), "PyUnsupportedOperationError", "unsupported operation: not"),
    (11, ("",), "PyQuorvelModelError", "internal QuorvelModel error: ''"),
    (11, ("it's",), "PyQuorvelModelError", "internal QuorvelModel error: 'it's'"),
    (12, ("g",), "PySampleColCreationError", "invalid data type: g"),
    (13, ("h",), "PyComputationError", "error during computation: h"),
    (14, ("k",), "PyNoConstraintForKeyError", "no constraint for key: k"),
    (15, ("c1",), "PyDuplicateConstraintNameError", "duplicate constraint name: c1"),
    (16, (), "PyModelNotQuadraticError", "the model is not linear or quadratic"),
    (17, (), "PyModelNotUnconstrainedError", "the model is not unconstrained"),
    (18, (), "PyModelSenseNotMinimizeError", "the model's sense is not Minimize"),
    (19, ("Spin",), "PyModelVtypeError", "unexpected Vtype: Spin"),
    (20, ("t",), "PyTranslationError", "translation error: t"),
    (21, ("3",), "IndexError", "index out of bounds: 3"),
    (22, ("ev",), "PyEvaluationError", "error in evaluation: ev"),
    (23, ("l",), "PySampleIncorrectLengthError", "sample incorrect length: l"),
    (24, ("y",), "PySampleUnexpectedVariableError", "sample contains unexpected variable: y"),
    (25, (), "PySampleIncompatibleVtypeError", "sample contains incompatible variable assignments"),
    (26, ("",), "PyVariableNamesError", ""),
    (27, ("p'q", "boom"), "PyTransformationPassError", "error in Transformation pass 'p'q': boom"),
    (28, ("a", "b"), "PyAnalysisPassError", "error in Analysis pass 'a': b"),
    (29, ("x",), "PyIfElsePassError", "error in IfElse pass: x"),
    (30, ("m", "n"), "PyMetaAnalysisPassError", "error in MetaAnalysis pass 'm': n"),
    (31, ("c",), "PyCompilationError", "compilation error: c"),
    (32, ("r",), "PyRandomSamplingError", "random sampling failed due to: r"),
    (33, ("tol",), "PyInvalidToleranceError", "invalid tolerance: tol"),
    (8, ('say "hi" \u00e9\U0001f600',), "PyDecodeError", 'decoding failed: say "hi" \u00e9\U0001f600'),
]


@pytest.mark.parametrize("tag, texts, class_name, message", VARIANTS)
def test_native_errors_raise_their_class_with_their_text(tag, texts, class_name, message):
    cls = IndexError if class_name == "IndexError" else getattr(_qvm, class_name)
    with pytest.raises(cls) as caught:
        probe.raise_error(tag, *texts)
    assert type(caught.value) is cls
    assert caught.value.args == (message,)


def test_index_error_is_outside_the_hierarchy():
    with pytest.raises(IndexError):
        try:
            probe.raise_error(21, "9")
        except _qvm.PyQuorvelModelError:  # pragma: no cover - must not catch
            pytest.fail("IndexError caught as PyQuorvelModelError")


class StrFails(Exception):
    def __str__(self):
        raise RuntimeError("no text")


def _raiser(exception):
    def call():
        raise exception

    return call


def test_captured_python_exception_becomes_the_cause():
    original = ValueError("bad")
    with pytest.raises(_qvm.PyQuorvelModelError) as caught:
        probe.capture(_raiser(original))
    error = caught.value
    assert type(error) is _qvm.PyQuorvelModelError
    assert str(error) == "internal QuorvelModel error: 'ValueError: bad'"
    assert error.__cause__ is original
    assert error.__suppress_context__ is True
    assert original.__traceback__ is not None


@pytest.mark.parametrize(
    "exception, detail",
    [
        (StrFails(), "StrFails: <exception str() failed>"),
        (KeyError("k"), "KeyError: 'k'"),
        (ValueError("lone \udc80 surrogate"), "ValueError: lone \ufffd surrogate"),
        (ValueError(""), "ValueError: "),
    ],
)
def test_captured_exception_texts(exception, detail):
    message, debug = probe.capture_texts(_raiser(exception))
    assert message == f"internal QuorvelModel error: '{detail}'"
    assert debug.startswith("WithCause(Internal(")
    assert f"PyErrW {{ err: PyErr {{ type: {type(exception)!r}, value: " in debug


def test_captured_exception_debug_text_multi_line():
    _, debug = probe.capture_texts(_raiser(ValueError("bad")), True)
    lines = debug.split("\n")
    assert lines[:5] == ["WithCause(", "    Internal(", '        "ValueError: bad",', "    ),", "    PyErrW {"]
    assert lines[5] == "        err: PyErr {"
    assert lines[6] == "            type: <class 'ValueError'>,"
    assert lines[-3:] == ["        },", "    },", ")"]


def test_cause_keeps_the_inner_class_and_text():
    original = KeyError("missing")
    with pytest.raises(_qvm.PyTransformationPassError) as caught:
        probe.capture(_raiser(original), 27, "my-pass")
    assert str(caught.value) == "error in Transformation pass 'my-pass': "
    assert caught.value.__cause__ is original


def test_capture_passes_results_through():
    assert probe.capture(lambda: 5) == 5


def test_faults_become_internal_panic_with_a_report(capfd):
    with pytest.raises(_qvm.PyInternalPanicError) as caught:
        probe.fault("the invariant broke: 3 > 2")
    assert str(caught.value) == "internal panic: the invariant broke: 3 > 2"
    assert isinstance(caught.value, _qvm.PyQuorvelModelError)
    assert "the invariant broke: 3 > 2" in capfd.readouterr().err
    # Later calls are unaffected.
    assert probe.bind(1) == (1, ..., ...)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: probe.checked_index(2, 5), "internal panic: index out of range: the len is 2 but the index is 5"),
        (lambda: probe.unexpected(1, 'x"y'), 'internal panic: unexpected error value: VariableExists("x\\"y")'),
        (lambda: probe.unexpected(16), "internal panic: unexpected error value: ModelNotQuadratic"),
        (lambda: probe.std_error("vector too long"), "internal panic: vector too long"),
        (lambda: probe.non_std(), "internal panic: an internal fault occurred without a message"),
    ],
)
def test_every_other_exception_is_an_internal_panic(call, message, capfd):
    with pytest.raises(_qvm.PyInternalPanicError) as caught:
        call()
    assert str(caught.value) == message
    assert message.removeprefix("internal panic: ") in capfd.readouterr().err


def test_allocation_failure_is_memory_error():
    for _ in range(3):
        with pytest.raises(MemoryError):
            probe.bad_alloc()
    assert probe.bind(1, 2) == (1, 2, ...)


@pytest.mark.parametrize(
    "path, mode, cls, number",
    [
        ("/nonexistent-dir/model.lp", "r", FileNotFoundError, errno.ENOENT),
        ("/", "w", IsADirectoryError, errno.EISDIR),
        ("/etc/hostname/model.mps", "r", NotADirectoryError, errno.ENOTDIR),
    ],
)
def test_files_that_cannot_be_opened_raise_os_errors(path, mode, cls, number):
    if cls is NotADirectoryError and not os.path.isfile("/etc/hostname"):
        pytest.skip("needs /etc/hostname")
    with pytest.raises(cls) as caught:
        probe.open_file(path, mode)
    error = caught.value
    assert error.errno == number
    assert error.strerror == os.strerror(number)
    assert error.filename == path
    assert not isinstance(error, _qvm.PyQuorvelModelError)


def test_io_failure_without_errno_is_plain_os_error():
    with pytest.raises(OSError) as caught:
        probe.io_text("incomplete frame")
    assert type(caught.value) is OSError
    assert str(caught.value) == "incomplete frame"


def test_raised_inside_except_keeps_the_handled_exception_as_context():
    outer = KeyError("outer")
    try:
        raise outer
    except KeyError:
        with pytest.raises(_qvm.PyDecodeError) as caught:
            probe.raise_error(8, "x")
    assert caught.value.__context__ is outer
