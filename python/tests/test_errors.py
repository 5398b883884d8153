"""Argument checks, library statuses as exceptions, and the library's location rules."""
import contextlib
import doctest
import os
import shutil
import subprocess
import sys
import warnings
from pathlib import Path

import pytest

import tamrak
from tamrak import _device, _errors, _library

PACKAGE_DIR = Path(tamrak.__file__).resolve().parent.parent


def _call(method, *args, **kwargs):
    return lambda dev: getattr(dev, method)(*args, **kwargs)


# Every argument the device cannot take, refused before the library is called.
BAD_ARGUMENTS = [
    ("DA channel 4", _call("set_da", 4, 1.0), "DA channel"),
    ("DA channel -1", _call("set_da", -1, 1.0), "DA channel"),
    ("DA above 10 V", _call("set_da", 0, 10.01), "volts"),
    ("DA below 0 V", _call("set_da", 0, -0.1), "volts"),
    ("DA NaN", _call("set_da", 0, float("nan")), "volts"),
    ("digital out 256", _call("set_digital_out", 256), "value"),
    ("digital out mask -1", _call("set_digital_out", 1, mask=-1), "mask"),
    ("counters mask 0", _call("start_counters", 0), "counters"),
    ("counters mask 16", _call("start_counters", 16), "counters"),
    ("counter 4", _call("counter", 4), "counter"),
    ("counter time -1", _call("counter_time_us", -1), "counter"),
    ("channel mode 2", _call("set_channel_mode", 2), "mode"),
    ("trigger edge 2", _call("set_trigger_edge", 2), "edge"),
    ("read range 7.5 V", _call("read", 10, [0], 1000, range_volts=7.5), "range_volts"),
    ("read 0 samples", _call("read", 0, [0], 1000), "samples"),
    ("read beyond the rings", _call("read", 2_000_001, [0], 1000), "samples"),
    ("read rate 0", _call("read", 10, [0], 0), "rate"),
    ("read rate above 24 bits", _call("read", 10, [0], 16_777_216), "rate"),
    ("read fractional rate", _call("read", 10, [0], 1000.5), "rate"),
    ("read channel 16", _call("read", 10, [0, 16], 1000), "channel"),
    ("read channel -1", _call("read", 10, [-1], 1000), "channel"),
    ("read no channels", _call("read", 10, [], 1000), "at least one"),
    ("read repeated channel", _call("read", 10, [3, 1, 3], 1000), "repeat"),
    ("read range 3 V", _call("read", 10, [0], 1000, range_volts=3.0), "range_volts"),
    ("read negative timeout", _call("read", 10, [0], 1000, timeout=-1), "timeout"),
    ("read trigger source 256", _call("read", 10, [0], 1000, trigger_source=256), "trigger_source"),
    ("stream block 0", _call("stream", [0], 1000, block=0), "block"),
    ("stream block beyond the rings", _call("stream", [0], 1000, block=2_000_001), "block"),
    ("stream rate 0", _call("stream", [0], 0), "rate"),
    ("stream repeated channel", _call("stream", [2, 2], 1000), "repeat"),
    ("stream range 0", _call("stream", [0], 1000, range_volts=0), "range_volts"),
    ("waveform channel 4", _call("load_waveform", 4, [1.0], 1000), "DA channel"),
    ("waveform no points", _call("load_waveform", 0, [], 1000), "points"),
    ("waveform too many points", _call("load_waveform", 0, [1.0] * 4097, 1000), "points"),
    ("waveform point above 10 V", _call("load_waveform", 0, [1.0, 11.0], 1000), "0 to 10 V"),
    ("waveform 2-D points", _call("load_waveform", 0, [[1.0, 2.0]], 1000), "flat"),
    ("waveform rate 0", _call("load_waveform", 0, [1.0], 0), "rate_hz"),
    ("waveform rate above the clock", _call("load_waveform", 0, [1.0], 50_000_001), "rate_hz"),
]


@pytest.mark.parametrize("action,match", [(a, m) for _, a, m in BAD_ARGUMENTS],
                         ids=[name for name, _, _ in BAD_ARGUMENTS])
def test_bad_arguments_raise_value_error_and_send_nothing(dev, action, match, monkeypatch):
    sent = []
    real = _device.library

    class Spy:
        def __getattr__(self, name):
            function = getattr(real(), name)
            if name.startswith(("Get", "Find")):
                return function
            return lambda *args: sent.append(name) or function(*args)

    monkeypatch.setattr(_device, "library", lambda: Spy())
    with pytest.raises(ValueError, match=match):
        action(dev)
    assert sent == []
    assert not dev.acq_status().running


