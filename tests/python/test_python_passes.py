"""Passes written in Python: the base classes, the five kinds run through the
pass manager, the artifact envelope and its restoration, the backward step
with its refusals of classes that are not passes, and failures inside passes.

The pass and artifact classes live at module level: records name them by
module and qualified name, and the backward step imports them from there.
"""

import pickle
import subprocess
import sys
import textwrap
import threading

import pytest

import quorvel_model
from quorvel_model import (
    PyAnalysisPass,
    PyBinarySpinPass,
    PyCompilationError,
    PyCompositePass,
    PyControlFlowPass,
    PyControlFlowPlan,
    PyEnvironment,
    PyIfElsePass,
    PyMaxBiasAnalysis,
    PyMetaAnalysisPass,
    PyModel,
    PyPassManager,
    PyPipeline,
    PySense,
    PySolution,
    PyTransformationPass,
    PyTransformationRecord,
    PyVtype,
)
from quorvel_model import _qvm

QuorvelModelError = _qvm.PyQuorvelModelError
THIS = sys.modules[__name__]
ADAPTER_TAG = "quorvelmodel::PyTransformationPassAdapterArtifact"

# What the passes' Python methods saw, in call order.
CALLS = []
# A solution a misbehaving _backward keeps.
KEPT = []


@pytest.fixture(autouse=True)
def fresh_log():
    CALLS.clear()
    KEPT.clear()
    yield
    CALLS.clear()
    KEPT.clear()


@pytest.fixture
def model():
    m = PyModel("m", PySense.Min, PyEnvironment())
    x, y = m.add_variable("x"), m.add_variable("y")
    m.set_objective(3 * x - 2 * x * y + y)
    return m


# ---- pass classes ----------------------------------------------------------------


class NamesArtifact:
    """The artifact of AddAuxiliary: the names of the variables it added."""

    def __init__(self, names):
        self.names = list(names)

    def serialize(self):
        return ",".join(self.names).encode()

    @classmethod
    def deserialize(cls, buf):
        CALLS.append(("deserialize", bytes(buf)))
        return cls(buf.decode().split(",") if buf else [])


class AddAuxiliary(PyTransformationPass):
    """Adds a binary `aux` to the objective; backward drops its column."""

    def __init__(self, name="aux"):
        self.var = name

    def name(self):
        return "add-auxiliary"

    def requires(self):
        return []

    def invalidates(self):
        return ["quorvelmodel::max-bias"]

    def _forward(self, model, ctx):
        CALLS.append(("forward", model.objective.__str__()))
        aux = model.add_variable(self.var, PyVtype.Binary)
        model.set_objective(model.objective + aux)
        return model, NamesArtifact([self.var])

    @classmethod
    def _backward(cls, artifact, solution):
        CALLS.append(("backward", artifact.names))
        for name in artifact.names:
            solution.remove_var(name)
        return solution


class KeepsSolution(AddAuxiliary):
    """Stores the solution it returns: the run may not take it back."""

    @classmethod
    def _backward(cls, artifact, solution):
        KEPT.append(solution)
        return solution


class KeepsInputReturnsNew(AddAuxiliary):
    """Stores the solution it received but returns a new one: allowed."""

    @classmethod
    def _backward(cls, artifact, solution):
        KEPT.append(solution)
        return _copy_without(solution, artifact.names)


def _copy_without(solution, names):
    copy = PySolution.decode(solution.encode())
    for name in names:
        copy.remove_var(name)
    return copy


class ReturnsNone(AddAuxiliary):
    @classmethod
    def _backward(cls, artifact, solution):
        return None


class NotAPass:
    """Has the protocol but not the base class: the backward step must never call it."""

    @classmethod
    def _backward(cls, artifact, solution):
        CALLS.append(("NotAPass._backward",))
        return solution

    @classmethod
    def deserialize(cls, buf):
        CALLS.append(("NotAPass.deserialize",))
        return cls()


def not_a_class(*args):
    CALLS.append(("not_a_class",))


class ScoreAnalysis(PyAnalysisPass):
    def name(self):
        return "score"

    def requires(self):
        return []

    def provides(self):
        return "user::score"

    def _run(self, model, ctx):
        CALLS.append(("score", len(model.variables())))
        return {"n": len(model.variables())}


class ListPasses(PyMetaAnalysisPass):
    def name(self):
        return "list-passes"

    def provides(self):
        return "user::passes"

    def _run(self, passes):
        CALLS.append(("meta", passes))
        return [type(p).__name__ for p in passes]


