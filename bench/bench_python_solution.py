"""Solutions from Python: the constructors, statistics, filtering and the stored
form, beside dimod's SampleSet on the same work where it has it (installed with
`pip install .[bench]`).

Run: .venv/bin/python bench/bench_python_solution.py [--quick] [--no-peers]
"""

import gc
import random
import sys
import time

import numpy as np

from quorvel_model import PyEnvironment, PySolution, PyValueSource, PyVariable, PyVtype, quicksum
from timing_util import best_of_kept

QUICK = "--quick" in sys.argv
SCALE = 10 if QUICK else 1

try:
    import dimod
except Exception:  # the peer is optional
    dimod = None
if "--no-peers" in sys.argv:
    dimod = None


def report(label, ours, theirs=None):
    line = f"  {label:<52s} {ours * 1e3:10.1f} ms"
    if theirs is not None:
        line += f"   dimod {theirs * 1e3:10.1f} ms  ({theirs / ours:5.1f}x)"
    print(line)


def binary_env(n):
    with PyEnvironment() as env:
        variables = [PyVariable(f"x{i}", PyVtype.Binary) for i in range(n)]
    return env, variables


def none_args(n):
    return [None] * n


def time_freeing(make, repeat):
    """Best wall time of releasing what make() returns."""
    best = float("inf")
    for _ in range(repeat):
        kept = make()
        gc.collect()
        t0 = time.perf_counter()
        del kept
        best = min(best, time.perf_counter() - t0)
    return best


