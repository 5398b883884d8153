"""stream(): blocks in order, StopRead when the loop ends, DataLossError when the caller falls behind."""
import time

import numpy as np
import pytest

import tamrak
from conftest import row_numbers


def test_blocks_come_in_order_with_the_row_counter_unbroken(dev):
    seen = []
    for block in dev.stream([15, 11], rate=200_000, block=7_000):
        assert block.shape == (7_000, 2) and block.dtype == np.float32
        np.testing.assert_allclose(block[:, 1], 2.5)
        seen.append(row_numbers(block[:, 0]))
        if len(seen) == 12:
            break
    rows = np.concatenate(seen)
    assert rows[0] == 0  # the first row of the run
    assert ((np.diff(rows) & 0xFFFF) == 1).all()  # 84,000 rows, wrapping at 65536


def test_default_block_is_a_tenth_of_a_second(dev):
    with dev.stream([0, 1], rate=50_000) as blocks:
        assert next(blocks).shape == (5_000, 2)
        assert blocks.rows == 5_000


def test_break_stops_the_acquisition(dev):
    for count, _ in enumerate(dev.stream([0], rate=100_000, block=1_000)):
        assert dev.acq_status().running
        if count == 2:
            break
    status = dev.acq_status()
    assert not status.running
    assert status.rows_stored >= 3_000
    dev.read(10, [0], 1000)  # the device is free for the next acquisition


def test_exception_in_the_loop_stops_the_acquisition(dev):
    with pytest.raises(ZeroDivisionError):
        with dev.stream([0], rate=100_000, block=1_000) as blocks:
            for _ in blocks:
                1 / 0
    assert not dev.acq_status().running


def test_closing_the_device_stops_its_stream(dev):
    blocks = dev.stream([0], rate=100_000, block=1_000)
    next(blocks)
    with pytest.raises(RuntimeError, match="streaming"):
        dev.read(10, [0], 1000)
    dev.close()
    assert blocks.closed
    with pytest.raises(StopIteration):
        next(blocks)


def test_a_caller_too_slow_gets_data_loss_error(dev):
    blocks = dev.stream([0, 15], rate=1_000_000, block=100_000)
    next(blocks)
    # Stop consuming until the 2,000,000-row rings have overrun (about 2 s).
    deadline = time.monotonic() + 60
    while dev.acq_status().rows_overwritten == 0:
        assert time.monotonic() < deadline, "the rings never overran"
        time.sleep(0.05)
    with pytest.raises(tamrak.DataLossError) as caught:
        next(blocks)
    assert caught.value.rows_overwritten > 0
    assert caught.value.status is None
    assert "overwritten" in str(caught.value)
    assert blocks.closed and not dev.acq_status().running


def test_read_with_nothing_arriving_times_out(dev):
    # Source 1 waits for an external trigger that never comes.
    started = time.monotonic()
    with pytest.raises(tamrak.TamrakError) as caught:
        dev.read(100, [0], 1000, timeout=0.3, trigger_source=1)
    assert caught.value.status == tamrak.Status.TIMEOUT
    assert 0.25 < time.monotonic() - started < 5
    assert not dev.acq_status().running
