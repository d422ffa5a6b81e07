"""A user's first steps with quorvel_model: an environment, variables of each
type, expressions built with operators and quicksum, their text, evaluation,
constraints, a small model with its text, specs, hash and stored
form, and solutions: built, evaluated, summarised, printed and stored."""

import numpy as np

from quorvel_model import (
    PyCtype,
    PyEnvironment,
    PyExpression,
    PyModel,
    PyModelSpecs,
    PySense,
    PySolution,
    PyUnbounded,
    PyValueSource,
    PyVariable,
    PyVtype,
    __version__,
    quicksum,
)

print(f"quorvel_model native core {__version__}\n")

with PyEnvironment() as env:
    # Variables of every type; bounds where the type allows them.
    x = PyVariable("x", PyVtype.Binary)
    y = PyVariable("y", PyVtype.Binary)
    s = PyVariable("s", PyVtype.Spin)
    n = PyVariable("n", PyVtype.Integer, lower=-3, upper=7)
    r = PyVariable("r", PyVtype.Real, lower=PyUnbounded, upper=2.5)
    not_x = ~x  # the inverted binary partner of x
    for v in (x, y, s, n, r, not_x):
        print(f"  {v}")
    print(f"\n{env}\n")

    # Expressions with the ordinary operators.
    e = 3 * x + 2 * y * n - 0.5 * s + r + 4
    print("e          =", e)
    print("degree     =", e.degree(), " variables:", [v.name for v in e.variables()])
    print("x * x      =", x * x, "   (binary: idempotent)")
    print("s * s      =", s * s, "   (spin: squares to 1)")
    print("x * ~x     =", x * not_x, "   (a binary times its inverse)")
    print("(n + 1)**3 =", (n + 1) ** 3)

    # quicksum adds into one expression in place.
    weights = [1.5, -2.0, 0.25]
    total = quicksum(w * v for w, v in zip(weights, [x, y, n]))
    print("\nquicksum   =", total)
    objective = PyExpression()
    quicksum([x, y, 10], start=objective)  # `start` is edited in place
    objective += 2 * n
    print("objective  =", objective)

    # Terms, evaluation, substitution and separation.
    print("\nterms of e:")
    for term, coefficient in e.items():
        print(f"  {str(term):<20s} {coefficient:g}")
    sample = {"x": 1, "y": 0, "s": -1, "n": 2, "r": 1.25}
    print("e at", sample, "=", e.evaluate_sample(sample))
    print("e with n := 2 y + 1 :", e.substitute(n, 2 * y + 1))
    with_x, rest = e.separate([x])
    print("separate([x])       :", with_x, "|", rest)

    # Comparisons state constraints.
    budget = (3 * x + 2 * y <= (4, "budget"))
    print("\nconstraint", budget.name, ":", budget)
    floor = n - r >= 1
    print("constraint", floor.name, ":", floor)

    # Stored forms: an expression read back in its own environment, or with
    # the environment's own blob into a new environment with the same names.
    blob = e.encode()
    env_blob = env.encode()
    print(f"\nencoded e in {len(blob)} bytes, the environment in {len(env_blob)} bytes")
    print("decoded in env        :", PyExpression.decode(blob, env))
    copy = PyExpression.decode(blob, env_blob)
    print("decoded with env blob :", copy, " same contents:", copy.equal_contents(e),
          " same environment:", copy.environment == env)

# A small model: an objective, named constraints and bounds of each kind.
print("\n--- a model ---")
model = PyModel("knapsack", PySense.Max, PyEnvironment())
items = model.add_variables("take", 3)  # binary: bounds [0, 1]
extra = model.add_variable("extra", PyVtype.Integer, lower=0, upper=5)  # both bounds
slack = model.add_variable("slack", PyVtype.Real, lower=-2.0)  # a lower bound only
free = model.add_variable("free", PyVtype.Real, lower=PyUnbounded, upper=PyUnbounded)  # unbounded
model.set_objective(quicksum(v * w for v, w in zip(items, [4, 3, 5])) + 2 * extra - slack)
model.add_constraint(quicksum(items) + extra <= 4, "capacity")
model.add_constraints([items[0] + items[1] >= 1, slack - free == 0], ["pick_one", "balance"])
model.constraints += (extra - 2 * items[2] <= 1, "link")  # a live view: edits reach the model
model.objective += 0.5 * free  # the objective view as well
model._metadata["source"] = "demo"
print(model)
print("\nspecs:", model.get_specs())
linear = PyModelSpecs(None, None, [PyCtype.Inequality, PyCtype.Equality], 1, 1, None)
print("linear with (in)equalities:", model.satisfies(linear))
print("hash:", hex(model.hash()))
stored = model.encode()
restored = PyModel.decode(stored)
print(f"encoded in {len(stored)} bytes; decoded: same contents {restored.equal_contents(model)}, "
      f"same hash {restored.hash() == model.hash()}, metadata left behind {len(restored._metadata) == 0}")

