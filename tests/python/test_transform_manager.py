"""The pass manager, pipelines, the if-else pass, run outputs and records:
from a constrained model to an unconstrained one and back."""

import itertools
import subprocess
import sys
import time

import numpy as np
import pytest
from interrupt_util import sigint_soon

from quorvel_model import (
    PyBinarySpinPass,
    PyChangeSensePass,
    PyCompilationError,
    PyControlFlowPlan,
    PyEnvironment,
    PyIfElsePass,
    PyIntegerToBinaryPass,
    PyLeToEqConstraintsPass,
    PyMaxBiasAnalysis,
    PyMinValueForConstraintAnalysis,
    PyModel,
    PyModelMetadata,
    PyPassContext,
    PyPassManager,
    PyPipeline,
    PySense,
    PySolution,
    PySpecsAnalysis,
    PyToBinaryMinimizationPipeline,
    PyToUnconstrainedBinaryPipeline,
    PyTransformationOutput,
    PyTransformationPass,
    PyTransformationRecord,
    PyVtype,
)

INVALID = "Invalid pass object of type '{}.{}'. Expected \nPass/AnalysisPass/TransformationPass/ControlFlowPass."


def knapsack():
    m = PyModel("plan", PySense.Max, PyEnvironment())
    p = m.add_variables("pick", 3)
    crew = m.add_variable("crew", PyVtype.Integer, lower=0, upper=2)
    m.set_objective(3 * p[0] + 2 * p[1] + 4 * p[2] + crew)
    m.add_constraint(p[0] + p[1] + p[2] <= 2, "at_most_two")
    m.add_constraint(p[2] - crew <= 0, "needs_crew")
    m.add_constraint(p[0] + crew >= 1, "staffed")
    checks = [lambda s: s["pick0"] + s["pick1"] + s["pick2"] <= 2, lambda s: s["pick2"] - s["crew"] <= 0,
              lambda s: s["pick0"] + s["crew"] >= 1]
    return m, checks


def scored(model, rows, names):
    """A solution of `model` over the rows with the objective as energies."""
    grid = np.asarray(rows, dtype=float)
    plain = PySolution.from_arrays(grid, names, model.environment, None, None, None, model.sense, None, None)
    energies = model.objective.evaluate(plain).tolist()
    return PySolution.from_arrays(grid, names, model.environment, None, None, None, model.sense, energies, None)


def lowest_energy_solution(model):
    names = [v.name for v in model.variables()]
    grid = np.array(list(itertools.product([0, 1], repeat=len(names))), dtype=float)
    energies = model.objective.evaluate(scored(model, grid, names))
    best = int(np.argmin(energies))
    return scored(model, grid[best:best + 1], names)


def brute_force_optimum(model, checks):
    best = None
    for pick in itertools.product([0, 1], repeat=3):
        for crew in range(3):
            sample = {"pick0": pick[0], "pick1": pick[1], "pick2": pick[2], "crew": crew}
            if all(check(sample) for check in checks):
                value = model.objective.evaluate_sample(sample)
                best = value if best is None or value > best else best
    return best


def test_end_to_end_backward_is_the_brute_force_optimum():
    model, checks = knapsack()
    before = str(model)
    output = PyPassManager([PyToUnconstrainedBinaryPipeline(10.0)]).run(model)
    flat = output.model
    assert len(flat.constraints) == 0 and flat.sense == PySense.Min
    assert all(v.vtype == PyVtype.Binary for v in flat.variables())
    assert str(model) == before and sorted(v.name for v in model.environment.variables()) == [
        "crew", "pick0", "pick1", "pick2"]
    back = output.record.backward(lowest_energy_solution(flat))
    assert sorted(back.variable_names) == ["crew", "pick0", "pick1", "pick2"]
    sample = back.samples[0].to_dict()
    assert all(check(sample) for check in checks)
    assert model.objective.evaluate_sample(sample) == brute_force_optimum(model, checks) == 9.0
    # the deprecated wrapper maps the same way
    again = PyPassManager([]).backwards(lowest_energy_solution(flat), output)
    assert again.samples[0].to_dict() == sample