def arrays_beside_copy(data, from_arrays, labels, vartype, repeat=7):
    """from_arrays beside a NumPy copy of the same array (the floor) and
    dimod's SampleSet.from_samples, in C and F order, best of `repeat`."""
    rows, cols = data.shape
    print(f"from_arrays, {rows:,} x {cols:,} {vartype.lower()} (best of {repeat})")
    for order in ("C", "F"):
        array = np.asarray(data, order=order)
        copy = best_of_kept(lambda: array.copy(order="K"), repeat)
        ours = best_of_kept(lambda: from_arrays(array), repeat)
        line = f"  {order} order: NumPy copy {copy * 1e3:8.1f} ms   from_arrays {ours * 1e3:8.1f} ms ({ours / copy:4.1f}x copy)"
        if dimod is not None:
            theirs = best_of_kept(lambda: dimod.SampleSet.from_samples((array, labels), vartype, energy=0),
                                  max(2, repeat // 2))
            line += f"   dimod {theirs * 1e3:8.1f} ms ({theirs / ours:4.1f}x ours)"
        print(line)
    reversed_rows = data[::-1]
    report("strided (rows reversed)", best_of_kept(lambda: from_arrays(reversed_rows), repeat))
    report("freeing a solution from the array", time_freeing(lambda: from_arrays(data), repeat))
    report("freeing a NumPy copy of it", time_freeing(lambda: data.copy(), repeat))
    fortran = np.asfortranarray(data)
    report("NumPy copy into one new array per column (F order)",
           best_of_kept(lambda: [fortran[:, j].copy() for j in range(cols)], repeat))


def main():
    rng = np.random.default_rng(7)
    rows, cols = 100_000 // SCALE, 1_000
    env, variables = binary_env(cols)
    labels = [v.name for v in variables]
    from_arrays = lambda a: PySolution.from_arrays(a, None, env, *none_args(6))  # noqa: E731
    for n in (rows, rows // 10):
        arrays_beside_copy(rng.integers(0, 2, size=(n, cols)).astype(np.float64), from_arrays, labels, "BINARY")
    with PyEnvironment() as env_real:
        real_labels = [PyVariable(f"r{i}", PyVtype.Real).name for i in range(cols)]
    from_real_arrays = lambda a: PySolution.from_arrays(a, None, env_real, *none_args(6))  # noqa: E731
    for n in (rows, rows // 10):
        arrays_beside_copy(rng.normal(size=(n, cols)), from_real_arrays, real_labels, "REAL")
    data = rng.integers(0, 2, size=(rows, cols)).astype(np.float64)
    sol = from_arrays(data)

    print(f"\naggregate and encoding, {rows:,} x {cols:,} binary")
    if dimod is not None:
        sampleset = dimod.SampleSet.from_samples((data, labels), "BINARY", energy=0)
        dimod_aggregate = best_of_kept(lambda: sampleset.aggregate(), 1)
    else:
        dimod_aggregate = None
    report("aggregate", best_of_kept(lambda: sol.aggregate(), 2), dimod_aggregate)
    report("encode (zstd level 3)", best_of_kept(lambda: sol.encode(), 2))
    report("encode (uncompressed)", best_of_kept(lambda: sol.encode(False), 2))
    blob = sol.encode()
    print(f"  blob: {len(blob) / 1e6:.1f} MB for {rows * cols / 8 / 1e6:.1f} MB of bits")
    report("decode", best_of_kept(lambda: PySolution.decode(blob), 2))
    del sol, data, blob
    gc.collect()

    n_dicts, width = 100_000 // SCALE, 100
    env_d, vars_d = binary_env(width)
    names = [v.name for v in vars_d]
    dicts = [dict(zip(names, row)) for row in rng.integers(0, 2, size=(n_dicts, width)).astype(float).tolist()]
    print(f"\nfrom_dicts, {n_dicts:,} dicts of {width} values")
    theirs = best_of_kept(lambda: dimod.SampleSet.from_samples(dicts, "BINARY", energy=0), 1) if dimod else None
    report("from_dicts", best_of_kept(lambda: PySolution.from_dicts(dicts, env_d, *none_args(6)), 2), theirs)
    del dicts

    bits = 20 if not QUICK else 14
    env_c, _ = binary_env(bits)
    counts = {format(i, f"0{bits}b"): i % 7 + 1 for i in range(1 << bits)}
    print(f"\nfrom_counts, {len(counts):,} bit strings of {bits} bits")
    report("from_counts", best_of_kept(
        lambda: PySolution.from_counts(counts, env_c, None, None, None, "LTR", None, None, None), 2))
    del counts

    n_random = 1_000_000 // SCALE
    env_r, _ = binary_env(100)
    print(f"\nfrom_random, {n_random:,} x 100 binary")
    report("from_random (seeded)", best_of_kept(lambda: PySolution.from_random(n_random, 1, env_r, None, None, None), 2))

    n_stats = 1_000_000 // SCALE
    values = rng.normal(size=n_stats)
    with PyEnvironment() as env_k:
        PyVariable("k", PyVtype.Integer, lower=0, upper=n_stats)
    stat_sol = PySolution([{"k": float(i)} for i in range(n_stats)], (rng.integers(1, 5, n_stats)).tolist(),
                          values.tolist(), values.tolist(), (values < 1.0).tolist(), None, None, None, None,
                          env_k, None, None)
    print(f"\nstatistics on {n_stats:,} samples")
    report("cvar(0.1)", best_of_kept(lambda: stat_sol.cvar(0.1, PyValueSource.Obj)))
    report("expectation_value", best_of_kept(lambda: stat_sol.expectation_value(PyValueSource.Obj)))
    report("feasibility_ratio", best_of_kept(lambda: stat_sol.feasibility_ratio()))
    report("temperature_weighted", best_of_kept(lambda: stat_sol.temperature_weighted(1.0, PyValueSource.Obj)))
    lowest = None
    if dimod is not None:
        ss = dimod.SampleSet.from_samples((np.arange(n_stats)[:, None], ["k"]), "INTEGER", energy=values)
        lowest = best_of_kept(lambda: ss.lowest(), 1)
    report("best() (lowest feasible)", best_of_kept(lambda: stat_sol.best()), lowest)
    del stat_sol

    f_rows, f_cols = 10_000 // SCALE, 1_000
    data = rng.integers(0, 2, size=(f_rows, f_cols)).astype(np.float64)
    fsol = from_arrays(data)
    print(f"\nfilter, {f_rows:,} x {f_cols:,}")
    report("filter(lambda v: v.counts > 0)", best_of_kept(lambda: fsol.filter(lambda v: v.counts > 0)))
    report("filter(lambda v: v.sample[0] == 1)", best_of_kept(lambda: fsol.filter(lambda v: v.sample[0] == 1)))

    print(f"\nenergies of {f_rows:,} x {f_cols:,} samples, {3 * f_cols:,} quadratic terms")
    pairs = [(random.randrange(f_cols), random.randrange(f_cols)) for _ in range(3 * f_cols)]
    pairs = [(i, j) for i, j in pairs if i != j]
    expr = quicksum(variables[i] * 0.5 for i in range(f_cols)) + quicksum(variables[i] * variables[j] for i, j in pairs)
    theirs = None
    if dimod is not None:
        bqm = dimod.BQM({labels[i]: 0.5 for i in range(f_cols)}, {(labels[i], labels[j]): 1.0 for i, j in pairs},
                        0.0, "BINARY")
        theirs = best_of_kept(lambda: bqm.energies((data, labels)))
    report("PyExpression.evaluate", best_of_kept(lambda: expr.evaluate(fsol)), theirs)
    model_class = getattr(__import__("quorvel_model"), "PyModel", None)
    if model_class is None or not hasattr(model_class, "evaluate"):
        print("\nPyModel.evaluate: the Python model class is not in this build")
        return
    print(f"\nPyModel.evaluate, {f_rows:,} x {f_cols:,} against 1,000 constraints of 10 variables")
    model = model_class("bench", __import__("quorvel_model").PySense.Min, env)
    model.objective = expr
    picks = np.random.default_rng(3).integers(0, f_cols, size=(1_000, 10))
    for c, row in enumerate(picks):
        model.add_constraint(quicksum(variables[i] for i in row) <= 5, f"c{c}")
    report("PyModel.evaluate (objective, flags, feasibility)", best_of_kept(lambda: model.evaluate(fsol)))


def column_removal():
    """remove_vars over a wide solution: every other column goes."""
    print("\nremove_vars of every other column, 4 rows")
    for cols in (10_000 // SCALE, 100_000 // SCALE):
        env, variables = binary_env(cols)
        names = [v.name for v in variables[::2]]
        data = np.zeros((4, cols))
        best = float("inf")
        for _ in range(2):
            sol = PySolution.from_arrays(data, None, env, *none_args(6))
            gc.collect()
            t0 = time.perf_counter()
            sol.remove_vars(names)
            best = min(best, time.perf_counter() - t0)
            del sol
        report(f"{cols:,} columns", best)


def many_one_row_solutions():
    """from_many over many one-row solutions (the result of many solver calls)."""
    print("\nfrom_many of one-row solutions, 50 binary variables")
    env, variables = binary_env(50)
    rng = np.random.default_rng(11)
    for count in (10_000 // SCALE, 100_000 // SCALE):
        parts = [PySolution.from_arrays(rng.integers(0, 2, size=(1, 50)).astype(np.float64), None, env,
                                        *none_args(6)) for _ in range(count)]
        report(f"{count:,} solutions", best_of_kept(lambda: PySolution.from_many(parts, None, None), 2))
        del parts


if __name__ == "__main__":
    main()
    column_removal()
    many_one_row_solutions()
