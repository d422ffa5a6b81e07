"""Built-in pass and analysis classes used directly: forward, backward,
artifacts, analyses and the pass context."""

import itertools

import pytest

from quorvel_model import (
    PyBinarySpinPass,
    PyChangeSensePass,
    PyCheckModelSpecsAnalysis,
    PyCompilationError,
    PyEnvironment,
    PyEqualityConstraintsToQuadraticPenaltyPass,
    PyGeToLeConstraintsPass,
    PyIntegerToBinaryPass,
    PyLeToEqConstraintsPass,
    PyMaxBiasAnalysis,
    PyMinValueForConstraintAnalysis,
    PyModel,
    PyModelSpecs,
    PyPassContext,
    PyPassManager,
    PyReduceInvertedBinaryPass,
    PySense,
    PySolution,
    PySpecsAnalysis,
    PyTransformationRecord,
    PyVtype,
)
from quorvel_model import _qvm

QuorvelModelError = _qvm.PyQuorvelModelError
AnalysisPassError = _qvm.PyAnalysisPassError


@pytest.fixture
def model():
    m = PyModel("m", PySense.Min, PyEnvironment())
    x, y = m.add_variables("x", 2)
    n = m.add_variable("n", PyVtype.Integer, lower=0, upper=3)
    m.set_objective(3 * x - 7 * x * y + n)
    m.add_constraint(x + y >= 1, "c0")
    m.add_constraint(x + y <= 1, "c1")
    return m


def solution(samples, m):
    return PySolution.from_dicts(samples, m.environment, None, None, None, m.sense, None, None)


def feasible(m, sample):
    return m.evaluate(solution([sample], m))[0].feasible


def env_names(m):
    return sorted(v.name for v in m.environment.variables())


PASSES = [
    (PyBinarySpinPass(PyVtype.Spin), "binary-spin", [], []),
    (PyChangeSensePass(PySense.Max), "change-sense", [], ["quorvelmodel::specs"]),
    (PyReduceInvertedBinaryPass(), "reduce-inverted-binary", [], []),
    (PyIntegerToBinaryPass(), "integer-to-binary", [], []),
    (PyGeToLeConstraintsPass(), "ge-to-le-constraints", [], []),
    (PyLeToEqConstraintsPass(), "le-to-eq-constraints", ["quorvelmodel::min-value-for-constraint"], []),
    (PyEqualityConstraintsToQuadraticPenaltyPass(10.0), "equality-constraints-to-quadratic-penalty",
     ["quorvelmodel::max-bias"], []),
]


@pytest.mark.parametrize("p, name, requires, invalidates", PASSES)
def test_pass_descriptions(p, name, requires, invalidates):
    assert p.name() == name
    assert str(p) == f"⚙️ {name}"
    assert p.requires() == requires
    assert p.invalidates() == invalidates
    p.invalidates().append("x")  # a new list each call
    assert p.invalidates() == invalidates


def analysed(m):
    return PyPassManager([PyMinValueForConstraintAnalysis(), PyMaxBiasAnalysis()]).run(m).context


@pytest.mark.parametrize("p, shares_env, added", [
    # The passes that remove variables work on a copy of the environment.
    (PyBinarySpinPass(PyVtype.Spin), False, []),
    (PyReduceInvertedBinaryPass(), False, []),
    (PyIntegerToBinaryPass(), False, []),
    # The others return models over the caller's environment.
    (PyChangeSensePass(PySense.Max), True, []),
    (PyGeToLeConstraintsPass(), True, []),
    (PyLeToEqConstraintsPass(), True, ["slack_c1"]),
])
def test_forward_keeps_the_caller_model_and_shares_its_environment_unless_variables_go(model, p, shares_env,
                                                                                       added):
    before_names = env_names(model)
    before = (str(model.objective), [str(c) for c in model.constraints], model.sense)
    new_model, artifact = p.forward(model, analysed(model))
    assert env_names(model) == sorted(before_names + added)  # le-to-eq's slacks appear in it
    assert (str(model.objective), [str(c) for c in model.constraints], model.sense) == before
    assert isinstance(new_model, PyModel) and (new_model.environment == model.environment) == shares_env
    x0 = model.environment.get_variable("x0")
    if shares_env:
        assert "x0" in str(new_model.objective + x0)
    else:
        with pytest.raises(_qvm.PyDifferentEnvsError):
            new_model.objective + x0