# ---- Solutions: samples from dicts, an array and a seeded random draw ----
print("\n--- solutions ---")
with PyEnvironment() as senv:
    a = PyVariable("a", PyVtype.Binary)
    b = PyVariable("b", PyVtype.Binary)
    c = PyVariable("c", PyVtype.Binary)
    t = PyVariable("t", PyVtype.Spin)
    k = PyVariable("k", PyVtype.Integer, lower=0, upper=3)
plan = PyModel("plan", PySense.Min, senv)
plan.set_objective(2 * a - 3 * b + c * k + t)
plan.add_constraint(a + b + c <= 2, "capacity")

# With the model given, each constructor evaluates what it built.
from_dicts = PySolution.from_dicts(
    [{"a": 1, "b": 1, "c": 0, "t": -1, "k": 2}, {"a": 0, "b": 1, "c": 1, "t": 1, "k": 3},
     {"a": 1, "b": 1, "c": 0, "t": -1, "k": 2}],
    None, plan, None, None, None, None, None)
array = np.array([[0, 1, 0, -1, 1], [1, 1, 1, 1, 0], [0, 0, 1, -1, 3]], dtype=float)
from_array = PySolution.from_arrays(array, None, None, plan, None, None, None, None, None)
drawn = plan.evaluate(PySolution.from_random(1000, 42, senv, None, None, None))  # or evaluate later
for label, sol in (("from dicts", from_dicts), ("from an array", from_array), ("seeded random", drawn)):
    best = sol.best()
    print(f"{label:>14}: {len(sol)} distinct of {int(sol.counts.sum())} samples, "
          f"best {best[0].obj_value if best else None} at {best[0].sample if best else None}, "
          f"CVaR(0.1) {sol.cvar(0.1, PyValueSource.Obj):.3f}, feasible {sol.feasibility_ratio():.1%}")
print("\nthe most violated constraint:", drawn.highest_constraint_violation())
print(drawn.print("column", 80, 5, 6, 10, "after"))
kept = drawn.filter(lambda view: view.feasible and view.obj_value < -2)
print(f"{len(kept)} feasible samples with objective below -2:")
print(kept.print("row", 80, 5, 4, 10, "before"))
blob = drawn.encode()
print(f"stored in {len(blob)} bytes; read back equal: {PySolution.decode(blob).samples.tolist() == drawn.samples.tolist()}")

# ---- Transformations: a constrained model made an unconstrained binary one ----
import itertools  # noqa: E402

from quorvel_model import PyPassManager, PyToUnconstrainedBinaryPipeline  # noqa: E402

print("\n--- transformations ---")
shifts = PyModel("shifts", PySense.Max, PyEnvironment())
pick = shifts.add_variables("pick", 3)
crew = shifts.add_variable("crew", PyVtype.Integer, lower=0, upper=2)
shifts.set_objective(3 * pick[0] + 2 * pick[1] + 4 * pick[2] + crew)
shifts.add_constraint(pick[0] + pick[1] + pick[2] <= 2, "at_most_two")
shifts.add_constraint(pick[2] - crew <= 0, "needs_crew")
shifts.add_constraint(pick[0] + crew >= 1, "staffed")
print(shifts)

manager = PyPassManager([PyToUnconstrainedBinaryPipeline(10.0)])
print(f"\n{manager}\n")
output = manager.run(shifts)
flat = output.model
print(f"transformed: {len(flat.variables())} binary variables, {len(flat.constraints)} constraints, "
      f"sense {flat.sense}")

# A stand-in solver: every assignment of the transformed model is scored and
# the four lowest energies form the solution.
names = [v.name for v in flat.variables()]
grid = np.array(list(itertools.product([0, 1], repeat=len(names))), dtype=float)
energies = flat.objective.evaluate(PySolution.from_arrays(grid, names, None, flat, None, None, None, None, None))
lowest = np.argsort(energies, kind="stable")[:4]
solved = PySolution.from_arrays(grid[lowest], names, None, flat, None, None, None, None, None)
back = output.record.backward(solved)
print(f"backward: {len(back)} samples over {back.variable_names}")
print(shifts.evaluate(back).print("row", 100, 4, 6, 10, "after"))  # scored against the original model
best = back.samples[int(np.argmin(back.raw_energies))].to_dict()
print("lowest-energy sample, mapped back:", best)
print("its objective in the original model:", shifts.objective.evaluate_sample(best))
