"""The library's status codes and the exceptions that carry them."""
from __future__ import annotations

import enum
from typing import Optional, Union

from ._library import library

__all__ = ["Status", "TamrakError", "DataLossError", "status_text", "check"]


class Status(enum.IntEnum):
    """The library's status codes (``TAMRAK_OK``, ``TAMRAK_E_*``)."""

    OK = 0
    NO_DEVICE = -1
    BAD_INDEX = -2
    NOT_USABLE = -3
    NOT_OPEN = -4
    TRANSFER = -5
    NO_MEMORY = -6
    TIMEOUT = -7
    NOT_READING = -8
    BAD_ARGUMENT = -9
    INTERNAL = -10


def status_text(status: int) -> str:
    """The library's English text for a status code (``GetStatusText``).

    >>> tamrak.status_text(-4)
    'device is not open'
    """
    from ._checks import int32
    text: bytes = library().GetStatusText(int32(status, "status"))
    return text.decode("utf-8", "replace")


def _as_status(status: int) -> Union[Status, int]:
    try:
        return Status(status)
    except ValueError:
        return status


class TamrakError(Exception):
    """A library call failed.

    ``status`` is the library's code (a :class:`Status` where the code is
    known, else the plain int) and ``text`` the library's text for it
    (``GetStatusText``); ``str()`` gives both, and what was being done.
    """

    status: Optional[Union[Status, int]]
    text: str

    def __init__(self, status: Optional[int], doing: str = "", text: Optional[str] = None) -> None:
        self.status = None if status is None else _as_status(status)
        if text is None:
            text = status_text(status) if status is not None else "failed"
        self.text = text
        self.doing = doing
        code = "" if status is None else f" (status {int(status)})"
        super().__init__(f"{doing}: {text}{code}" if doing else f"{text}{code}")


class DataLossError(TamrakError):
    """Rows were lost during a stream: overwritten unread in the library's
    rings because the caller did not keep up, or lost with failed transfers.

    ``rows_overwritten`` and ``transfers_failed`` are the counts since the
    stream started (``GetAcqStatus``). ``status`` is None: no library call
    failed, the loss was seen in the acquisition's counters.
    """

    def __init__(self, rows_overwritten: int, transfers_failed: int, rows_delivered: int) -> None:
        self.rows_overwritten = rows_overwritten
        self.transfers_failed = transfers_failed
        self.rows_delivered = rows_delivered
        parts = []
        if rows_overwritten:
            parts.append(f"{rows_overwritten} rows were overwritten unread "
                         "(the rings hold 2,000,000 rows; read faster or in larger blocks)")
        if transfers_failed:
            parts.append(f"{transfers_failed} USB transfers failed")
        super().__init__(None, f"data lost after {rows_delivered} rows delivered",
                         text="; ".join(parts))


def check(status: int, doing: str) -> int:
    """Returns a non-negative result; raises TamrakError for a negative status."""
    if status < 0:
        raise TamrakError(status, doing)
    return status
