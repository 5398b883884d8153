#!/usr/bin/env python3
"""An HDF5 file of `tamrak acquire` read with h5py, as users analyse them:
the dataset's shape and type, its attributes, and the values of inputs whose
levels are known.

    h5py_test.py TAMRAK_BINARY

Without h5py (Debian: python3-h5py) the test is skipped (exit 77), except in
CI (CI set), where the package is installed and its absence is a failure."""
import os
import re
import subprocess
import sys
import tempfile

try:
    import h5py
    import numpy
except ImportError as e:
    if os.environ.get("CI"):
        sys.exit(f"h5py_test: {e} (CI installs python3-h5py: .ci/packages/base.txt)")
    print(f"h5py_test: skipped: {e}")
    sys.exit(77)

TAMRAK = sys.argv[1]


def main():
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "scan.h5")
        env = dict(os.environ, TAMRAK_SIMULATE="2")
        env.pop("TAMRAK_REPLAY", None)
        r = subprocess.run([TAMRAK, "--device", "1", "acquire", "--da", "0=2.5", "--rate", "20000",
                            "--channels", "0,3,15", "--samples", "4500", "--range", "5", "--mode", "rse",
                            "--out", path], env=env, capture_output=True, text=True, timeout=60)
        assert r.returncode == 0, f"exit {r.returncode}: {r.stderr}"
        with h5py.File(path, "r") as f:
            samples = f["samples"]
            assert samples.shape == (4500, 3), samples.shape
            assert samples.dtype == numpy.float32, samples.dtype
            assert samples.chunks is not None, "not chunked"
            a = samples.attrs if "sample_rate" in samples.attrs else f.attrs
            assert int(a["sample_rate"]) == 20000, a["sample_rate"]
            assert float(a["range"]) == 5.0, a["range"]
            assert list(a["channels"]) == [0, 3, 15], a["channels"]
            names = [n.decode() if isinstance(n, bytes) else str(n) for n in a["channel_names"]]
            units = [u.decode() if isinstance(u, bytes) else str(u) for u in a["channel_units"]]
            assert names == ["ai0", "ai3", "ai15"], names
            assert units == ["V", "V", "V"], units
            assert int(a["channel_mode"]) == 1 and int(a["device_index"]) == 1
            start = a["start_time"]
            start = start.decode() if isinstance(start, bytes) else str(start)
            assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", start), start
            assert isinstance(a["start_time"], str), type(a["start_time"])
            assert int(a["rows_written"]) == 4500 and int(a["rows_lost"]) == 0 and int(a["rows_overwritten"]) == 0
            assert int(a["complete"]) == 1 and int(a["first_row"]) == 0
            assert numpy.array_equal(f["row"][...], numpy.arange(4500)), f["row"][:5]
            assert f["gaps"].shape == (0, 3), f["gaps"].shape
            assert int(a["transfers_done"]) > 0 and int(a["transfers_failed"]) == 0
            data = samples[...]
            # DA 0 drives input 0; input 3 has no level; input 15 counts rows in codes.
            assert numpy.all(numpy.abs(data[:, 0] - 2.5) < 1e-3), data[:3, 0]
            assert numpy.all(data[:, 1] == 0), data[:3, 1]
            step = numpy.float32(5.12) * numpy.float32(2**-15)
            assert numpy.array_equal(data[:, 2], numpy.arange(4500, dtype=numpy.float64).astype(numpy.float32) * step), \
                data[:3, 2]
    print("h5py: passed")


main()
