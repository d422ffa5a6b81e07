"""Module start-up: version, names in registration order, class type objects."""

import ctypes
import importlib
import importlib.metadata
import inspect
import os
import re
import shutil
import subprocess
import sys

import pytest

import quorvel_model
from quorvel_model import _qvm

CLASSES = [
    "PyValueSource", "PyVtype", "PySense", "PyCtype", "PyComparator", "PyTranslationTarget", "PyUnbounded",
    "PyExpression", "PyVariable", "PyEnvironment", "PyBounds", "PyModel", "PyModelMetadata", "PyConstraint",
    "PyModelSpecs", "PyConstraintCollection", "PySolution", "PyTimer", "PyConstraintCollectionIterator",
    "PyExpressionIterator", "PyConstant", "PyLinear", "PyQuadratic", "PyHigherOrder", "PyLpTranslator",
    "PyMpsTranslator", "PyBqmTranslator", "PyQuboTranslator", "PyQubo", "PyPassManager", "PyTransformationOutput",
    "PyTransformationRecord", "PyPassContext", "PyTransformationPass", "PyAnalysisPass", "PyControlFlowPass",
    "PyControlFlowPlan", "PyPipeline", "PyPassEntry", "PyCompositePass", "PyMetaAnalysisPass",
    "PyCheckModelSpecsAnalysis", "PyMaxBiasAnalysis", "PyMaxBias", "PyMinValueForConstraintAnalysis",
    "PyMinConstraintValues", "PySpecsAnalysis", "PyIntegerToBinaryPass", "PyBinarySpinPass", "PyChangeSensePass",
    "PyEqualityConstraintsToQuadraticPenaltyPass", "PyGeToLeConstraintsPass", "PyLeToEqConstraintsPass",
    "PyReduceInvertedBinaryPass", "PyIfElsePass", "PyToUnconstrainedBinaryPipeline",
    "PyToBinaryMinimizationPipeline",
]  # fmt: skip

EXCEPTIONS = [
    "PyQuorvelModelError", "PyUnsupportedOperationError", "PyCompressionError", "PyInternalPanicError",
    "PyComputationError", "PyDuplicateConstraintNameError", "PyVariableOutOfRangeError", "PyVariableExistsError",
    "PyVariableNotExistingError", "PyVariableCreationError", "PyVariablesFromDifferentEnvsError",
    "PyDifferentEnvsError", "PyNoActiveEnvironmentFoundError", "PyMultipleActiveEnvironmentsError",
    "PyDecodeError", "PyIllegalConstraintNameError", "PyTranslationError", "PyModelNotQuadraticError",
    "PyModelNotUnconstrainedError", "PyModelSenseNotMinimizeError", "PyModelVtypeError", "PyVariableNamesError",
    "PyEvaluationError", "PySolutionTranslationError", "PySampleIncorrectLengthError",
    "PySampleUnexpectedVariableError", "PySampleIncompatibleVtypeError", "PyStartCannotBeInferredError",
    "PySampleColCreationError", "PyNoConstraintForKeyError", "PyTransformationError", "PyTransformationPassError",
    "PyAnalysisPassError", "PyIfElsePassError", "PyMetaAnalysisPassError", "PyCompilationError",
    "PyRandomSamplingError", "PyInvalidToleranceError",
]  # fmt: skip

ALL_NAMES = ["__version__", "quicksum", *CLASSES, *EXCEPTIONS]


def test_version_and_doc():
    # One version, set in the build: the module's and the package metadata's.
    assert type(_qvm.__version__) is str
    assert re.fullmatch(r"\d+\.\d+\.\d+", _qvm.__version__)
    assert _qvm.__version__ == importlib.metadata.version("quorvel_model")
    assert quorvel_model.__version__ == _qvm.__version__
    assert _qvm.__doc__ == ""


def test_both_extensions_load_after_a_library_that_fills_the_static_tls_room(tmp_path):
    # The loader keeps a small static TLS room for libraries opened late;
    # one that takes most of it loads first, and both extensions, which
    # claim none of it, still load.
    compiler = shutil.which("gcc") or shutil.which("cc")
    if compiler is None:
        pytest.skip("no C compiler here")
    source = tmp_path / "ie.c"
    source.write_text('__attribute__((tls_model("initial-exec"))) __thread char b[1400]; char*g(void){return b;}')
    library = tmp_path / "libie.so"
    subprocess.run([compiler, "-shared", "-fPIC", "-o", str(library), str(source)], check=True)
    import _qvm_testing

    testing_dir = os.path.dirname(_qvm_testing.__file__)
    code = (f"import ctypes, sys; ctypes.CDLL({str(library)!r}); import quorvel_model; "
            f"sys.path.append({testing_dir!r}); import _qvm_testing")
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert (child.returncode, child.stderr) == (0, "")


