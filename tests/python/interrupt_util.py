"""A real Ctrl-C during a native call, for the tests of long native work."""

import contextlib
import os
import subprocess
import sys

import pytest


@contextlib.contextmanager
def sigint_soon(delay=0.2):
    """Sends this process SIGINT about `delay` seconds after entering, from
    another process: the native call inside holds the interpreter lock, so
    no thread of this process could send it. Enter it inside
    `pytest.raises(KeyboardInterrupt)`, so that the signal lands there
    whenever it comes."""
    if sys.platform != "linux":
        pytest.skip("sends the signal with the shell's kill")
    sender = subprocess.Popen(["sh", "-c", f"sleep {delay}; kill -INT {os.getpid()}"])
    try:
        yield
    finally:
        # A call that ended before the signal must not meet it later.
        sender.kill()
        sender.wait()
