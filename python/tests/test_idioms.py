"""The idioms of nidaqmx users: a callback every N rows from the package's
own thread, reads into the caller's array, the backlog, blocks that carry
their row number and time, gaps marked instead of raised, codes with their
scale, Device.info(), and arguments checked for their type."""
import json
import os
import subprocess
import threading
import time

import numpy as np
import pytest

import tamrak
from conftest import row_numbers
from tamrak._library import has

# Codes and row numbers across a loss come from the exports of the row
# numbers (GetAiChansAt, GetAiCodesAt, GetAiScaleAt); a library from before
# them is still driven, without these.
needs_row_numbers = pytest.mark.skipif(not has("GetAiCodesAt"),
                                       reason="the library has no GetAiChansAt/GetAiCodesAt")

RUN = [
    # (what, call) each refused with TypeError before anything is sent.
    ("Device(True)", lambda dev: tamrak.Device(True)),
    ("Device(0.0)", lambda dev: tamrak.Device(0.0)),
    ("Device(np.True_)", lambda dev: tamrak.Device(np.True_)),
    ("Device('0')", lambda dev: tamrak.Device("0")),
    ("rate=True", lambda dev: dev.read(10, [0], True)),
    ("samples=True", lambda dev: dev.read(True, [0], 1000)),
    ("channels=3", lambda dev: dev.read(10, 3, 1000)),
    ("channels=[1.0]", lambda dev: dev.read(10, [1.0], 1000)),
    ("channels=[True]", lambda dev: dev.read(10, [True], 1000)),
    ("channels=np.int64(3)", lambda dev: dev.stream(np.int64(3), 1000)),
    ("block=True", lambda dev: dev.stream([0], 1000, block=True)),
    ("DA channel 1.0", lambda dev: dev.set_da(1.0, 2.5)),
    ("DA volts True", lambda dev: dev.set_da(1, True)),
    ("digital out 1.0", lambda dev: dev.set_digital_out(1.0)),
    ("counter True", lambda dev: dev.counter(True)),
    ("trigger_source 0.0", lambda dev: dev.read(10, [0], 1000, trigger_source=0.0)),
    ("status_text(1.0)", lambda dev: tamrak.status_text(1.0)),
    ("callback not callable", lambda dev: dev.stream([0], 1000, callback=3)),
    ("read_into a list", lambda dev: dev.read_into([0.0] * 10, [0], 1000)),
]


@pytest.mark.parametrize("call", [c for _, c in RUN], ids=[n for n, _ in RUN])
def test_types_that_are_not_indices_channels_or_counts_are_refused(dev, call):
    with pytest.raises(TypeError):
        call(dev)
    assert not dev.acq_status().running


OUT_OF_RANGE = [
    ("status_text(2**40)", lambda dev: tamrak.status_text(2 ** 40), "status"),
    ("status_text(-2**31 - 1)", lambda dev: tamrak.status_text(-2 ** 31 - 1), "status"),
    ("block and every differ", lambda dev: dev.stream([0], 1000, block=10, every=20), "block or every"),
    ("on_gap unknown", lambda dev: dev.stream([0], 1000, on_gap="ignore"), "on_gap"),
    ("read_into float64", lambda dev: dev.read_into(np.empty(10), [0], 1000), "float32"),
    ("read_into C order rows", lambda dev: dev.read_into(np.empty((10, 2), np.float32), [0, 1], 1000), "column-major"),
    ("read_into wrong columns", lambda dev: dev.read_into(np.empty((10, 3), np.float32, order="F"), [0, 1], 1000),
     "column-major"),
    ("read_into read-only", lambda dev: dev.read_into(np.frombuffer(bytes(40), np.float32), [0], 1000),
     "writeable"),
]


@pytest.mark.parametrize("call,match", [(c, m) for _, c, m in OUT_OF_RANGE], ids=[n for n, _, _ in OUT_OF_RANGE])
def test_values_outside_their_rule_are_refused(dev, call, match):
    with pytest.raises(ValueError, match=match):
        call(dev)


