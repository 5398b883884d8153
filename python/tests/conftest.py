"""Shared fixtures: the package's tests run on the library's virtual devices.

ctest sets TAMRAK_SIMULATE=2 and TAMRAK_LIBRARY; run by hand, the tests
default to two virtual devices and the repository's build tree.
"""
import os
import sys
from pathlib import Path

import pytest

os.environ.setdefault("TAMRAK_SIMULATE", "2")
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import tamrak  # noqa: E402


@pytest.fixture
def dev():
    with tamrak.Device(0) as device:
        yield device


def row_numbers(volts, full_scale=10.24):
    """AI15 carries the row's index since sampling started (modulo 65536) as its raw code."""
    import numpy as np
    codes = np.rint(np.asarray(volts, dtype=np.float64) / full_scale * 32768).astype(np.int64)
    return codes & 0xFFFF
