"""Peak memory of decoding small crafted blobs that unpack into long lists.

A compressed blob of a few kilobytes can hold gigabytes of message: long
runs of flags, right-hand sides, comparator codes or names. Each case below
decodes one such blob in a fresh interpreter and reports the blob's size,
what the call did (decoded, or the exception it raised) and the growth of
the resident set during the call (VmHWM after minus VmRSS before).

Lists a decoder grows are refused with MemoryError before they would take
more than the memory the system can still give; below that, a blob that
holds that much data takes that much memory (right-hand sides, comparators,
names), while runs of flags cost at most a bitset of their list. Frames
that do not declare their size are read as they decompress like any other
(a collection's counted first): their message is never held.

Run: .venv/bin/python bench/bench_decode_memory.py
"""

import ctypes
import ctypes.util
import json
import pathlib
import struct
import subprocess
import sys
import time

from timing_util import status_kib

sys.path.append(str(pathlib.Path(__file__).resolve().parents[1] / "tests/python"))
from crafted_blob_util import frame_blob, varint  # noqa: E402

MB = 1024 * 1024
# A child that needs more address space than this fails rather than push the
# machine into swapping.
ADDRESS_SPACE_CAP = 8 * 1024 * MB

_zstd = ctypes.CDLL(ctypes.util.find_library("zstd") or "libzstd.so.1")
_zstd.ZSTD_compressBound.restype = ctypes.c_size_t
_zstd.ZSTD_compressBound.argtypes = [ctypes.c_size_t]
_zstd.ZSTD_compress.restype = ctypes.c_size_t
_zstd.ZSTD_compress.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int]


def zstd_compress(data, level=19):
    room = _zstd.ZSTD_compressBound(len(data))
    out = ctypes.create_string_buffer(room)
    size = _zstd.ZSTD_compress(out, room, data, len(data), level)
    return out.raw[:size]


def field(number, body):
    return varint(number << 3 | 2) + varint(len(body)) + body


def blob(message):
    """SerVersioned { data: SerCompressed { compressed: true, data: zstd(message) } }."""
    return field(2, b"\x08\x01" + field(2, zstd_compress(message)))


def sizeless_collection_blob(flags):
    """The blob of a collection of one constraint, 0 <= 1 named "c", whose
    left-hand side stores `flags` false flags, in a frame that keeps its size
    to itself."""
    lhs = b"\x12" + varint(flags)  # `active`, its zeros follow
    tail = field(2, struct.pack("<d", 1.0)) + field(3, b"\x00") + field(4, b"c")
    return frame_blob([b"\x0a" + varint(len(lhs) + flags) + lhs, flags, tail], sized=False)


EMPTY_ENVIRONMENT = b"\x98\x01\x01"


def model(objective=b"", constraints=b""):
    message = b""
    if objective:
        message += field(1, objective)
    if constraints:
        message += field(2, constraints)
    return message + field(3, EMPTY_ENVIRONMENT) + field(5, b"Min")


def cases():
    """Each case's reader and blob."""
    flags = field(2, b"\x01\x00" * (100 * MB))  # 200 MiB of alternating flags
    return {
        "model: 200 MiB of `01 00` flags": ("model", blob(model(objective=flags))),
        "model: 256 MiB of comparator codes 0": ("model", blob(model(constraints=field(3, bytes(256 * MB))))),
        "model: 128 MiB of right-hand sides 0.0": (
            "model",
            blob(model(constraints=field(2, bytes(128 * MB)))),
        ),
        "model: 256 Mi empty names": ("model", blob(model(constraints=b"\x22\x00" * (256 * MB)))),
        "expression: 512 MiB of coefficients 0.0": ("expression", blob(field(4, bytes(512 * MB)))),
        "collection: 1 Gi flags 0, size-less frame": ("collection", sizeless_collection_blob(1 << 30)),
    }


def child(kind, path):
    import resource

    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_CAP, resource.RLIM_INFINITY))
    from quorvel_model import PyConstraintCollection, PyEnvironment, PyExpression, PyModel

    with open(path, "rb") as f:
        data = f.read()
    env = PyEnvironment()
    before = status_kib("VmRSS") * 1024
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    t0 = time.perf_counter()
    try:
        if kind == "model":
            PyModel.decode(data)
        elif kind == "collection":
            PyConstraintCollection.decode(data, env)
        else:
            PyExpression.decode(data, env)
        outcome = "decoded"
    except Exception as e:  # noqa: BLE001 - the outcome is what is reported
        outcome = f"{type(e).__name__}: {str(e)[:60]}"
    seconds = time.perf_counter() - t0
    peak = status_kib("VmHWM") * 1024
    print(json.dumps({"peak": max(0, peak - before), "seconds": seconds, "outcome": outcome}))


def main():
    import os
    import tempfile

    print("decoding crafted blobs (fresh process per figure)")
    print(f"  {'case':<44s} {'blob':>9s} {'peak':>9s} {'time':>8s}   outcome")
    with tempfile.TemporaryDirectory() as tmp:
        for name, (kind, data) in cases().items():
            path = os.path.join(tmp, "case.blob")
            with open(path, "wb") as f:
                f.write(data)
            out = subprocess.run([sys.executable, __file__, "--child", kind, path], capture_output=True, text=True)
            if out.returncode != 0:
                print(f"  {name:<44s} {len(data) / 1024:7.1f}KB   failed: {out.stderr.strip().splitlines()[-1:]}")
                continue
            r = json.loads(out.stdout.strip().splitlines()[-1])
            print(f"  {name:<44s} {len(data) / 1024:7.1f}KB {r['peak'] / MB:7.1f}MB {r['seconds']:7.3f}s   "
                  f"{r['outcome']}")
    print("  (peak: resident growth during the call)")


if __name__ == "__main__":
    if "--child" in sys.argv:
        child(sys.argv[-2], sys.argv[-1])
    else:
        main()
