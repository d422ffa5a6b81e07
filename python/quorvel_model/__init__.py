"""Optimisation modelling on the native core `_qvm`."""

from quorvel_model import _qvm
from quorvel_model._qvm import *  # noqa: F401,F403

__version__ = _qvm.__version__
__all__ = list(_qvm.__all__)
