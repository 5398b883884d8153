"""Blocks of rows that say where they are: a NumPy array with the number of
its first row, its time, the rows lost just before it and, for codes, the
full scale that turns them into volts."""
from __future__ import annotations

from typing import Optional

import numpy as np

__all__ = ["Block"]


class Block(np.ndarray):
    """A block of rows as :meth:`Device.stream` (and ``read(codes=True)``)
    gives it: a NumPy array of shape ``(rows, channels)`` with

    Attributes:
        first_row: the number of its first row, counting every row the device
            sampled since the acquisition started from 0 (rows lost before
            the block keep their numbers, so the numbers jump over them).
        t0: the time of its first row in seconds since the start,
            ``first_row / rate``.
        gap: rows lost just before this block (0 but with
            ``on_gap="mark"``, where a loss does not raise).
        gaps: every loss the block spans, as ``(index, rows)`` pairs: ``rows``
            lost just before its row ``index`` (0: before the block, the same
            as ``gap``; above 0: a gap of the device inside the block, where
            the row numbers jump).
        full_scale: for codes (int16), the volts a code of 32768 stands for;
            None for volts.
        scale: for codes, volts per code (``full_scale * 2**-15``): ``block *
            block.scale`` is volts. None for volts.

    The attributes describe the block as read; a slice of it keeps them
    unchanged.
    """

    first_row: int
    t0: float
    gap: int
    gaps: list
    full_scale: Optional[float]

    @classmethod
    def wrap(cls, array: np.ndarray, first_row: int, rate: int, gap: int = 0,
             full_scale: Optional[float] = None) -> "Block":
        block = array.view(cls)
        block.first_row = int(first_row)
        block.t0 = first_row / rate
        block.gap = int(gap)
        block.gaps = [(0, int(gap))] if gap else []
        block.full_scale = full_scale
        return block

    def __array_finalize__(self, obj: Optional[np.ndarray]) -> None:
        self.first_row = getattr(obj, "first_row", 0)
        self.t0 = getattr(obj, "t0", 0.0)
        self.gap = getattr(obj, "gap", 0)
        self.gaps = getattr(obj, "gaps", [])
        self.full_scale = getattr(obj, "full_scale", None)

    @property
    def scale(self) -> Optional[float]:
        return None if self.full_scale is None else self.full_scale * 2.0 ** -15
