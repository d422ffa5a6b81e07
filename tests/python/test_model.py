"""PyModel: construction, objective and constraints, variables, properties
and views, text, encoding, hash, comparison, substitution and copies."""

import ctypes
import gc
import itertools
import operator
import struct

import numpy as np
import pytest
from crafted_blob_util import frame_blob, varint, zstd_frame
from interrupt_util import sigint_soon

from quorvel_model import (
    PyComparator,
    PyConstraint,
    PyConstraintCollection,
    PyDecodeError,
    PyDifferentEnvsError,
    PyDuplicateConstraintNameError,
    PyEnvironment,
    PyExpression,
    PyIllegalConstraintNameError,
    PyModel,
    PyModelMetadata,
    PyModelSpecs,
    PyCtype,
    PyNoConstraintForKeyError,
    PyLpTranslator,
    PyMpsTranslator,
    PyPassManager,
    PyQuorvelModelError,
    PySense,
    PySolution,
    PyToBinaryMinimizationPipeline,
    PyUnbounded,
    PyVariable,
    PyVariableCreationError,
    PyVariableExistsError,
    PyVariableNamesError,
    PyVariableNotExistingError,
    PyVtype,
)


@pytest.fixture
def env():
    return PyEnvironment()


@pytest.fixture
def model(env):
    return PyModel("m", PySense.Min, env)


@pytest.fixture
def xyz(model):
    return model.add_variable("x"), model.add_variable("y"), model.add_variable("z", PyVtype.Integer, 0, 9)


def other_env_variable():
    with PyEnvironment():
        return PyVariable("x", PyVtype.Binary)


# ---- construction -------------------------------------------------------------


def test_environment_choice(env):
    with env:
        assert PyModel(None, PySense.Min, None).environment.id == env.id
    a, b = PyModel(None, PySense.Min, None), PyModel(None, PySense.Min, None)
    assert a.environment.id != b.environment.id
    assert PyModel(None, PySense.Max, env).name == "unnamed"
    assert PyModel("", PySense.Min, env).name == ""

    class Holder:
        _env = env

    assert PyModel("h", PySense.Min, Holder()).environment.id == env.id


@pytest.mark.parametrize(
    "args, kwargs, text",
    [
        (("m", None, None), {}, "argument 'sense': 'NoneType' object cannot be cast as 'PySense'"),
        (("m", 0, None), {}, "argument 'sense': 'int' object cannot be cast as 'PySense'"),
        ((1, PySense.Min, None), {}, "argument 'name': 'int' object cannot be cast as 'str'"),
        (("m", PySense.Min, 5), {}, "argument 'env': Expected \\(Py\\)Environment"),
        (("m", PySense.Min), {}, "env"),
    ],
)
def test_constructor_refusals(args, kwargs, text):
    with pytest.raises(TypeError, match=text):
        PyModel(*args, **kwargs)


def test_not_subclassable_and_not_equal_by_content(env):
    with pytest.raises(TypeError):

        class Sub(PyModel):  # noqa: F841
            pass

    a, b = PyModel("m", PySense.Min, env), PyModel("m", PySense.Min, env)
    assert a != b and hash(a) == hash(b)


# ---- objective ----------------------------------------------------------------


def test_set_objective_forms(model, xyz):
    x, y, z = xyz
    model.set_objective(x)
    assert str(model.objective) == "x"
    model.set_objective(2.5)
    assert str(model.objective) == "2.5"
    model.set_objective(-0.0)
    assert model.objective.get_offset() == 0.0 and str(model.objective.get_offset()) == "0.0"
    model.set_objective(x + y, PySense.Max)
    assert model.sense == PySense.Max and str(model.objective) == "x + y"
    model.set_objective(z)
    model.set_objective(z, None)
    assert model.sense == PySense.Max
    model.objective = 3
    assert str(model.objective) == "3"
    with pytest.raises(TypeError, match="argument 'expression': failed to extract enum OpsOther"):
        model.set_objective("x")
    with pytest.raises(TypeError, match="argument 'sense'"):
        model.set_objective(x, 1)


def test_add_objective(model, xyz):
    x, y, _ = xyz
    model.set_objective(x + 1)
    model.add_objective(x + 0)
    assert str(model.objective) == "2 x + 1"
    model.add_objective(model.objective)  # its own view: read before the write
    assert str(model.objective) == "4 x + 2"
    for wrong in (x, 1.0):
        with pytest.raises(TypeError, match="argument 'expression'"):
            model.add_objective(wrong)


def test_objective_is_a_live_view(model, xyz):
    x, y, _ = xyz
    view = model.objective
    assert model.objective is not view
    model.set_objective(2.5)
    assert str(view) == "2.5"
    view += x
    assert str(model.objective) == "x + 2.5"
    view *= 2
    assert str(model.objective) == "2 x + 5"
    model.objective += model.objective  # an alias of the target is copied first
    assert str(model.objective) == "4 x + 10"
    model.objective = model.objective
    assert str(model.objective) == "4 x + 10"
    copy = view + y  # a new standalone expression
    copy += 1
    assert str(model.objective) == "4 x + 10"
    e = PyExpression._from_capsule(view._to_capsule())
    e -= 10
    assert str(model.objective) == "4 x"
    del model
    gc.collect()
    assert str(view) == "4 x"  # the view keeps the model alive


