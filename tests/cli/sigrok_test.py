#!/usr/bin/env python3
"""The tool's sigrok session files and CSV, read by Debian's sigrok-cli.

    sigrok_test.py TAMRAK_BINARY

A raw capture of the virtual device is replayed (TAMRAK_REPLAY) once into
CSV and once into a .sr, so both hold the same rows. sigrok-cli must give
the .sr's rate, channel names and row count (--show) and its values
(-O analog) as the CSV has them, and read the CSV too with the option
docs/cli.md gives; a run stopped by SIGINT keeps every row. Exit 77
(skipped) without sigrok-cli."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TAMRAK = sys.argv[1]
SIGROK = shutil.which("sigrok-cli")
CSV_OPTION = "csv:column_formats=t,*a"  # as docs/cli.md and the man page give it

# (name, acquire arguments, --out name, --format or None). The DA levels drive
# inputs 0 and 3; 4 to 10 carry sines, a square, a triangle and a sawtooth;
# 15 counts the rows.
CASES = [
    ("by_extension", ["--da", "0=2.5", "--da", "3=7.5", "--rate", "10000", "--channels", "0-15",
                      "--samples", "3000", "--range", "10"], "run.sr", None),
    ("format_option", ["--rate", "48000", "--channels", "3,6-10,15", "--samples", "2000", "--range", "5",
                       "--da", "3=1.25"], "run.data", "sr"),
    ("odd_rate", ["--rate", "12345", "--channels", "9", "--samples", "700", "--range", "24"], "odd.SR", None),
]


def check(condition, message, result=None):
    if not condition:
        if result is not None:
            message += f"\nexit {result.returncode}\nstdout:\n{result.stdout[:2000]}\nstderr:\n{result.stderr[:2000]}"
        raise AssertionError(message)


def tamrak(args, env):
    return subprocess.run([TAMRAK] + args, env=env, capture_output=True, text=True, timeout=60)


# sigrok-cli 0.7.2 (Debian 12) ends every analog output with this GLib
# warning and exit status 1, whatever wrote the file; the output before it
# is whole.
TEARDOWN_FAULT = "g_atomic_ref_count_dec: assertion 'old_value > 0' failed\n"


def sigrok(args):
    r = subprocess.run([SIGROK] + args, capture_output=True, text=True, timeout=60)
    check(r.returncode == 0 or (r.returncode == 1 and r.stderr == TEARDOWN_FAULT),
          f"sigrok-cli {' '.join(args)} failed", r)
    return r.stdout


def show(args):
    """(rate, channel names, analog rows) from sigrok-cli --show."""
    out = sigrok(args + ["--show"])
    rate = re.search(r"^Samplerate: (\d+)$", out, re.M)
    count = re.search(r"^Analog sample count: (\d+)$", out, re.M)
    names = re.findall(r"^- (\S+): analog$", out, re.M)
    check(rate and count, f"--show gave:\n{out}")
    return int(rate.group(1)), names, int(count.group(1))


SCALE = {"V": 1.0, "mV": 1e-3, "\u00b5V": 1e-6, "kV": 1e3}


def analog(args):
    """Each channel's volts from sigrok-cli -O analog ("ai3: 250.00 mV DC",
    or "ai3: 0.250" for a CSV)."""
    values = {}
    for line in sigrok(args + ["-O", "analog"]).splitlines():
        m = re.fullmatch(r"(\S+): (-?[\d.]+|nan)(?: (\S+))?( DC)?\s*", line)
        if m:  # a CSV's columns come without a unit
            values.setdefault(m.group(1), []).append(float(m.group(2)) * SCALE[m.group(3) or "V"])
    return values


def csv_columns(path):
    with open(path) as f:
        lines = f.read().splitlines()
    header = lines[0].split(",")
    rows = [[float(v) for v in line.split(",")] for line in lines[1:]]
    return header, {name: [row[i] for row in rows] for i, name in enumerate(header)}


def compare(label, got, expected, tolerance):
    check(sorted(got) == sorted(expected), f"{label}: channels {sorted(got)}, expected {sorted(expected)}")
    for name, want in expected.items():
        have = got[name]
        check(len(have) == len(want), f"{label}: {name} has {len(have)} rows, expected {len(want)}")
        for i, (a, b) in enumerate(zip(have, want)):
            check(abs(a - b) <= tolerance, f"{label}: {name} row {i}: {a}, expected {b}")


def test_case(d, name, args, out, fmt):
    plain = dict(os.environ)
    plain.pop("TAMRAK_SIMULATE", None)
    capture = os.path.join(d, name + ".raw")
    r = tamrak(["acquire"] + args + ["--out", capture], dict(plain, TAMRAK_SIMULATE="1"))
    check(r.returncode == 0, f"{name}: capture failed", r)
    replay = dict(plain, TAMRAK_REPLAY=capture)
    csv = os.path.join(d, name + ".csv")
    session = os.path.join(d, out)
    r = tamrak(["acquire"] + args + ["--out", csv], replay)
    check(r.returncode == 0, f"{name}: replay to CSV failed", r)
    r = tamrak(["acquire"] + args + ["--out", session] + (["--format", fmt] if fmt else []), replay)
    check(r.returncode == 0 and r.stderr == "", f"{name}: replay to .sr failed", r)

    rate = int(args[args.index("--rate") + 1])
    header, columns = csv_columns(csv)
    names = header[1:]
    rows = len(columns["time"])
    del columns["time"]
    check(rows == int(args[args.index("--samples") + 1]), f"{name}: {rows} rows in the CSV")
    check(show(["-i", session]) == (rate, names, rows), f"{name}: .sr shows {show(['-i', session])}")
    # sigrok-cli prints session data with two decimals in the unit it picks.
    compare(f"{name} .sr", analog(["-i", session]), columns, 0.00501)
    check(show(["-I", CSV_OPTION, "-i", csv]) == (rate, names, rows),
          f"{name}: CSV shows {show(['-I', CSV_OPTION, '-i', csv])}")
    compare(f"{name} CSV", analog(["-I", CSV_OPTION, "-i", csv]), columns, 0.000501)



def test_refusals(d):
    """A session file needs a regular file: standard output and a FIFO are
    usage errors, with nothing sent to the device."""
    env = dict(os.environ, TAMRAK_SIMULATE="1")
    base = ["acquire", "--rate", "1000", "--channels", "0", "--samples", "10"]
    fifo = os.path.join(d, "pipe")
    os.mkfifo(fifo)
    for label, extra in [("stdout", ["--format", "sr"]), ("dash", ["--format", "sr", "--out", "-"]),
                         ("fifo", ["--format", "sr", "--out", fifo]), ("fifo_ext", ["--out", fifo + ".sr"])]:
        if label == "fifo_ext":
            os.mkfifo(fifo + ".sr")
        r = tamrak(base + extra, env)
        check(r.returncode == 2 and "needs" in r.stderr and "regular file" in r.stderr, f"{label}: not refused", r)


def test_interrupt(d):
    """Ctrl-C ends a --continuous run into a .sr as it does for CSV: exit 130,
    and the file holds every row up to the stop, in order (input 15 counts
    the rows: 10.24 V / 32768 per row on the 10 V range)."""
    path = os.path.join(d, "stopped.sr")
    p = subprocess.Popen([TAMRAK, "acquire", "--rate", "10000", "--channels", "0,15", "--continuous", "--out", path],
                         env=dict(os.environ, TAMRAK_SIMULATE="1"), stderr=subprocess.PIPE, text=True)
    time.sleep(1.5)
    p.send_signal(signal.SIGINT)
    err = p.stderr.read()
    status = p.wait(60)
    m = re.search(r"stopped after (\d+) rows", err)
    check(status == 130 and m, f"SIGINT: exit {status}\nstderr:\n{err}")
    rows = int(m.group(1))
    check(os.listdir(d) == ["stopped.sr"], f"files left: {os.listdir(d)}")
    check(show(["-i", path]) == (10000, ["ai0", "ai15"], rows), f"stopped run shows {show(['-i', path])}")
    counts = analog(["-i", path])["ai15"]
    step = 10.24 / 32768
    check(len(counts) == rows and rows > 5000, f"{len(counts)} rows of ai15, {rows} reported")
    for i, v in enumerate(counts):
        check(abs(v - (i % 65536) * step) <= 0.00501, f"ai15 row {i}: {v}, expected {(i % 65536) * step}")


def main():
    if SIGROK is None:
        print("sigrok-cli is not installed (Debian: sigrok-cli): skipped")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as d:
        for case in CASES:
            test_case(d, *case)
        left = sorted(f for f in os.listdir(d) if f.startswith("."))
        check(left == [], f"files left behind: {left}")
    with tempfile.TemporaryDirectory() as d:
        test_refusals(d)
    with tempfile.TemporaryDirectory() as d:
        test_interrupt(d)
    print("sigrok: passed")


if __name__ == "__main__":
    main()
