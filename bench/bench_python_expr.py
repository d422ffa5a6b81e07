"""Expression building from Python: quicksum, dense quadratic sums, `e += c * x`,
and single operators, beside the interpreter's floor and the peer libraries
(dimod, PuLP, PyQUBO) when they are installed (`pip install .[bench]`).

Run: .venv/bin/python bench/bench_python_expr.py [--quick]
"""

import gc
import random
import sys
import time
import timeit
import tracemalloc

from quorvel_model import PyEnvironment, PyExpression, PyVariable, PyVtype, quicksum

QUICK = "--quick" in sys.argv


def peer(name):
    try:
        return __import__(name)
    except Exception:  # a peer that is missing (or fails to import) is skipped
        return None


dimod, pulp, pyqubo = peer("dimod"), peer("pulp"), peer("pyqubo")


_keep = []


def best_of(fn, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def peak_memory(fn):
    """Python-heap peak (tracemalloc) plus the resident memory the result
    keeps (native allocations are invisible to tracemalloc)."""
    gc.collect()
    before = rss_bytes()
    tracemalloc.start()
    result = fn()
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    retained = max(0, rss_bytes() - before)
    del result
    return peak + retained


def fmt(seconds):
    return f"{seconds * 1e3:9.2f} ms" if seconds == seconds else "        -   "


def row(label, figures):
    print(f"  {label:<34s}" + "".join(f"{fmt(t):>14s}" for t in figures))


# --- variables of each library -------------------------------------------------


def our_vars(n):
    env = PyEnvironment()
    return env, [PyVariable(f"x{i}", PyVtype.Binary, env=env) for i in range(n)]


def dimod_vars(n):
    return [dimod.Binary(f"x{i}") for i in range(n)]


def pulp_vars(n):
    if hasattr(pulp.LpProblem, "add_variable"):  # PuLP 4: variables belong to a problem
        problem = pulp.LpProblem("bench", pulp.LpMinimize)
        _keep.append(problem)  # its variables live only as long as the problem
        return [problem.add_variable(f"x{i}", cat="Binary") for i in range(n)]
    return [pulp.LpVariable(f"x{i}", cat="Binary") for i in range(n)]


def pyqubo_vars(n):
    return [pyqubo.Binary(f"x{i}") for i in range(n)]


# --- linear sums ---------------------------------------------------------------


def linear_sums():
    sizes = [10**4, 10**5] if QUICK else [10**4, 10**5, 10**6]
    print("\nquicksum(c[i] * x[i] for i in range(N))  (best of 3)")
    print(f"  {'N':<34s}{'floor':>14s}{'quorvel':>14s}{'ratio':>14s}{'dimod':>14s}{'PuLP':>14s}{'PyQUBO':>14s}")
    for n in sizes:
        c = [random.random() for _ in range(n)]
        f = [random.random() for _ in range(n)]
        env, x = our_vars(n)
        floor = best_of(lambda: sum(c[i] * f[i] for i in range(n)))
        ours = best_of(lambda: quicksum(c[i] * x[i] for i in range(n)))
        peers = []
        if dimod:
            dx = dimod_vars(n)
            peers.append(best_of(lambda: dimod.quicksum(c[i] * dx[i] for i in range(n)), 1))
        else:
            peers.append(float("nan"))
        if pulp:
            px = pulp_vars(n)
            peers.append(best_of(lambda: pulp.lpSum(c[i] * px[i] for i in range(n)), 1))
        else:
            peers.append(float("nan"))
        if pyqubo and n <= 10**5:
            qx = pyqubo_vars(n)
            peers.append(best_of(lambda: sum(c[i] * qx[i] for i in range(n)), 1))
        else:
            peers.append(float("nan"))
        print(f"  {n:<34d}{fmt(floor):>14s}{fmt(ours):>14s}{ours / floor:>13.2f}x"
              + "".join(f"{fmt(t):>14s}" for t in peers))
        print(f"  {'':<34s}{'ns/item':>14s}{ours / n * 1e9:>11.1f} ns"
              + "".join(f"{(t / ours if t == t else float('nan')):>13.1f}x" for t in peers)
              + "   (peer time / ours)")


# --- dense quadratic -----------------------------------------------------------


def dense_quadratic():
    n = 300 if QUICK else 1000
    pairs = n * (n - 1) // 2
    rnd = random.Random(1)
    q = [[rnd.random() for _ in range(n)] for _ in range(n)]
    print(f"\ndense quadratic: quicksum(q[i][j] * x[i] * x[j]) over {n} binaries ({pairs} pairs)")
    print(f"  {'library':<34s}{'time':>14s}{'peak MiB':>14s}")

    def report(label, fn):
        try:
            t = best_of(fn, 1)
            peak = peak_memory(fn) / 2**20
        except Exception as error:  # a peer whose API differs is skipped
            print(f"  {label:<34s}   skipped: {type(error).__name__}: {error}")
            return
        print(f"  {label:<34s}{fmt(t):>14s}{peak:>14.1f}")

    env, x = our_vars(n)
    report("quorvel quicksum", lambda: quicksum(q[i][j] * x[i] * x[j] for i in range(n) for j in range(i + 1, n)))
    if dimod:
        dx = dimod_vars(n)
        report("dimod quicksum", lambda: dimod.quicksum(q[i][j] * dx[i] * dx[j] for i in range(n) for j in range(i + 1, n)))
    if pyqubo and n <= 300:
        qx = pyqubo_vars(n)
        report("PyQUBO sum", lambda: sum(q[i][j] * qx[i] * qx[j] for i in range(n) for j in range(i + 1, n)))
    elif pyqubo:
        print(f"  {'PyQUBO sum':<34s}   (skipped at this size: too slow)")
    # PuLP models only linear expressions.


# --- e += c * x ----------------------------------------------------------------


def in_place_loop():
    n = 20000 if QUICK else 100000
    c = [random.random() for _ in range(n)]
    print(f"\n`e += c[i] * x[i]` in a loop of {n}")
    print(f"  {'library':<34s}{'time':>14s}{'peak MiB':>14s}")

    env, x = our_vars(n)

    def ours():
        e = PyExpression(env)
        for i in range(n):
            e += c[i] * x[i]
        return e

    def report(label, fn):
        try:
            t = best_of(fn, 1)
            peak = peak_memory(fn) / 2**20
        except Exception as error:  # a peer whose API differs is skipped
            print(f"  {label:<34s}   skipped: {type(error).__name__}: {error}")
            return
        print(f"  {label:<34s}{fmt(t):>14s}{peak:>14.1f}")

    report("quorvel", ours)
    if dimod:
        dx = dimod_vars(n)

        def with_dimod():
            e = dimod.BinaryQuadraticModel("BINARY")
            for i in range(n):
                e += c[i] * dx[i]
            return e

        report("dimod", with_dimod)
    if pulp:
        px = pulp_vars(n)

        def with_pulp():
            e = pulp.lpSum([])
            for i in range(n):
                e += c[i] * px[i]
            return e

        report("PuLP", with_pulp)
    if pyqubo and QUICK:
        qx = pyqubo_vars(n)

        def with_pyqubo():
            e = 0
            for i in range(n):
                e += c[i] * qx[i]
            return e

        report("PyQUBO", with_pyqubo)


# --- single operations ---------------------------------------------------------


def single_operations():
    env, (x, y) = our_vars(2)
    e = 2.0 * x + y
    g = {"x": x, "y": y, "e": e, "f": 2.5}
    print("\nsingle operations (ns per operation, best of 5)")
    number = 200000
    for stmt in ["2.0 * x", "x + y", "e + 1", "e <= 3", "f * f  (interpreter floor)"]:
        code = stmt.split("  ")[0]
        t = min(timeit.repeat(code, globals=g, number=number, repeat=5)) / number
        print(f"  {stmt:<34s}{t * 1e9:>11.1f} ns")


if __name__ == "__main__":
    print("bench_python_expr" + (" (quick)" if QUICK else ""))
    print("peers:", ", ".join(f"{m.__name__} {getattr(m, '__version__', '?')}" for m in (dimod, pulp, pyqubo) if m)
          or "none installed")
    single_operations()
    linear_sums()
    in_place_loop()
    dense_quadratic()