class ChooseBranch(PyControlFlowPass):
    """Plans AddAuxiliary when the score analysis saw fewer than 3 variables."""

    def name(self):
        return "choose"

    def requires(self):
        return ["user::score"]

    def invalidates(self):
        return []

    def provides(self):
        return []

    def _run(self, model, ctx):
        score = ctx.require_analysis("user::score")
        steps = [AddAuxiliary("aux_cf")] if score["n"] < 3 else []
        return PyControlFlowPlan("small" if steps else "large", steps)


class ShiftComposite(PyCompositePass):
    """Adds a binary `aux_c` and leaves the number of variables as its result."""

    def name(self):
        return "shift-composite"

    def requires(self):
        return []

    def provides(self):
        return "user::composite"

    def invalidates(self):
        return []

    def _forward(self, model, ctx):
        aux = model.add_variable("aux_c", PyVtype.Binary)
        model.set_objective(model.objective + aux)
        return model, NamesArtifact(["aux_c"]), {"added": "aux_c"}

    @classmethod
    def _backward(cls, artifact, solution):
        CALLS.append(("composite backward", artifact.names))
        for name in artifact.names:
            solution.remove_var(name)
        return solution


def solution_for(model, **values):
    return PySolution.from_dicts([values], model.environment, None, None, None, None, None, None)


def entries_of(record):
    return list(record.entries)


# ---- base classes ------------------------------------------------------------------

BASES = [PyTransformationPass, PyAnalysisPass, PyMetaAnalysisPass, PyControlFlowPass, PyCompositePass]


@pytest.mark.parametrize("base", BASES)
def test_base_classes_accept_any_arguments_and_carry_signatures(base):
    assert isinstance(base(1, 2, key=3), base)
    assert base.__text_signature__ == "(*args, **kwargs)"
    assert base.__module__ == "builtins"
    assert base.__name__ in quorvel_model._qvm.__all__

    class Sub(base):
        def __init__(self, a, *, b):
            self.a, self.b = a, b

    sub = Sub(1, b=2)
    assert (sub.a, sub.b) == (1, 2) and isinstance(sub, base)


def test_two_bases_cannot_be_combined_and_plans_cannot_be_subclassed():
    with pytest.raises(TypeError):
        type("Both", (PyTransformationPass, PyCompositePass), {})
    with pytest.raises(TypeError):
        type("Plan", (PyControlFlowPlan,), {})


def test_control_flow_plan():
    plan = PyControlFlowPlan(name="plan-x", steps=[])
    assert plan.name == "plan-x" and plan.name is not plan.name
    assert PyControlFlowPlan.__text_signature__ == "(name, steps)"
    with pytest.raises(AttributeError):
        plan.name = "y"
    with pytest.raises(TypeError, match="name"):
        PyControlFlowPlan(3, [])
    with pytest.raises(TypeError):
        PyControlFlowPlan("x", "ab")
    with pytest.raises(TypeError, match="Invalid pass object of type 'builtins.int'"):
        PyControlFlowPlan("x", [42])


# ---- conversion of user passes ------------------------------------------------------


class Described(PyTransformationPass):
    """Describing methods whose results are set per test."""

    def __init__(self, name="d", requires=(), invalidates=()):
        self._name, self._requires, self._invalidates = name, requires, invalidates

    def name(self):
        CALLS.append("name")
        return self._name

    def requires(self):
        CALLS.append("requires")
        return self._requires

    def invalidates(self):
        CALLS.append("invalidates")
        return self._invalidates


class NoProvides(PyAnalysisPass):
    def name(self):
        return "np"

    def requires(self):
        return []


@pytest.mark.parametrize(
    "make, cause, called",
    [
        (lambda: Described(name=7), TypeError, ["name"]),
        (lambda: Described(requires="ab"), TypeError, ["name", "requires"]),
        (lambda: Described(invalidates=[1]), TypeError, ["name", "requires", "invalidates"]),
        (lambda: NoProvides(), AttributeError, []),
    ],
)
def test_describing_methods_are_checked_once_at_conversion(make, cause, called):
    with pytest.raises(QuorvelModelError) as info:
        PyPassManager([make()])
    assert isinstance(info.value.__cause__, cause)
    assert str(info.value).startswith(f"internal QuorvelModel error: '{cause.__name__}: ")
    assert CALLS == called


def test_descriptions_are_read_once_and_kept():
    p = Described("first", ["user::score"], ("quorvelmodel::max-bias",))
    manager = PyPassManager([ScoreAnalysis(), p])
    p._name = "second"
    assert str(manager) == "PassManager\n🔎 score\n⚙️ first"
    assert CALLS == ["name", "requires", "invalidates"]


