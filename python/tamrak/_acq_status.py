"""The acquisition's health as GetAcqStatus reports it."""
from __future__ import annotations

import ctypes
import enum
from dataclasses import dataclass
from typing import Union

from ._errors import check
from ._library import AcqStatusStruct, library

__all__ = ["AcqStatus", "Cause", "query"]


class Cause(enum.IntEnum):
    """Why the last start or streaming transfer failed (``TAMRAK_CAUSE_*``)."""

    NONE = 0
    NO_MEMORY = 1  # the USB stack's memory for transfers is spent
    GONE = 2  # the device is no longer there
    STALL = 3  # the data endpoint halted
    OTHER = 4  # any other failure of the USB stack


@dataclass(frozen=True)
class AcqStatus:
    """A snapshot of one device's acquisition (``GetAcqStatus``).

    The counts cover the run since the last start of an acquisition and
    survive its end.

    Attributes:
        running: True while the library's reader runs.
        rows_stored: rows decoded into the rings.
        rows_overwritten: of those, rows stored over unread rows (lost).
        transfers_done: USB transfers finished successfully.
        transfers_failed: USB transfers finished with an error (their rows are lost).
        last_cause: why the last start or transfer failed, a :class:`Cause`
            (an int for a code this package does not know).
    """

    running: bool
    rows_stored: int
    rows_overwritten: int
    transfers_done: int
    transfers_failed: int
    last_cause: Union[Cause, int]


def _as_cause(code: int) -> Union[Cause, int]:
    try:
        return Cause(code)
    except ValueError:
        return code


def query(index: int) -> AcqStatus:
    raw = AcqStatusStruct()
    raw.size = ctypes.sizeof(AcqStatusStruct)
    check(library().GetAcqStatus(index, ctypes.byref(raw)), "reading the acquisition status")
    # A library with a shorter struct fills only its part; it says how much in size.
    has_cause = raw.size >= AcqStatusStruct.lastCause.offset + 4
    return AcqStatus(
        running=bool(raw.running),
        rows_stored=raw.rowsStored,
        rows_overwritten=raw.rowsOverwritten,
        transfers_done=raw.transfersDone,
        transfers_failed=raw.transfersFailed,
        last_cause=_as_cause(raw.lastCause if has_cause else 0),
    )