def test_substitute_by_its_own_objective(model, xyz):
    x, y, _ = xyz
    model.set_objective(x + y)
    model.substitute(x, model.objective)  # x + y replaces x; x stays in use
    assert str(model.objective) == "x + 2 y"
    model.get_variable("x")


# ---- refusals across environments (stored objectives are read against the
#      model's variables, so another environment's must not get in) --------------


@pytest.mark.parametrize(
    "edit",
    [
        lambda m, v: m.set_objective(v),
        lambda m, v: m.set_objective(v + 1),
        lambda m, v: setattr(m, "objective", v * 2),
        lambda m, v: m.add_objective(v + 0),
        lambda m, v: m.add_constraint(v <= 1),
        lambda m, v: m.add_constraints([v <= 1, v >= 0], "p"),
        lambda m, v: m.add_constraints(np.array([v <= 1], dtype=object), None),
        lambda m, v: m.add_constraints([(v <= 1, "a")], None),
        lambda m, v: m.add_constraints([m.get_variable("x") <= 1, v <= 1], None),  # adds neither
        lambda m, v: m.add_constraints(np.array([m.get_variable("x") <= 1, v <= 1], dtype=object), "p"),
        lambda m, v: setattr(m, "constraints", collection_of(v <= 1)),
        # the same through the constraints view, a capsule twin of it and of the model
        lambda m, v: operator.iadd(m.constraints, v <= 1),
        lambda m, v: operator.iadd(m.constraints, (v <= 1, "a")),
        lambda m, v: operator.iadd(m.constraints, [m.get_variable("x") <= 1, v <= 1]),
        lambda m, v: operator.iadd(m.constraints, collection_of(v <= 1)),
        lambda m, v: m.constraints.add_constraint(v <= 1, "a"),
        lambda m, v: m.constraints.add_constraints([m.get_variable("x") <= 1, v <= 1], "p"),
        lambda m, v: m.constraints.add_constraints(collection_of(v <= 1), None),
        lambda m, v: m.constraints.__setitem__("keep", v <= 1),
        lambda m, v: view_twin(m).add_constraint(v <= 1, None),
        lambda m, v: operator.iadd(view_twin(m), v <= 1),
        lambda m, v: PyModel._from_capsule(m._to_capsule()).add_constraint(v <= 1),
    ],
)
def test_other_environments_are_refused(model, xyz, edit):
    x, _, _ = xyz
    model.set_objective(x + 1)
    model.add_constraint(x <= 1, "keep")
    before = (str(model.objective), str(model.constraints))
    with pytest.raises(PyDifferentEnvsError, match="^different environments encountered$"):
        edit(model, other_env_variable())
    assert (str(model.objective), str(model.constraints)) == before


def view_twin(model):
    return PyConstraintCollection._from_capsule(model.constraints._to_capsule())


def collection_of(*constraints):
    coll = PyConstraintCollection()
    coll += list(constraints)
    return coll


# ---- constraints ----------------------------------------------------------------


def test_add_constraint_naming(model, xyz):
    x, y, _ = xyz
    assert model.add_constraint(x + y <= 1) is None
    assert list(k for k, _ in model.constraints) == ["c0"]
    other = PyModel("o", PySense.Min, model.environment)
    other.add_constraint(x <= 1, "c1")
    with pytest.raises(PyDuplicateConstraintNameError, match="^duplicate constraint name: c1$"):
        other.add_constraint(y <= 1)  # the generated name is c1 again
    c = x >= 0
    model.add_constraint(c, "a")
    with pytest.raises(PyDuplicateConstraintNameError):
        model.add_constraint(c, "a")
    with pytest.raises(PyIllegalConstraintNameError):
        model.add_constraint(c, "1a")
    c.name = "z"
    assert model.constraints["a"].name == "a"
    assert model.add_constraints([x <= 1, y <= 1], "p") == ["p_0", "p_1"] and model.num_constraints == 4


def test_add_constraints_from_its_own_view_never_blocks(model, xyz):
    x, y, _ = xyz
    model.add_constraints([x <= 1, y <= 1], ["a", "b"])
    with pytest.raises(PyDuplicateConstraintNameError, match="^duplicate constraint name: a$"):
        model.add_constraints(model.constraints, None)
    assert model.add_constraints(model.constraints, "copy_") == ["copy_a", "copy_b"]
    view = model.constraints
    view += model.constraints.get("a") if False else (x + y <= 2, "s")
    assert model.num_constraints == 5
    with pytest.raises(TypeError):  # the receiver itself: borrowed exclusively
        view.add_constraints(view, None)