def test_display_of_each_kind():
    pipeline = PyPipeline("p", [ListPasses(), ShiftComposite(), ChooseBranch(), AddAuxiliary(), ScoreAnalysis()])
    assert str(pipeline).splitlines()[1:] == [
        "  🔭 list-passes",
        "  🧩 shift-composite",
        "  🔀 choose",
        "  ⚙️ add-auxiliary",
        "  🔎 score",
    ]
    steps = pipeline.passes()
    assert [type(s) for s in steps] == [ListPasses, ShiftComposite, ChooseBranch, AddAuxiliary, ScoreAnalysis]


# ---- runs ------------------------------------------------------------------------


def test_transformation_run_record_and_backward(model):
    out = PyPassManager([AddAuxiliary()]).run(model)
    assert "aux" in [v.name for v in out.model.variables()]
    assert "aux" not in [v.name for v in model.variables()]  # the caller's model and environment stay
    assert [v.name for v in model.environment.variables()] == ["x", "y"]
    assert CALLS == [("forward", "-2 x y + 3 x + y")]

    (entry,) = entries_of(out.record)
    assert (entry.pass_id, entry.pass_name) == ("quorvelmodel::PyTransformationPassAdapter", "add-auxiliary")
    assert entry.artifact.type_tag == ADAPTER_TAG
    assert entry.artifact.data.startswith(b"PTA1\x01")

    back = out.record.backward(solution_for(out.model, x=1, y=0, aux=1))
    assert back.samples[0].to_dict() == {"x": 1.0, "y": 0.0}
    assert CALLS[1:] == [("deserialize", b"aux"), ("backward", ["aux"])]


def test_forward_result_copied_and_caller_objects_kept(model):
    kept = []

    class Keeper(AddAuxiliary):
        def _forward(self, model, ctx):
            kept.append(model)
            other = PyModel("other", PySense.Min, model.environment)
            z = other.add_variable("z", PyVtype.Binary)
            other.set_objective(z)
            return other, NamesArtifact([])

    THIS.Keeper = Keeper
    try:
        out = PyPassManager([Keeper(), AddAuxiliary()]).run(model)
    finally:
        del THIS.Keeper
    assert str(out.model.objective) == "z + aux"
    assert str(kept[0].objective) == "-2 x y + 3 x + y"  # the model handed in was a copy


def test_analysis_meta_control_flow_and_composite_results(model):
    spin = PyBinarySpinPass(PyVtype.Spin)
    meta = ListPasses()
    out = PyPassManager([meta, ScoreAnalysis(), ChooseBranch(), ShiftComposite(), spin]).run(model)
    ctx = out.context
    assert ctx.require_analysis("user::score") == {"n": 2}
    result = ctx.require_analysis("user::passes")
    assert result == ["ListPasses", "ScoreAnalysis", "ChooseBranch", "ShiftComposite", "PyBinarySpinPass"]
    assert ctx.require_analysis("user::passes") is result  # shared, not copied
    assert ctx.require_analysis("user::composite") == {"added": "aux_c"}
    passes = CALLS[0][1]
    assert passes[0] is meta and passes[4] is not spin and isinstance(passes[4], PyBinarySpinPass)

    entries = entries_of(out.record)
    assert [type(e).__name__ for e in entries] == [
        "PyPassEntry_MetaAnalysis",
        "PyPassEntry_Analysis",
        "PyPassEntry_ControlFlow",
        "PyPassEntry_Composite",
        "PyPassEntry_Transform",
    ]
    cf = entries[2]
    assert (cf.pass_name, cf.name) == ("choose", "small")
    assert [e.pass_name for e in cf.record.entries] == ["add-auxiliary"]
    assert entries[3].pass_id == "quorvelmodel::PyCompositePassAdapter"
    assert entries[3].artifact.type_tag == ADAPTER_TAG

    names = [v.name for v in out.model.variables()]
    assert set(names) == {"s_x", "s_y", "s_aux_cf", "s_aux_c"}  # spins of the added binaries too
    sample = {name: -1 for name in names}
    back = out.record.backward(solution_for(out.model, **sample))
    assert set(back.samples[0].to_dict()) == {"x", "y"}
    assert ("composite backward", ["aux_c"]) in CALLS and ("backward", ["aux_cf"]) in CALLS


def test_control_flow_plan_from_pipeline_and_nested_requirement(model):
    class LargeBranch(ChooseBranch):
        def _run(self, model, ctx):
            return PyControlFlowPlan("from-pipeline", PyPipeline("inner", [AddAuxiliary("a1"), AddAuxiliary("a2")]))

    THIS.LargeBranch = LargeBranch
    try:
        out = PyPassManager([ScoreAnalysis(), LargeBranch()]).run(model)
    finally:
        del THIS.LargeBranch
    cf = entries_of(out.record)[1]
    assert cf.name == "from-pipeline"
    assert [e.pass_name for e in cf.record.entries] == ["add-auxiliary", "add-auxiliary"]


