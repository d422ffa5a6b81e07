"""Expression building from Python: quicksum, dense quadratic sums, `e += c * x`,
and single operators, beside the interpreter's floor and the peer libraries
(dimod, PuLP, PyQUBO) when they are installed (`pip install .[bench]`).

Run: .venv/bin/python bench/bench_python_expr.py [--quick] [--no-peers]
"""

import gc
import random
import subprocess
import sys
import timeit

from quorvel_model import PyEnvironment, PyExpression, PyVariable, PyVtype, quicksum
from timing_util import best_of, status_kib

QUICK = "--quick" in sys.argv


def peer(name):
    try:
        return __import__(name)
    except Exception:  # a peer that is missing (or fails to import) is skipped
        return None


dimod, pulp, pyqubo = (None, None, None) if "--no-peers" in sys.argv else (peer("dimod"), peer("pulp"), peer("pyqubo"))


_keep = []


def peak_memory(case):
    """Peak memory of building one case, measured in a fresh interpreter:
    the peak resident size during the build (VmHWM, restarted once the
    inputs are ready) less the resident size before it. Native and Python
    allocations both count, and no earlier case's freed memory hides the
    figure."""
    args = [sys.executable, __file__, "--memory-case", case] + (["--quick"] if QUICK else [])
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    return int(out.strip().splitlines()[-1])


def run_memory_case(case):
    build = MEMORY_CASES[case]()  # inputs made here, outside the measured span
    gc.collect()
    before = status_kib("VmRSS")
    try:  # restart the high-water mark, so that making the inputs does not hide the build
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass  # then the peak since the start stands in
    result = build()
    peak = status_kib("VmHWM")
    del result
    print(max(0, peak - before) * 1024)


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
              + "".join((f"{t / ours:>13.1f}x" if t == t else f"{'-':>14}") for t in peers)
              + "   (peer time / ours)")


def report(label, fn, case):
    try:
        t = best_of(fn, 1)
        peak = peak_memory(case) / 2**20
    except Exception as error:  # a peer whose API differs is skipped
        print(f"  {label:<34s}   skipped: {type(error).__name__}: {error}")
        return
    print(f"  {label:<34s}{fmt(t):>14s}{peak:>14.1f}")


# --- dense quadratic -----------------------------------------------------------


def dense_quadratic():
    n = 300 if QUICK else 1000
    pairs = n * (n - 1) // 2
    rnd = random.Random(1)
    q = [[rnd.random() for _ in range(n)] for _ in range(n)]
    print(f"\ndense quadratic: quicksum(q[i][j] * x[i] * x[j]) over {n} binaries ({pairs} pairs)")
    print(f"  {'library':<34s}{'time':>14s}{'peak MiB':>14s}")

    env, x = our_vars(n)
    report("quorvel quicksum", lambda: quicksum(q[i][j] * x[i] * x[j] for i in range(n) for j in range(i + 1, n)),
           "dense-ours")
    if dimod:
        dx = dimod_vars(n)
        report("dimod quicksum", lambda: dimod.quicksum(q[i][j] * dx[i] * dx[j] for i in range(n) for j in range(i + 1, n)),
               "dense-dimod")
    if pyqubo and n <= 300:
        qx = pyqubo_vars(n)
        report("PyQUBO sum", lambda: sum(q[i][j] * qx[i] * qx[j] for i in range(n) for j in range(i + 1, n)),
               "dense-pyqubo")
    elif pyqubo:
        print(f"  {'PyQUBO sum':<34s}   (skipped at this size: too slow)")
    # PuLP models only linear expressions.


# --- ready-made items ----------------------------------------------------------


def ready_items():
    n = 20000 if QUICK else 100000
    env, x = our_vars(n)
    items = [random.random() * x[i] for i in range(n)]

    def loop():
        e = PyExpression(env)
        for item in items:
            e += item
        return e

    print(f"\nadding {n} ready-made items (ns per item, best of 3)")
    for label, fn in [("quicksum(items)", lambda: quicksum(items)), ("`e += item` loop", loop),
                      ("quicksum(variables)", lambda: quicksum(x))]:
        print(f"  {label:<34s}{best_of(fn) / n * 1e9:>11.1f} ns")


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

    report("quorvel", ours, "iadd-ours")
    if dimod:
        dx = dimod_vars(n)

        def with_dimod():
            e = dimod.BinaryQuadraticModel("BINARY")
            for i in range(n):
                e += c[i] * dx[i]
            return e

        report("dimod", with_dimod, "iadd-dimod")
    if pulp:
        px = pulp_vars(n)

        def with_pulp():
            e = pulp.lpSum([])
            for i in range(n):
                e += c[i] * px[i]
            return e

        report("PuLP", with_pulp, "iadd-pulp")
    if pyqubo and QUICK:
        qx = pyqubo_vars(n)

        def with_pyqubo():
            e = 0
            for i in range(n):
                e += c[i] * qx[i]
            return e

        report("PyQUBO", with_pyqubo, "iadd-pyqubo")


# --- memory cases (each run in its own interpreter) ----------------------------


def dense_size():
    return 300 if QUICK else 1000


def iadd_size():
    return 20000 if QUICK else 100000


def dense_case(make_vars, total):
    def prepare():
        n = dense_size()
        rnd = random.Random(1)
        q = [[rnd.random() for _ in range(n)] for _ in range(n)]
        x = make_vars(n)
        return lambda: total(q[i][j] * x[i] * x[j] for i in range(n) for j in range(i + 1, n))
    return prepare


def iadd_case(make_vars, empty):
    def prepare():
        n = iadd_size()
        c = [random.random() for _ in range(n)]
        x = make_vars(n)

        def build():
            e = empty()
            for i in range(n):
                e += c[i] * x[i]
            return e
        return build
    return prepare


_case_env = []


def our_case_vars(n):
    env, x = our_vars(n)
    _case_env.append(env)
    return x


MEMORY_CASES = {
    "dense-ours": dense_case(our_case_vars, quicksum),
    "dense-dimod": dense_case(lambda n: dimod_vars(n), lambda items: dimod.quicksum(items)),
    "dense-pyqubo": dense_case(lambda n: pyqubo_vars(n), sum),
    "iadd-ours": iadd_case(our_case_vars, lambda: PyExpression(_case_env[-1])),
    "iadd-dimod": iadd_case(lambda n: dimod_vars(n), lambda: dimod.BinaryQuadraticModel("BINARY")),
    "iadd-pulp": iadd_case(lambda n: pulp_vars(n), lambda: pulp.lpSum([])),
    "iadd-pyqubo": iadd_case(lambda n: pyqubo_vars(n), lambda: 0),
}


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
    if "--memory-case" in sys.argv:
        run_memory_case(sys.argv[sys.argv.index("--memory-case") + 1])
        sys.exit(0)
    print("bench_python_expr" + (" (quick)" if QUICK else ""))
    print("peers:", ", ".join(f"{m.__name__} {getattr(m, '__version__', '?')}" for m in (dimod, pulp, pyqubo) if m)
          or "none installed")
    single_operations()
    linear_sums()
    ready_items()
    in_place_loop()
    dense_quadratic()
