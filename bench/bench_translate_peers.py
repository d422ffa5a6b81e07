"""LP and MPS files of a knapsack at 10^5 and 10^6 variables and of a
180,000-variable model with 360,000 constraint nonzeros, side by side with
the peers: PuLP writes the files, HiGHS and this module read them (same
files), this module writes them back.

Each read runs in a fresh process (best of three): seconds, MB/s, the peak
memory beyond the process's baseline as a multiple of the file size, and
the bytes the finished model keeps (allocated bytes after the read, less
those before). Goals: reads at least 5x faster than HiGHS, LP at least
100 MB/s, a peak of at most the file size plus the finished model, a model
no larger than HiGHS's; writes at least 300 MB/s.
"""

import os
import random
import subprocess
import sys
import tempfile
import time

KNAPSACKS = (100_000, 1_000_000)
SPARSE_VARS, SPARSE_ROWS, PER_ROW = 180_000, 90_000, 4
RUNS = 3

# The peak resident size of the process (VmHWM: ru_maxrss would carry the
# parent's peak across fork and exec), and the allocator's bytes in use.
READ_SCRIPT = r"""
import ctypes, gc, sys, time
libc = ctypes.CDLL("libc.so.6")
class Info(ctypes.Structure):
    _fields_ = [(n, ctypes.c_size_t) for n in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks", "keepcost")]
libc.mallinfo2.restype = Info
def in_use():
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd
def status_bytes(key):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(key):
                return int(line.split()[1]) * 1024
fmt, path, who = sys.argv[1:4]
if who == "highs":
    import highspy
    h = highspy.Highs(); h.setOptionValue("output_flag", False)
    gc.collect(); base, used = status_bytes("VmRSS:"), in_use()
    t = time.perf_counter(); h.readModel(path); t = time.perf_counter() - t
else:
    from quorvel_model import PyLpTranslator, PyMpsTranslator
    translator = PyLpTranslator if fmt == "lp" else PyMpsTranslator
    gc.collect(); base, used = status_bytes("VmRSS:"), in_use()
    t = time.perf_counter(); model = translator.to_qvm(path); t = time.perf_counter() - t
gc.collect()
print(t, status_bytes("VmHWM:") - base, in_use() - used)
"""


def pulp_knapsack(pulp, n):
    rng = random.Random(7)
    p = pulp.LpProblem("knapsack", pulp.LpMaximize)
    xs = [p.add_variable(f"x{k}", cat="Binary") for k in range(n)]
    values = [rng.randint(1, 1000) for _ in range(n)]
    weights = [rng.randint(1, 1000) for _ in range(n)]
    p += pulp.lpSum(zip(xs, values))
    p += pulp.lpSum(zip(xs, weights)) <= 250 * n, "capacity"
    return p


def pulp_sparse(pulp):
    rng = random.Random(11)
    p = pulp.LpProblem("sparse", pulp.LpMinimize)
    xs = []
    for k in range(SPARSE_VARS):
        if k % 3 == 0:
            xs.append(p.add_variable(f"v{k}", lowBound=0, upBound=20, cat="Integer"))
        else:
            xs.append(p.add_variable(f"v{k}", lowBound=-5.5, upBound=100.25))
    p += pulp.lpSum([(x, rng.uniform(-10, 10)) for x in xs])
    for r in range(SPARSE_ROWS):
        terms = {}
        for _ in range(PER_ROW):
            terms[xs[rng.randrange(SPARSE_VARS)]] = rng.uniform(-10, 10)
        e = pulp.lpSum(list(terms.items()))
        p += (e <= rng.uniform(-10, 10)) if r % 2 else (e >= rng.uniform(-10, 10)), f"r{r}"
    return p


def read_in_fresh_process(fmt, path, who):
    """(seconds, peak bytes, model bytes) of the fastest of RUNS reads, or an error text."""
    best = None
    for _ in range(RUNS):
        out = subprocess.run([sys.executable, "-c", READ_SCRIPT, fmt, path, who], capture_output=True, text=True)
        if out.returncode != 0:
            return None, out.stderr.strip().splitlines()[-1] if out.stderr else "failed"
        seconds, peak, model = (float(x) for x in out.stdout.strip().splitlines()[-1].split())
        if best is None or seconds < best[0]:
            best = (seconds, peak, model)
    return best, None


def describe(name, figures, size):
    seconds, peak, model = figures
    mb = size / 1e6
    return (
        f"{name} {seconds:6.3f} s ({mb / seconds:6.1f} MB/s, peak {peak / size:4.2f}x file, model {model / 1e6:6.1f} MB)"
    )


def peak_goal(figures, size):
    """The peak goal: the file plus the finished model, as a multiple of the file."""
    return f"peak goal {(size + figures[2]) / size:4.2f}x"


def main():
    try:
        import pulp
    except ImportError:
        print("bench_translate_peers: PuLP not installed, skipped")
        return
    try:
        import highspy  # noqa: F401

        have_highs = True
    except ImportError:
        have_highs = False
    from quorvel_model import PyLpTranslator, PyMpsTranslator

    translators = {"lp": PyLpTranslator, "mps": PyMpsTranslator}
    problems = [(f"knapsack {n:,}", lambda n=n: pulp_knapsack(pulp, n)) for n in KNAPSACKS]
    problems.append(("sparse 180k/360k", lambda: pulp_sparse(pulp)))
    with tempfile.TemporaryDirectory() as tmp:
        for label, build in problems:
            problem = build()
            print(f"{label}:")
            for fmt in ("lp", "mps"):
                path = os.path.join(tmp, f"{label.split()[0]}.{fmt}")
                t = time.perf_counter()
                (problem.writeLP if fmt == "lp" else problem.writeMPS)(path)
                pulp_write = time.perf_counter() - t
                size = os.path.getsize(path)
                mb = size / 1e6
                print(f"  {fmt.upper():3s} file {mb:7.1f} MB   PuLP write {pulp_write:6.2f} s ({mb / pulp_write:6.1f} MB/s)")
                ours, error = read_in_fresh_process(fmt, path, "ours")
                if error:
                    print(f"      ours read: {error}")
                    continue
                print("      read: " + describe("ours ", ours, size) + "   " + peak_goal(ours, size))
                if have_highs:
                    highs, herror = read_in_fresh_process(fmt, path, "highs")
                    if herror is None:
                        print(
                            "            "
                            + describe("HiGHS", highs, size)
                            + f"   speed-up {highs[0] / ours[0]:4.1f}x (goal 5x)"
                        )
                model = translators[fmt].to_qvm(path)
                out = os.path.join(tmp, f"ours.{fmt}")
                t = time.perf_counter()
                translators[fmt].from_qvm(model, out)
                ours_write = time.perf_counter() - t
                out_mb = os.path.getsize(out) / 1e6
                print(f"      write: ours {ours_write:6.2f} s ({out_mb / ours_write:6.1f} MB/s, {out_mb:.1f} MB)")
                del model


if __name__ == "__main__":
    main()
