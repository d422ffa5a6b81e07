"""Interop with dimod: our arrays give dimod models with the energies of our objective, and back."""

import numpy as np
import pytest

from quorvel_model import PyBqmTranslator, PyEnvironment, PyModel, PyQuboTranslator, PySense, PyVariable, PyVtype

dimod = pytest.importorskip("dimod")



def vartype(vtype):
    return dimod.BINARY if vtype == PyVtype.Binary else dimod.SPIN


def values_of(vtype):
    return (0, 1) if vtype == PyVtype.Binary else (-1, 1)


def random_model(vtype, seed, n=9, pairs=20):
    """A minimisation model over n variables (and one the objective does not use) with random terms."""
    rng = np.random.default_rng(seed)
    env = PyEnvironment()
    variables = [PyVariable(f"v{i}", vtype, env=env) for i in range(n)]
    PyVariable("unused", vtype, env=env)
    objective = variables[0] * 0 + float(rng.normal())
    for i in rng.permutation(n)[: n - 1]:
        objective += float(rng.normal()) * variables[i]
    for _ in range(pairs):
        i, j = rng.choice(n, size=2, replace=False)
        objective += float(rng.normal()) * variables[i] * variables[j]
    model = PyModel("random", PySense.Min, env)
    model.set_objective(objective)
    return model


def random_samples(vtype, names, seed, count=50):
    rng = np.random.default_rng(seed)
    return rng.choice(values_of(vtype), size=(count, len(names)))


def our_energies(model, names, samples):
    """The objective per sample; variables of the environment outside the sample (unused by the objective) at 1."""
    rest = {v.name: 1.0 for v in model.environment.variables()}
    return [model.objective.evaluate_sample(rest | dict(zip(names, map(float, row)))) for row in samples]


@pytest.mark.parametrize("vtype", [PyVtype.Binary, PyVtype.Spin])
@pytest.mark.parametrize("seed", [1, 2])
def test_qubo_matrix_as_dimod_model(vtype, seed):
    model = random_model(vtype, seed)
    qubo = PyQuboTranslator.from_qvm(model)
    # dimod reads a dense matrix with Q[i][j] + Q[j][i] per pair, so the halved entries add up to the
    # coefficient again; its diagonal would be a square (for spins a constant), so it goes in as linear biases.
    diagonal = np.diag(qubo.matrix)
    bqm = dimod.BinaryQuadraticModel(diagonal, qubo.matrix - np.diag(diagonal), qubo.offset, vartype(qubo.vtype))
    samples = random_samples(vtype, qubo.variable_names, seed)
    expected = our_energies(model, qubo.variable_names, samples)
    np.testing.assert_allclose(bqm.energies((samples, range(len(qubo.variable_names)))), expected, atol=1e-9)


@pytest.mark.parametrize("vtype", [PyVtype.Binary, PyVtype.Spin])
@pytest.mark.parametrize("seed", [3, 4])
def test_bqm_arrays_as_dimod_model(vtype, seed):
    model = random_model(vtype, seed)
    offset, linear, values, rows, cols, out_vtype, names = PyBqmTranslator.from_qvm(model)
    bqm = dimod.BinaryQuadraticModel.from_numpy_vectors(
        linear, (rows, cols, values), offset, vartype(out_vtype), variable_order=names
    )
    samples = random_samples(vtype, names, seed)
    np.testing.assert_allclose(bqm.energies((samples, names)), our_energies(model, names, samples), atol=1e-9)


@pytest.mark.parametrize("vtype", [PyVtype.Binary, PyVtype.Spin])
def test_dimod_model_through_our_translators(vtype):
    rng = np.random.default_rng(5)
    bqm = dimod.generators.gnm_random_bqm(12, 30, vartype(vtype), random_state=6)
    bqm.relabel_variables({v: f"q{v}" for v in bqm.variables})
    linear, (rows, cols, values), offset, labels = bqm.to_numpy_vectors(return_labels=True)
    model = PyBqmTranslator.to_qvm(
        list(labels), vtype, offset, np.asarray(linear, dtype=np.float64), np.arange(len(labels), dtype=np.uint64),
        np.asarray(values, dtype=np.float64), np.asarray(rows, dtype=np.uint64), np.asarray(cols, dtype=np.uint64),
        None,
    )
    samples = rng.choice(values_of(vtype), size=(40, len(labels)))
    expected = bqm.energies((samples, labels))
    np.testing.assert_allclose(our_energies(model, labels, samples), expected, atol=1e-9)
    qubo_model = PyQuboTranslator.to_qvm(PyQuboTranslator.from_qvm(model).matrix, offset, list(labels), None, vtype)
    np.testing.assert_allclose(our_energies(qubo_model, labels, samples), expected, atol=1e-9)