def test_record_encoded_and_decoded_in_another_process(tmp_path):
    model, checks = knapsack()
    output = PyPassManager([PyToUnconstrainedBinaryPipeline(10.0)]).run(model)
    flat = output.model
    blob = output.record.encode()
    assert PyTransformationRecord.decode(output.record.encode(compress=False)).encode() == blob
    solution = lowest_energy_solution(flat)
    (tmp_path / "record.bin").write_bytes(blob)
    (tmp_path / "solution.bin").write_bytes(solution.encode())
    script = (
        "import sys, pathlib\n"
        "from quorvel_model import PyTransformationRecord, PySolution\n"
        "d = pathlib.Path(sys.argv[1])\n"
        "record = PyTransformationRecord.decode((d / 'record.bin').read_bytes())\n"
        "back = record.backward(PySolution.decode((d / 'solution.bin').read_bytes()))\n"
        "print(sorted(back.samples[0].to_dict().items()))\n"
    )
    result = subprocess.run([sys.executable, "-c", script, str(tmp_path)], capture_output=True, text=True,
                            check=True)
    here = output.record.backward(solution).samples[0].to_dict()
    assert result.stdout.strip() == str(sorted(here.items()))


def test_record_decode_refuses_bad_input():
    with pytest.raises(TypeError, match="data"):
        PyTransformationRecord.decode(bytearray(b""))
    assert PyTransformationRecord.decode(b"").encode(compress=False) == b""
    with pytest.raises(Exception, match="decoding failed"):
        PyTransformationRecord.decode(b"\x0a\x05\x0a\x03abc")


def test_manager_text_and_construction():
    assert str(PyPassManager(None)) == "PassManager\n" == repr(PyPassManager([]))
    manager = PyPassManager((PyMaxBiasAnalysis(), PyBinarySpinPass(PyVtype.Spin)))
    manager.add(PyToBinaryMinimizationPipeline())
    assert str(manager) == (
        "PassManager\n🔎 max-bias\n⚙️ binary-spin\n🛢️ to-binary-minimization  \n  🔎 check-specs\n"
        "  ⚙️ change-sense\n  ⚙️ binary-spin\n  ⚙️ integer-to-binary")
    assert PyPassManager.run.__text_signature__ == "($self, model)"
    assert PyPassManager.backwards.__text_signature__ == "($self, solution, ir)"


@pytest.mark.parametrize("passes, error", [
    ("ab", TypeError),
    ({PyMaxBiasAnalysis()}, TypeError),
    (PyMaxBiasAnalysis(), TypeError),
    ((p for p in [PyMaxBiasAnalysis()]), TypeError),
    (PyModelMetadata(), TypeError),  # a sequence whose subscript takes str keys only
])
def test_manager_refuses_non_sequences(passes, error):
    with pytest.raises(error, match="passes"):
        PyPassManager(passes)


@pytest.mark.parametrize("item, module, name", [(42, "builtins", "int"), ("x", "builtins", "str"),
                                                (PyPassContext(), "builtins", "PyPassContext")])
def test_invalid_pass_objects(item, module, name):
    with pytest.raises(TypeError) as info:
        PyPassManager([PyMaxBiasAnalysis(), item])
    assert str(info.value) == INVALID.format(module, name)
    manager = PyPassManager([])
    with pytest.raises(TypeError):
        manager.add(item)
    assert str(manager) == "PassManager\n"


def test_requirements_are_checked_before_any_pass_runs():
    model, _ = knapsack()
    with pytest.raises(PyCompilationError, match="pass 'le-to-eq-constraints' requires "
                                                 "'quorvelmodel::min-value-for-constraint' to be satisfied first"):
        PyPassManager([PyLeToEqConstraintsPass()]).run(model)
    with pytest.raises(TypeError, match="model"):
        PyPassManager([]).run(object())


def test_output_getters_copy():
    model, _ = knapsack()
    output = PyPassManager([PyIntegerToBinaryPass(), PyMaxBiasAnalysis()]).run(model)
    assert isinstance(output, PyTransformationOutput)
    first, second = output.model, output.model
    assert first is not second and first.environment == second.environment
    first.set_objective(first.objective * 0)
    assert str(output.model.objective) == str(second.objective)
    assert output.context is not output.context
    assert output.context.require_analysis("quorvelmodel::max-bias").val == 4.0
    with pytest.raises(TypeError):
        PyTransformationOutput()
    with pytest.raises(TypeError):
        PyTransformationRecord()


