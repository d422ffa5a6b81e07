"""Storing and hashing a chain model: `x[i] + x[i+1] <= 1` over n binaries.

The stored layout lists each left-hand side's flags and coefficients densely
up to its highest id, so the message (and the hash encoding) of the chain
grows with n^2 / 2 * 9 bytes. What is measured here is everything beyond
that: the time of `hash()` and of a compressed `encode()`, and the peak
memory `encode()` needs beside its output. Goals: the compressed encode's
peak at most 2 times the largest of its output and 64 MB; `hash()` at the
hasher's own speed over the encoding. Beside `hash()` stands CPython's own
SipHash-1-3 (`hash(bytes)`, the same function) over as many bytes.

Each figure comes from a fresh interpreter, so no earlier case's freed
memory hides a peak.

Run: .venv/bin/python bench/bench_model_storage.py [--quick]
"""

import json
import resource
import subprocess
import sys
import time

from quorvel_model import PyEnvironment, PyModel, PySense
from timing_util import best_of, status_kib

QUICK = "--quick" in sys.argv
SIZES = [2_000, 5_000] if QUICK else [10_000, 20_000, 40_000]
MB = 1024 * 1024
PEAK_FLOOR = 64 * MB
# A child that needs more address space than this fails (and is reported so)
# rather than pushing the machine into swapping or the OOM killer.
ADDRESS_SPACE_CAP = 8 * 1024 * MB


def chain(n):
    model = PyModel("chain", PySense.Min, PyEnvironment())
    x = model.add_variables("x", n)
    model.add_constraints([x[i] + x[i + 1] <= 1 for i in range(n - 1)], None)
    return model


def encoding_bytes(n):
    """Bytes of the dense lists the layout asks for: one flag and one
    coefficient per id up to each left-hand side's highest id."""
    return sum(9 * (i + 2) for i in range(n - 1))


def restart_peak():
    """Restarts the high-water mark so that building the model is not
    counted; False where the kernel does not allow it."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def child(case, n):
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_CAP, resource.RLIM_INFINITY))
    if case == "peer":
        print(json.dumps({"bytes_per_second": cpython_siphash_speed()}))
        return
    model = chain(n)
    if case == "hash":
        model.hash()  # warm: the first call pays for page faults of the stream buffers
        seconds = best_of(model.hash, repeat=3)
        print(json.dumps({"seconds": seconds}))
        return
    compress = case == "encode"
    before = status_kib("VmRSS") * 1024
    exact = restart_peak()
    t0 = time.perf_counter()
    blob = model.encode(compress=compress)
    seconds = time.perf_counter() - t0
    peak = status_kib("VmHWM") * 1024
    print(json.dumps({"seconds": seconds, "peak": max(0, peak - before), "exact": exact, "size": len(blob)}))


def cpython_siphash_speed():
    """Bytes per second of CPython's hash of a bytes object, SipHash-1-3 in
    C over memory (a fresh object each time: the hash is cached)."""
    size = 256 * MB
    best = float("inf")
    for _ in range(3):
        data = bytes(size)
        t0 = time.perf_counter()
        hash(data)
        best = min(best, time.perf_counter() - t0)
        del data
    return size / best


def measure(case, n):
    args = [sys.executable, __file__, "--child", case, str(n)]
    out = subprocess.run(args, capture_output=True, text=True, check=False)
    if out.returncode != 0:
        return None
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    print("chain model x[i] + x[i+1] <= 1: hash() and encode() (fresh process per figure)")
    peer = measure("peer", 0)
    peer_speed = peer["bytes_per_second"] if peer else float("nan")
    print(f"  {'n':>7s} {'encoding':>10s} {'hash()':>10s} {'GB/s':>6s} {'CPython':>9s}   "
          f"{'encode()':>10s} {'blob':>9s} {'peak':>9s} {'goal':>9s}   {'encode(compress=False)':>22s}")
    for n in SIZES:
        hashed = measure("hash", n)
        packed = measure("encode", n)
        plain = measure("plain", n) if encoding_bytes(n) < 2 * 1024 * MB else None
        size = encoding_bytes(n)
        line = f"  {n:>7,} {size / MB:8.0f}MB "
        if hashed:
            line += f"{hashed['seconds']:9.3f}s {size / hashed['seconds'] / 1e9:6.2f} {size / peer_speed:8.3f}s   "
        else:
            line += f"{'failed':>10s} {'':6s} {size / peer_speed:8.3f}s   "
        if packed:
            goal = 2 * max(packed["size"], PEAK_FLOOR)
            mark = "" if packed["exact"] else "*"
            line += (f"{packed['seconds']:9.3f}s {packed['size'] / MB:7.2f}MB {packed['peak'] / MB:7.1f}MB{mark}"
                     f" {goal / MB:7.0f}MB   ")
        else:
            line += f"{'failed':>10s} {'':9s} {'':9s} {'':9s}   "
        if plain:
            line += f"{plain['seconds']:9.3f}s, peak {plain['peak'] / MB:7.0f}MB"
        else:
            line += f"{'-':>22s}"
        print(line)
    print("  (encoding: bytes of the dense lists; CPython: its hash(bytes), SipHash-1-3, over that many bytes;\n"
          "   peak: resident growth during the call, output included; goal: 2 x max(blob, 64 MB);"
          " * peak since start)")


if __name__ == "__main__":
    if "--child" in sys.argv:
        at = sys.argv.index("--child")
        child(sys.argv[at + 1], int(sys.argv[at + 2]))
    else:
        main()
