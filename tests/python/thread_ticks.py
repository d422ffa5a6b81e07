"""Whether a native call lets other threads run (releases the interpreter
lock), for the tests of calls that release it."""

import sys
import threading
import time


def ticks_of_other_thread(call, attempts):
    """How often another thread ran during `attempts` calls; stops at the
    first call that let it run. With no forced switches, only a release of
    the interpreter lock lets it run."""
    ticks = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks[0] += 1
            time.sleep(0)  # hands the interpreter lock over

    interval = sys.getswitchinterval()
    sys.setswitchinterval(100)
    worker = threading.Thread(target=count)
    try:
        worker.start()
        moved = 0
        for _ in range(attempts):
            before = ticks[0]
            call()
            moved = ticks[0] - before
            if moved:
                break
    finally:
        stop.set()
        worker.join()
        sys.setswitchinterval(interval)
    return moved
