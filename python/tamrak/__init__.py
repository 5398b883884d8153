"""Tamrak devices from Python: acquisitions as NumPy arrays.

Thin bindings (ctypes) over the C library libtamrak. Every failing library
call raises :class:`TamrakError`; arguments the device cannot take raise
ValueError before anything is sent.

>>> import tamrak
>>> with tamrak.Device(0) as dev:                      # doctest: +SKIP
...     for block in dev.stream([0, 1, 2, 3], rate=100_000):
...         process(block)                             # (10000, 4) float32, volts
...         print(block.first_row, block.t0)           # where the block is in the run

Set ``TAMRAK_SIMULATE=N`` to work with N virtual devices. The library is
found through ``TAMRAK_LIBRARY`` (a path), then the repository's build tree
(``build/default/library/libtamrak.so.1``) when this package is run from
the repository, then the installed ``libtamrak.so.1`` (``Tamrak.dll`` on
Windows).
"""
from ._acq_status import AcqStatus, Cause
from ._block import Block
from ._checks import CHANNELS, LINE_RATE, MAX_RATE, RING_ROWS, RateWarning
from ._device import MARLET_RANGES, PENWICK_RANGES, ChannelMode, Device, device_count
from ._errors import DataLossError, Status, TamrakError, status_text
from ._library import LibraryNotFoundError, library_path
from ._stream import Stream

__version__ = "1.0.0"

__all__ = [
    "AcqStatus",
    "Block",
    "CHANNELS",
    "Cause",
    "ChannelMode",
    "DataLossError",
    "Device",
    "LINE_RATE",
    "LibraryNotFoundError",
    "MARLET_RANGES",
    "MAX_RATE",
    "PENWICK_RANGES",
    "RING_ROWS",
    "RateWarning",
    "Status",
    "Stream",
    "TamrakError",
    "device_count",
    "library_path",
    "status_text",
]