def test_constraints_view_and_setter(model, xyz):
    x, y, _ = xyz
    view = model.constraints
    model.add_constraint(x <= 1, "a")
    assert len(view) == 1 and view["a"].rhs == 1.0
    view += (y <= 1, "b")
    view.remove("a")
    assert [k for k, _ in model.constraints] == ["b"]
    copy = model.deep_clone()
    view += x >= 0
    assert copy.num_constraints == 1 and model.num_constraints == 2
    standalone = collection_of(x + y == 1)
    model.constraints = standalone
    standalone += y >= 0
    assert model.num_constraints == 1
    model.constraints = model.constraints
    assert model.num_constraints == 1
    with pytest.raises(TypeError, match="argument 'coll': Expected \\(Py\\)ConstraintCollection"):
        model.constraints = [x <= 1]
    with pytest.raises(PyNoConstraintForKeyError):
        model.constraints["zz"]


@pytest.mark.parametrize("attribute", ["name", "sense", "objective", "constraints", "_metadata"])
def test_attributes_cannot_be_deleted(model, attribute):
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(model, attribute)


def test_name_sense_and_metadata_attributes(model, xyz, env):
    x, _, _ = xyz
    model.set_objective(-x)
    model.name = ""
    assert model.name == ""
    model.sense = PySense.Max
    assert model.sense == PySense.Max and str(model.objective) == "-x"
    model.set_sense(PySense.Min)
    assert model.sense == PySense.Min and model.sense is not PySense.Min
    with pytest.raises(TypeError, match="argument 'sense'"):
        model.sense = 1
    with pytest.raises(TypeError, match="argument 'name'"):
        model.name = 1
    other = PyModel("o", PySense.Min, env)
    model._metadata = other._metadata
    other._metadata["k"] = 1
    assert model._metadata["k"] == 1
    with pytest.raises(TypeError, match="argument 'metadata'"):
        model._metadata = {}


# ---- variables --------------------------------------------------------------------


def test_add_variable(model, env):
    x = model.add_variable("x")
    assert x.vtype == PyVtype.Binary and x.name == "x" and model.num_variables == 0
    r = model.add_variable("r", PyVtype.Real, None, PyUnbounded)
    assert str(r.bounds) == str(model.add_variable("r2", PyVtype.Real).bounds)
    assert r.bounds.upper is PyUnbounded
    assert model.add_variable("r3", PyVtype.Real, upper=float("inf")).bounds.upper == float("inf")
    assert model.get_variable("r").name == "r"


@pytest.mark.parametrize(
    "kwargs, error, text",
    [
        ({"name": "b", "lower": 0}, PyVariableCreationError, "cannot set bounds for vtype"),
        ({"name": "n", "vtype": PyVtype.Integer, "lower": 0.5}, PyVariableCreationError, "integer"),
        ({"name": "q", "lower": "a"}, PyQuorvelModelError, "^Expected float, None, or 'Unbounded'$"),
        ({"name": "q", "vtype": 3}, TypeError, "argument 'vtype'"),
        ({"name": "1x"}, PyVariableNamesError, "variable name '1x' invalid"),
        ({"name": 5}, TypeError, "argument 'name'"),
    ],
)
def test_add_variable_refusals(model, kwargs, error, text):
    with pytest.raises(error, match=text):
        model.add_variable(**kwargs)
    with pytest.raises(PyVariableNotExistingError):
        model.get_variable(kwargs["name"] if isinstance(kwargs["name"], str) else "5")


def test_fallback_names(model):
    first = model.add_variable("x")
    with pytest.raises(PyVariableExistsError, match="^variable exists: x$"):
        model.add_variable("x")
    second = model.add_variable_with_fallback("x")
    assert second.name.startswith("x_") and second.name != "x"
    with pytest.raises(PyVariableExistsError, match=second.name):
        model.add_variable_with_fallback("x")
    assert first.name == "x"


@pytest.mark.parametrize(
    "shape, delimiter, names, array_shape",
    [
        (3, None, ["x0", "x1", "x2"], (3,)),
        ((3,), None, ["x0", "x1", "x2"], (3,)),
        ((2, 2), None, ["x0,0", "x0,1", "x1,0", "x1,1"], (2, 2)),
        ([2, 2], "_", ["x0_0", "x0_1", "x1_0", "x1_1"], (2, 2)),
        ((1, 1, 2), None, ["x0,0,0", "x0,0,1"], (1, 1, 2)),
        ((), None, ["x"], ()),
        (0, None, [], (0,)),
        ((0, 4), None, [], (0, 4)),
        (np.array([2]), "-", ["x0", "x1"], (2,)),
    ],
)
def test_add_variables_names_and_shapes(model, shape, delimiter, names, array_shape):
    array = model.add_variables("x", shape, delimiter=delimiter)
    assert isinstance(array, np.ndarray) and array.dtype == object and array.shape == array_shape
    assert [v.name for v in array.flat] == names
    assert all(isinstance(v, PyVariable) for v in array.flat)