def test_penalty_forward_shares_the_caller_environment():
    m = PyModel("eq", PySense.Min, PyEnvironment())
    x = m.add_variable("x", PyVtype.Binary)
    m.add_constraint(x == 1, "one")
    new_model, _ = PyEqualityConstraintsToQuadraticPenaltyPass(1.0).forward(m, analysed(m))
    assert new_model.environment == m.environment
    assert len(m.constraints) == 1 and len(new_model.constraints) == 0
    assert (new_model.objective + x).evaluate_sample({"x": 1}) == 1.0


def test_penalty_of_a_variable_and_its_inversion_forms_no_product_term():
    # (x + 2 ~x - 1)^2 = 1 - x: x ~x is 0, so 2 x + 2 (1 - x) leaves the constant
    m = PyModel("eq", PySense.Min, PyEnvironment())
    x = m.add_variable("x", PyVtype.Binary)
    m.set_objective(2 * x)
    m.add_constraint(x + 2 * ~x == 1, "one")
    new_model, _ = PyEqualityConstraintsToQuadraticPenaltyPass(1.0).forward(m, analysed(m))
    assert str(new_model.objective) == "2"


def test_binary_spin_forward_and_backward(model):
    spin, artifact = PyBinarySpinPass(PyVtype.Spin, "s").forward(model, PyPassContext())
    assert artifact.map == {"x0": "s_x0", "x1": "s_x1"}
    assert artifact.old_vtype == PyVtype.Binary and artifact.new_vtype == PyVtype.Spin
    assert "s_x0" in env_names(spin) and "x0" not in env_names(spin)
    again = type(artifact).deserialize(artifact.serialize())
    assert (again.map, again.old_vtype, again.new_vtype) == (artifact.map, artifact.old_vtype, artifact.new_vtype)
    sol = solution([{"s_x0": -1, "s_x1": 1, "n": 2}], spin)
    back = PyBinarySpinPass.backward(artifact, sol)
    assert back.samples[0].to_dict() == {"x0": 1.0, "x1": 0.0, "n": 2.0}


def test_binary_spin_settings_and_errors(model):
    assert PyBinarySpinPass(PyVtype.Binary).prefix is None
    assert PyBinarySpinPass(PyVtype.Binary, "").prefix == ""
    assert PyBinarySpinPass(PyVtype.Spin).vtype == PyVtype.Spin
    with pytest.raises(PyCompilationError, match="unsupported target vtype 'Integer'"):
        PyBinarySpinPass(PyVtype.Integer).forward(model, PyPassContext())

    class Holder:
        _m = model

    with pytest.raises(TypeError, match="model"):
        PyBinarySpinPass(PyVtype.Spin).forward(Holder(), PyPassContext())
    with pytest.raises(TypeError, match="ctx"):
        PyBinarySpinPass(PyVtype.Spin).forward(model, object())
    _, sense_artifact = PyChangeSensePass(PySense.Max).forward(model, PyPassContext())
    with pytest.raises(TypeError, match="artifact"):
        PyBinarySpinPass.backward(sense_artifact, solution([], model))
    with pytest.raises(TypeError, match="vtype"):
        PyBinarySpinPass("Spin")
    with pytest.raises(TypeError, match="prefix"):
        PyBinarySpinPass(PyVtype.Spin, 3)


def test_change_sense(model):
    flipped, artifact = PyChangeSensePass(PySense.Max).forward(model, PyPassContext())
    assert artifact.did_change is True and flipped.sense == PySense.Max
    same, unchanged = PyChangeSensePass(PySense.Min).forward(model, PyPassContext())
    assert unchanged.did_change is False
    assert same.objective.equal_contents(model.objective)
    assert flipped.objective.equal_contents(-1 * model.objective)
    sol = solution([{"x0": 1, "x1": 0, "n": 0}], flipped)
    back = PyChangeSensePass.backward(artifact, sol)
    assert back.sense == PySense.Min
    with pytest.raises(TypeError, match="buf"):
        type(artifact).deserialize(bytearray(artifact.serialize()))