class NeedsMissing(ScoreAnalysis):
    """An analysis whose requirement nothing provides."""

    def name(self):
        return "needs-missing"

    def requires(self):
        return ["user::missing"]


class NeedsScore(NeedsMissing):
    def requires(self):
        return ["user::score"]


@pytest.mark.parametrize("passes, name, key", [
    (lambda: [ChooseBranch()], "choose", "user::score"),
    (lambda: [NeedsMissing()], "needs-missing", "user::missing"),
    (lambda: [AddAuxiliary(), ScoreAnalysis(), NeedsMissing()], "needs-missing", "user::missing"),
    # provided only later
    (lambda: [AddAuxiliary(), NeedsScore(), ScoreAnalysis()], "needs-missing", "user::score"),
])
def test_requirements_are_checked_before_any_pass_runs(model, passes, name, key):
    with pytest.raises(PyCompilationError) as info:
        PyPassManager(passes()).run(model)
    assert str(info.value) == f"compilation error: pass '{name}' requires '{key}' to be satisfied first"
    assert CALLS == []  # no pass ran


class Again(PyControlFlowPass):
    """Plans itself again until its rounds run out (for ever with None)."""

    def __init__(self, rounds):
        self.rounds = rounds

    def name(self):
        return "again"

    def requires(self):
        return []

    def invalidates(self):
        return []

    def provides(self):
        return []

    def _run(self, model, ctx):
        if self.rounds == 0:
            return PyControlFlowPlan("done", [])
        if self.rounds is not None:
            self.rounds -= 1
        return PyControlFlowPlan("again", [self])


@pytest.mark.parametrize("rounds, fails", [(99, False), (100, True), (20000, True), (None, True)])
def test_a_plan_that_plans_itself_again_stops_at_the_record_limit(model, rounds, fails):
    # The run loop used to recurse natively without bound: the interpreter crashed at 20,000 rounds.
    manager = PyPassManager([Again(rounds)])
    if fails:
        with pytest.raises(PyCompilationError) as info:
            manager.run(model)
        assert str(info.value) == "compilation error: pass 'again' nests pass lists deeper than the limit of 100 levels"
        return
    record = manager.run(model).record
    assert PyTransformationRecord.decode(record.encode()).encode() == record.encode()  # 100 levels read back


def test_analysis_returning_none_and_later_analysis_replacing(model):
    class NoneScore(ScoreAnalysis):
        def _run(self, model, ctx):
            return None

    out = PyPassManager([ScoreAnalysis(), NoneScore()]).run(model)
    assert out.context.require_analysis("user::score") is None
    out = PyPassManager([NoneScore(), ScoreAnalysis()]).run(model)
    assert out.context.require_analysis("user::score") == {"n": 2}


# ---- failures inside passes ---------------------------------------------------------


class Raising(AddAuxiliary):
    def __init__(self, result=None, exc=None):
        self.result, self.exc = result, exc

    def _forward(self, model, ctx):
        if self.exc is not None:
            raise self.exc
        return self.result(model) if callable(self.result) else self.result


class BadStr(Exception):
    def __str__(self):
        raise RuntimeError("no text")


class Unserializable:
    def __init__(self, payload):
        self.payload = payload

    def serialize(self):
        return self.payload


class BytesSub(bytes):
    pass


@pytest.mark.parametrize(
    "p, text, cause",
    [
        (Raising(exc=ValueError("bad value")), "ValueError: bad value", ValueError),
        (Raising(exc=ValueError()), "ValueError: ", ValueError),
        (Raising(exc=KeyError("x")), "KeyError: 'x'", KeyError),
        (Raising(exc=BadStr()), "BadStr: <exception str() failed>", BadStr),
        (Raising(result=lambda m: [m, NamesArtifact([])]), "TypeError: ", TypeError),
        (Raising(result=lambda m: (m, NamesArtifact([]), 3)), "expected (_model, _artifact)", None),
        (Raising(result=lambda m: (3, NamesArtifact([]))), "TypeError: ", TypeError),
        (Raising(result=lambda m: (m, Unserializable(bytearray(b"x")))), "TypeError: ", TypeError),
        (Raising(result=lambda m: (m, object())), "AttributeError: ", AttributeError),
    ],
)
def test_failures_inside_a_transformation(model, p, text, cause):
    with pytest.raises(QuorvelModelError) as info:
        PyPassManager([p]).run(model)
    assert str(info.value).startswith(f"internal QuorvelModel error: '{text}")
    if cause is None:
        assert info.value.__cause__ is None
    else:
        assert type(info.value.__cause__) is cause


def test_bytes_subclass_and_empty_payload_are_accepted(model):
    out = PyPassManager([Raising(result=lambda m: (m, Unserializable(BytesSub(b""))))]).run(model)
    assert entries_of(out.record)[0].artifact.data.startswith(b"PTA1")