def test_status_text_at_the_32_bit_edges():
    assert tamrak.status_text(-4) == "device is not open"
    assert tamrak.status_text(2 ** 31 - 1) == tamrak.status_text(-2 ** 31) == "unknown status"


def test_callback_every_n_rows_from_the_package_thread(dev):
    blocks, threads = [], set()
    done = threading.Event()

    def collect(block):
        threads.add(threading.current_thread().name)
        blocks.append(block)
        if len(blocks) == 6:
            done.set()

    with dev.stream([11, 15], rate=200_000, callback=collect, every=5_000) as stream:
        with pytest.raises(TypeError):
            next(stream)
        assert done.wait(60), "the callback was not called six times"
    assert stream.closed and not dev.acq_status().running
    assert threads == {"tamrak-stream-0"}
    got = blocks[:6]
    assert [b.shape for b in got] == [(5_000, 2)] * 6
    assert [b.first_row for b in got] == [5_000 * k for k in range(6)]
    assert [b.t0 for b in got] == [5_000 * k / 200_000 for k in range(6)]
    rows = np.concatenate([row_numbers(b[:, 1]) for b in got])
    assert (rows == np.arange(30_000) % 65536).all()
    np.testing.assert_array_equal(np.concatenate(got)[:, 0], np.float32(2.5))


def test_a_callback_that_raises_stops_the_stream_and_is_raised_again(dev):
    def fail(block):
        raise KeyError(block.first_row)

    stream = dev.stream([0], rate=100_000, callback=fail, every=1_000)
    with pytest.raises(KeyError, match="0"):
        stream.wait(60)
    assert stream.closed and not dev.acq_status().running
    stream.close()  # raised once only
    dev.read(10, [0], 1000)  # the device is free again


@pytest.mark.parametrize("layout, channels", [
    ("F", [11, 15]), ("F", [15, 11]), ("F", [15]), ("C", [11, 15]), ("C", [15, 11]), ("1-D", [15]),
])
def test_read_into_the_callers_array(dev, layout, channels):
    rows, n = 3_000, len(channels)
    if layout == "1-D":
        out = np.full(rows, np.nan, np.float32)
    elif layout == "F":
        out = np.full((rows, n), np.nan, np.float32, order="F")
    else:
        out = np.full((n, rows), np.nan, np.float32)
    memory = out.ctypes.data
    assert dev.read_into(out, channels, rate=100_000) is out
    assert out.ctypes.data == memory
    expected = dev.read(rows, channels, rate=100_000)
    got = out.reshape(rows, 1) if layout == "1-D" else (out if layout == "F" else out.T)
    np.testing.assert_array_equal(got, expected)
    if channels == [11, 15]:
        np.testing.assert_array_equal(row_numbers(got[:, 1]), np.arange(rows))


@needs_row_numbers
def test_read_into_int16_gives_the_codes(dev):
    out = np.zeros((1_000, 2), np.int16, order="F")
    dev.read_into(out, [15, 11], rate=50_000, range_volts=5.0)
    assert (out[:, 0] == np.arange(1_000)).all()
    assert dev.full_scale() == pytest.approx(5.12)
    np.testing.assert_array_equal(out[:, 1] * np.float32(dev.full_scale() * 2 ** -15),
                                  dev.read(1_000, [11], 50_000, range_volts=5.0)[:, 0])


