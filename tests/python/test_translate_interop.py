"""LP and MPS files shared with other tools: files written here load in HiGHS
with the same optimum and objective values; files HiGHS and PuLP write load
here with the same bounds, types and coefficients; sample files of other
projects are read or refused with the format's errors."""

import glob
import math
import os

import pytest

from quorvel_model import (
    PyEnvironment,
    PyLpTranslator,
    PyModel,
    PyMpsTranslator,
    PySense,
    PyTranslationError,
    PyUnbounded,
    PyVariable,
    PyVariableNamesError,
    PyVtype,
)

TRANSLATORS = {"lp": PyLpTranslator, "mps": PyMpsTranslator}


def side(value):
    return None if value is PyUnbounded else float(value)


def snapshot(model, negate_objective=False):
    """Bounds, types and coefficients by name."""
    sign = -1.0 if negate_objective else 1.0
    variables = {
        v.name: (str(v.vtype), side(v.bounds.lower), side(v.bounds.upper)) for v in model.variables()
    }
    objective = {v.name: sign * c for v, c in model.objective.linear_items() if c != 0}
    constraints = {}
    for name, constraint in model.constraints.items():
        terms = {v.name: c for v, c in constraint.lhs.linear_items() if c != 0}
        constraints[name] = (str(constraint.comparator), constraint.rhs, terms)
    return variables, objective, constraints


def mixed_model():
    env = PyEnvironment()
    with env:
        x = PyVariable("x", PyVtype.Binary)
        y = PyVariable("y", PyVtype.Integer, lower=-3, upper=7)
        z = PyVariable("z", PyVtype.Real, lower=PyUnbounded, upper=10)
        w = PyVariable("w", PyVtype.Real)
        u = PyVariable("u", PyVtype.Real, lower=PyUnbounded, upper=PyUnbounded)
    model = PyModel("mixed", PySense.Min, env)
    model.set_objective(3 * x - 2 * y + 1.5 * z + w - u + 4)
    model.add_constraint(x + y + z <= 8, "c1")
    model.add_constraint(y - w >= -5, "c2")
    model.add_constraint(z + u == 2, "c3")
    model.add_constraint(u - w <= 4, "c4")
    return model


# ---- files written here, read by HiGHS ---------------------------------------


@pytest.fixture
def highspy():
    return pytest.importorskip("highspy")


def highs_read(highspy, path):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    assert h.readModel(str(path)) == highspy.HighsStatus.kOk
    return h


def highs_objective_at(h, sample):
    """The objective of the model HiGHS holds at a point, from its own data."""
    lp = h.getLp()
    value = lp.offset_
    for j, name in enumerate(lp.col_names_):
        value += lp.col_cost_[j] * sample[name]
    hessian = h.getModel().hessian_
    if hessian.dim_ > 0:
        names = lp.col_names_
        for col in range(hessian.dim_):
            for k in range(hessian.start_[col], hessian.start_[col + 1]):
                row = hessian.index_[k]
                factor = 0.5 if row == col else 1.0
                value += factor * hessian.value_[k] * sample[names[row]] * sample[names[col]]
    return value


