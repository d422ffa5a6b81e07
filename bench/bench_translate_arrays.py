"""QUBO matrices and BQM arrays: our translators beside NumPy and dimod on the same data.

QUBO: dense 1,000 x 1,000 and 2,000 x 2,000 float64 matrices (row-major,
column-major, and as int64): to_qvm (goal: within 2.5x of a NumPy copy of the
matrix), from_qvm of the result followed by one read of .matrix (goal: within
2x of the copy), later reads of .matrix, beside a NumPy copy of the matrix
and dimod's BinaryQuadraticModel built from the matrix (goal: ahead). Each
figure is set beside the copy timed in the same rounds: the candidates and
the copy take turns, ten runs in a row each, so all meet the same load on
the machine, and each keeps its best run. Every result is dropped at once,
as the copy is, so each reuses the memory of the one before.
BQM: 10^5 variables, 10^6 quadratic entries in random order: to_qvm and
from_qvm of the result, beside dimod's from_numpy_vectors on the same arrays
(goal: ahead). Prints milliseconds, best of several repeats.
"""

import os
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # idle BLAS threads would spin beside the timings

import numpy as np

from quorvel_model import PyBqmTranslator, PyQuboTranslator, PyVtype

try:
    import dimod
except ImportError:  # the bench extra is not installed
    dimod = None

REPEATS = 5
QUBO_ROUNDS = 3
QUBO_RUNS = 10


def best_ms(function, repeats=REPEATS):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best * 1e3


def best_in_turns_ms(functions, rounds=QUBO_ROUNDS, runs=QUBO_RUNS):
    """Best milliseconds of each function. In every round each function runs `runs` times in a row, the functions
    in turn: after another function has run, the first runs meet its state of the caches and the allocator, the
    later ones their own steady state, which each function's best run shows."""
    best = {label: float("inf") for label in functions}
    for _ in range(rounds):
        for label, function in functions.items():
            for _ in range(runs):
                start = time.perf_counter()
                function()
                best[label] = min(best[label], time.perf_counter() - start)
    return {label: seconds * 1e3 for label, seconds in best.items()}


def row(label, ms, reference_ms=None, reference_label=""):
    ratio = f"  {ms / reference_ms:5.2f}x {reference_label}" if reference_ms else ""
    print(f"  {label:<44} {ms:9.2f} ms{ratio}")


def bench_qubo(n):
    rng = np.random.default_rng(0)
    q = rng.normal(size=(n, n))
    f_order = np.asfortranarray(q)
    ints = rng.integers(-100, 100, size=(n, n), dtype=np.int64)
    model = PyQuboTranslator.to_qvm(q, 0.0, None, None, None)
    qubo = PyQuboTranslator.from_qvm(model)
    print(f"QUBO, dense {n} x {n}")
    ms = best_in_turns_ms(
        {
            "copy": q.copy,
            "to_qvm float64, C order": lambda: PyQuboTranslator.to_qvm(q, 0.0, None, None, None),
            "to_qvm float64, F order": lambda: PyQuboTranslator.to_qvm(f_order, 0.0, None, None, None),
            "to_qvm int64": lambda: PyQuboTranslator.to_qvm(ints, 0.0, None, None, None),
            "from_qvm of the result": lambda: PyQuboTranslator.from_qvm(model),
            # The whole road from a model to a NumPy matrix.
            "from_qvm + .matrix": lambda: PyQuboTranslator.from_qvm(model).matrix,
            "a later .matrix read": lambda: qubo.matrix,
        }
    )
    copy_ms = ms.pop("copy")
    # A copy dropped at once hands its memory to the next one; results that
    # are kept need fresh pages, as every model built here does.
    kept = best_in_turns_ms(
        {"copies": lambda: [q.copy() for _ in range(10)], "reads": lambda: [qubo.matrix for _ in range(10)]}, 3, 2
    )
    fresh_copy_ms = kept["copies"] / 10
    row("NumPy copy of the matrix", copy_ms)
    row("NumPy copy into fresh memory (ten kept, each)", fresh_copy_ms)
    dimod_ms = best_ms(lambda: dimod.BinaryQuadraticModel(q, "BINARY")) if dimod else None
    if dimod_ms:
        row("dimod BinaryQuadraticModel(matrix)", dimod_ms, copy_ms, "of the copy")
    for label, label_ms in ms.items():
        row(label, label_ms, copy_ms, "of the copy")
        if not label.startswith("a later"):
            row("", label_ms, fresh_copy_ms, "of a fresh copy")
        if dimod_ms and label.startswith("to_qvm"):
            row("", label_ms, dimod_ms, "of dimod")
    row("ten later .matrix reads, all kept", kept["reads"], kept["copies"], "of ten copies kept")


def bench_bqm():
    n, m = 100_000, 1_000_000
    rng = np.random.default_rng(1)
    names = [f"v{i}" for i in range(n)]
    linears = rng.normal(size=n)
    linear_indices = np.arange(n, dtype=np.uint64)
    rows = rng.integers(0, n, size=m, dtype=np.uint64)
    cols = (rows + rng.integers(1, n, size=m, dtype=np.uint64)) % np.uint64(n)
    quads = rng.normal(size=m)
    print(f"BQM, {n} variables, {m} quadratic entries in random order")
    dimod_ms = None
    if dimod:
        dimod_ms = best_ms(
            lambda: dimod.BinaryQuadraticModel.from_numpy_vectors(
                linears, (rows, cols, quads), 0.0, "BINARY", variable_order=names
            ),
            3,
        )
        row("dimod from_numpy_vectors", dimod_ms)

    def to_qvm():
        return PyBqmTranslator.to_qvm(names, PyVtype.Binary, 0.0, linears, linear_indices, quads, rows, cols, None)

    row("to_qvm", best_ms(to_qvm, 3), dimod_ms, "of dimod")
    model = to_qvm()
    row("from_qvm of the result", best_ms(lambda: PyBqmTranslator.from_qvm(model), 3), dimod_ms, "of dimod")


if __name__ == "__main__":
    for side in (1000, 2000):
        bench_qubo(side)
    bench_bqm()