def test_pipelines():
    assert str(PyToBinaryMinimizationPipeline()) == (
        "🛢️ to-binary-minimization  \n  🔎 check-specs\n  ⚙️ change-sense\n  ⚙️ binary-spin\n"
        "  ⚙️ integer-to-binary")
    empty = PyPipeline("p", [])
    assert str(empty) == "🛢️ p  \n" and empty.requires() == empty.provides() == empty.invalidates() == []
    assert empty.passes() == []
    p = PyPipeline("le", (PyMinValueForConstraintAnalysis(), PyLeToEqConstraintsPass()))
    assert p.requires() == p.provides() == ["quorvelmodel::min-value-for-constraint"] and p.invalidates() == []
    outer = PyPipeline("outer", [p, PySpecsAnalysis(), PyChangeSensePass(PySense.Min)])
    assert outer.provides() == ["quorvelmodel::min-value-for-constraint", "quorvelmodel::specs"]
    assert outer.invalidates() == ["quorvelmodel::specs"]
    assert not isinstance(PyToBinaryMinimizationPipeline(), PyPipeline)
    assert not hasattr(PyToBinaryMinimizationPipeline(), "requires")
    with pytest.raises(TypeError):
        PyToBinaryMinimizationPipeline(1)
    with pytest.raises(TypeError, match="penalty_scaling"):
        PyToUnconstrainedBinaryPipeline("2")
    with pytest.raises(TypeError, match="steps"):
        PyPipeline("p", None)
    with pytest.raises(TypeError, match="name"):
        PyPipeline(3, [])


def test_pipeline_add_clear_and_copies():
    model, _ = knapsack()
    p = PyPipeline("p", [PyBinarySpinPass(PyVtype.Spin)])
    manager = PyPassManager([p])
    p.clear()
    assert p.passes() == []
    assert "s_pick0" in [v.name for v in manager.run(model).model.variables()]
    with pytest.raises(TypeError) as info:
        p.add(p)
    assert str(info.value) == INVALID.format("builtins", "PyPipeline")
    p.add(PyBinarySpinPass(PyVtype.Spin, "q"))
    p.add(PyToBinaryMinimizationPipeline())
    spin, nested = p.passes()
    assert isinstance(spin, PyBinarySpinPass) and spin.prefix == "q" and spin.vtype == PyVtype.Spin
    assert isinstance(nested, PyPipeline) and nested.name() == "to-binary-minimization"
    assert [type(s).__name__ for s in nested.passes()] == [
        "PyCheckModelSpecsAnalysis", "PyChangeSensePass", "PyBinarySpinPass", "PyIntegerToBinaryPass"]


class SubSpin(PyBinarySpinPass):
    def forward(self, model, ctx):
        raise AssertionError("never called")


def test_subclass_of_a_builtin_pass_runs_as_the_builtin():
    model, _ = knapsack()
    out = PyPassManager([SubSpin(PyVtype.Spin)]).run(model)
    assert "s_pick0" in [v.name for v in out.model.variables()]


def test_if_else_pass_chooses_a_branch():
    model, _ = knapsack()
    seen = []

    def condition(m, ctx):
        seen.append((m.name, type(ctx).__name__))
        return len(m.constraints) > 5

    choice = PyIfElsePass(condition, [PyChangeSensePass(PySense.Min)], PyPipeline("p", [PyMaxBiasAnalysis()]),
                          "choose")
    assert choice.name() == "choose" and choice.provides() == ["quorvelmodel::max-bias"]
    assert choice.invalidates() == ["quorvelmodel::specs"] and choice.requires() == []
    out = PyPassManager([choice]).run(model)
    assert seen == [("plan", "PyPassContext")]
    assert out.model.sense == PySense.Max  # the otherwise branch ran
    assert out.context.require_analysis("quorvelmodel::max-bias").val == 4.0
    unnamed = PyIfElsePass(lambda m, c: True, [], [], None)
    assert unnamed.name().startswith("if-else-")
    failing = PyIfElsePass(lambda m, c: 1 / 0, [], [], "bad")
    with pytest.raises(Exception, match="ZeroDivisionError"):
        PyPassManager([failing]).run(model)
    assert isinstance(PyPipeline("q", [choice]).passes()[0], PyIfElsePass)