def test_add_variables_argument_refusals(model):
    for shape in ("ab", -1, 1.5):
        with pytest.raises(TypeError, match="argument 'shape': failed to extract enum Shape \\('Tuple \\| Single'\\)"):
            model.add_variables("x", shape)
    with pytest.raises(TypeError, match="argument 'with_fallback'"):
        model.add_variables("w", 2, with_fallback=1)
    fallback = model.add_variables("x", 3, with_fallback=True)
    assert [v.name for v in fallback] == ["x0", "x1", "x2"]
    again = model.add_variables("x", 3, with_fallback=True)
    assert [v.name[:3] for v in again] == ["x0_", "x1_", "x2_"]


def create_one_by_one(model, name, shape, vtype=None, lower=None, upper=None, with_fallback=False,
                      delimiter=None):
    """The elements of add_variables created one at a time, in C order, up to the first refusal (raised)."""
    dims = (shape,) if isinstance(shape, int) else tuple(shape)
    create = model.add_variable_with_fallback if with_fallback else model.add_variable
    for index in itertools.product(*(range(d) for d in dims)):
        element = name + (delimiter if delimiter is not None else ",").join(str(i) for i in index)
        create(element, vtype, lower, upper)


# Each call fails at some element and raises its error as creating the
# elements one by one would; the elements before it stay created, the later
# ones are not (ids included). A shape too large is refused before anything
# is created.
@pytest.mark.parametrize(
    "existing, args, kwargs, error, text",
    [
        ([], ("x", (2, 2)), {"delimiter": "-"}, PyVariableNamesError, "variable name 'x0-0' invalid"),
        # (2**32, 2**32) multiplies to 2**64, which wraps a 64-bit counter to 0.
        ([], ("huge", (2**40, 2**40)), {}, ValueError, "shape too large"),
        ([], ("huge", (2**32, 2**32)), {}, ValueError, "shape too large"),
        ([], ("b", 3), {"lower": 0}, PyVariableCreationError, "cannot set bounds for vtype Binary"),
        (["x1"], ("x", 3), {}, PyVariableExistsError, "^variable exists: x1$"),
        # Without a delimiter y1 then 10 and y11 then 0 give one name twice.
        ([], ("y", (12, 12)), {"delimiter": ""}, PyVariableExistsError, "^variable exists: y110$"),
        (["x1", "x1"], ("x", 3), {"with_fallback": True}, PyVariableExistsError, "^variable exists: x1_"),
        (["x1_0"], ("x", (2, 2)), {"delimiter": "_"}, PyVariableExistsError, "^variable exists: x1_0$"),
        (["x0"], ("x", (2, 2)), {"delimiter": "-", "with_fallback": True}, PyVariableNamesError,
         "^variable name 'x0-0' invalid"),
        ([], ("n", 2), {"vtype": PyVtype.Integer, "lower": 0.5}, PyVariableCreationError,
         "^invalid bounds: Invalid lower bound for integer variable.$"),
        ([], ("s", 2), {"vtype": PyVtype.Spin, "upper": PyUnbounded}, PyVariableCreationError,
         "^invalid bounds: cannot set bounds for vtype Spin$"),
    ],
)
def test_add_variables_refusals_end_as_one_by_one_creation(existing, args, kwargs, error, text):
    def fresh():
        env = PyEnvironment()
        model = PyModel("m", PySense.Min, env)
        for name in existing:
            model.add_variable_with_fallback(name)
        return env, model

    def state(env, model):
        return [(v.id, v.name, v.vtype, str(v.bounds)) for v in env.variables()], \
            model.add_variable("probe").id

    env, model = fresh()
    before = state(*fresh())
    with pytest.raises(error, match=text) as in_bulk:
        model.add_variables(*args, **kwargs)
    if error is ValueError:
        assert state(env, model) == before
        return
    single_env, single_model = fresh()
    with pytest.raises(error) as one_by_one:
        create_one_by_one(single_model, *args, **kwargs)
    assert str(in_bulk.value) == str(one_by_one.value)
    assert state(env, model) == state(single_env, single_model)


def test_add_variables_keeps_the_elements_before_a_taken_name(model, env):
    model.add_variable("x1")
    with pytest.raises(PyVariableExistsError, match="^variable exists: x1$"):
        model.add_variables("x", 3)
    assert [v.name for v in env.variables()] == ["x1", "x0"]
    assert model.get_variable("x0").id == 1
    with pytest.raises(PyVariableNotExistingError):
        model.get_variable("x2")


# ---- queries ------------------------------------------------------------------------


def test_variables_vtypes_and_specs(model, xyz):
    x, y, z = xyz
    r = model.add_variable("r", PyVtype.Real)
    assert model.variables() == [] and model.vtypes() == [] and model.num_variables == 0
    model.set_objective(y + 2 * z * r)
    model.add_constraint(x + y <= 1)
    model.add_constraint(x * y + z >= 1)
    model.add_constraint(~x + r == 1)
    assert [v.name for v in model.variables()] == ["y", "z", "r", "x"]
    assert model.vtypes() == [PyVtype.Binary, PyVtype.Integer, PyVtype.Real]
    assert model.num_variables == 4
    specs = model.get_specs()
    assert isinstance(specs, PyModelSpecs)
    assert str(specs) == (
        "ModelSpecs(sense=Minimize, vtype=Binary | Integer | Real, constraints=Equality | LessEqual | "
        "GreaterEqual, max_degree=2, max_constraint_degree=2, max_num_variables=4)"
    )
    assert model.satisfies(specs)
    assert not model.satisfies(PyModelSpecs(None, None, [PyCtype.Inequality], None, None, None))
    assert model.satisfies(PyModelSpecs(None, None, None, None, None, None))
    model.add_constraint(x <= 5)
    assert str(specs).endswith("max_num_variables=4)")  # the specs are a copy
    with pytest.raises(TypeError, match="argument 'specs': Expected \\(Py\\)ModelSpecs"):
        model.satisfies(5)


