"""Continuous acquisition as an iterator of NumPy blocks."""
from __future__ import annotations

from typing import TYPE_CHECKING, Iterator, Optional

import numpy as np

from . import _acquisition as acquisition
from ._checks import column_order
from ._closing import Closing

if TYPE_CHECKING:
    from ._device import Device

__all__ = ["Stream"]


class Stream(Closing, Iterator[np.ndarray]):
    """A running continuous acquisition; iterate it for blocks of rows.

    Made by :meth:`Device.stream`. Each block is a new float32 array of
    shape ``(block, len(channels))``, columns in the order the channels were
    given. The acquisition stops (``StopRead``) when the stream is closed:
    by :meth:`close`, on leaving its ``with`` block, when a ``for`` loop over
    it is left by ``break`` and the stream is dropped, on a
    :class:`DataLossError`, or when its device is closed.

    Attributes:
        channels: the analog inputs, in column order.
        rate: rows per second.
        block: rows per block.
        rows: rows delivered so far.
    """

    def __init__(self, device: "Device", channels: list[int], mask: int, rate: int, block: int,
                 range_volts: float, timeout: Optional[float], trigger_source: int) -> None:
        self._device: Optional["Device"] = None
        self.channels = tuple(channels)
        self.rate = rate
        self.block = block
        self.rows = 0
        self._mask = mask
        self._order = column_order(channels)
        self._timeout = timeout
        acquisition.start(device, mask, rate, range_volts, trigger_source)
        self._device = device

    @property
    def closed(self) -> bool:
        """True once the acquisition has been stopped."""
        return self._device is None

    def __iter__(self) -> "Stream":
        return self

    def __next__(self) -> np.ndarray:
        device = self._device
        if device is None:
            raise StopIteration
        try:
            data = acquisition.read_block(device, self.block, self._mask, self._order, self._timeout)
            # The block is handed out only when no row was lost before its end.
            acquisition.check_loss(device, self.rows)
        except BaseException:
            self.close()
            raise
        self.rows += self.block
        return data

    def close(self) -> None:
        """Stops the acquisition; later iteration ends at once. Safe to repeat."""
        device, self._device = self._device, None
        if device is not None:
            device._stream_closed(self)
            acquisition.stop(device)

    def __repr__(self) -> str:
        state = "closed" if self.closed else "running"
        return (f"<tamrak.Stream channels={list(self.channels)} rate={self.rate} "
                f"block={self.block} rows={self.rows} {state}>")
