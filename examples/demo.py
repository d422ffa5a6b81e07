"""A user's first steps with quorvel_model."""

from quorvel_model import _qvm

print(f"quorvel_model native core {_qvm.__version__}")
