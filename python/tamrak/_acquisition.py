"""What read() and stream() share: starting, reading blocks, stopping.

A block is read with one GetAiChans call straight into a new float32 array
of shape (channels, rows), the library's channel-major layout; the caller
gets its transpose, a (rows, channels) view of the same memory. Waiting is
done in slices of at most a quarter second, so that Ctrl-C reaches Python
while a block is due.
"""
from __future__ import annotations

import contextlib
import ctypes
import math
import threading
import time
from typing import TYPE_CHECKING, Iterator, Optional, Sequence

import numpy as np

from ._checks import finite
from ._errors import DataLossError, Status, TamrakError, check
from ._library import GapStruct, has, library_path

if TYPE_CHECKING:
    from ._device import Device

_SLICE_MS = 250


def flush_device_queue(device: "Device") -> None:
    """Empties the device's packet queue, so that what is read next was made after this.

    StopRead makes the device sample at 1,000,000 rows/s until its reader has
    ended, and StartRead does not empty the device's queue: without this the
    first rows of an acquisition could be rows left from the previous one.
    ClearBufs reads what the device sends after its clear command and waits
    for it; with digital-input reporting on, the device sends a report
    packet every millisecond, so that read ends in a few milliseconds.
    """
    with digital_reporting(device):
        check(device._lib().ClearBufs(device.index), "emptying the device's queue")


@contextlib.contextmanager
def digital_reporting(device: "Device") -> Iterator[None]:
    """Digital-input reporting on for the block (the device then sends a
    report packet every millisecond), and off again however it ends."""
    lib = device._lib()
    check(lib.TransDioIn(device.index, 1), "switching digital-input reporting on")
    try:
        yield
    finally:
        lib.TransDioIn(device.index, 0)


def start(device: "Device", mask: int, rate: int, range_volts: float, trigger_source: int) -> None:
    lib = device._lib()
    index = device.index
    device._apply_range(range_volts)
    flush_device_queue(device)
    check(lib.SetSampleRate(index, rate), "setting the sample rate")
    check(lib.SetChanSel(index, mask), "selecting the channels")
    check(lib.SetTrigSource(index, trigger_source), "setting the trigger source")
    check(lib.StartRead(index), "starting the acquisition")
    device._rows_read = 0
    status = lib.SetSoftTrig(index, 1)
    if status < 0:
        stop(device)
        check(status, "setting the software trigger")


def stop(device: "Device") -> None:
    lib = device._lib()
    # Not running any more (the reader ended on its own) is no failure here.
    lib.StopRead(device.index)
    lib.SetSoftTrig(device.index, 0)


def block_timeout(timeout: Optional[float], rows: int, rate: int, trigger_source: int) -> Optional[float]:
    """The caller's time-out for a block, checked; for None, twice the time
    the rows take to arrive and a second, and no limit while an external
    trigger may hold the start back."""
    if timeout is not None:
        return finite(timeout, "timeout", 0.0, 2_000_000.0)
    if trigger_source != 0:
        return None
    return 1.0 + 2.0 * rows / rate


class Cancelled(Exception):
    """A read given up because its stream is being closed."""


def read_rows(device: "Device", rows: int, mask: int, channels: int, timeout: Optional[float], *,
              out: Optional[np.ndarray] = None, codes: bool = False,
              cancel: Optional[threading.Event] = None) -> tuple[np.ndarray, int]:
    """Reads `rows` rows in the library's channel-major layout: into `out`
    (a C-contiguous (channels, rows) array of float32, or int16 for codes)
    or a new array. Returns the array and the number of its first row
    (GetAiChansAt; a library without it: the rows read so far in the run)."""
    lib = device._lib()
    index = device.index
    buffer = np.empty((channels, rows), dtype=np.int16 if codes else np.float32) if out is None else out
    address = buffer.ctypes.data
    first = ctypes.c_uint64(0)
    numbered = has("GetAiCodesAt" if codes else "GetAiChansAt")
    if codes and not numbered:
        raise NotImplementedError(f"{library_path()} has no GetAiCodesAt: codes need a later library")
    reader = lib.GetAiCodesAt if codes else (lib.GetAiChansAt if numbered else None)
    deadline = None if timeout is None else time.monotonic() + timeout
    while True:
        if cancel is not None and cancel.is_set():
            raise Cancelled()
        if deadline is None:
            slice_ms = _SLICE_MS
        else:
            left = deadline - time.monotonic()
            slice_ms = max(0, min(_SLICE_MS, math.ceil(left * 1000)))
        if reader is not None:
            status = reader(index, rows, mask, address, slice_ms, ctypes.byref(first))
        else:
            status = lib.GetAiChans(index, rows, mask, address, slice_ms)
        if status >= 0:
            break
        if status != Status.TIMEOUT:
            check(status, f"reading {rows} rows")
        health = device.acq_status()
        if not health.running:
            raise TamrakError(Status.TIMEOUT, f"reading {rows} rows: the acquisition stopped "
                              "(device gone, or its transfers could not be queued)")
        if deadline is not None and time.monotonic() >= deadline:
            raise TamrakError(Status.TIMEOUT, f"reading {rows} rows within {timeout:g} s")
    first_row = first.value if reader is not None else device._rows_read
    device._rows_read += rows
    return buffer, first_row


def gaps_inside(device: "Device", first: int, rows: int) -> list[tuple[int, int]]:
    """The device gaps inside a read of `rows` rows from row number `first`
    (GetAiGaps): (the block's row index after the gap, rows lost) pairs.
    A library without GetAiGaps has none to tell."""
    if not has("GetAiGaps"):
        return []
    found: list[tuple[int, int]] = []
    gaps = (GapStruct * 64)()
    lost = 0
    from_row = first + 1
    while True:
        count = device._lib().GetAiGaps(device.index, from_row, gaps, len(gaps))
        check(count, "asking for the gaps")
        for g in gaps[:count]:
            # Rows first..first+k-1 came, then g.rows were lost: g.firstRow = first + k + lost + g.rows.
            k = g.firstRow - first - lost - g.rows
            if k >= rows:
                return found
            found.append((int(k), int(g.rows)))
            lost += g.rows
        if count < len(gaps):
            return found
        from_row = gaps[count - 1].firstRow + 1


def full_scale_at(device: "Device", row: int) -> float:
    """The full scale (volts) in force for `row` (GetAiScaleAt)."""
    scale = ctypes.c_float(0.0)
    until = ctypes.c_uint64(0)
    check(device._lib().GetAiScaleAt(device.index, row, ctypes.byref(scale), ctypes.byref(until)),
          f"asking the full scale of row {row}")
    return float(scale.value)


def arranged(buffer: np.ndarray, order: Sequence[int]) -> np.ndarray:
    """The (rows, channels) view the caller gets of a channel-major buffer,
    columns in the caller's channel order."""
    if list(order) == list(range(len(order))):
        return buffer.T
    # Another order than ascending: one more copy, made by NumPy.
    return buffer.take(order, axis=0).T


def read_block(device: "Device", rows: int, mask: int, order: Sequence[int],
               timeout: Optional[float]) -> np.ndarray:
    buffer, _ = read_rows(device, rows, mask, len(order), timeout)
    return arranged(buffer, order)


def check_loss(device: "Device", rows_delivered: int) -> None:
    health = device.acq_status()
    if health.rows_overwritten or health.transfers_failed:
        raise DataLossError(health.rows_overwritten, health.transfers_failed, rows_delivered)