@needs_row_numbers
@pytest.mark.parametrize("range_volts, full_scale", [(10.0, 10.24), (2.0, 2.56), (24.0, 24.576)])
def test_codes_with_their_scale_give_the_volts(dev, range_volts, full_scale):
    codes = dev.read(2_000, [11, 15], rate=100_000, range_volts=range_volts, codes=True)
    volts = dev.read(2_000, [11, 15], rate=100_000, range_volts=range_volts)
    assert codes.dtype == np.int16 and codes.shape == (2_000, 2)
    assert codes.full_scale == pytest.approx(full_scale)
    assert codes.scale == codes.full_scale * 2 ** -15
    np.testing.assert_array_equal(codes.astype(np.float32) * np.float32(codes.scale), volts)
    with dev.stream([15], rate=100_000, block=1_000, codes=True) as stream:
        first, second = next(stream), next(stream)
    assert (first.dtype, first.full_scale, second.first_row) == (np.int16, pytest.approx(10.24), 1_000)
    assert (second[:, 0] == np.arange(1_000, 2_000)).all()


def test_the_backlog_is_the_rows_waiting(dev):
    with dev.stream([0, 15], rate=500_000, block=10_000) as stream:
        next(stream)
        status = dev.acq_status()
        assert status.backlog == status.rows_stored - status.rows_overwritten - stream.rows
        assert status.next_row == stream.rows
        # Not read for a while: the backlog grows with the rows stored.
        while dev.acq_status().rows_stored < status.rows_stored + 50_000:
            time.sleep(0.01)
        later = dev.acq_status()
        assert later.backlog >= status.backlog + 50_000 - 15
        block = next(stream)
        assert block.first_row == 10_000
        assert dev.acq_status().backlog <= later.rows_stored - stream.rows + 500_000


@needs_row_numbers
def test_gaps_are_marked_with_the_row_numbers_of_input_15(dev):
    """Rows lost to an overrun: with on_gap="mark" the stream goes on, the
    next block's first_row jumps by the rows lost, and input 15's row
    sequence jumps by as many (modulo its 16 bits)."""
    blocks = dev.stream([15], rate=1_500_000, block=150_000, on_gap="mark")
    first = next(blocks)
    assert (first.first_row, first.gap) == (0, 0)
    deadline = time.monotonic() + 60
    while dev.acq_status().rows_overwritten == 0:
        assert time.monotonic() < deadline, "the rings never overran"
        time.sleep(0.05)
    seen = [first] + [next(blocks) for _ in range(3)]
    blocks.close()
    assert sum(b.gap for b in seen) == blocks.rows_lost > 0
    assert all(b.gaps == ([(0, b.gap)] if b.gap else []) for b in seen)  # overruns lie between reads
    for before, after in zip(seen, seen[1:]):
        assert after.first_row == before.first_row + len(before) + after.gap
        assert row_numbers(after[:, 0])[0] == after.first_row % 65536
        assert (np.diff(row_numbers(after[:, 0])) % 65536 == 1).all()


def test_info_holds_the_facts_tamrak_info_gives(dev):
    info = dev.info()
    assert (info["index"], info["vendor_id"], info["product_id"]) == (0, 0x04B4, 0x1004)
    assert info["rate_max"] == tamrak.MAX_RATE and info["line_rate"] == tamrak.LINE_RATE
    assert sorted(r["range"] for r in info["ranges"]["penwick"]) == list(tamrak.PENWICK_RANGES)
    assert sorted(r["range"] for r in info["ranges"]["marlet"]) == list(tamrak.MARLET_RANGES)
    cli = os.environ.get("TAMRAK_CLI")
    if not cli:
        pytest.skip("TAMRAK_CLI (the tool built beside the library) not given")
    env = dict(os.environ, TAMRAK_SIMULATE="1")
    r = subprocess.run([cli, "info", "--json"], env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout) == info


def test_closing_the_device_ends_its_callback_stream(dev):
    calls = []
    two = threading.Event()

    def count(block):
        calls.append(block.first_row)
        if len(calls) == 2:
            two.set()

    stream = dev.stream([0], rate=100_000, callback=count, every=1_000)
    assert two.wait(60)
    dev.close()
    assert stream.closed and dev.closed
    assert not any(t.name == "tamrak-stream-0" for t in threading.enumerate())
    assert calls == [1_000 * k for k in range(len(calls))]
