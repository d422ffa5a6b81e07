"""Solutions and models: constructors that evaluate, and PyModel's evaluation methods."""

import numpy as np
import pytest

from quorvel_model import (
    PyEnvironment,
    PyEvaluationError,
    PyInvalidToleranceError,
    PyModel,
    PySense,
    PySolution,
    PyValueSource,
    PyVariable,
    PyVariableNotExistingError,
    PyVtype,
)


@pytest.fixture
def knap():
    with PyEnvironment() as env:
        x = PyVariable("x", PyVtype.Binary)
        y = PyVariable("y", PyVtype.Binary)
    model = PyModel("knap", PySense.Max, env)
    model.objective = 3 * x + 2 * y
    model.add_constraint(x + y <= 1, "cap")
    return dict(env=env, model=model, x=x, y=y)


def dicts(data, model):
    return PySolution.from_dicts(data, None, model, None, None, None, None, None)


def test_constructors_evaluate_against_a_model(knap):
    sol = dicts([{"x": 1, "y": 0}, {"x": 1, "y": 1}, {"x": 0, "y": 1}], knap["model"])
    assert sol.sense == PySense.Max
    assert sol.obj_values.tolist() == [3.0, 5.0, 2.0]
    assert [v.feasible for v in sol] == [True, False, True]
    assert [v.constraints for v in sol] == [{"cap": True}, {"cap": False}, {"cap": True}]
    assert [int(v.sample["x"]) for v in sol.best()] == [1] and sol.best_sample_idx == 0
    assert sol.feasibility_ratio() == pytest.approx(2 / 3)
    assert sol.filter_feasible().obj_values.tolist() == [3.0, 2.0]
    array = PySolution.from_arrays(np.array([[1.0, 0.0]]), None, None, knap["model"], *[None] * 5)
    assert array.obj_values.tolist() == [3.0]
    drawn = PySolution.from_random(100, 1, None, knap["model"], None, None)
    assert len(drawn.obj_values) == len(drawn) and drawn.sense == PySense.Max
    assert len(dicts([], knap["model"])) == 0 and dicts([], knap["model"]).obj_values is None


def test_model_exclusions(knap):
    with pytest.raises(ValueError, match="either `env` or `model` has to be `None`"):
        PySolution.from_dicts([{"x": 1}], knap["env"], knap["model"], None, None, None, None, None)
    with pytest.raises(ValueError, match="either `sense` or `model` has to be `None`"):
        PySolution.from_dicts([{"x": 1}], None, knap["model"], None, None, PySense.Max, None, None)
    with pytest.raises(TypeError, match="Expected \\(Py\\)Model"):
        PySolution.from_dicts([{"x": 1}], None, 3, None, None, None, None, None)
    plain = PySolution.from_dicts([{"x": 1, "y": 0}], knap["env"], None, None, None, None, None, None)
    assert PySolution.from_many([plain], knap["model"], None).obj_values.tolist() == [3.0]
    with pytest.raises(PyInvalidToleranceError):
        PySolution.from_many([plain], knap["model"], 1.5)


def test_model_evaluate(knap):
    model = knap["model"]
    raw = PySolution.from_dicts([{"x": 1, "y": 1}, {"x": 0, "y": 1}], knap["env"], None, None, None, None, None,
                                None)
    out = model.evaluate(raw)
    assert out is not raw and raw.obj_values is None
    assert out.obj_values.tolist() == [5.0, 2.0] and [v.feasible for v in out] == [False, True]
    view = model.evaluate_sample(raw[0].sample)
    assert view.obj_value == 5.0 and view.feasible is False
    violated = model.violated_constraints(raw[0].sample)
    assert len(violated) == 1
    assert len(model.violated_constraints(raw[1].sample)) == 0
    # Each copy is added under its key as the explicit name, also when the
    # stored constraint carries another name (item assignment) or a generated one.
    named = knap["x"] + knap["y"] <= 1
    named.name = "other"
    for stored in (named, knap["x"] + knap["y"] <= 1):
        model.constraints["cap"] = stored
        violated = model.violated_constraints(raw[0].sample)
        assert [(key, c.name) for key, c in violated] == [("cap", "cap")]
        assert violated.add_constraint(knap["x"] <= 1, None) == "c1"
    with pytest.raises(TypeError, match="PySampleView"):
        model.evaluate_sample({"x": 1, "y": 0})
    with pytest.raises(TypeError, match="PySampleView"):
        model.violated_constraints({"x": 1, "y": 0})
    partial = PySolution.from_dicts([{"x": 1}], knap["env"], None, None, None, None, None, None)
    with pytest.raises(PyEvaluationError):
        model.evaluate(partial)
    with pytest.raises(PyVariableNotExistingError):
        model.violated_constraints(partial[0].sample)
    with pytest.raises(PyInvalidToleranceError):
        model.evaluate(raw, 1.5)


def test_model_evaluation_edge_cases(knap):
    model = knap["model"]
    raw = PySolution.from_dicts([{"x": 1, "y": 1}, {"x": 0, "y": 0}], knap["env"], None, None, None, None, None,
                                None)
    view = model.evaluate_sample(raw[1].sample)
    assert view.counts == 1 and view.obj_value == 0.0 and view.feasible is True
    assert view.constraints == {"cap": True}
    with PyEnvironment() as free_env:
        PyVariable("x", PyVtype.Binary)
    unconstrained = PyModel("free", PySense.Min, free_env)
    # Without constraints nothing is tested: even a bad tolerance passes.
    assert len(unconstrained.violated_constraints(raw[0].sample, 5.0)) == 0
    with pytest.raises(PyInvalidToleranceError):
        model.violated_constraints(raw[0].sample, 5.0)

    class Holder:
        def __init__(self, s):
            self._s = s

    assert model.evaluate(Holder(raw)).obj_values.tolist() == [5.0, 0.0]
    with pytest.raises(TypeError, match="Expected \\(Py\\)Solution"):
        model.evaluate(3)
    # Statistics over the evaluated values.
    out = model.evaluate(raw)
    assert out.expectation_value(PyValueSource.Obj) == 2.5
    assert out.highest_constraint_violation() == "cap"