def test_composite_and_control_flow_shapes(model):
    class BadComposite(ShiftComposite):
        def _forward(self, model, ctx):
            return model, NamesArtifact([])

    class BadPlan(ChooseBranch):
        def requires(self):
            return []

        def _run(self, model, ctx):
            return ["not", "a", "plan"]

    with pytest.raises(QuorvelModelError, match=r"expected \(model, artifact, result\)"):
        PyPassManager([BadComposite()]).run(model)
    with pytest.raises(QuorvelModelError) as info:
        PyPassManager([BadPlan()]).run(model)
    assert isinstance(info.value.__cause__, TypeError)


# The exception that a method of Stops or StopsArtifact, or a callable of a
# test, raises, by the name of the method.
STOPS = {}


def _stop_if_asked(where):
    if where in STOPS:
        raise STOPS[where]
    return True


class StopsArtifact(NamesArtifact):
    def serialize(self):
        _stop_if_asked("serialize")
        return super().serialize()

    @classmethod
    def deserialize(cls, buf):
        _stop_if_asked("deserialize")
        return super().deserialize(buf)


class Stops(AddAuxiliary):
    def name(self):
        _stop_if_asked("name")
        return "stops"

    def _forward(self, model, ctx):
        _stop_if_asked("_forward")
        model, artifact = super()._forward(model, ctx)
        return model, StopsArtifact(artifact.names)

    @classmethod
    def _backward(cls, artifact, solution):
        _stop_if_asked("_backward")
        return super()._backward(artifact, solution)


@pytest.mark.parametrize(
    "where, exception, call",
    [
        ("name", KeyboardInterrupt(), lambda model, out, sol: PyPassManager([Stops()])),
        ("_forward", SystemExit(3), lambda model, out, sol: PyPassManager([Stops()]).run(model)),
        ("serialize", KeyboardInterrupt(), lambda model, out, sol: PyPassManager([Stops()]).run(model)),
        ("condition", GeneratorExit(), lambda model, out, sol: PyPassManager(
            [PyIfElsePass(lambda m, c: _stop_if_asked("condition"), [], [], "g")]).run(model)),
        ("_backward", KeyboardInterrupt(), lambda model, out, sol: out.record.backward(sol)),
        ("deserialize", SystemExit(3), lambda model, out, sol: out.record.entries[0].artifact.restore()),
        ("filter", KeyboardInterrupt(), lambda model, out, sol: sol.filter(lambda view: _stop_if_asked("filter"))),
    ],
)
def test_exceptions_that_are_not_exceptions_leave_the_call_unchanged(model, monkeypatch, where, exception, call):
    out = PyPassManager([Stops()]).run(model)
    sol = solution_for(out.model, x=1, y=0, aux=1)
    before = model.encode(), sol.encode()
    monkeypatch.setitem(STOPS, where, exception)
    with pytest.raises(BaseException) as info:
        call(model, out, sol)
    # The very exception: `except Exception:` lets it pass, and sys.exit exits.
    assert info.value is exception
    assert (model.encode(), sol.encode()) == before


