"""LP and MPS files of a 10^6-variable knapsack and of a 180,000-variable model
with 360,000 constraint nonzeros, side by side with the peers: PuLP writes the
files, HiGHS and this module read them (same files), this module writes them
back. Prints seconds, MB/s and, for reads, the peak memory of a fresh process
beyond its baseline as a multiple of the file size, best of READS fresh
processes each (the machine may be shared). Goals: reads at least 5x faster
than HiGHS and at least 100 MB/s, writes at least 300 MB/s, read peak at most
the file size plus the finished model.
"""

import os
import random
import subprocess
import sys
import tempfile
import time

READS = 3
KNAPSACK = 1_000_000
SPARSE_VARS, SPARSE_ROWS, PER_ROW = 180_000, 90_000, 4

# The peak resident size of the process (VmHWM: ru_maxrss would carry the
# parent's peak across fork and exec), and what the finished model keeps: the
# resident size once freed memory is handed back (malloc_trim).
READ_SCRIPT = r"""
import ctypes, sys, time
def status_bytes(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
def kept_bytes():
    try:
        ctypes.CDLL("libc.so.6").malloc_trim(0)
    except OSError:
        pass
    return status_bytes("VmRSS")
fmt, path, who = sys.argv[1:4]
if who == "highs":
    import highspy
    h = highspy.Highs(); h.setOptionValue("output_flag", False)
    base, kept = status_bytes("VmHWM"), kept_bytes()
    t = time.perf_counter(); h.readModel(path); t = time.perf_counter() - t
else:
    from quorvel_model import PyLpTranslator, PyMpsTranslator
    translator = PyLpTranslator if fmt == "lp" else PyMpsTranslator
    base, kept = status_bytes("VmHWM"), kept_bytes()
    t = time.perf_counter(); model = translator.to_qvm(path); t = time.perf_counter() - t
print(t, status_bytes("VmHWM") - base, kept_bytes() - kept)
"""


def pulp_knapsack(pulp):
    rng = random.Random(7)
    p = pulp.LpProblem("knapsack", pulp.LpMaximize)
    xs = [p.add_variable(f"x{k}", cat="Binary") for k in range(KNAPSACK)]
    values = [rng.randint(1, 1000) for _ in range(KNAPSACK)]
    weights = [rng.randint(1, 1000) for _ in range(KNAPSACK)]
    p += pulp.lpSum(zip(xs, values))
    p += pulp.lpSum(zip(xs, weights)) <= 250 * KNAPSACK, "capacity"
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
    out = subprocess.run([sys.executable, "-c", READ_SCRIPT, fmt, path, who], capture_output=True, text=True)
    if out.returncode != 0:
        return None, out.stderr.strip().splitlines()[-1] if out.stderr else "failed"
    return [float(v) for v in out.stdout.strip().splitlines()[-1].split()], None


def best_read(fmt, path, who):
    """Seconds, peak and the bytes the finished model keeps: the lowest of
    READS reads, each in a fresh process (they vary with the other load on
    the machine)."""
    best = None
    for _ in range(READS):
        figures, error = read_in_fresh_process(fmt, path, who)
        if error:
            return None, error
        best = figures if best is None else [min(a, b) for a, b in zip(best, figures)]
    return best, None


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
    with tempfile.TemporaryDirectory() as tmp:
        for label, build in (("knapsack 10^6", pulp_knapsack), ("sparse 180k/360k", pulp_sparse)):
            problem = build(pulp)
            print(f"{label}:")
            for fmt in ("lp", "mps"):
                path = os.path.join(tmp, f"{label.split()[0]}.{fmt}")
                t = time.perf_counter()
                (problem.writeLP if fmt == "lp" else problem.writeMPS)(path)
                pulp_write = time.perf_counter() - t
                size = os.path.getsize(path)
                mb = size / 1e6
                print(f"  {fmt.upper():3s} file {mb:7.1f} MB   PuLP write {pulp_write:6.2f} s ({mb / pulp_write:6.1f} MB/s)")
                figures, error = best_read(fmt, path, "ours")
                if error:
                    print(f"      ours read: {error}")
                    continue
                ours, ours_peak, ours_model = figures
                line = (
                    f"      read: ours {ours:6.2f} s ({mb / ours:6.1f} MB/s, peak {ours_peak / size:4.2f}x file,"
                    f" model {ours_model / size:4.2f}x file)"
                )
                if have_highs:
                    figures, herror = best_read(fmt, path, "highs")
                    if herror is None:
                        highs, highs_peak, _ = figures
                        line += (
                            f"   HiGHS {highs:6.2f} s ({mb / highs:6.1f} MB/s, peak {highs_peak / size:4.2f}x file)"
                            f"   speed-up {highs / ours:4.1f}x"
                        )
                print(line)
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