def test_inverted_twin_only(model, xyz):
    x, _, _ = xyz
    model.set_objective(~x)
    assert model.variables() == [] and model.num_variables == 0 and model.vtypes() == []
    model.add_objective(x + 0)
    assert [v.name for v in model.variables()] == ["x"] and model.vtypes() == [PyVtype.Binary]


def test_a_variable_with_the_highest_id():
    """A stored environment may hold the id 2**32 - 2: the model's queries,
    evaluation, violated constraints, expression evaluation, LP and MPS
    writing and passes keep their cost by the terms (a table by id would be
    gigabytes long)."""
    env = PyEnvironment.decode(bytes.fromhex("1210120e1a0600feffffff0f3a01613a0162"))
    a, b = env.get_variable("a"), env.get_variable("b")
    assert (a.id, b.id) == (0, 2**32 - 2)
    model = PyModel("m", PySense.Max, env)
    model.set_objective(3 * b + a * b)
    model.add_constraint(a + b <= 1, "c")
    assert model.num_variables == 2
    assert [v.name for v in model.variables()] == ["b", "a"] and model.vtypes() == [PyVtype.Binary]
    assert str(model.get_specs()) == (
        "ModelSpecs(sense=Maximize, vtype=Binary, constraints=LessEqual, max_degree=2, "
        "max_constraint_degree=1, max_num_variables=2)"
    )
    samples = PySolution.from_dicts([{"a": 1, "b": 1}, {"a": 0, "b": 1}], env, *[None] * 6)
    evaluated = model.evaluate(samples)
    assert evaluated.obj_values.tolist() == [4.0, 3.0]
    assert [v.constraints for v in evaluated] == [{"c": False}, {"c": True}]
    assert [v.feasible for v in evaluated] == [False, True]
    assert [(key, str(c)) for key, c in model.violated_constraints(samples[0].sample)] == [("c", "a + b <= 1")]
    assert len(model.violated_constraints(samples[1].sample)) == 0
    objective = model.objective
    assert objective.evaluate(samples).tolist() == [4.0, 3.0]
    assert objective.evaluate_sample(samples[1].sample) == 3.0
    assert objective.evaluate_sample({"a": 0.5, "b": 2}) == 7.0
    with pytest.raises(PyVariableNotExistingError, match="^variable does not exist: a$"):
        objective.evaluate_sample({"b": 1})
    with pytest.raises(PyVariableNotExistingError, match="^variable does not exist: a$"):
        objective.evaluate(PySolution.from_dicts([{"b": 1}], env, *[None] * 6))
    assert PyLpTranslator.from_qvm(model) == (
        "\\ Model m\n\\ Problem name: m\n\nMaximize\n [ 2 a * b ] / 2 + 3 b\nSubject To\n c: 1 a + 1 b <= 1\n"
        "Bounds\n\nBinaries\n b a\n\nEnd"
    )
    assert PyMpsTranslator.from_qvm(model) == (
        "NAME          m\nOBJSENSE\n MAX\nROWS\n N  OBJ\n L  c\nCOLUMNS\n    a  c  1.0\n    b  OBJ  3.0\n"
        "    b  c  1.0\nRHS\n    RHS1      c  1.0\nBOUNDS\n BV BND1      b\n BV BND1      a\nQUADOBJ\n"
        "    a  b  1.0\nENDATA"
    )
    output = PyPassManager([PyToBinaryMinimizationPipeline()]).run(model)
    assert str(output.model) == "Model: m\nMinimize\n  -a * b - 3 * b\nSubject To\n  c: a + b <= 1\nBinary\n  a b"
    assert output.model.num_variables == 2


# ---- text, encoding, hash ------------------------------------------------------------


def test_texts(model, xyz):
    x, y, z = xyz
    assert repr(PyModel("m1", PySense.Min, PyEnvironment())) == (
        "Model(name=m1, sense=Minimize, objective=0, constraints={})"
    )
    model.set_objective(x + 2 * z)
    model.add_constraint(x + y <= 1, "a")
    assert repr(model) == "Model(name=m, sense=Minimize, objective=x + 2 z, constraints={a: x + y <= 1})"
    assert str(model) == (
        "Model: m\nMinimize\n  x + 2 * z\nSubject To\n  a: x + y <= 1\nBounds\n  0 <= z <= 9\n"
        "Binary\n  x y\nInteger\n  z"
    )


