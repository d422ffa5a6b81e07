"""Paths that must stay linear (or n log n) from Python, with their figures:
adds with reads in between in any id order, builtin sum() against quicksum,
evaluate_sample with a dict against a pure-Python evaluation, environment
decoding, variable creation, and equal_contents against is_equal.

Run: .venv/bin/python bench/bench_footing.py [--quick]
"""

import os
import pathlib
import random
import sys

from quorvel_model import PyEnvironment, PyExpression, PyVariable, PyVtype, quicksum
from timing_util import best_of

sys.path.append(os.environ.get("QVM_TESTING_DIR", str(pathlib.Path(__file__).resolve().parents[1] / "build/cpp/testing")))
try:
    from _qvm_testing import probe  # the floors of decoding
except ImportError:
    probe = None

QUICK = "--quick" in sys.argv
SIZES = [10**4, 10**5] if QUICK else [10**5, 10**6]


def environment_of(n, vtype=PyVtype.Binary):
    env = PyEnvironment()
    return env, [PyVariable(f"x{i}", vtype, env=env) for i in range(n)]


def orders(vs):
    shuffled = list(vs)
    random.Random(1).shuffle(shuffled)
    return {"ascending": vs, "descending": vs[::-1], "random": shuffled}


def adds_with_reads():
    print("n adds with a read after every 10th (linear: e += v; e.get_linear(v))")
    for n in SIZES:
        env, vs = environment_of(n)
        for name, order in orders(vs).items():

            def run():
                e = PyExpression(env)
                for i, v in enumerate(order):
                    e += v
                    if i % 10 == 0:
                        e.get_linear(v)

            t = best_of(run, 1)
            print(f"  n={n:>8} {name:>10}: {t:7.3f} s  {t / n * 1e9:6.0f} ns per add")
    print("n quadratic adds with a read after every 10th (e += v * w; e.get_quadratic(v, w))")
    for n in SIZES:
        env, vs = environment_of(n, PyVtype.Real)
        for name, order in orders(vs).items():
            partners = order[1:] + order[:1]
            products = [v * w for v, w in zip(order, partners)]

            def run():
                e = PyExpression(env)
                for i, p in enumerate(products):
                    e += p
                    if i % 10 == 0:
                        e.get_quadratic(order[i], partners[i])

            t = best_of(run, 1)
            print(f"  n={n:>8} {name:>10}: {t:7.3f} s  {t / n * 1e9:6.0f} ns per add")


def sums():
    print("builtin sum() against quicksum")
    for n in SIZES:
        env, vs = environment_of(n)
        t_sum = best_of(lambda: sum(vs), 1)
        t_quick = best_of(lambda: quicksum(vs))
        print(f"  n={n:>8}: sum {t_sum:7.3f} s, quicksum {t_quick:7.3f} s, ratio {t_sum / t_quick:6.1f}")


def evaluate_sample():
    print("evaluate_sample with a dict, per entry, against a pure-Python evaluation")
    for n in SIZES:
        env, vs = environment_of(n)
        e = quicksum(2.0 * v for v in vs) + 1.0
        sample = {v.name: float(i % 2) for i, v in enumerate(vs)}
        coefficients = {v.name: c for v, c in e.linear_items()}

        def pure():
            total = e.get_offset()
            for name, c in coefficients.items():
                total += c * sample[name]
            return total

        t_ours = best_of(lambda: e.evaluate_sample(sample))
        t_pure = best_of(pure)
        print(
            f"  n={n:>8}: ours {t_ours / n * 1e9:6.0f} ns, pure Python {t_pure / n * 1e9:6.0f} ns per entry,"
            f" ratio {t_ours / t_pure:5.2f}"
        )


def decode_environment():
    print(
        "PyEnvironment.decode, beside two floors of the same run: the blob only opened (envelope"
        " read, payload decompressed: _qvm_testing.probe.open_blob) and a copy of the message"
    )
    for n in SIZES:
        env, vs = environment_of(n)
        message = env.encode(compress=False)
        for compress in (False, True):
            blob = env.encode(compress=compress)
            kept = []
            t = best_of(lambda: kept.append(PyEnvironment.decode(blob)))
            kept.clear()  # released after the timing
            t_copy = best_of(lambda: kept.append(bytearray(message)))
            kept.clear()
            opened = ""
            if probe is not None and compress:  # an uncompressed blob opens as a view
                t_open = best_of(lambda: probe.open_blob(blob))
                opened = f", opened alone {len(message) / t_open / 1e6:7.1f} MB/s"
            print(
                f"  n={n:>8} compress={compress!s:5}: {len(message) / t / 1e6:7.1f} MB/s of message,"
                f" {t / n * 1e9:6.0f} ns per variable{opened},"
                f" copy {len(message) / t_copy / 1e6:7.1f} MB/s"
            )


def create_variables():
    print("creating variables from Python")
    for n in SIZES:
        names = [f"x{i}" for i in range(n)]

        kept = []

        def run():
            env = PyEnvironment()
            for name in names:
                PyVariable(name, PyVtype.Binary, env=env)
            kept.append(env)  # released after the timing

        t = best_of(run, 1)
        kept.clear()
        print(f"  n={n:>8}: {t / n * 1e6:6.3f} us per variable (the environment released untimed)")


def equal_contents():
    print("equal_contents against is_equal (same environment, equal expressions)")
    for n in SIZES:
        env, vs = environment_of(n)
        a = quicksum(1.5 * v for v in vs)
        b = quicksum(1.5 * v for v in vs)
        t_contents = best_of(lambda: a.equal_contents(b))
        t_equal = best_of(lambda: a.is_equal(b))
        print(
            f"  n={n:>8}: equal_contents {t_contents / n * 1e9:6.1f} ns, is_equal {t_equal / n * 1e9:6.1f} ns"
            f" per term, ratio {t_contents / t_equal:5.2f}"
        )


def main():
    for case in (adds_with_reads, sums, evaluate_sample, decode_environment, create_variables, equal_contents):
        case()


if __name__ == "__main__":
    main()
