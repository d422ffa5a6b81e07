"""Helpers shared by the expression arithmetic and quicksum tests."""

import struct


def exact(e):
    """Every stored coefficient with its bits (signed zeros and NaN told apart)."""
    bits = lambda c: struct.pack("<d", c)
    return (
        bits(e.get_offset()),
        [(v.name, bits(c)) for v, c in e.linear_items()],
        [(u.name, v.name, bits(c)) for u, v, c in e.quadratic_items()] if e.has_quadratic() else None,
        e.degree(),
    )
