"""Helpers shared by the QUBO and BQM translator tests."""

import pytest

from quorvel_model import PyEnvironment, PyModel, PySense, PyVariable, PyVtype


def terms(expression):
    """The non-zero terms of an expression by variable names: {(names...): coefficient}, the offset under ()."""
    out = {(v.name,): c for v, c in expression.linear_items() if c != 0.0}
    out.update({(u.name, v.name): c for u, v, c in expression.quadratic_items() if c != 0.0})
    if expression.get_offset() != 0.0:
        out[()] = expression.get_offset()
    return out


def model_over(names, vtype, build, sense=PySense.Min):
    """A model whose environment holds the named variables (created in order); build(vars) gives the objective."""
    env = PyEnvironment()
    variables = [PyVariable(name, vtype, env=env) for name in names]
    model = PyModel("m", sense, env)
    model.set_objective(build(*variables))
    return model


def expect_from_qvm_refusal(from_qvm, build, error, message):
    """build(model, x, y, z) spoils model "m" (Min, x + y over binary x, y, z): from_qvm raises error with exactly
    the message and leaves the model as it was."""
    env = PyEnvironment()
    x, y, z = (PyVariable(n, PyVtype.Binary, env=env) for n in "xyz")
    model = PyModel("m", PySense.Min, env)
    model.set_objective(x + y)
    build(model, x, y, z)
    before = str(model)
    with pytest.raises(error) as caught:
        from_qvm(model)
    assert str(caught.value) == message and str(model) == before


def binary_and_spin():
    return [PyVtype.Binary, PyVtype.Spin]


class ChangesArray:
    """Python code run by a conversion: as a float (0.0) or as a sequence of the given names, it first calls
    change() once, which may resize or reshape an array argument in place and free its buffer."""

    def __init__(self, change, names=()):
        self.change, self.names, self.done = change, list(names), False

    def run(self):
        if not self.done:
            self.done = True
            self.change()

    def __float__(self):
        self.run()
        return 0.0

    def __len__(self):
        return len(self.names)

    def __getitem__(self, i):
        self.run()
        return self.names[i]