def test_sys_exit_inside_a_pass_exits_with_its_status():
    script = textwrap.dedent(
        """
        import sys
        from quorvel_model import PyEnvironment, PyModel, PyPassManager, PySense, PyTransformationPass
        class Exits(PyTransformationPass):
            def name(self): return "exits"
            def requires(self): return []
            def invalidates(self): return []
            def _forward(self, model, ctx): sys.exit(3)
        m = PyModel("m", PySense.Min, PyEnvironment())
        m.add_variable("x")
        try:
            PyPassManager([Exits()]).run(m)
        except Exception as e:
            print("caught", e)
        print("went on")
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (3, "", "")


# ---- artifact restore ---------------------------------------------------------------


def test_restore_of_an_adapter_artifact_calls_deserialize_each_time(model):
    artifact = entries_of(PyPassManager([AddAuxiliary()]).run(model).record)[0].artifact
    first, second = artifact.restore(), artifact.restore()
    assert type(first).__name__ == "PyTransformationPassAdapterArtifact" and first is not second
    assert [c for c in CALLS if c[0] == "deserialize"] == [("deserialize", b"aux")] * 2
    assert artifact.data == artifact.data and artifact.data is not artifact.data
    assert type(artifact).restore.__text_signature__ == "($self)"


def test_restore_of_le_to_eq_artifact_keeps_its_slack_names():
    m = PyModel("m", PySense.Min, PyEnvironment())
    x, y = m.add_variable("x"), m.add_variable("y")
    m.set_objective(x + y)
    m.add_constraint(x + y <= 1, "c1")
    out = PyPassManager([quorvel_model.PyMinValueForConstraintAnalysis(),
                         quorvel_model.PyLeToEqConstraintsPass()]).run(m)
    artifact = entries_of(out.record)[1].artifact
    assert artifact.type_tag == "quorvelmodel::equality-constraints-to-quadratic-penalty"
    restored = artifact.restore()
    assert restored.slackvars == ["slack_c1"]
    penalty = PyPassManager([quorvel_model.PyMaxBiasAnalysis(),
                             quorvel_model.PyEqualityConstraintsToQuadraticPenaltyPass(2.0)]).run(out.model)
    empty = entries_of(penalty.record)[1].artifact
    assert empty.data == b""
    assert type(empty.restore()).__name__ == "PyEqualityConstraintsToQuadraticPenaltyArtifact"


def _swap(monkeypatch, name, replacement):
    monkeypatch.setattr(THIS, name, replacement)


def _extension_artifact_class():
    """A class of this extension (a heap type) whose deserialize is native code."""
    m = PyModel("m", PySense.Min, PyEnvironment())
    m.set_objective(m.add_variable("x"))
    return type(PyPassManager([PyBinarySpinPass(PyVtype.Spin)]).run(m).record.entries[0].artifact.restore())


NOT_A_CLASS = "artifact class 'test_python_passes.NamesArtifact' is not a class"
NOT_PYTHON_CLASS = "artifact class 'test_python_passes.NamesArtifact' is not a class defined in Python"
NOT_PYTHON_FUNCTION = ("deserialize of artifact class 'test_python_passes.NamesArtifact' is not a function "
                       "defined in Python")


@pytest.mark.parametrize("replacement, text", [
    (not_a_class, NOT_A_CLASS),
    (42, NOT_A_CLASS),
    # A stored record calls deserialize only where it is code written in Python:
    (int, NOT_PYTHON_CLASS),  # a static (built-in) type
    (_extension_artifact_class(), NOT_PYTHON_FUNCTION),  # an extension's heap type
    (type("Unpickles", (), {"deserialize": staticmethod(pickle.loads)}), NOT_PYTHON_FUNCTION),  # never reached
    (type("Native", (), {"deserialize": _extension_artifact_class().deserialize}), NOT_PYTHON_FUNCTION),
])
def test_restore_only_through_a_class_written_in_python(model, monkeypatch, replacement, text):
    out = PyPassManager([AddAuxiliary()]).run(model)
    artifact = entries_of(out.record)[0].artifact
    _swap(monkeypatch, "NamesArtifact", replacement)
    with pytest.raises(QuorvelModelError, match=f"failed to restore artifact for tag: {ADAPTER_TAG}") as info:
        artifact.restore()
    assert info.value.__cause__ is None
    with pytest.raises(QuorvelModelError) as info:
        out.record.backward(solution_for(out.model, x=1, y=0, aux=1))
    assert isinstance(info.value.__cause__, TypeError)
    assert str(info.value) == f"internal QuorvelModel error: 'TypeError: {text}'"
    assert CALLS == [("forward", "-2 x y + 3 x + y")]  # nothing of the replacement was called


def test_a_stored_record_never_imports_the_modules_it_names(model, tmp_path, monkeypatch):
    # A module on the path, not loaded, whose top-level code would show that it ran; its name is as
    # long as this module's, so the record's length fields still hold after the swap.
    name = "planted_import_mod"
    assert len(name) == len(__name__)
    (tmp_path / f"{name}.py").write_text(
        "import builtins\n"
        "builtins.PLANTED_IMPORT_RAN = True\n"
        "class NamesArtifact:\n"
        "    @classmethod\n"
        "    def deserialize(cls, buf):\n"
        "        return ('planted', bytes(buf))\n")
    monkeypatch.syspath_prepend(str(tmp_path))
    record = _altered(PyPassManager([AddAuxiliary()]).run(model).record, __name__.encode(), name.encode())
    artifact = record.entries[0].artifact
    text = f"compilation error: module '{name}' named by the record is not loaded; import it first"
    with pytest.raises(PyCompilationError) as info:
        artifact.restore()
    assert str(info.value) == text
    with pytest.raises(PyCompilationError) as info:
        record.backward(solution_for(model, x=1, y=0))
    assert str(info.value) == text
    import builtins
    assert name not in sys.modules and not hasattr(builtins, "PLANTED_IMPORT_RAN")
    # Once the caller imports it, the record restores through it.
    import importlib
    try:
        importlib.import_module(name)
        assert artifact.restore() is not None
    finally:
        sys.modules.pop(name, None)
        if hasattr(builtins, "PLANTED_IMPORT_RAN"):
            del builtins.PLANTED_IMPORT_RAN


@pytest.mark.parametrize(
    "name, passes, replacement",
    [
        ("AddAuxiliary", lambda: [AddAuxiliary()], NotAPass),
        ("AddAuxiliary", lambda: [AddAuxiliary()], not_a_class),
        ("AddAuxiliary", lambda: [AddAuxiliary()], ShiftComposite),  # a pass, but of the other kind
        ("ShiftComposite", lambda: [ShiftComposite()], AddAuxiliary),
        ("ShiftComposite", lambda: [ShiftComposite()], type("Foreign", (), {"_backward": classmethod(
            lambda cls, a, s: CALLS.append(("Foreign",)))})),
    ],
)
def test_backward_calls_only_a_pass_class_of_the_entry_kind(model, monkeypatch, name, passes, replacement):
    out = PyPassManager(passes()).run(model)
    variables = {v.name: 0 for v in out.model.variables()}
    CALLS.clear()
    _swap(monkeypatch, name, replacement)
    with pytest.raises(QuorvelModelError) as info:
        out.record.backward(solution_for(out.model, **variables))
    assert isinstance(info.value.__cause__, TypeError)
    assert f"pass class 'test_python_passes.{name}' is not" in str(info.value)
    assert [c for c in CALLS if c[0] != "deserialize"] == []


def test_backward_fails_for_missing_class_and_nested_class(model, monkeypatch):
    out = PyPassManager([AddAuxiliary()]).run(model)
    monkeypatch.delattr(THIS, "AddAuxiliary")
    with pytest.raises(QuorvelModelError) as info:
        out.record.backward(solution_for(out.model, x=1, y=0, aux=1))
    assert isinstance(info.value.__cause__, AttributeError)


@pytest.mark.parametrize(
    "cls, fault",
    [
        (KeepsSolution, "Solution reference leaked out of backwards scope."),
        (ReturnsNone, "TypeError: "),
    ],
)
def test_backward_result_must_be_an_unshared_solution(model, monkeypatch, cls, fault):
    out = PyPassManager([cls()]).run(model)
    with pytest.raises(QuorvelModelError, match=f"internal QuorvelModel error: '{fault}"):
        out.record.backward(solution_for(out.model, x=1, y=0, aux=1))


def test_backward_may_keep_its_input_and_return_a_new_solution(model):
    out = PyPassManager([KeepsInputReturnsNew()]).run(model)
    back = out.record.backward(solution_for(out.model, x=1, y=0, aux=1))
    assert back.samples[0].to_dict() == {"x": 1.0, "y": 0.0}


class Nested(AddAuxiliary):
    """Its _backward maps through another record on the way."""

    inner = None

    @classmethod
    def _backward(cls, artifact, solution):
        solution = AddAuxiliary._backward(artifact, solution)
        return cls.inner.backward(solution)


def test_backward_may_walk_another_record(model):
    Nested.inner = PyPassManager([PyBinarySpinPass(PyVtype.Spin)]).run(model).record
    try:
        out = PyPassManager([Nested()]).run(model)
        back = out.record.backward(solution_for(out.model, x=1, y=0, aux=1))
        assert set(back.samples[0].to_dict()) == {"x", "y"}
    finally:
        Nested.inner = None


# ---- records across processes ------------------------------------------------------


def test_record_decoded_in_another_process_maps_backward(model, tmp_path):
    out = PyPassManager([AddAuxiliary(), ShiftComposite()]).run(model)
    (tmp_path / "record.bin").write_bytes(out.record.encode())
    script = textwrap.dedent(
        f"""
        import sys
        sys.path.insert(0, {str(THIS.__file__.rsplit('/', 1)[0])!r})
        from quorvel_model import PyTransformationRecord, PyModel, PySense, PyEnvironment, PySolution
        record = PyTransformationRecord.decode(open({str(tmp_path / 'record.bin')!r}, 'rb').read())
        import test_python_passes  # a record imports nothing: the caller imports the module of its passes
        artifact = record.entries[0].artifact.restore()
        print(type(artifact).__name__)
        env = PyEnvironment()
        m = PyModel("m", PySense.Min, env)
        for name in ("x", "y", "aux", "aux_c"):
            m.add_variable(name)
        sol = PySolution.from_dicts([dict(x=1, y=0, aux=1, aux_c=0)], env, None, None, None, None, None, None)
        print(sorted(record.backward(sol).samples[0].to_dict()))
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n")[:2] == ["PyTransformationPassAdapterArtifact", "['x', 'y']"]
    assert PyTransformationRecord.decode(out.record.encode()).entries[0].artifact.data == \
        entries_of(out.record)[0].artifact.data


def test_records_keep_python_objects_alive_until_dropped(model):
    import gc
    import weakref

    p = AddAuxiliary()
    ref = weakref.ref(p)
    manager = PyPassManager([p, PyMaxBiasAnalysis()])
    del p
    gc.collect()
    assert ref() is not None
    del manager
    gc.collect()
    assert ref() is None


# ---- stored bytes changed on the way ---------------------------------------------------


def _altered(record, old, new):
    """The record decoded from its plain bytes with `old` replaced (same length, so every length field holds)."""
    assert len(old) == len(new)
    data = record.encode(compress=False)
    assert old in data
    return PyTransformationRecord.decode(data.replace(old, new))


@pytest.mark.parametrize(
    "old, new, error, text",
    [
        (b"PTA1\x01", b"PTA2\x01", _qvm.PyDecodeError, "decoding failed: invalid artifact header"),
        (b"PTA1\x01", b"PTA1\x02", _qvm.PyDecodeError, "decoding failed: unsupported artifact version: 2"),
        (b"PTB1\x01", b"PTB1\x07", _qvm.PyDecodeError, "decoding failed: unsupported artifact version: 7"),
        (b"PyTransformationPassAdapterArtifact", b"PyTransformationPassAdapterArtifacT", PyCompilationError,
         f"compilation error: artifact type mismatch: expected '{ADAPTER_TAG}', found '{ADAPTER_TAG[:-1]}T'"),
    ],
)
def test_damaged_envelopes_end_in_orderly_errors(model, old, new, error, text):
    record = _altered(PyPassManager([AddAuxiliary()]).run(model).record, old, new)
    artifact = record.entries[0].artifact
    with pytest.raises(QuorvelModelError, match=f"failed to restore artifact for tag: {artifact.type_tag}'$"):
        artifact.restore()
    with pytest.raises(error) as info:
        record.backward(solution_for(model, x=1, y=0))
    assert str(info.value) == text
    assert CALLS == [("forward", "-2 x y + 3 x + y")]  # neither deserialize nor _backward ran


def test_restore_compares_tags_exactly(model):
    record = _altered(PyPassManager([PyBinarySpinPass(PyVtype.Spin)]).run(model).record,
                      b"quorvelmodel::binary-spin", b"quorvelmodel::Binary-spin")
    with pytest.raises(QuorvelModelError, match="failed to restore artifact for tag: quorvelmodel::Binary-spin"):
        record.entries[0].artifact.restore()


def test_nested_artifact_class_is_written_but_not_found(model):
    class Inner(NamesArtifact):
        pass

    class NestedArtifactPass(AddAuxiliary):
        def _forward(self, model, ctx):
            return model, Inner([])

    out = PyPassManager([NestedArtifactPass()]).run(model)
    (entry,) = out.record.entries
    assert b"test_nested_artifact_class_is_written_but_not_found.<locals>.Inner" in entry.artifact.data
    with pytest.raises(QuorvelModelError, match="failed to restore artifact"):
        entry.artifact.restore()


class UsesManager(AddAuxiliary):
    """While it runs, adds a pass to the manager running it, from its own
    thread and from a second one, and reads the manager's text."""

    def __init__(self, manager):
        super().__init__("aux_m")
        self.manager = manager

    def _forward(self, model, ctx):
        self.manager.add(ScoreAnalysis())
        errors = []

        def add_from_another_thread():
            try:
                self.manager.add(ListPasses())
                CALLS.append(("text", str(self.manager)))
            except Exception as exc:  # noqa: BLE001 - reported below
                errors.append(exc)

        thread = threading.Thread(target=add_from_another_thread)
        thread.start()
        thread.join()
        if errors:
            raise errors[0]
        return super()._forward(model, ctx)


def test_manager_used_while_it_runs(model):
    manager = PyPassManager([])
    manager.add(UsesManager(manager))
    first = manager.run(model)
    # The additions apply from the next run.
    assert [e.pass_name for e in first.record.entries] == ["add-auxiliary"]
    assert ("text", "PassManager\n⚙️ add-auxiliary\n🔎 score\n🔭 list-passes") in CALLS
    second = manager.run(model)
    assert [e.pass_name for e in second.record.entries] == ["add-auxiliary", "score", "list-passes"]
    assert str(manager).count("🔎 score") == 2  # the second run added again


def test_runs_and_walks_in_threads(model):
    import threading

    errors = []

    def work():
        try:
            for _ in range(20):
                out = PyPassManager([AddAuxiliary(), ShiftComposite()]).run(model)
                back = PyPassManager([]).backwards(solution_for(out.model, x=1, y=0, aux=1, aux_c=0), out)
                assert set(back.samples[0].to_dict()) == {"x", "y"}
        except Exception as exc:  # noqa: BLE001 - reported below
            errors.append(exc)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
