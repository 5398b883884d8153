"""Outputs seen on the inputs they are wired to: DA k drives AI k, digital out n drives in n."""
import numpy as np
import pytest

from conftest import row_numbers

LSB = 10.24 / 32768  # one input code on the 10 V Penwick range


@pytest.mark.parametrize("levels", [(0.0, 2.5, 5.0, 10.0), (7.5, 0.25, 9.0, 1.0)])
def test_da_level_k_is_read_back_on_input_k(dev, levels):
    for channel, volts in enumerate(levels):
        dev.set_da(channel, volts)
    data = dev.read(2000, channels=[0, 1, 2, 3], rate=100_000)
    assert data.shape == (2000, 4) and data.dtype == np.float32
    # DA codes are 10 V / 65535 apart, inputs 10.24 V / 32768: within two steps.
    np.testing.assert_allclose(data.mean(axis=0), levels, atol=2 * LSB)
    assert np.ptp(data, axis=0).max() <= LSB  # a DC level, not noise


def test_columns_follow_the_order_given(dev):
    dev.set_da(0, 1.0)
    dev.set_da(2, 6.0)
    # AI11 +2.5 V, AI12 -1.25 V, AI14 +9.0 V on the virtual device.
    data = dev.read(500, channels=[12, 2, 14, 0, 11], rate=50_000)
    assert data.shape == (500, 5)
    np.testing.assert_allclose(data.mean(axis=0), [-1.25, 6.0, 9.0, 1.0, 2.5], atol=2 * LSB)
    ascending = dev.read(500, channels=[0, 2, 11, 12, 14], rate=50_000)
    np.testing.assert_allclose(ascending.mean(axis=0), [1.0, 6.0, 2.5, -1.25, 9.0], atol=2 * LSB)
    for array in (data, ascending):
        assert array.flags.f_contiguous  # every column one channel's contiguous run


def test_read_rows_are_consecutive(dev):
    data = dev.read(40_000, channels=[15], rate=400_000)
    steps = np.diff(row_numbers(data[:, 0])) & 0xFFFF
    assert (steps == 1).all()


def test_range_scales_the_samples(dev):
    dev.set_da(3, 2.0)
    narrow = dev.read(200, channels=[3, 14], rate=20_000, range_volts=5.0)
    # 2 V fits the 5 V range; AI14's 9 V clips at its full scale, 5.12 V.
    np.testing.assert_allclose(narrow.mean(axis=0), [2.0, 5.12 * 32767 / 32768], atol=5.12 / 32768 * 2)


@pytest.mark.parametrize("value", [0x00, 0xFF, 0xA5, 0x01, 0x80])
def test_digital_out_drives_digital_in(dev, value):
    dev.set_digital_out(value)
    assert dev.digital_in() == value


def test_digital_out_mask_keeps_other_bits(dev):
    dev.set_digital_out(0x0F)
    dev.set_digital_out(0xF0, mask=0xC0)
    assert dev.digital_in() == 0xCF


def test_digital_in_follows_outputs_during_a_stream(dev):
    # At 10,000 rows/s a transfer holds 64 packets, 960 rows: the snapshot
    # is that of the last transfer decoded.
    with dev.stream([0], rate=10_000, block=1_000) as blocks:
        for value in (0x3C, 0xC3):
            dev.set_digital_out(value)
            for _ in range(3):  # rows sampled after the change, in a transfer decoded since
                next(blocks)
            assert dev.digital_in() == value


def test_counters_advance_at_the_time_base(dev):
    dev.start_counters()
    first = dev.counter(0)
    second = dev.counter(0)
    assert second > first
    time_us = dev.counter_time_us(0)
    later = dev.counter(0)
    assert later * 0.02 >= time_us > second * 0.02
    dev.stop_counters()
    held = dev.counter(1)
    assert dev.counter(1) == held


def test_counters_restart_from_zero(dev):
    dev.start_counters(0b0001)
    dev.counter(0)
    dev.start_counters(0b0001)  # cleared: starts again from 0
    assert dev.counter(0) < 50_000_000 // 10  # well under 100 ms of ticks


def test_waveform_is_played_on_its_input(dev):
    points = [1.0, 2.0, 3.0, 4.0]
    dev.load_waveform(2, points, rate_hz=1000)
    data = dev.read(4000, channels=[2], rate=20_000)[:, 0]
    levels = np.round(data, 2)
    assert set(levels.tolist()) <= set(points)
    assert set(levels.tolist()) == set(points)
    # 20 rows per point, in the table's order.
    changes = np.flatnonzero(np.diff(levels)) + 1
    runs = np.diff(changes)
    assert ((runs >= 19) & (runs <= 21)).all()
    order = levels[changes]
    assert all((b - a) % 4 == 1 for a, b in zip(order, order[1:])), order[:8]
    dev.stop_waveform(2)
    dev.set_da(2, 0.5)
    np.testing.assert_allclose(dev.read(100, [2], 10_000).mean(), 0.5, atol=2 * LSB)
