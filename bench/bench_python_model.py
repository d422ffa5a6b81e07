"""Models from Python: bulk insertion of constraints, the codec, hash and
text of a 1,000,000-term model beside the core's own figures, the same model
built with PuLP and dimod's CQM (time and peak memory, each in a process of
its own), and 1e6 constraints `x[i] + x[i-1] <= 1` built as objects and added
to a model, beside PuLP.

Run: .venv/bin/python bench/bench_python_model.py [--quick] [--no-peers]
"""

import gc
import json
import os
import subprocess
import sys
import time

import numpy as np

from quorvel_model import PyConstraintCollection, PyEnvironment, PyModel, PySense, quicksum
from timing_util import best_of, best_of_kept, status_kib

QUICK = "--quick" in sys.argv
NO_PEERS = "--no-peers" in sys.argv
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# The 1,000,000-term model (the same as bench/bench_model_binding.cpp): 500,000
# binary variables x{i}, all in the objective; 10,000 constraints c{k}:
# sum over j < 50 of (1 + j) x{(k + 7 j) mod 1000} <= 50. (The stored layout
# lists each expression's linear coefficients densely by id, so the
# constraints use low ids.)
VARIABLES = 500_000
CONSTRAINTS = 10_000
PER_CONSTRAINT = 50


def coefficient(i):
    return ((37 * i) % 101) / 10.0 + 0.5


def constraint_terms(k):
    return [((k + 7 * j) % 1000, 1.0 + j) for j in range(PER_CONSTRAINT)]


def status_mb(field):
    """VmHWM (peak) or VmRSS (current) of this process in MB; nan where the
    kernel does not report it."""
    try:
        return status_kib(field) / 1024.0
    except KeyError:
        return float("nan")


# ---- bulk insertion ----------------------------------------------------------------


def ten_term_constraints(n):
    model = PyModel("bulk", PySense.Min, PyEnvironment())
    x = model.add_variables("x", 1000)
    constraints = [quicksum(x[(k + 97 * j) % 1000] * (j + 1) for j in range(10)) <= 5 for k in range(n)]
    return model, constraints


def bench_bulk_insertion():
    print("bulk insertion of ten-term constraints (per constraint)")
    sizes = [25_000, 100_000] if not QUICK else [10_000, 25_000]
    for n in sizes:
        model, constraints = ten_term_constraints(n)
        array = np.array(constraints, dtype=object)
        env = model.environment

        def fresh():
            return PyModel("t", PySense.Min, env)

        def from_list():
            fresh().add_constraints(constraints, None)

        def from_array():
            fresh().add_constraints(array, None)

        def collection_iadd():
            coll = PyConstraintCollection()
            for c in constraints:
                coll += c

        def model_view_iadd():
            view = fresh().constraints
            for c in constraints:
                view += c

        for label, fn in [
            ("add_constraints(list)", from_list),
            ("add_constraints(ndarray)", from_array),
            ("collection += c", collection_iadd),
            ("model.constraints += c", model_view_iadd),
        ]:
            t = best_of(fn)
            print(f"  n={n:>7,}  {label:<26s} {t * 1e3:8.1f} ms  {t / n * 1e9:7.0f} ns/constraint")


# ---- the 1,000,000-term model ----------------------------------------------------------


def build_qvm_model():
    model = PyModel("bench", PySense.Min, PyEnvironment())
    x = model.add_variables("x", VARIABLES)
    model.set_objective(quicksum(coefficient(i) * x[i] for i in range(VARIABLES)))
    constraints = [quicksum(c * x[i] for i, c in constraint_terms(k)) <= 50 for k in range(CONSTRAINTS)]
    model.add_constraints(constraints, [f"c{k}" for k in range(CONSTRAINTS)])
    return model


def build_pulp_model():
    import pulp

    prob = pulp.LpProblem("bench", pulp.LpMinimize)
    x = [prob.add_variable(f"x{i}", cat="Binary") for i in range(VARIABLES)]
    prob += pulp.lpSum(coefficient(i) * x[i] for i in range(VARIABLES))
    for k in range(CONSTRAINTS):
        prob += (pulp.lpSum(c * x[i] for i, c in constraint_terms(k)) <= 50, f"c{k}")
    return prob


def build_cqm_model():
    import dimod

    cqm = dimod.ConstrainedQuadraticModel()
    names = [f"x{i}" for i in range(VARIABLES)]
    objective = dimod.BinaryQuadraticModel("BINARY")
    objective.add_linear_from((names[i], coefficient(i)) for i in range(VARIABLES))
    cqm.set_objective(objective)
    for k in range(CONSTRAINTS):
        terms = [(names[i], c) for i, c in constraint_terms(k)]
        cqm.add_constraint_from_iterable(terms, "<=", rhs=50, label=f"c{k}")
    return cqm


BUILDERS = {"quorvel_model": build_qvm_model, "PuLP": build_pulp_model, "dimod CQM": build_cqm_model}


def child_build(name):
    """Runs in a process of its own: build time and peak memory."""
    base = status_mb("VmRSS")
    t0 = time.perf_counter()
    built = BUILDERS[name]()
    elapsed = time.perf_counter() - t0
    print(json.dumps({"seconds": elapsed, "peak_mb": status_mb("VmHWM"), "base_mb": base}))
    del built