def test_encode_decode(model, xyz):
    x, y, z = xyz
    model.set_objective(x + 2 * y * z - 3, PySense.Max)
    model.add_constraint(x + y <= 1, "a")
    model.add_constraint(z == 4, "b")
    model._metadata["k"] = "v"
    blob = model.encode()
    plain = model.encode(False)
    assert plain == model.encode(None) == model.serialize(compress=False)
    assert model.encode(level=None) == blob
    for data in (blob, plain, model.encode(True, 19)):
        copy = PyModel.decode(data)
        assert copy.equal_contents(model) and copy.name == "m" and copy.sense == PySense.Max
        assert copy.environment.id != model.environment.id and len(copy._metadata) == 0
        assert copy.hash() == model.hash()
    assert PyModel.deserialize(blob).equal_contents(model)
    # A frame cut short: the decompressor's failure, as for every stored form.
    def compressed(frame):
        inner = b"\x08\x01\x12" + bytes([len(frame)]) + frame
        return b"\x12" + bytes([len(inner)]) + inner

    small = PyModel.decode(sealed(b"\x2a\x03Min")).encode()
    frame = small[6:]
    assert small == compressed(frame)
    for cut in (frame[:-1], frame[:4], frame + b"\x28"):
        with pytest.raises(OSError, match="^incomplete frame$"):
            PyModel.decode(compressed(cut))
    with pytest.raises(OSError, match="^Unknown frame descriptor$"):
        PyModel.decode(compressed(frame + b"\x00\x00\x00\x00\x00"))
    with pytest.raises(TypeError, match="argument 'data'"):
        PyModel.decode("text")
    with pytest.raises(TypeError, match="argument 'compress'"):
        model.encode(1)
    with pytest.raises(OverflowError):
        model.encode(True, 2**40)


def sealed(message):
    """The envelope around a message: SerVersioned { 2: SerCompressed { 2: message } }."""

    def field2(data):
        assert len(data) < 128
        return b"\x12" + bytes([len(data)]) + data

    return field2(field2(message))


@pytest.mark.parametrize(
    "payload, outcome",
    [
        (b"", "Matching variant not found"),
        (b"\x2a\x03Max", PySense.Max),
        (b"\x2a\x03Min", PySense.Min),
        (b"\x2a\x03max", "Matching variant not found"),
        (b"\x2a\x08MAXIMIZE", "Matching variant not found"),
        (b"\x2a\x08Minimize\x0a\xff", "failed to decode"),
    ],
)
def test_decode_sense_texts(payload, outcome):
    blob = sealed(payload)
    if isinstance(outcome, str):
        with pytest.raises(PyDecodeError, match=outcome):
            PyModel.decode(blob)
    else:
        m = PyModel.decode(blob)
        assert m.sense == outcome and m.name == "" and m.num_constraints == 0


def test_hash_follows_content_not_metadata(model, xyz):
    x, y, _ = xyz
    model.add_constraint(x + y <= 1, "a")
    h = model.hash()
    assert 0 <= h < 2**64
    signed = h - 2**64 if h >= 2**63 else h
    assert hash(model) == (-2 if signed == -1 else signed)
    model._metadata["k"] = 1
    assert model.hash() == h
    model.constraints["a"] = x + y <= 2
    assert model.hash() != h


# Binaries a (id 0) and b (id 2^32 - 2): the stored environment, with and without its envelope.
FAR_ENV = bytes.fromhex("1210120e1a0600feffffff0f3a01613a0162")
FAR_ENV_MESSAGE = FAR_ENV[4:]
ONE = struct.pack("<d", 1.0)


# Of a collection whose one constraint is named "c": its right-hand side 1.0, its comparator <=.
COLLECTION_TAIL = b"\x12\x08" + ONE + b"\x1a\x01\x00\x22\x01c"


def far_blob(kind, at=2**32 - 2):
    """The compressed blob (1.18 MB) of the model or collection whose one
    expression is the variable at id `at` (by default b): its dense lists
    run to that id, 38 GB of zeros that take seconds to read."""
    n = at + 1
    expression = [b"\x12" + varint(n), n - 1, b"\x01\x22" + varint(8 * n), 8 * (n - 1), ONE]
    length = sum(p if isinstance(p, int) else len(p) for p in expression)
    first = [b"\x0a" + varint(length)] + expression
    if kind == "model":
        return frame_blob(first + [b"\x1a" + varint(len(FAR_ENV_MESSAGE)) + FAR_ENV_MESSAGE + b"\x2a\x03Min"])
    return frame_blob(first + [COLLECTION_TAIL])


def false_flags_blob(count):
    """The collection {c: 0 <= 1} whose left-hand side stores `count` false
    flags, in a frame that keeps its size to itself and is cut at its end:
    read to the end, it fails."""
    lhs = b"\x12" + varint(count)
    pieces = [b"\x0a" + varint(len(lhs) + count), lhs, count, COLLECTION_TAIL]
    return frame_blob(pieces, sized=False, cut=True)