@pytest.mark.parametrize("fmt", ["lp", "mps"])
def test_highs_reads_our_milp_with_the_same_optimum(highspy, fmt, tmp_path):
    model = mixed_model()
    path = tmp_path / f"m.{fmt}"
    TRANSLATORS[fmt].from_qvm(model, path)
    h = highs_read(highspy, path)
    h.run()
    assert h.getModelStatus() == highspy.HighsModelStatus.kOptimal
    optimum = h.getInfo().objective_function_value
    values = dict(zip(h.getLp().col_names_, h.getSolution().col_value))
    assert values["y"] == pytest.approx(round(values["y"]))
    assert model.objective.evaluate_sample(values) == pytest.approx(optimum)
    # The same optimum as the model built directly in HiGHS.
    direct = highspy.Highs()
    direct.setOptionValue("output_flag", False)
    inf = highspy.kHighsInf
    x = direct.addVariable(0, 1, name="x")
    y = direct.addVariable(-3, 7, name="y")
    z = direct.addVariable(-inf, 10, name="z")
    w = direct.addVariable(0, inf, name="w")
    u = direct.addVariable(-inf, inf, name="u")
    direct.changeColsIntegrality(2, [0, 1], [highspy.HighsVarType.kInteger] * 2)
    direct.addConstr(x + y + z <= 8)
    direct.addConstr(y - w >= -5)
    direct.addConstr(z + u == 2)
    direct.addConstr(u - w <= 4)
    direct.minimize(3 * x - 2 * y + 1.5 * z + w - u + 4)
    assert direct.getInfo().objective_function_value == pytest.approx(optimum)
    for sample in ({"x": 0, "y": 0, "z": 0, "w": 0, "u": 0}, {"x": 1, "y": -3, "z": 10, "w": 2.5, "u": -7.25}):
        assert highs_objective_at(h, sample) == pytest.approx(model.objective.evaluate_sample(sample))


@pytest.mark.parametrize("fmt", ["lp", "mps"])
def test_highs_reads_our_quadratic_objective(highspy, fmt, tmp_path):
    env = PyEnvironment()
    with env:
        x = PyVariable("x", PyVtype.Real, lower=-5, upper=5)
        y = PyVariable("y", PyVtype.Real, lower=-5, upper=5)
    model = PyModel("qp", PySense.Min, env)
    model.set_objective(x * x + 2 * y * y + x * y - 3 * x + 1e-5 * y + 2)
    model.add_constraint(x + y >= 1, "c")
    path = tmp_path / f"q.{fmt}"
    TRANSLATORS[fmt].from_qvm(model, path)
    h = highs_read(highspy, path)
    for sample in ({"x": 0, "y": 0}, {"x": 1.5, "y": -2}, {"x": -4, "y": 3.25}):
        assert highs_objective_at(h, sample) == pytest.approx(model.objective.evaluate_sample(sample))
    h.run()
    assert h.getModelStatus() == highspy.HighsModelStatus.kOptimal
    values = dict(zip(h.getLp().col_names_, h.getSolution().col_value))
    assert model.objective.evaluate_sample(values) == pytest.approx(h.getInfo().objective_function_value)
    # And back: HiGHS's own quadratic text reads here to the same objective.
    again = tmp_path / f"again.{fmt}"
    h.writeModel(str(again))
    assert TRANSLATORS[fmt].to_qvm(again).objective.equal_contents(model.objective)


# ---- files HiGHS and PuLP write, read here --------------------------------------

EXPECTED_VARIABLES = {
    "x": ("PyVtype.Binary", 0.0, 1.0),
    "y": ("PyVtype.Real", None, 10.0),
    "z": ("PyVtype.Real", None, None),
    "w": ("PyVtype.Integer", 2.0, None),
}
EXPECTED_CONSTRAINTS = {
    "c1": ("PyComparator.Le", 5.0, {"x": 1.0, "y": 2.0, "z": -1.0}),
    "c2": ("PyComparator.Ge", -2.0, {"y": 1.0, "z": 1.0}),
    "c3": ("PyComparator.Eq", 3.0, {"x": 1.0, "w": 1.0}),
}


@pytest.mark.parametrize("fmt", ["lp", "mps"])
def test_we_read_files_highs_writes(highspy, fmt, tmp_path):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    inf = highspy.kHighsInf
    x = h.addVariable(lb=0, ub=1, name="x")
    y = h.addVariable(lb=-inf, ub=10, name="y")
    z = h.addVariable(lb=-inf, ub=inf, name="z")
    w = h.addVariable(lb=2, ub=inf, name="w")
    h.changeColsIntegrality(2, [0, 3], [highspy.HighsVarType.kInteger] * 2)
    h.addConstr(x + 2 * y - z <= 5, name="c1")
    h.addConstr(y + z >= -2, name="c2")
    h.addConstr(x + w == 3, name="c3")
    h.setObjective(3 * x + 1e-5 * y - z + w, sense=highspy.ObjSense.kMaximize)
    path = tmp_path / f"h.{fmt}"
    h.writeModel(str(path))
    model = TRANSLATORS[fmt].to_qvm(path)
    variables, objective, constraints = snapshot(model)
    assert variables == EXPECTED_VARIABLES
    assert objective == {"x": 3.0, "y": 1e-5, "z": -1.0, "w": 1.0}
    assert constraints == EXPECTED_CONSTRAINTS
    assert model.sense == PySense.Max