def test_integer_to_binary_artifact(model):
    binary, artifact = PyIntegerToBinaryPass().forward(model, PyPassContext())
    assert artifact.varmap == {"n": {"n_b0": 1, "n_b1": 2}}
    assert artifact.offsetmap == {"n": 0}
    again = type(artifact).deserialize(artifact.serialize())
    assert again.varmap == artifact.varmap and again.offsetmap == artifact.offsetmap
    sol = solution([{"x0": 1, "x1": 0, "n_b0": 1, "n_b1": 1}], binary)
    assert PyIntegerToBinaryPass.backward(artifact, sol).samples[0].to_dict()["n"] == 3.0


def test_integer_named_like_a_binary_of_a_later_integer():
    m = PyModel("m", PySense.Min, PyEnvironment())
    first = m.add_variable("x_b0", PyVtype.Integer, lower=0, upper=1)
    x = m.add_variable("x", PyVtype.Integer, lower=1, upper=3)
    m.set_objective(first + x)
    out = PyPassManager([PyIntegerToBinaryPass()]).run(m)
    assert [v.name for v in out.model.environment.variables()] == ["x_b0_b0", "x_b0", "x_b1"]
    assert str(out.model.objective) == "x_b0_b0 + x_b0 + x_b1 + 1"
    back = out.record.backward(solution([{"x_b0_b0": 1, "x_b0": 0, "x_b1": 1}], out.model))
    assert back.samples[0].to_dict() == {"x_b0": 1.0, "x": 2.0}


@pytest.mark.parametrize("constrain, text", [
    (lambda x, y: x + y <= 1, "{c: -0.5 s_x - 0.5 s_y - slack_c + 1 == 0}"),
    # Takes 0, 1 or 2, but its least value over the product's corners is -0.5: the slack starts at 0.
    (lambda x, y: x * y + x <= 1, "{c: 0.25 s_x s_y - 0.75 s_x - 0.25 s_y - slack_c + 0.75 == 0}"),
])
def test_le_to_eq_after_binary_spin(constrain, text):
    m = PyModel("m", PySense.Min, PyEnvironment())
    x, y = m.add_variable("x"), m.add_variable("y")
    m.add_constraint(constrain(x, y), "c")
    out = PyPassManager([PyBinarySpinPass(PyVtype.Spin), PyMinValueForConstraintAnalysis(),
                         PyLeToEqConstraintsPass()]).run(m)
    assert str(out.model.constraints) == text
    # Every assignment within the bounds: the feasible ones map back onto exactly the feasible points.
    slack = out.model.environment.get_variable("slack_c").bounds
    reached = set()
    for s_x, s_y, value in itertools.product([-1, 1], [-1, 1], range(int(slack.lower), int(slack.upper) + 1)):
        sample = {"s_x": s_x, "s_y": s_y, "slack_c": value}
        if feasible(out.model, sample):
            back = out.record.backward(solution([sample], out.model)).samples[0].to_dict()
            reached.add((back["x"], back["y"]))
    assert reached == {(a, b) for a, b in itertools.product([0, 1], repeat=2)
                       if feasible(m, {"x": a, "y": b})}


def test_constraint_passes_need_their_analyses(model):
    for p, key in [(PyLeToEqConstraintsPass(), "quorvelmodel::min-value-for-constraint"),
                   (PyEqualityConstraintsToQuadraticPenaltyPass(1.0), "quorvelmodel::max-bias")]:
        with pytest.raises(PyCompilationError, match=f"compilation error: missing analysis pass '{key}'"):
            p.forward(PyModel("empty", PySense.Min, PyEnvironment()), PyPassContext())


