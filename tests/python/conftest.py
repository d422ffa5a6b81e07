"""Makes the test-only extension `_qvm_testing` importable.

It is built beside the package (never installed): `make test` points
QVM_TESTING_DIR at it; without that, the default build tree is used, so
`python -m pytest tests/python/...` works after a `make build`.
"""

import os
import pathlib
import sys

_default = pathlib.Path(__file__).resolve().parents[2] / "build" / "cpp" / "testing"
_testing_dir = os.environ.get("QVM_TESTING_DIR", str(_default))
if _testing_dir not in sys.path:
    sys.path.append(_testing_dir)