@pytest.mark.parametrize("rate, warned", [
    (1_000_000, False), (tamrak.LINE_RATE, False), (tamrak.LINE_RATE + 1, True), (tamrak.MAX_RATE, True),
])
@pytest.mark.parametrize("start", ["read", "stream"])
def test_rates_the_device_cannot_deliver_are_set_with_a_warning(dev, rate, warned, start):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if start == "read":
            dev.read(15, [11], rate)
        else:
            with contextlib.closing(dev.stream([11], rate, block=15)) as stream:
                next(iter(stream))
    rate_warnings = [w for w in caught if issubclass(w.category, tamrak.RateWarning)]
    assert len(rate_warnings) == (1 if warned else 0), [str(w.message) for w in caught]
    if warned:
        assert f"{rate:,} rows/s" in str(rate_warnings[0].message)
        assert "cannot deliver" in str(rate_warnings[0].message)
        assert rate_warnings[0].filename == __file__  # said at the caller's line


@pytest.mark.parametrize("args,kwargs,error", [
    ((-1,), {}, ValueError), ((128,), {}, ValueError), (("0",), {}, TypeError),
    ((0,), {"series": "sarn"}, ValueError),
])
def test_bad_device_arguments(args, kwargs, error):
    with pytest.raises(error):
        tamrak.Device(*args, **kwargs)


def test_marlet_series_takes_its_own_ranges():
    with tamrak.Device(1, series="marlet") as marlet:
        with pytest.raises(ValueError, match="Marlet series must be one of 1, 2, 5, 10"):
            marlet.read(10, [0], 1000, range_volts=0.5)
        assert marlet.read(10, [11], 1000, range_volts=10).shape == (10, 1)


def test_absent_device_raises_bad_index():
    count = tamrak.device_count()
    assert count == int(os.environ["TAMRAK_SIMULATE"])
    with pytest.raises(tamrak.TamrakError) as caught:
        tamrak.Device(count)
    assert caught.value.status == tamrak.Status.BAD_INDEX
    assert caught.value.text == tamrak.status_text(-2) == "device index out of range"
    assert str(count) in str(caught.value) and "(status -2)" in str(caught.value)


def test_no_device_at_all_raises_no_device():
    code = ("import tamrak\n"
            "print(tamrak.device_count())\n"
            "try:\n"
            "    tamrak.Device(0)\n"
            "except tamrak.TamrakError as error:\n"
            "    print(repr(error.status), error.text)\n")
    result = _run(code, {"TAMRAK_SIMULATE": "0", "TAMRAK_LIBRARY": tamrak.library_path()})
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["0", "<Status.NO_DEVICE: -1> no device is present"]


@pytest.mark.parametrize("call", [
    lambda d: d.set_da(0, 1.0), lambda d: d.digital_in(), lambda d: d.counter(0),
    lambda d: d.read(10, [0], 1000), lambda d: d.stream([0], 1000), lambda d: d.acq_status(),
    lambda d: d.set_digital_out(1),
])
def test_closed_device_raises_not_open(call):
    device = tamrak.Device(1)
    device.close()
    device.close()  # repeating is harmless
    with pytest.raises(tamrak.TamrakError) as caught:
        call(device)
    assert caught.value.status == tamrak.Status.NOT_OPEN
    assert caught.value.text == "device is not open"


def test_one_device_per_index():
    with tamrak.Device(1):
        with pytest.raises(RuntimeError, match="already open"):
            tamrak.Device(1)
    with tamrak.Device(1) as again:  # free once closed
        assert "index=1" in repr(again) and "open" in repr(again)
    assert "closed" in repr(again)


def test_what_is_dropped_unclosed_is_closed_when_collected():
    import gc

    device = tamrak.Device(1)
    stream = device.stream([0], rate=10_000, block=100)
    next(stream)
    assert device.acq_status().running
    del stream
    gc.collect()
    assert not device.acq_status().running  # the stream stopped its acquisition
    del device
    gc.collect()
    with tamrak.Device(1) as again:  # the index was given back
        assert not again.closed


def test_status_text_and_unknown_codes():
    assert tamrak.status_text(0) == "success"
    assert tamrak.status_text(12345) == "unknown status"
    error = tamrak.TamrakError(-99, "doing it")
    assert error.status == -99 and error.text == "unknown status"
    assert isinstance(tamrak.DataLossError(1, 0, 0), tamrak.TamrakError)


# -- where the library is found ---------------------------------------------

def _run(code, env):
    full = {k: v for k, v in os.environ.items() if k != "TAMRAK_LIBRARY"}
    full.update(env)
    full["PYTHONPATH"] = str(PACKAGE_DIR)
    return subprocess.run([sys.executable, "-B", "-c", code], env=full, cwd=PACKAGE_DIR,
                          capture_output=True, text=True, timeout=60)


