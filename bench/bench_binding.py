"""Cost per call through the binding toolkit, beside builtin calls of the same shape.

Each pair runs the same loop over a bound callable: a method without
arguments, a method with two arguments given by keyword, and a binary
operator slot. Prints nanoseconds per call (best of several repeats), the
ratio to the builtin (goal: at most 1.3) and the blocks the interpreter's
allocator holds after a million calls (the result of each call is dropped,
so a steady count means no allocation per call beyond the result).
"""

import os
import pathlib
import sys
import timeit

# The test-only extension lives in the build tree (`make bench` names it).
sys.path.append(os.environ.get("QVM_TESTING_DIR", str(pathlib.Path(__file__).resolve().parents[1] / "build/cpp/testing")))
from _qvm_testing import probe  # noqa: E402

CALLS = 1_000_000
REPEATS = 7

bench = probe.Bench(1.0)
number = 12345
text = "a,b"
imaginary = 1j

# (label, ours, builtin, builtin label)
CASES = [
    ("no-argument method", "bench.ping()", "number.bit_length()", "int.bit_length()"),
    (
        "two arguments by keyword",
        "bench.pair(a=2.0, b=3.0)",
        "number.to_bytes(length=2, byteorder='little')",
        "int.to_bytes(length=, byteorder=)",
    ),
    # float + float is specialised by the interpreter's bytecode and never
    # reaches a slot; complex + float runs through complex's nb_add slot.
    ("binary operator slot", "bench + 2.0", "imaginary + 2.0", "complex + float"),
]


def per_call_ns(first: str, second: str) -> tuple[float, float]:
    """Best time per call of each statement; the repeats alternate, so both see the same machine load."""
    timers = [timeit.Timer(first, globals=globals()), timeit.Timer(second, globals=globals())]
    best = [float("inf"), float("inf")]
    for _ in range(REPEATS):
        for i, timer in enumerate(timers):
            best[i] = min(best[i], timer.timeit(number=CALLS))
    return best[0] / CALLS * 1e9, best[1] / CALLS * 1e9


def held_blocks_after(statement: str) -> int:
    code = compile(f"for _ in range({CALLS}):\n    {statement}", "<bench>", "exec")
    exec(code, globals())  # warm up caches, interned names, type objects
    before = sys.getallocatedblocks()
    exec(code, globals())
    return sys.getallocatedblocks() - before


def main() -> None:
    print(f"binding call cost, {CALLS} calls, best of {REPEATS} (Python {sys.version.split()[0]})")
    print(f"{'shape':28} {'ours ns':>8} {'builtin ns':>10} {'ratio':>6}  {'blocks':>6}  builtin")
    for label, ours, builtin, builtin_label in CASES:
        ours_ns, builtin_ns = per_call_ns(ours, builtin)
        blocks = held_blocks_after(ours)
        print(
            f"{label:28} {ours_ns:8.1f} {builtin_ns:10.1f} {ours_ns / builtin_ns:6.2f}  {blocks:6d}  {builtin_label}"
        )


if __name__ == "__main__":
    main()