def test_if_else_run_returns_the_chosen_plan():
    model, _ = knapsack()
    choice = PyIfElsePass(lambda m, c: m.sense == PySense.Max, [PyMaxBiasAnalysis()], [], "pick")
    plan = choice.run(model, PyPassContext())
    assert plan.name == "pick-then"
    assert PyIfElsePass(lambda m, c: False, [], [], "pick").run(model, PyPassContext()).name == "pick-else"
    with pytest.raises(TypeError, match="ctx"):
        choice.run(model, None)


def test_record_entries_find_and_match():
    from quorvel_model import PyPassEntry

    model, _ = knapsack()
    record = PyPassManager([PyToBinaryMinimizationPipeline(), PyBinarySpinPass(PyVtype.Spin)]).run(model).record
    entries = record.entries
    assert [str(e) for e in entries] == ["PipelineEntry(to-binary-minimization)", "TransformEntry(binary-spin)"]
    assert entries is not record.entries and type(entries[1]) is PyPassEntry.Transform
    assert all(isinstance(e, PyPassEntry) for e in entries)
    match entries[0]:
        case PyPassEntry.Pipeline(name, nested):
            assert name == "to-binary-minimization"
            assert [str(e) for e in nested.entries] == ["AnalysisEntry(check-specs)", "TransformEntry(change-sense)",
                                                        "TransformEntry(binary-spin)",
                                                        "TransformEntry(integer-to-binary)"]
    spin = entries[1]
    assert spin.pass_id == "quorvelmodel::binary-spin" and spin.artifact is not spin.artifact
    assert str(record.find("change-sense", True)) == "TransformEntry(change-sense)"  # found inside the pipeline
    assert str(record.find("SPIN", False)) == "TransformEntry(binary-spin)"
    assert str(record.find("quorvelmodel::binary-spin", True)) == "TransformEntry(binary-spin)"
    errors = [("", True, "query must not be empty"), ("", False, "query must not be empty"),
              ("SPIN", True, "no exact entry match found for query \n'SPIN'"),
              ("zzz", False, "no partial entry match found for query 'zzz'")]
    for query, exact, text in errors:
        with pytest.raises(Exception) as info:
            record.find(query, exact)
        assert str(info.value) == "error during computation: " + text
    rebuilt = PyPassEntry.Transform(spin.pass_id, spin.pass_name, spin.artifact)
    assert str(rebuilt) == "TransformEntry(binary-spin)"
    with pytest.raises(TypeError, match="artifact"):
        PyPassEntry.Transform("a", "b", object())
    with pytest.raises(TypeError):
        PyPassEntry()


def if_else(then, otherwise):
    return PyIfElsePass(lambda m, c: True, then, otherwise, None)


STEP_LIST_ERROR = (
    "argument '{}': failed to extract enum PipelineOrPassVec ('Pipeline | PassVec')\n"
    "- variant Pipeline (Pipeline): TypeError: failed to extract field PipelineOrPassVec::Pipeline.0, caused by "
    "TypeError: '{}' object cannot be cast as 'PyPipeline'\n"
    "- variant PassVec (PassVec): TypeError: failed to extract field PipelineOrPassVec::PassVec.0, caused by "
    "TypeError: {}")


@pytest.mark.parametrize("make, argument, type_name, sequence_failure", [
    (lambda: if_else(3, []), "then", "int", "'int' object cannot be cast as 'Sequence'"),
    (lambda: if_else([], "ab"), "otherwise", "str", "Can't extract `str` to `Vec`"),
    (lambda: if_else([], {PyMaxBiasAnalysis()}), "otherwise", "set", "'set' object cannot be cast as 'Sequence'"),
    (lambda: PyControlFlowPlan("p", 5), "steps", "int", "'int' object cannot be cast as 'Sequence'"),
    (lambda: PyControlFlowPlan("p", "ab"), "steps", "str", "Can't extract `str` to `Vec`"),
    (lambda: if_else(PyModelMetadata(), []), "then", "PyModelMetadata",
     "argument 'key': 'int' object cannot be cast as 'str', caused by TypeError: 'int' object cannot be cast as 'str'"),
])
def test_step_lists_are_a_pipeline_or_a_pass_sequence(make, argument, type_name, sequence_failure):
    with pytest.raises(TypeError) as info:
        make()
    assert str(info.value) == STEP_LIST_ERROR.format(argument, type_name, sequence_failure)