def test_tamrak_library_is_used_first(tmp_path):
    real = tamrak.library_path()
    result = _run("import tamrak; print(tamrak.library_path(), tamrak.device_count())",
                  {"TAMRAK_LIBRARY": real})
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == [real, os.environ["TAMRAK_SIMULATE"]]


def test_a_tamrak_library_that_does_not_load_is_an_error(tmp_path):
    missing = tmp_path / "nothing.so"
    result = _run("import tamrak; tamrak.device_count()", {"TAMRAK_LIBRARY": str(missing)})
    assert result.returncode != 0
    assert "LibraryNotFoundError" in result.stderr and str(missing) in result.stderr


def test_lookup_order_and_message_naming_all_three(tmp_path, monkeypatch):
    tried = []

    def loader(path):
        tried.append(path)
        raise OSError(f"cannot open {path}")

    repo = tmp_path / "repo"
    (repo / "library" / "include").mkdir(parents=True)
    (repo / "library" / "include" / "tamrak.h").write_text("")
    build = repo / "build" / "default" / "library" / "libtamrak.so.1"
    build.parent.mkdir(parents=True)
    build.write_text("")
    monkeypatch.setattr(_library, "_repository_root", lambda: repo)
    monkeypatch.setattr(_library, "_installed_candidates", lambda: ["libtamrak.so.1"])
    with pytest.raises(tamrak.LibraryNotFoundError) as caught:
        _library._find({}, loader)
    assert tried == [str(build), "libtamrak.so.1"]
    message = str(caught.value)
    assert "TAMRAK_LIBRARY: not set" in message
    assert f"build tree: {build}" in message
    assert "installed: libtamrak.so.1" in message
    assert message.index("1. TAMRAK_LIBRARY") < message.index("2. build tree") < message.index("3. installed")

    tried.clear()
    monkeypatch.setattr(_library, "_repository_root", lambda: None)
    with pytest.raises(tamrak.LibraryNotFoundError, match="not run from the repository"):
        _library._find({}, loader)
    assert tried == ["libtamrak.so.1"]

    # The first that loads wins, in order.
    assert _library._find({"TAMRAK_LIBRARY": "/x/lib.so"}, lambda p: p) == ("/x/lib.so", "/x/lib.so")
    monkeypatch.setattr(_library, "_repository_root", lambda: repo)
    assert _library._find({}, lambda p: p)[1] == str(build)


def test_installed_copy_ignores_a_build_folder_above_it(tmp_path):
    # A copy of the package outside a source tree (no library/include/tamrak.h
    # two levels up) never takes a library from a build folder there.
    stray = tmp_path / "build" / "default" / "library" / "libtamrak.so.1"
    stray.parent.mkdir(parents=True)
    stray.write_text("")
    shutil.copytree(PACKAGE_DIR / "tamrak", tmp_path / "site" / "tamrak")
    code = ("from tamrak import _library; print(_library._repository_root()); "
            "print([rule for rule, _ in _library.candidates({})])")
    env = {k: v for k, v in os.environ.items() if k != "TAMRAK_LIBRARY"}
    env["PYTHONPATH"] = str(tmp_path / "site")
    result = subprocess.run([sys.executable, "-B", "-c", code], env=env, cwd=tmp_path,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:2] == ["None", "['installed']"]


def test_the_waveform_commands_on_the_wire(tmp_path):
    trace = tmp_path / "trace.txt"
    code = ("import tamrak\n"
            "with tamrak.Device(0) as dev:\n"
            "    dev.load_waveform(1, [0.0, 5.0, 10.0], rate_hz=1000)\n")
    result = _run(code, {"TAMRAK_TRACE": str(trace), "TAMRAK_SIMULATE": "1",
                         "TAMRAK_LIBRARY": tamrak.library_path()})
    assert result.returncode == 0, result.stderr
    sent = [line.split("data=")[1] for line in trace.read_text().splitlines()
            if line.startswith("OUT dev=0 ep=0x02 ok=1")]
    assert sent == [
        "0A 38 00 01", "0A 20 00 0F",      # InitDA
        "11 00",                           # output paused
        "0F 02",                           # channel 1's table cleared
        "0E 01 00 00", "0E 01 7F FF", "0E 01 FF FF",  # the points
        "10 00 00 C3 4F",                  # 50 MHz / 1000 - 1 = 49,999
        "11 02",                           # channel 1 plays
    ]


def test_docstring_examples_run_on_virtual_devices():
    for module in (tamrak, _device, _errors):
        result = doctest.testmod(module, extraglobs={"tamrak": tamrak}, optionflags=doctest.ELLIPSIS)
        assert result.failed == 0
    assert doctest.testmod(_device, extraglobs={"tamrak": tamrak}).attempted >= 8