def test_penalty_pass_settings():
    assert PyEqualityConstraintsToQuadraticPenaltyPass(3).penalty_scaling == 3.0
    assert PyEqualityConstraintsToQuadraticPenaltyPass(-1).penalty_scaling == -1.0
    with pytest.raises(TypeError, match="penalty_scaling"):
        PyEqualityConstraintsToQuadraticPenaltyPass("3")


@pytest.mark.parametrize("p", [PyGeToLeConstraintsPass(), PyReduceInvertedBinaryPass(),
                               PyEqualityConstraintsToQuadraticPenaltyPass(1.0)])
def test_empty_artifacts(model, p):
    equalities = PyModel("eq", PySense.Min, PyEnvironment())
    x = equalities.add_variable("x", PyVtype.Binary)
    equalities.add_constraint(x == 1, "one")
    ctx = PyPassManager([PyMaxBiasAnalysis()]).run(equalities).context
    _, artifact = p.forward(equalities, ctx)
    assert artifact.serialize() == b""
    assert type(artifact).deserialize(b"anything").serialize() == b""
    with pytest.raises(TypeError, match="buf"):
        type(artifact).deserialize(bytearray())
    sol = solution([{"x": 1}], equalities)
    assert type(p).backward(artifact, sol).samples[0].to_dict() == {"x": 1.0}


# Each pass after the analyses it needs, and the artifact attributes to compare.
RUN_ARTIFACTS = [
    ([], PyBinarySpinPass(PyVtype.Spin, "s"), ["map", "old_vtype", "new_vtype"]),
    ([], PyChangeSensePass(PySense.Max), ["did_change"]),
    ([], PyIntegerToBinaryPass(), ["varmap", "offsetmap"]),
    ([PyMinValueForConstraintAnalysis()], PyLeToEqConstraintsPass(), ["slackvars"]),
    ([], PyGeToLeConstraintsPass(), []),
    ([], PyReduceInvertedBinaryPass(), []),
    ([PyMaxBiasAnalysis()], PyEqualityConstraintsToQuadraticPenaltyPass(2.0), []),
]


@pytest.mark.parametrize("before, p, fields", RUN_ARTIFACTS)
def test_a_run_stores_the_bytes_of_the_artifact_forward_returns(before, p, fields):
    """The record of a run keeps the artifact's value and writes its bytes
    when asked: the same bytes as the artifact class's serialize(), the same
    after the record is stored and read back, and the same restored object."""
    m = PyModel("m", PySense.Min, PyEnvironment())
    x, y = m.add_variables("x", 2)
    n = m.add_variable("n", PyVtype.Integer, lower=1, upper=5)
    m.set_objective(3 * x + 2 * y + n)
    # The penalty pass takes equalities only.
    equality = isinstance(p, PyEqualityConstraintsToQuadraticPenaltyPass)
    m.add_constraint(x + n == 4 if equality else x + n <= 4, "c")
    out = PyPassManager(before + [p]).run(m)
    entry = out.record.entries[-1]
    _, direct = p.forward(m, out.context if before else PyPassContext())
    assert entry.artifact.data == direct.serialize()
    assert entry.artifact.data == entry.artifact.data
    stored = PyTransformationRecord.decode(out.record.encode()).entries[-1].artifact
    assert (stored.type_tag, stored.data) == (entry.artifact.type_tag, entry.artifact.data)
    assert PyTransformationRecord.decode(out.record.encode()).encode() == out.record.encode()
    if fields:
        from_run, from_bytes = entry.artifact.restore(), stored.restore()
        for field in fields:
            assert getattr(from_run, field) == getattr(from_bytes, field) == getattr(direct, field)
    sol = PySolution.from_random(3, 1, out.model.environment, None, PySense.Min, None)
    # The backward steps read the typed value and the stored bytes alike
    # (the texts compared up to the timing of the random solution).
    assert str(out.record.backward(sol)).split("Total")[0] == \
        str(PyTransformationRecord.decode(out.record.encode()).backward(sol)).split("Total")[0]


