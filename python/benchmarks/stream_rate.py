"""Throughput of Device.stream() on a virtual device in real time, beside C.

    TAMRAK_SIMULATE=1 /usr/bin/python3 python/benchmarks/stream_rate.py \
        --channels 16 --rate 1000000 --seconds 10 [--compare-c]

Prints rows per second delivered, rows lost (overwritten unread, failed
transfers) and the process's CPU time per second of streaming. The process
includes the virtual device's own thread, as the C figure does. With
--compare-c the same acquisition runs from a small C program (stream_rate.c,
compiled here with cc against the library) and the ratio is printed.
"""
from __future__ import annotations

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

import tamrak  # noqa: E402


def cpu_seconds() -> float:
    use = resource.getrusage(resource.RUSAGE_SELF)
    return use.ru_utime + use.ru_stime


def run_python(channels: int, rate: int, seconds: float, block: int) -> dict[str, float]:
    rows = 0
    with tamrak.Device(0) as dev:
        with dev.stream(list(range(channels)), rate=rate, block=block) as blocks:
            cpu0, t0 = cpu_seconds(), time.monotonic()
            for data in blocks:
                rows += data.shape[0]
                if time.monotonic() - t0 >= seconds:
                    break
            elapsed, cpu = time.monotonic() - t0, cpu_seconds() - cpu0
            status = dev.acq_status()
    return {"rows": rows, "seconds": elapsed, "rows_per_s": rows / elapsed,
            "lost": status.rows_overwritten, "failed": status.transfers_failed,
            "cpu_ms_per_s": 1000 * cpu / elapsed}


def run_c(channels: int, rate: int, seconds: float, block: int) -> dict[str, float]:
    library = Path(tamrak.library_path()).resolve()
    include = HERE.parent.parent / "library" / "include"
    with tempfile.TemporaryDirectory() as scratch:
        program = Path(scratch) / "stream_rate_c"
        subprocess.run(["cc", "-O2", "-I", str(include), str(HERE / "stream_rate.c"), "-o", str(program),
                        str(library), f"-Wl,-rpath,{library.parent}"], check=True)
        out = subprocess.run([str(program), str(channels), str(rate), str(seconds), str(block)],
                             check=True, capture_output=True, text=True, env=dict(os.environ)).stdout
    return {key: float(value) for key, value in (item.split("=") for item in out.split())}


def show(name: str, figures: dict[str, float]) -> None:
    print(f"{name:6} {figures['rows_per_s']:12,.0f} rows/s  lost {int(figures['lost'])} rows, "
          f"{int(figures['failed'])} transfers  CPU {figures['cpu_ms_per_s']:.0f} ms/s "
          f"({int(figures['rows']):,} rows in {figures['seconds']:.1f} s)")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--channels", type=int, default=16)
    parser.add_argument("--rate", type=int, default=1_000_000)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--block", type=int, default=None, help="rows per block (default: rate / 10)")
    parser.add_argument("--compare-c", action="store_true")
    args = parser.parse_args()
    block = args.block or max(1, args.rate // 10)
    python = run_python(args.channels, args.rate, args.seconds, block)
    show("python", python)
    if args.compare_c:
        c = run_c(args.channels, args.rate, args.seconds, block)
        show("C", c)
        print(f"CPU ratio python / C: {python['cpu_ms_per_s'] / c['cpu_ms_per_s']:.2f}")


if __name__ == "__main__":
    main()
