"""Timing and memory helpers the Python benchmarks share. (Run on its own it
does nothing: `make bench` runs every script here.)"""

import gc
import time


def best_of(fn, repeat=3):
    """Best wall time of fn() over `repeat` runs; its result is dropped
    inside the measured span."""
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def best_of_kept(fn, repeat=3):
    """Best wall time of fn() over `repeat` runs; its result is released
    after the clock stops, so freeing it is not measured."""
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        t0 = time.perf_counter()
        kept = fn()
        best = min(best, time.perf_counter() - t0)
        del kept
    return best


def status_kib(field):
    """A field of /proc/self/status in KiB (VmRSS: current, VmHWM: peak);
    KeyError where the kernel does not report it. (ru_maxrss would carry
    the parent's peak across exec.)"""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)