IF_ELSE_TEXTS = [
    # W = 18, the bytes of "⚙️ binary-spin" (14 columns); then-lines are padded to W columns, the check mark
    # to W - 1, the cross mark to W.
    ([PyBinarySpinPass(PyVtype.Spin)], [PyMaxBiasAnalysis(), PySpecsAnalysis()],
     "❔ guard " + "─" * 19 + "┐\n"
     "   └ ✔" + " " * 16 + "     ❌" + " " * 16 + "\n"
     "        ├ ⚙️ binary-spin" + " " * 4 + "  ├ 🔎 max-bias\n"
     "        └ " + " " * 18 + "  └ 🔎 specs"),
    # A pipeline's head keeps its two trailing blanks: W = 15 bytes of "🛢️ p  ".
    ([PyPipeline("p", [PyMaxBiasAnalysis()])], [PySpecsAnalysis()],
     "❔ guard " + "─" * 16 + "┐\n"
     "   └ ✔" + " " * 13 + "     ❌" + " " * 13 + "\n"
     "        ├ 🛢️ p  " + " " * 9 + "  └ 🔎 specs\n"
     "        └   🔎 max-bias" + " " * 2 + "   "),
    # A then-branch showing another tree counts the columns of its lines without their trailing blanks:
    # W = 24, the inner dash line (the inner tree has W = 13, the bytes of "🔎 max-bias").
    ([PyIfElsePass(lambda m, c: True, [PyMaxBiasAnalysis()], [], "in")], [PySpecsAnalysis()],
     "❔ guard " + "─" * 25 + "┐\n"
     "   └ ✔" + " " * 22 + "     ❌" + " " * 22 + "\n"
     "        ├ ❔ in " + "─" * 17 + "┐" + "  └ 🔎 specs\n"
     "        ├    └ ✔" + " " * 11 + "     ❌" + "   \n"
     "        └         └ 🔎 max-bias" + " " * 3 + "   "),
]


@pytest.mark.parametrize("then, otherwise, text", IF_ELSE_TEXTS)
def test_if_else_text(then, otherwise, text):
    assert str(PyIfElsePass(lambda m, c: True, then, otherwise, "guard")) == text
    assert str(PyIfElsePass(lambda m, c: True, [], [], "e")) == "❔ e (empty)"


# ---- nesting: held to the depth the record reader accepts ----------------------------

TOO_DEEP = "compilation error: pass '{}' nests pass lists deeper than the limit of 100 levels"


def pipelines(levels):
    """`levels` nested pipelines, the innermost holding one analysis."""
    p = PyPipeline("p1", [PyMaxBiasAnalysis()])
    for i in range(2, levels + 1):
        p = PyPipeline(f"p{i}", [p])
    return p


def if_elses(levels):
    """`levels` if-else passes nested through their then-branches."""
    p = PyIfElsePass(lambda m, c: True, [PyMaxBiasAnalysis()], [], "g1")
    for i in range(2, levels + 1):
        p = PyIfElsePass(lambda m, c: True, [p], [PySpecsAnalysis()], f"g{i}")
    return p


def test_nesting_up_to_the_limit_runs_and_its_record_reads_back():
    model, _ = knapsack()
    out = PyPassManager([pipelines(100), if_elses(100), PyPipeline("p", [if_elses(99)])]).run(model)
    assert PyTransformationRecord.decode(out.record.encode()).encode() == out.record.encode()
    assert len(out.record.entries) == 3
    text = str(pipelines(100))
    assert text.splitlines()[-1] == " " * 200 + "🔎 max-bias"


@pytest.mark.parametrize("build, name", [
    (lambda: PyPipeline("outer", [pipelines(100)]), "outer"),
    (lambda: PyPipeline("outer", [if_elses(100)]), "outer"),
    (lambda: PyPipeline("outer", [PyMaxBiasAnalysis()]).add(pipelines(100)), "outer"),
    (lambda: pipelines(101), "p101"),
    (lambda: PyIfElsePass(lambda m, c: True, [], [pipelines(100)], "outer"), "outer"),
    (lambda: if_elses(101), "g101"),
    (lambda: pipelines(50000), "p101"),  # used to overflow the native stack when run, shown or dropped
])
def test_nesting_beyond_the_limit_cannot_be_built(build, name):
    with pytest.raises(PyCompilationError) as info:
        build()
    assert str(info.value) == TOO_DEEP.format(name)