@pytest.mark.parametrize(
    "work",
    [
        lambda m: m.hash(),
        hash,
        lambda m: PyModel.decode(far_blob("model")),
        lambda m: PyConstraintCollection.decode(far_blob("collection"), m.environment),
        lambda m: PyConstraintCollection.decode(far_blob("collection"), FAR_ENV),
        # 64 Gi flags, first counted (the frame does not say its size), then read
        lambda m: PyConstraintCollection.decode(false_flags_blob(2**36), m.environment),
        lambda m: m.constraints.encode(),
        lambda m: m.encode(),
    ],
)
def test_work_on_a_far_id_stops_at_ctrl_c(work):
    # The variable at id 2^32 - 2 makes each expression's part of the hash stream 36 GB (seconds),
    # nearly all of it zeros: hashing all of them would take hours. Its stored lists are as long:
    # reading them takes seconds, writing the constraints hours. The stored environment lists the
    # four billion ids below it that no variable holds (21 GB), made as they are written.
    env = PyEnvironment.decode(FAR_ENV)
    far = env.variables()[1]
    m = PyModel("far", PySense.Min, env)
    m.set_objective(far + 0)
    for i in range(1000):
        m.add_constraint(far <= 1, f"c{i}")
    with pytest.raises(KeyboardInterrupt) as info, sigint_soon():
        work(m)
    # Stopped as it worked: a signal noticed only at the end would come with the work's own
    # failure, if any, as its context (the flags' frame is cut at its end).
    assert info.value.__context__ is None
    # The model's lock was released: it edits and shows as before.
    m.set_objective(2 * far)
    assert str(m.objective) == "2 b"


def test_a_flag_past_the_ids_belongs_to_no_variable():
    # The one true flag of the collection's left-hand side at 2^32 + 5, over an environment whose x has
    # the id 5: no variable holds the position, and the collection is refused (not read as x <= 1, nor
    # as 0 <= 1).
    env = PyEnvironment.decode(bytes.fromhex("120812061a01053a0178"))
    assert [(v.name, v.id) for v in env.variables()] == [("x", 5)]
    text = "^decoding failed: .*SerExpression.linear: variable 4294967301 is not in the environment$"
    with pytest.raises(PyDecodeError, match=text):
        PyConstraintCollection.decode(far_blob("collection", at=2**32 + 5), env)


PATTERN = [bytes(range(256)) * 1171 + bytes(224)]  # 300,000 bytes
SENSE_FRAME = zstd_frame([b"\x2a\x03Min"])  # a whole model message


@pytest.mark.parametrize(
    "blob, text",
    [
        pytest.param(frame_blob(PATTERN, -2), "Destination buffer is too small", id="-2"),
        pytest.param(frame_blob(PATTERN, 2), "Data corruption detected", id="+2"),
        # Beyond the room given: decoded piece by piece, the frame is held to its size as it ends.
        pytest.param(frame_blob(PATTERN, 2**26 - 300_000), "Data corruption detected", id="2^26"),
        pytest.param(frame_blob(PATTERN, 2**40 - 300_000), "Data corruption detected", id="2^40"),
        # After a frame holding a whole message, a frame of zeros decoded piece by piece (past the 64 KiB
        # the output grows by) and ended by an empty block: held to its size to the byte, short or over.
        pytest.param(frame_blob([bytes(70_000)], 1, before=SENSE_FRAME), "Data corruption detected",
                     id="second frame 1 short"),
        pytest.param(frame_blob([bytes(70_001)], -1, before=SENSE_FRAME), "Data corruption detected",
                     id="second frame 1 over"),
        # Frames of zstd's older format: one that declares 10 bytes and holds 3, and one that declares
        # 33 and holds the collection {c: x <= 1} and 2 bytes more.
        pytest.param(bytes.fromhex("12130801120f27b52ffd200a400003616263c00000"), "Data corruption detected",
                     id="older format short"),
        pytest.param(bytes.fromhex("12330801122f27b52ffd20214000230a0f08011201012208000000000000f03f1208000000"
                                   "000000f03f1a0100220163ffffc00000"), "Data corruption detected",
                     id="older format over"),
    ],
)
def test_readers_agree_on_a_frame_of_the_wrong_size(blob, text):
    # zstd decodes a frame whose declared content fits the room it is given in one pass, and then
    # names its failures by that room: each reader offers the room the others do.
    env = PyEnvironment()
    with env:
        PyVariable("x", PyVtype.Binary)
    for read in (PyModel.decode, PyEnvironment.decode, lambda b: PyConstraintCollection.decode(b, env)):
        with pytest.raises(OSError, match=f"^{text}$"):
            read(blob)


# ---- comparison, substitution, copies -------------------------------------------------


def test_equal_contents_and_deep_clone(model, xyz):
    x, y, _ = xyz
    model.set_objective(x + y)
    model.add_constraint(x <= 1, "a")
    model._metadata["k"] = 1
    clone = model.deep_clone()
    assert clone.environment.id != model.environment.id and len(clone._metadata) == 0
    assert model.equal_contents(clone)
    clone.name = "renamed"
    assert model.equal_contents(clone)

    class Holder:
        _m = model

    assert model.equal_contents(Holder())
    clone.sense = PySense.Max
    assert not model.equal_contents(clone)
    with pytest.raises(TypeError, match="^argument 'other': Expected \\(Py\\)Model$"):
        model.equal_contents(5)

    class Raising:
        @property
        def _m(self):
            raise ValueError("no")

    with pytest.raises(TypeError, match="Expected \\(Py\\)Model"):
        model.equal_contents(Raising())


