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
import resource
import subprocess
import sys
import time

import numpy as np

from quorvel_model import PyConstraintCollection, PyEnvironment, PyModel, PySense, quicksum

QUICK = "--quick" in sys.argv
NO_PEERS = "--no-peers" in sys.argv
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

VARIABLES = 1_000_000
CONSTRAINTS = 10_000
PER_CONSTRAINT = VARIABLES // 2 // CONSTRAINTS


def coefficient(i):
    return ((37 * i) % 101) / 10.0 + 0.5


def best_of(fn, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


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
    model.set_objective(quicksum(coefficient(i) * x[i] for i in range(VARIABLES // 2)))
    half = VARIABLES // 2
    constraints = []
    for k in range(CONSTRAINTS):
        base = half + k * PER_CONSTRAINT
        constraints.append(quicksum(coefficient(i) * x[i] for i in range(base, base + PER_CONSTRAINT)) <= 10)
    model.add_constraints(constraints, [f"c{k}" for k in range(CONSTRAINTS)])
    return model


def build_pulp_model():
    import pulp

    prob = pulp.LpProblem("bench", pulp.LpMinimize)
    x = [pulp.LpVariable(f"x{i}", cat="Binary") for i in range(VARIABLES)]
    prob += pulp.LpAffineExpression([(x[i], coefficient(i)) for i in range(VARIABLES // 2)])
    half = VARIABLES // 2
    for k in range(CONSTRAINTS):
        base = half + k * PER_CONSTRAINT
        terms = [(x[i], coefficient(i)) for i in range(base, base + PER_CONSTRAINT)]
        prob += (pulp.LpAffineExpression(terms) <= 10, f"c{k}")
    return prob


def build_cqm_model():
    import dimod

    cqm = dimod.ConstrainedQuadraticModel()
    names = [f"x{i}" for i in range(VARIABLES)]
    objective = dimod.BinaryQuadraticModel("BINARY")
    objective.add_linear_from((names[i], coefficient(i)) for i in range(VARIABLES // 2))
    cqm.set_objective(objective)
    cqm.add_variables("BINARY", names[VARIABLES // 2 :])
    half = VARIABLES // 2
    for k in range(CONSTRAINTS):
        base = half + k * PER_CONSTRAINT
        terms = [(names[i], coefficient(i)) for i in range(base, base + PER_CONSTRAINT)]
        cqm.add_constraint_from_iterable(terms, "<=", rhs=10, label=f"c{k}")
    return cqm


BUILDERS = {"quorvel_model": build_qvm_model, "PuLP": build_pulp_model, "dimod CQM": build_cqm_model}


def child_build(name):
    """Runs in a process of its own: build time and peak memory."""
    base = peak_mb()
    t0 = time.perf_counter()
    built = BUILDERS[name]()
    elapsed = time.perf_counter() - t0
    print(json.dumps({"seconds": elapsed, "peak_mb": peak_mb(), "base_mb": base}))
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
    return {run["name"].replace("BM_BindingModel", "").lower(): run["real_time"] / 1e3 for run in runs}


def bench_big_model():
    print(f"\nmodel of {VARIABLES:,} terms and {CONSTRAINTS:,} constraints")
    model = build_qvm_model()
    blob = model.encode()
    py = {
        "encode": best_of(lambda: model.encode()),
        "decode": best_of(lambda: PyModel.decode(blob)),
        "hash": best_of(lambda: model.hash()),
        "text": best_of(lambda: str(model)),
    }
    core = core_figures()
    for key, label in [("encode", "encode()"), ("decode", "decode()"), ("hash", "hash()"), ("text", "str()")]:
        line = f"  {label:<10s} python {py[key] * 1e3:8.1f} ms"
        if key in core:
            line += f"   core {core[key] * 1e3:8.1f} ms   binding share {(py[key] / core[key] - 1) * 100:+6.1f}%"
        print(line)
    print(f"  blob {len(blob) / 1e6:.1f} MB, hash {model.hash():#x}")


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
        print(f"  {name:<14s} {r['seconds']:6.2f} s   peak {r['peak_mb']:7.0f} MB (interpreter and imports "
              f"{r['base_mb']:.0f} MB)")


# ---- 1e6 constraints x[i] + x[i-1] <= 1 ----------------------------------------------------


def chain_times(n):
    model = PyModel("chain", PySense.Min, PyEnvironment())
    x = list(model.add_variables("x", n))

    def objects():
        return [x[i] + x[i - 1] <= 1 for i in range(1, n)]

    def added():
        target = PyModel("chain", PySense.Min, model.environment)
        target.add_constraints([x[i] + x[i - 1] <= 1 for i in range(1, n)], None)
        return target

    return best_of(objects, 2), best_of(added, 2)


def pulp_chain_times(n):
    import pulp

    x = [pulp.LpVariable(f"x{i}", cat="Binary") for i in range(n)]

    def objects():
        return [x[i] + x[i - 1] <= 1 for i in range(1, n)]

    def added():
        prob = pulp.LpProblem("chain", pulp.LpMinimize)
        for i in range(1, n):
            prob += x[i] + x[i - 1] <= 1
        return prob

    return best_of(objects, 1), best_of(added, 1)


def bench_chain():
    n = 1_000_000 if not QUICK else 100_000
    print(f"\n{n:,} constraints x[i] + x[i-1] <= 1")
    objects, added = chain_times(n)
    print(f"  quorvel_model  as objects {objects:6.2f} s   added to a model {added:6.2f} s")
    if NO_PEERS:
        return
    try:
        p_objects, p_added = pulp_chain_times(n)
    except ImportError:
        print("  PuLP not installed")
        return
    print(f"  PuLP           as objects {p_objects:6.2f} s   added to a problem {p_added:6.2f} s")
    r_objects, r_added = objects / p_objects, added / p_added
    print(f"  ratio to PuLP: objects {r_objects:.3f}, added {r_added:.3f} (change {(r_added / r_objects - 1) * 100:+.1f}%)")


if __name__ == "__main__":
    if "--build" in sys.argv:
        child_build(sys.argv[sys.argv.index("--build") + 1])
        sys.exit(0)
    bench_bulk_insertion()
    bench_big_model()
    bench_builders()
    bench_chain()
