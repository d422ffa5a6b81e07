"""Storing and hashing a chain model: `x[i] + x[i+1] <= 1` over n binaries.

The stored layout lists each left-hand side's flags and coefficients densely
up to its highest id, so the message (and the hash encoding) of the chain
grows with n^2 / 2 * 9 bytes. What is measured here is everything beyond
that: the time of `hash()` and of a compressed `encode()`, and the peak
memory `encode()` needs beside its output. Goals: the compressed encode's
peak at most 2 times the largest of its output and 64 MB; `hash()` at the
hasher's own speed over the encoding. Beside `hash()` stands CPython's own
SipHash-1-3 (`hash(bytes)`, the same function) over as many bytes.

`PyModel.decode()` of the compressed blob stands beside `encode()` for a
few sizes: its time and its peak, with the goal of at most 2 times the model
it builds plus 64 MB (the model: what the process keeps after the call).
`PyConstraintCollection.decode()` of the chain's constraints, over the
chain's environment decoded beforehand, stands beside it with the same goal.

Each figure comes from a fresh interpreter, so no earlier case's freed
memory hides a peak.

Run: .venv/bin/python bench/bench_model_storage.py [--quick]
"""

import json
import os
import resource
import subprocess
import sys
import tempfile
import time

from quorvel_model import PyConstraintCollection, PyEnvironment, PyModel, PySense
from timing_util import best_of, status_kib

QUICK = "--quick" in sys.argv
SIZES = [2_000, 5_000] if QUICK else [10_000, 20_000, 40_000]
DECODE_SIZES = [2_000, 5_000] if QUICK else [10_000, 20_000, 40_000]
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
    if case == "decode":
        decode_child(sys.argv[-1])
        return
    if case == "decode-collection":
        decode_collection_child(sys.argv[-1])
        return
    model = chain(n)
    if case == "store":
        with open(sys.argv[-1], "wb") as f:
            f.write(model.encode())
        with open(sys.argv[-1] + ".constraints", "wb") as f:
            f.write(model.constraints.encode())
        with open(sys.argv[-1] + ".environment", "wb") as f:
            f.write(model.environment.encode())
        print(json.dumps({}))
        return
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


def decode_child(path):
    """PyModel.decode of the blob at `path` in a process that never held the
    model: time, peak growth during the call, and what the model keeps."""
    with open(path, "rb") as f:
        blob = f.read()
    before = status_kib("VmRSS") * 1024
    exact = restart_peak()
    t0 = time.perf_counter()
    model = PyModel.decode(blob)
    seconds = time.perf_counter() - t0
    peak = status_kib("VmHWM") * 1024
    kept = status_kib("VmRSS") * 1024
    assert model.num_constraints > 0
    print(json.dumps({"seconds": seconds, "peak": max(0, peak - before), "model": max(0, kept - before),
                      "exact": exact, "size": len(blob)}))


def decode_collection_child(path):
    """PyConstraintCollection.decode of the chain's constraints stored beside
    the model blob at `path`, over its environment (decoded before the
    clock starts): the same figures as decode_child."""
    with open(path + ".constraints", "rb") as f:
        blob = f.read()
    with open(path + ".environment", "rb") as f:
        env = PyEnvironment.decode(f.read())
    before = status_kib("VmRSS") * 1024
    exact = restart_peak()
    t0 = time.perf_counter()
    collection = PyConstraintCollection.decode(blob, env)
    seconds = time.perf_counter() - t0
    peak = status_kib("VmHWM") * 1024
    kept = status_kib("VmRSS") * 1024
    assert len(collection) > 0
    print(json.dumps({"seconds": seconds, "peak": max(0, peak - before), "model": max(0, kept - before),
                      "exact": exact, "size": len(blob)}))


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


def measure(case, n, *extra):
    args = [sys.executable, __file__, "--child", case, str(n), *extra]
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
    encoded = {}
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
        encoded[n] = packed
    print("  (encoding: bytes of the dense lists; CPython: its hash(bytes), SipHash-1-3, over that many bytes;\n"
          "   peak: resident growth during the call, output included; goal: 2 x max(blob, 64 MB);"
          " * peak since start)")
    print_decode(encoded)


def measure_decodes(n):
    """decode() of the chain's compressed blob and of its constraints' blob,
    stored by one child and each read by another."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "chain.blob")
        if measure("store", n, path) is None:
            return None, None
        return measure("decode", n, path), measure("decode-collection", n, path)


def decode_figures(read):
    if not read:
        return f"{'failed':>10s} {'':9s} {'':9s} {'':9s}"
    goal = 2 * read["model"] + PEAK_FLOOR
    mark = "" if read["exact"] else "*"
    return (f"{read['seconds']:9.3f}s {read['peak'] / MB:7.1f}MB{mark} {read['model'] / MB:7.1f}MB"
            f" {goal / MB:7.0f}MB")


def print_decode(encoded):
    print("chain model: decode() of the compressed model blob beside encode(), and of its constraints"
          " (fresh process per figure)")
    print(f"  {'n':>7s} {'blob':>9s} {'encode()':>10s}   {'decode()':>10s} {'peak':>9s} {'model':>9s} {'goal':>9s}"
          f"   {'collection':>10s} {'peak':>9s} {'kept':>9s} {'goal':>9s}")
    for n in DECODE_SIZES:
        packed = encoded.get(n) or measure("encode", n)
        model, collection = measure_decodes(n)
        line = f"  {n:>7,} "
        line += f"{packed['size'] / MB:7.2f}MB {packed['seconds']:9.3f}s   " if packed else f"{'':9s} {'failed':>10s}   "
        line += decode_figures(model) + "   " + decode_figures(collection)
        print(line)
    print("  (peak: resident growth during decode(); model / kept: what the decoded model or collection keeps;\n"
          "   goal: 2 x kept + 64 MB; collection: PyConstraintCollection.decode() over the decoded environment;\n"
          "   failed: the child ran out of its address-space cap)")


if __name__ == "__main__":
    if "--child" in sys.argv:
        at = sys.argv.index("--child")
        child(sys.argv[at + 1], int(sys.argv[at + 2]))
    else:
        main()