def test_all_follows_the_registration_order():
    # Every name, in the order the initialiser adds them: a missing, extra or
    # misplaced name fails here.
    assert _qvm.__all__ == ALL_NAMES
    assert type(_qvm.__all__) is list and all(type(name) is str for name in _qvm.__all__)


@pytest.mark.parametrize("name", CLASSES + EXCEPTIONS)
def test_every_listed_class_is_a_module_attribute(name):
    cls = getattr(_qvm, name)
    assert isinstance(cls, type) and cls.__name__ == name


def test_quicksum_is_a_module_function():
    assert callable(_qvm.quicksum) and _qvm.quicksum.__name__ == "quicksum"
    assert _qvm.quicksum.__module__ == _qvm.__name__


@pytest.mark.parametrize(
    "name", ["PySampleView", "PyResultView", "PyTiming", "PyPassEntry_Transform", "PyErasedArtifact"]
)
def test_handed_out_classes_are_not_module_attributes(name):
    assert not hasattr(_qvm, name) and name not in _qvm.__all__


def test_package_reexports_the_module():
    assert quorvel_model.__all__ == _qvm.__all__
    for name in _qvm.__all__:
        assert getattr(quorvel_model, name) is getattr(_qvm, name)


def test_shipped_module_holds_no_test_probes():
    assert not hasattr(_qvm, "_testing")
    assert not any(name.startswith("_") and name != "__version__" for name in _qvm.__all__)


def test_entry_point_returns_the_same_module():
    init = ctypes.PyDLL(_qvm.__file__).PyInit__qvm
    init.restype = ctypes.py_object
    assert init() is _qvm
    assert init() is _qvm


def test_repeated_import_gives_the_same_module():
    del sys.modules["quorvel_model._qvm"]
    try:
        again = importlib.import_module("quorvel_model._qvm")
    finally:
        sys.modules["quorvel_model._qvm"] = _qvm
    assert again is _qvm


def _run_in_subinterpreter(script, isolated=False):
    """Runs `script` in a new sub-interpreter (legacy unless `isolated`); returns its failure text or None."""
    try:
        import _interpreters as interpreters  # 3.13

        interp = interpreters.create("isolated" if isolated else "legacy")
        try:
            failure = interpreters.run_string(interp, script)
        finally:
            interpreters.destroy(interp)
        return None if failure is None else failure.formatted
    except ImportError:
        pass
    try:
        import _xxsubinterpreters as interpreters  # 3.12
    except ImportError:
        pytest.skip("no sub-interpreter support")
    interp = interpreters.create(isolated=isolated)
    try:
        interpreters.run_string(interp, script)
    except interpreters.RunFailedError as failure:
        return str(failure)
    finally:
        interpreters.destroy(interp)
    return None


def test_sub_interpreters_are_refused():
    script = (
        "try:\n"
        "    import quorvel_model._qvm\n"
        "except ImportError as error:\n"
        "    raise RuntimeError('refused: ' + str(error))\n"
    )
    failure = _run_in_subinterpreter(script)
    assert failure is not None and "refused: " in failure
    assert "sub-interpreters" in failure
    # The first interpreter's module is untouched.
    assert _qvm.PyVtype.Spin == 2


def test_sub_interpreters_refused_before_the_main_import_leave_it_working():
    # A fresh process: sub-interpreters of both kinds try first and are
    # refused; the main interpreter then imports and uses the module.
    code = (
        "import pytest\n"
        + inspect.getsource(_run_in_subinterpreter)
        + "for isolated in (False, True, False):\n"
        "    failure = _run_in_subinterpreter('import quorvel_model', isolated)\n"
        "    assert failure is not None and 'sub-interpreters' in failure, failure\n"
        "import quorvel_model as q\n"
        "m = q.PyModel('m', q.PySense.Min, q.PyEnvironment())\n"
        "m.set_objective(2 * m.add_variable('x') + 1)\n"
        "print(q.PyModel.decode(m.encode()).objective)\n"
    )
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert (child.returncode, child.stdout, child.stderr) == (0, "2 x + 1\n", "")


@pytest.mark.parametrize("name", CLASSES[:7])
def test_class_type_objects(name):
    cls = getattr(_qvm, name)
    assert cls.__module__ == "builtins"
    assert cls.__name__ == name and cls.__qualname__ == name
    assert repr(cls) == f"<class 'builtins.{name}'>"
    assert cls.__base__ is object
    assert "__dict__" not in cls.__dict__
    assert "__weakref__" not in cls.__dict__


@pytest.mark.parametrize("name", CLASSES[:6])
def test_enumeration_classes_cannot_be_called_or_subclassed(name):
    cls = getattr(_qvm, name)
    with pytest.raises(TypeError, match=f"cannot create 'builtins.{name}' instances"):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_unbounded_is_subclassable():
    sub = type("Sub", (_qvm.PyUnbounded,), {})
    assert issubclass(sub, _qvm.PyUnbounded)
    with pytest.raises(_qvm.PyQuorvelModelError, match="cannot be instantiated directly"):
        sub()