def core_figures():
    """The core's figures for the same model (bench_model_binding), if built."""
    binary = os.path.join(ROOT, "build", "bench", "bench", "bench_model_binding")
    if not os.path.exists(binary):
        return {}
    out = subprocess.run([binary, "--benchmark_format=json"], capture_output=True, text=True, check=False)
    try:
        runs = json.loads(out.stdout)["benchmarks"]
    except (ValueError, KeyError):
        return {}
    names = {"Encode": "encode", "Decode": "decode", "Hash": "hash", "Text": "text"}
    out = {}
    for run in runs:
        kind = run["name"].split("/")[0].replace("BM_BindingModel", "")
        if kind in names and run.get("aggregate_name", "median") == "median":
            out[names[kind]] = run["real_time"] / 1e3
    return out


def median_of(fn, repeat=5):
    times = []
    for _ in range(repeat):
        gc.collect()
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return sorted(times)[len(times) // 2]


def bench_big_model():
    print(f"\nmodel of {VARIABLES + CONSTRAINTS * PER_CONSTRAINT:,} terms and {CONSTRAINTS:,} constraints "
          "(medians of 5)")
    blob = build_qvm_model().encode()
    model = PyModel.decode(blob)  # as the core's figures: a decoded model
    py = {
        "encode": median_of(lambda: model.encode()),
        "decode": median_of(lambda: PyModel.decode(blob)),
        "hash": median_of(lambda: model.hash()),
        "text": median_of(lambda: str(model)),
    }
    core = core_figures()
    for key, label in [("encode", "encode()"), ("decode", "decode()"), ("hash", "hash()"), ("text", "str()")]:
        line = f"  {label:<10s} python {py[key] * 1e3:8.1f} ms"
        if key in core:
            line += f"   core {core[key] * 1e3:8.1f} ms   binding adds {(py[key] / core[key] - 1) * 100:+6.1f}%"
        print(line)
    print(f"  blob {len(blob) / 1e6:.1f} MB, hash {model.hash():#x} (low 32 bits {model.hash() & 0xFFFFFFFF})")


def bench_builders():
    print("\nthe same model built from Python (each in a process of its own)")
    for name in BUILDERS:
        if NO_PEERS and name != "quorvel_model":
            continue
        out = subprocess.run([sys.executable, __file__, "--build", name], capture_output=True, text=True)
        if out.returncode != 0:
            print(f"  {name:<14s} skipped ({out.stderr.strip().splitlines()[-1] if out.stderr else 'failed'})")
            continue
        r = json.loads(out.stdout.strip().splitlines()[-1])
        print(f"  {name:<14s} {r['seconds']:6.2f} s   peak {r['peak_mb']:7.0f} MB, of which the model "
              f"{r['peak_mb'] - r['base_mb']:5.0f} MB")


# ---- 1e6 constraints x[i] + x[i-1] <= 1 ----------------------------------------------------


def chain_times(n):
    model = PyModel("chain", PySense.Min, PyEnvironment())
    x = list(model.add_variables("x", n))

    def objects():
        return [x[i] + x[i - 1] <= 1 for i in range(1, n)]

    def added():
        target = PyModel("chain", PySense.Min, model.environment)
        constraints = [x[i] + x[i - 1] <= 1 for i in range(1, n)]
        target.add_constraints(constraints, None)
        return target, constraints  # the list is kept, as `objects` keeps it

    def added_one_by_one():
        target = PyModel("chain", PySense.Min, model.environment)
        view = target.constraints
        for i in range(1, n):
            view += x[i] + x[i - 1] <= 1
        return target

    return best_of_kept(objects), best_of_kept(added), best_of_kept(added_one_by_one)


def pulp_chain_times(n):
    import pulp

    def problem():  # PuLP 4 binds variables to one problem
        prob = pulp.LpProblem("chain", pulp.LpMinimize)
        return prob, [prob.add_variable(f"x{i}", cat="Binary") for i in range(n)]

    _, x = problem()
    objects = best_of_kept(lambda: [x[i] + x[i - 1] <= 1 for i in range(1, n)], 2)
    added = float("inf")
    for _ in range(2):
        prob, y = problem()
        gc.collect()
        t0 = time.perf_counter()
        for i in range(1, n):
            prob += y[i] + y[i - 1] <= 1
        added = min(added, time.perf_counter() - t0)
        del prob, y
    return objects, added


def bench_chain():
    n = 1_000_000 if not QUICK else 100_000
    print(f"\n{n:,} constraints x[i] + x[i-1] <= 1")
    objects, added, one_by_one = chain_times(n)
    print(f"  quorvel_model  as objects {objects:6.2f} s   added to a model {added:6.2f} s "
          f"(one by one with +=: {one_by_one:.2f} s)")
    if NO_PEERS:
        return
    try:
        p_objects, p_added = pulp_chain_times(n)
    except ImportError:
        print("  PuLP not installed")
        return
    print(f"  PuLP           as objects {p_objects:6.2f} s   added to a problem {p_added:6.2f} s")
    r_objects = objects / p_objects
    print(f"  ratio to PuLP: as objects {r_objects:.3f}; added one by one {one_by_one / p_added:.3f} "
          f"(change {(one_by_one / p_added / r_objects - 1) * 100:+.1f}%), added as one list "
          f"{added / p_added:.3f} (change {(added / p_added / r_objects - 1) * 100:+.1f}%)")


if __name__ == "__main__":
    if "--build" in sys.argv:
        child_build(sys.argv[sys.argv.index("--build") + 1])
        sys.exit(0)
    bench_bulk_insertion()
    bench_big_model()
    bench_builders()
    bench_chain()
