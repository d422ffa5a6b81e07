"""QUBO matrices and BQM arrays: our translators beside NumPy and dimod on the same data.

QUBO: a dense 2,000 x 2,000 float64 matrix (row-major, column-major, and as
int64): to_qvm (goal: within 2.5x of a NumPy copy of the matrix), from_qvm
of the result followed by one read of .matrix (goal: within 2x of the
copy), ten reads of .matrix, beside a NumPy copy of the matrix and dimod's
BinaryQuadraticModel built from the matrix (goal: ahead).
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


def best_ms(function, repeats=REPEATS):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best * 1e3


def row(label, ms, reference_ms=None, reference_label=""):
    ratio = f"  {ms / reference_ms:5.2f}x {reference_label}" if reference_ms else ""
    print(f"  {label:<44} {ms:9.2f} ms{ratio}")


def bench_qubo():
    n = 2000
    rng = np.random.default_rng(0)
    q = rng.normal(size=(n, n))
    f_order = np.asfortranarray(q)
    ints = rng.integers(-100, 100, size=(n, n), dtype=np.int64)
    print(f"QUBO, dense {n} x {n}")
    copy_ms = best_ms(q.copy)
    row("NumPy copy of the matrix", copy_ms)
    # A copy dropped at once hands its memory to the next one; results that
    # are kept need fresh pages, as every model built here does.
    ten_copies_ms = best_ms(lambda: [q.copy() for _ in range(10)])
    row("NumPy copy into fresh memory (ten kept, each)", ten_copies_ms / 10)
    dimod_ms = best_ms(lambda: dimod.BinaryQuadraticModel(q, "BINARY")) if dimod else None
    if dimod_ms:
        row("dimod BinaryQuadraticModel(matrix)", dimod_ms, copy_ms, "of the copy")
    for label, matrix in [("to_qvm float64, C order", q), ("to_qvm float64, F order", f_order), ("to_qvm int64", ints)]:
        ms = best_ms(lambda: PyQuboTranslator.to_qvm(matrix, 0.0, None, None, None))
        row(label, ms, copy_ms, "of the copy")
        row("", ms, ten_copies_ms / 10, "of a fresh copy")
        if dimod_ms:
            row("", ms, dimod_ms, "of dimod")
    model = PyQuboTranslator.to_qvm(q, 0.0, None, None, None)
    from_ms = best_ms(lambda: PyQuboTranslator.from_qvm(model))
    row("from_qvm of the result", from_ms, copy_ms, "of the copy")
    row("", from_ms, ten_copies_ms / 10, "of a fresh copy")
    # The whole road from a model to a NumPy matrix.
    both_ms = best_ms(lambda: PyQuboTranslator.from_qvm(model).matrix, 2 * REPEATS)
    row("from_qvm + .matrix", both_ms, copy_ms, "of the copy")
    row("", both_ms, ten_copies_ms / 10, "of a fresh copy")
    qubo = PyQuboTranslator.from_qvm(model)
    reads_ms = best_ms(lambda: [qubo.matrix for _ in range(10)])
    row("ten .matrix reads, all kept", reads_ms, ten_copies_ms, "of ten copies kept")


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
    bench_qubo()
    bench_bqm()
