"""The constrained-to-unconstrained pipeline beside two peer libraries.

Builds the models of bench/pass_models.hpp (same SplitMix64 draws) for
qiskit-optimization (QuadraticProgramToQubo) and dimod (cqm_to_bqm), times
the conversion to an unconstrained binary model and the mapping of samples
back, and prints the QUBO sizes. When the C++ benchmark binary has been
built (make bench), its figures are printed beside the peers' with the
speed-up (goal: at least 10x against each).

The peers are benchmark extras (pip install -e .[bench]); a missing one is
skipped.
"""

import json
import os
import subprocess
import sys
import time

MASK = (1 << 64) - 1
BACKWARD_SAMPLES = 100_000
PEER_BACKWARD_SAMPLES = 1_000  # peers map samples one by one; extrapolated


class SplitMix64:
    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def uniform(self, lo, hi):
        return lo + self.next() % (hi - lo + 1)


def distinct(rng, n, count):
    out, taken = [], set()
    while len(out) < count:
        k = rng.uniform(0, n - 1)
        if k not in taken:
            taken.add(k)
            out.append(k)
    return out


def integers_model():
    """(kind, bounds, sense, objective, constraints) as plain data."""
    rng = SplitMix64(1)
    names = [f"x{k}" for k in range(1000)]
    objective = {v: rng.uniform(-10, 10) for v in names}
    constraints = []
    for c in range(100):
        lhs = {names[k]: rng.uniform(1, 9) for k in distinct(rng, 1000, 20)}
        constraints.append((f"c{c}", lhs, rng.uniform(500, 2000)))
    return {"vtype": "integer", "bounds": (0, 100), "names": names, "sense": "min",
            "objective": objective, "constraints": constraints}


def knapsack_model(n=796):
    rng = SplitMix64(2)
    names = [f"x{k}" for k in range(n)]
    values, weights = {}, {}
    for v in names:
        values[v] = rng.uniform(1, 100)
        weights[v] = rng.uniform(1, 100)
    total = sum(weights.values())
    return {"vtype": "binary", "bounds": (0, 1), "names": names, "sense": "max",
            "objective": values, "constraints": [("capacity", weights, total // 2)]}


def best_time(fn, repeats=3):
    best, result = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def qiskit_case(model):
    from qiskit_optimization import QuadraticProgram
    from qiskit_optimization.converters import QuadraticProgramToQubo

    qp = QuadraticProgram()
    lo, hi = model["bounds"]
    for v in model["names"]:
        if model["vtype"] == "integer":
            qp.integer_var(lo, hi, v)
        else:
            qp.binary_var(v)
    if model["sense"] == "min":
        qp.minimize(linear=model["objective"])
    else:
        qp.maximize(linear=model["objective"])
    for name, lhs, rhs in model["constraints"]:
        qp.linear_constraint(linear=lhs, sense="<=", rhs=rhs, name=name)

    def convert():
        converter = QuadraticProgramToQubo()
        return converter, converter.convert(qp)

    seconds, (converter, qubo) = best_time(convert, repeats=1 if model["vtype"] == "integer" else 3)
    quadratic = qubo.objective.quadratic.to_dict()
    pairs = sum(1 for (i, j), c in quadratic.items() if i != j and c != 0)
    import numpy as np

    rng = np.random.default_rng(7)
    samples = rng.integers(0, 2, size=(PEER_BACKWARD_SAMPLES, qubo.get_num_vars()))
    start = time.perf_counter()
    for row in samples:
        converter.interpret(row)
    back = (time.perf_counter() - start) * BACKWARD_SAMPLES / PEER_BACKWARD_SAMPLES
    return seconds, qubo.get_num_vars(), pairs, back


def dimod_case(model):
    import dimod
    import numpy as np

    cqm = dimod.ConstrainedQuadraticModel()
    lo, hi = model["bounds"]
    vartype = "INTEGER" if model["vtype"] == "integer" else "BINARY"
    objective = dimod.QuadraticModel()
    for v in model["names"]:
        if vartype == "INTEGER":
            objective.add_variable(vartype, v, lower_bound=lo, upper_bound=hi)
        else:
            objective.add_variable(vartype, v)
    sign = 1 if model["sense"] == "min" else -1
    objective.add_linear_from((v, sign * c) for v, c in model["objective"].items())
    cqm.set_objective(objective)
    for name, lhs, rhs in model["constraints"]:
        cqm.add_constraint_from_iterable(list(lhs.items()), "<=", rhs=rhs, label=name)

    seconds, (bqm, invert) = best_time(lambda: dimod.cqm_to_bqm(cqm), repeats=3)
    rng = np.random.default_rng(7)
    variables = list(bqm.variables)
    samples = rng.integers(0, 2, size=(PEER_BACKWARD_SAMPLES, len(variables)))
    start = time.perf_counter()
    for row in samples:
        invert(dict(zip(variables, row)))
    back = (time.perf_counter() - start) * BACKWARD_SAMPLES / PEER_BACKWARD_SAMPLES
    return seconds, bqm.num_variables, bqm.num_interactions, back


def ours():
    """Seconds and QUBO sizes from the C++ benchmark, when it is built."""
    binary = os.path.join(os.path.dirname(__file__), "..", "build", "bench", "bench", "bench_passes")
    if not os.path.exists(binary):
        return {}
    out = subprocess.run([binary, "--benchmark_filter=Pipeline(Integers|Knapsack796)|Backward",
                          "--benchmark_format=json"], capture_output=True, text=True, check=True)
    result = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        seconds = b["real_time"] / 1e3 if b["time_unit"] == "ms" else b["real_time"] / 1e9
        result[b["name"]] = (seconds, b.get("qubo_vars"), b.get("qubo_pairs"))
    return result


def main():
    native = ours()
    rows = [("integers: 1,000 integers in [0, 100], 100 constraints", integers_model(),
             "BM_PipelineIntegers", None),
            ("knapsack: one 796-term inequality", knapsack_model(),
             "BM_PipelineKnapsack796", "BM_BackwardKnapsack796/100000/iterations:3")]
    print("constrained-to-unconstrained pipeline (seconds; QUBO variables / quadratic pairs)")
    for label, model, ours_name, ours_back in rows:
        print(f"\n{label}")
        mine = native.get(ours_name)
        if mine:
            print(f"  ours                     {mine[0]:9.4f} s   {int(mine[1]):>6} vars {int(mine[2]):>9} pairs")
        for peer, case in (("qiskit-optimization", qiskit_case), ("dimod cqm_to_bqm", dimod_case)):
            try:
                seconds, nvars, pairs, back = case(model)
            except ImportError as e:
                print(f"  {peer:24} skipped ({e})")
                continue
            speedup = f"   x{seconds / mine[0]:.1f}" if mine else ""
            print(f"  {peer:24} {seconds:9.4f} s   {nvars:>6} vars {pairs:>9} pairs{speedup}")
            back_line = f"  {peer:24} backward of {BACKWARD_SAMPLES:,} samples ~{back:.2f} s (extrapolated)"
            if ours_back and ours_back in native:
                back_line += f"   x{back / native[ours_back][0]:.1f}"
            print(back_line)
        if ours_back and ours_back in native:
            print(f"  ours backward of {BACKWARD_SAMPLES:,} samples: {native[ours_back][0]:.3f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
