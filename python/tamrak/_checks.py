"""Argument checks made before anything reaches the library.

The library passes most arguments to the device unchanged (bytes modulo
256, rates truncated to 24 bits), so a value out of range would quietly do
something else; here it is refused with a ValueError that says what fits.
"""
from __future__ import annotations

import math
import numbers
import operator
from typing import Iterable, Sequence

__all__ = ["whole", "finite", "channel_list", "column_order", "CHANNELS", "RING_ROWS", "MAX_RATE"]

CHANNELS = 16
RING_ROWS = 2_000_000
MAX_RATE = 16_777_215  # the rate goes to the device in 24 bits


def whole(value: object, name: str, low: int, high: int) -> int:
    """An integer in low..high; integral floats such as 1e6 are accepted."""
    if isinstance(value, bool):
        number = int(value)
    elif isinstance(value, numbers.Integral):
        number = operator.index(value)
    elif isinstance(value, numbers.Real):
        as_float = float(value)
        if not as_float.is_integer():
            raise ValueError(f"{name} must be a whole number from {low:,} to {high:,}, not {value!r}")
        number = int(as_float)
    else:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    if not low <= number <= high:
        raise ValueError(f"{name} must be from {low:,} to {high:,}, not {number:,}")
    return number


def finite(value: object, name: str, low: float, high: float) -> float:
    """A real number in low..high (NaN and infinities refused)."""
    if not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    number = float(value)
    if not math.isfinite(number) or not low <= number <= high:
        raise ValueError(f"{name} must be from {low:g} to {high:g}, not {value!r}")
    return number


def channel_list(channels: Iterable[object]) -> tuple[list[int], int]:
    """The analog input channels as a list in the caller's order, and their mask."""
    if isinstance(channels, (str, bytes)):
        raise TypeError("channels must be a sequence of channel numbers, not a string")
    if isinstance(channels, numbers.Integral):
        channels = [channels]
    chosen = [whole(c, "channel", 0, CHANNELS - 1) for c in channels]
    if not chosen:
        raise ValueError("channels must name at least one analog input (0 to 15)")
    if len(set(chosen)) != len(chosen):
        raise ValueError(f"channels must not repeat a channel: {chosen}")
    mask = 0
    for c in chosen:
        mask |= 1 << c
    return chosen, mask


def column_order(chosen: Sequence[int]) -> list[int]:
    """For each of the caller's channels, its block in the library's ascending order."""
    ascending = sorted(chosen)
    return [ascending.index(c) for c in chosen]