def test_builtin_pass_classes_exclude_each_other_as_bases():
    """An object is an instance of one built-in pass class at most, so the
    order in which a pass list recognises them plays no part."""
    for first, second in [(PyBinarySpinPass, PyChangeSensePass), (PyMaxBiasAnalysis, PySpecsAnalysis),
                          (PyIntegerToBinaryPass, PyMinValueForConstraintAnalysis)]:
        with pytest.raises(TypeError, match="lay-out conflict"):
            type("Both", (first, second), {})


def test_penalty_pass_refuses_inequalities_and_keeps_the_model(model):
    ctx = PyPassManager([PyMaxBiasAnalysis()]).run(model).context
    with pytest.raises(QuorvelModelError, match="cannot move inequality constraints to objective"):
        PyEqualityConstraintsToQuadraticPenaltyPass(1.0).forward(model, ctx)
    assert len(model.constraints) == 2


def test_ge_to_le_and_le_to_eq_through_a_run(model):
    out = PyPassManager([PyGeToLeConstraintsPass(), PyMinValueForConstraintAnalysis(),
                         PyLeToEqConstraintsPass()]).run(model)
    texts = [str(c) for c in out.model.constraints]
    assert len(texts) == 2 and all("==" in t for t in texts)
    ctx = out.context
    _, artifact = PyLeToEqConstraintsPass().forward(model, ctx)
    assert artifact.slackvars == ["slack_c1"]
    assert type(artifact).deserialize(artifact.serialize()).slackvars == ["slack_c1"]
    assert "slack_c1" in env_names(model)  # the copy shares the caller's environment
    _, ge_artifact = PyGeToLeConstraintsPass().forward(model, ctx)
    with pytest.raises(TypeError, match="artifact"):
        PyLeToEqConstraintsPass.backward(ge_artifact, solution([], model))


def test_analyses_run(model):
    ctx = PyPassContext()
    assert PyMaxBiasAnalysis().run(model, ctx).val == 7.0
    assert PyMaxBiasAnalysis.provides() == "quorvelmodel::max-bias"
    assert str(PyMaxBiasAnalysis()) == "🔎 max-bias"
    assert PyMinValueForConstraintAnalysis().run(model, ctx).vals == {"c0": 0.0, "c1": 0.0}
    specs = PySpecsAnalysis().run(model, ctx)
    assert isinstance(specs, PyModelSpecs)
    assert PyCheckModelSpecsAnalysis(PyModelSpecs(None, None, None, None, None, None)).run(model, ctx) is None
    with pytest.raises(AnalysisPassError) as info:
        PyCheckModelSpecsAnalysis(PyModelSpecs(None, None, None, None, None, 2)).run(model, ctx)
    assert str(info.value) == ("error in Analysis pass 'check-specs': model specs do not match the requirements:\n"
                               "  max num variables is '3', expected '2'\n")
    with pytest.raises(PyCompilationError, match="missing analysis pass 'quorvelmodel::max-bias'"):
        ctx.require_analysis("quorvelmodel::max-bias")  # run stores nothing
    for cls in (_qvm.PyMaxBias, _qvm.PyMinConstraintValues):
        with pytest.raises(TypeError):
            cls()


def test_context_after_a_run(model):
    out = PyPassManager([PyCheckModelSpecsAnalysis(PyModelSpecs(None, None, None, None, None, None)),
                         PyMaxBiasAnalysis(), PySpecsAnalysis(), PyChangeSensePass(PySense.Max)]).run(model)
    ctx = out.context
    assert ctx.require_analysis("quorvelmodel::check-specs") is None
    assert ctx.require_analysis("quorvelmodel::max-bias").val == 7.0
    with pytest.raises(PyCompilationError, match="missing analysis pass 'quorvelmodel::specs'"):
        ctx.require_analysis("quorvelmodel::specs")  # invalidated by change-sense
    for key in ["", "QUORVELMODEL::max-bias", "other"]:
        with pytest.raises(PyCompilationError, match=f"missing analysis pass '{key}'"):
            PyPassContext().require_analysis(key)
    with pytest.raises(TypeError, match="key"):
        ctx.require_analysis(3)