def test_substitute(model, xyz):
    x, y, z = xyz
    model.set_objective(x + 2 * y)
    model.add_constraint(x + y <= 1, "a")
    model.substitute(y, z)
    assert str(model.objective) == "x + 2 z" and str(model.constraints["a"]) == "x + z <= 1"
    with pytest.raises(PyVariableNotExistingError):
        model.get_variable("y")
    model.substitute(x, 1 - z)
    assert str(model.objective) == "z + 1"
    with pytest.raises(TypeError, match="failed to extract enum Replacement \\('Expr \\| Var'\\)"):
        model.substitute(z, 3)
    with pytest.raises(PyDifferentEnvsError):
        model.substitute(z, other_env_variable())
    with pytest.raises(PyVariableNotExistingError):
        model.substitute(y, z)


def test_expressions_over_a_removed_variable(model, xyz):
    """A model's substitution removes the variable from the shared
    environment: expressions that still use it refuse what needs its name."""
    x, y, z = xyz
    e = x + 2 * y + 3 * z
    c = x + y <= 1
    model.set_objective(e)
    model.substitute(y, z)
    assert str(model.objective) == "x + 5 z"
    assert [coefficient for _, coefficient in e.items()] == [1.0, 2.0, 3.0]  # the terms stay
    uses = (lambda: str(e), lambda: str(c), lambda: e.variables(), lambda: y.name,
            lambda: e.evaluate_sample({"x": 1.0, "z": 1.0}),
            lambda: e.evaluate_sample({"x": 1.0, "y": 1.0, "z": 1.0}))
    for use in uses:
        with pytest.raises(PyVariableNotExistingError, match="^variable does not exist: "):
            use()
    with pytest.raises(PyVariableNotExistingError):
        e.substitute(y, x)
    with pytest.raises(PyVariableNotExistingError):
        model.substitute(y, x)
    rebuilt = model.objective + x
    assert str(rebuilt) == "2 x + 5 z"


def test_capsule_shares_model_and_metadata(model, xyz):
    x, _, _ = xyz
    metadata_capsule, model_capsule = model._to_capsule()
    twin = PyModel._from_capsule((metadata_capsule, model_capsule))
    twin.add_constraint(x <= 1, "a")
    twin._metadata["k"] = 1
    assert model.num_constraints == 1 and model._metadata["k"] == 1
    with pytest.raises(ValueError):
        PyModel._from_capsule((model_capsule, metadata_capsule))
    with pytest.raises(TypeError, match="argument 'capsule'"):
        PyModel._from_capsule([metadata_capsule, model_capsule])
    del model, twin
    gc.collect()
    revived = PyModel._from_capsule((metadata_capsule, model_capsule))
    assert revived.num_constraints == 1 and revived._metadata["k"] == 1


capsule_name = ctypes.pythonapi.PyCapsule_GetName
capsule_name.restype = ctypes.c_char_p
capsule_name.argtypes = [ctypes.py_object]


def test_view_capsules_carry_the_model(model, xyz):
    x, _, _ = xyz
    objective, constraints = model.objective._to_capsule(), model.constraints._to_capsule()
    assert capsule_name(objective) == b"builtins.capsule.PyExprContent.Model"
    assert capsule_name(constraints) == b"builtins.capsule.PyConstraintCollectionContent.Model"
    assert capsule_name((x + 1)._to_capsule()) == b"builtins.capsule.PyExprContent.Expr"
    assert capsule_name(PyConstraintCollection()._to_capsule()) == b"builtins.capsule.PyConstraintCollectionContent.Cc"
    metadata, handle = model._to_capsule()
    assert (capsule_name(metadata), capsule_name(handle)) == (b"builtins.capsule.PyModelMetadata", b"builtins.capsule.PyModel")
    view = PyExpression._from_capsule(objective)
    view += x
    assert str(model.objective) == "x"
    with pytest.raises(ValueError, match="^input is an unexpected capsule type.$"):
        PyExpression._from_capsule(handle)


def test_decoding_in_threads_while_the_model_is_edited(model, xyz):
    """decode lets other threads run (it works on new objects only)."""
    import threading

    x, y, _ = xyz
    model.add_constraints([x + y <= k for k in range(200)], "c")
    blob = model.encode()
    results, errors = [], []

    def decode():
        try:
            for _ in range(20):
                results.append(PyModel.decode(blob).num_constraints)
        except Exception as error:  # pragma: no cover - reported below
            errors.append(error)

    threads = [threading.Thread(target=decode) for _ in range(4)]
    for t in threads:
        t.start()
    for k in range(200):
        model.constraints += (x - y <= k, f"d{k}")
    for t in threads:
        t.join()
    assert not errors and results == [200] * 80 and model.num_constraints == 400