@pytest.fixture
def pulp():
    return pytest.importorskip("pulp")


@pytest.mark.parametrize("fmt", ["lp", "mps"])
def test_we_read_files_pulp_writes(pulp, fmt, tmp_path):
    p = pulp.LpProblem("demo", pulp.LpMaximize)
    x = p.add_variable("x", cat="Binary")
    y = p.add_variable("y", lowBound=None, upBound=10)
    z = p.add_variable("z", lowBound=None, upBound=None)
    w = p.add_variable("w", lowBound=2, cat="Integer")
    p += 3 * x + 1e-5 * y - z + w
    p += x + 2 * y - z <= 5, "c1"
    p += y + z >= -2, "c2"
    p += x + w == 3, "c3"
    path = tmp_path / f"p.{fmt}"
    (p.writeLP if fmt == "lp" else p.writeMPS)(str(path))
    model = TRANSLATORS[fmt].to_qvm(path)
    # PuLP writes a maximisation to MPS as the minimisation of the negated
    # objective.
    negated = fmt == "mps"
    variables, objective, constraints = snapshot(model, negate_objective=negated)
    assert variables == EXPECTED_VARIABLES
    assert objective == {"x": 3.0, "y": 1e-5, "z": -1.0, "w": 1.0}
    assert constraints == EXPECTED_CONSTRAINTS
    assert model.sense == (PySense.Min if negated else PySense.Max)


# ---- sample files ------------------------------------------------------------------

SAMPLES = sorted(
    glob.glob("/usr/share/coin/Data/Sample/*.mps")
    + glob.glob("/usr/share/coin/Data/Sample/*.lp")
    + glob.glob("/usr/share/doc/glpk-utils/examples/*.mps")
    + glob.glob("/usr/share/doc/glpk-utils/examples/*.lp")
)

# Files that hold what the readers refuse: names the core does not allow,
# RANGES sections, fixed-column MPS with blank name fields.
REFUSED = {
    "block_milp.lp": PyVariableNamesError,
    "brandy.mps": PyVariableNamesError,
    "e226.mps": PyVariableNamesError,
    "finnis.mps": PyVariableNamesError,
    "retail3.mps": PyVariableNamesError,
    "share2qp.mps": PyVariableNamesError,
    "wedding_16.mps": PyVariableNamesError,
    "conic.mps": PyTranslationError,
    "exmip1.5.mps": PyTranslationError,
    "exmip1.mps": PyTranslationError,
    "hello.mps": PyTranslationError,
    "spec_sections.mps": PyTranslationError,
    "alloy.mps": PyTranslationError,
    "furnace.mps": PyTranslationError,
    "icecream.mps": PyTranslationError,
    "plan.mps": PyTranslationError,
}


@pytest.mark.skipif(not SAMPLES, reason="sample files not installed")
@pytest.mark.parametrize("path", SAMPLES, ids=os.path.basename)
def test_sample_files(path):
    translator = PyLpTranslator if path.endswith(".lp") else PyMpsTranslator
    expected = REFUSED.get(os.path.basename(path))
    if expected is not None:
        with pytest.raises(expected):
            translator.to_qvm(path)
        return
    model = translator.to_qvm(path)
    # What we read writes and reads back to the same model.
    again = translator.to_qvm(translator.from_qvm(model))
    assert snapshot(again) == snapshot(model)
    assert math.isclose(again.objective.get_offset(), model.objective.get_offset())