def test_a_refused_unnamed_if_else_takes_no_number():
    first = int(PyIfElsePass(lambda m, c: True, [], [], None).name().rsplit("-", 1)[1])
    with pytest.raises(PyCompilationError, match=f"pass 'if-else-{first + 1}' nests"):
        PyIfElsePass(lambda m, c: True, [pipelines(100)], [], None)
    assert PyIfElsePass(lambda m, c: True, [], [], None).name() == f"if-else-{first + 1}"


@pytest.mark.parametrize("through_pipeline", [False, True])
def test_nested_if_else_text_at_twice_the_depth_is_about_twice_as_wide(through_pipeline):
    # Measured in bytes at every level, a line of the text grew about three times per level.
    def nested(depth):
        tree = PyIfElsePass(lambda m, c: True, [PyMaxBiasAnalysis()], [PySpecsAnalysis()], "g1")
        for i in range(2, depth + 1):
            then = [PyPipeline("p", [tree])] if through_pipeline else [tree]
            tree = PyIfElsePass(lambda m, c: True, then, [PySpecsAnalysis()], f"g{i}")
        lines = str(tree).encode().split(b"\n")
        return max(map(len, lines)), len(lines)

    (width7, lines7), (width14, lines14) = nested(7), nested(14)
    assert 1.5 < width14 / width7 < 2.5
    assert 1.5 < lines14 / lines7 < 2.5


def test_nested_if_else_text_grows_linearly():
    # Each level adds the same columns to the widest line (the mark line) and two lines; measured in
    # bytes, W made the text about 3.3 times longer per level.
    widths, counts = [], []
    for levels in range(2, 9):
        lines = str(if_elses(levels)).split("\n")
        widths.append(max(len(line) for line in lines))
        counts.append(len(lines))
    assert len({b - a for a, b in zip(widths, widths[1:])}) == 1
    assert {b - a for a, b in zip(counts, counts[1:])} == {2}


# ---- Ctrl-C: a pass shared by both places of the next pipeline expands to 2^60 entries ----


def doubled(levels):
    p = PyPipeline("p0", [PyMaxBiasAnalysis()])
    for i in range(1, levels + 1):
        p = PyPipeline(f"p{i}", [p, p])
    return p


class EmptyArtifact:
    def serialize(self):
        return b""


class Sleeps(PyTransformationPass):
    """A pass written in Python that waits two seconds."""

    def name(self):
        return "slow"

    def requires(self):
        return []

    def invalidates(self):
        return []

    def _forward(self, model, ctx):
        time.sleep(2)
        return model, EmptyArtifact()


def three_runs_past_any_exception(model):
    for _ in range(3):
        try:
            PyPassManager([Sleeps()]).run(model)
        except Exception:  # noqa: BLE001 - a Ctrl-C is no Exception: it ends the loop
            pass


@pytest.mark.parametrize("work", [
    lambda p, model: str(p),
    lambda p, model: repr(PyPassManager([p])),
    lambda p, model: PyIfElsePass(lambda m, c: True, [p], [], "g").requires(),
    lambda p, model: p.provides(),
    lambda p, model: PyPassManager([p]).run(model),
    lambda p, model: three_runs_past_any_exception(model),
], ids=["str", "manager repr", "if-else over it", "provides", "run", "python pass in a loop past Exceptions"])
def test_huge_expansions_stop_at_ctrl_c(work):
    model, _ = knapsack()
    before = model.encode()
    p = doubled(60)
    with pytest.raises(KeyboardInterrupt), sigint_soon():
        work(p, model)
    # Nothing kept a borrow or changed: the pipeline edits and shows as before.
    assert model.encode() == before
    assert [step.name() for step in p.passes()] == ["p59", "p59"]
    p.clear()
    p.add(PyMaxBiasAnalysis())
    assert str(p) == "🛢️ p60  \n  🔎 max-bias"


@pytest.mark.parametrize("function, signature", [
    (PyPassManager.add, "($self, pass)"),
    (PyPipeline.passes, "($self)"),
    (PyTransformationRecord.find, "($self, query, exact)"),
    (PyTransformationRecord.decode, "($cls, data)"),
    (PyBinarySpinPass.forward, "($self, model, ctx)"),
    (PyBinarySpinPass.backward, "($cls, artifact, solution)"),
    (PyMaxBiasAnalysis.run, "($self, model, ctx)"),
    (PyPassContext.require_analysis, "($self, key)"),
])
def test_docstrings_carry_text_signatures(function, signature):
    assert function.__text_signature__ == signature
