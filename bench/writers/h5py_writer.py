# h5py writing what the HDF5 writer writes for 16 inputs at 1,000,000 rows/s:
# /samples float32 (N, 16) in chunks of 16,384 rows, /row uint64 (N,) in
# the same chunks, /gaps uint64 (0, 3) in chunks of 64; fed blocks of
# 100,000 rows as the library gives them (channel by channel, 16 x 100,000),
# or already row by row. Prints the CPU milliseconds per block, to set beside
# bench_writers --benchmark_filter='iterations:200' (the same 200 blocks).
#
#   /usr/bin/python3 bench/writers/h5py_writer.py [BLOCKS] [channels|rows]
#
# (Debian's python3 with python3-h5py and python3-numpy.)
import sys, time, os
import numpy as np, h5py

blocks = int(sys.argv[1]) if len(sys.argv) > 1 else 200
layout = sys.argv[2] if len(sys.argv) > 2 else "channels"
path = "/tmp/tamrak-h5py-bench.h5"
rows, ch, chunk = 100000, 16, 16384
rng = np.random.default_rng(7)
block = (rng.integers(-32768, 32768, size=(ch, rows)) * (1.0 / 32768.0) * float(np.float32(10.24))).astype(np.float32)
rowmajor = np.ascontiguousarray(block.T)
with h5py.File(path, "w") as f:
    s = f.create_dataset("samples", shape=(0, ch), maxshape=(None, ch), dtype="<f4", chunks=(chunk, ch))
    r = f.create_dataset("row", shape=(0,), maxshape=(None,), dtype="<u8", chunks=(chunk,))
    f.create_dataset("gaps", shape=(0, 3), maxshape=(None, 3), dtype="<u8", chunks=(64, 3))
    t0 = time.process_time()
    n = 0
    for b in range(blocks):
        s.resize(n + rows, axis=0)
        s[n:n + rows] = block.T if layout == "channels" else rowmajor
        r.resize(n + rows, axis=0)
        r[n:n + rows] = np.arange(n, n + rows, dtype=np.uint64)
        n += rows
    t1 = time.process_time()
os.remove(path)
print("h5py %s: %.3f ms CPU per 100,000-row block (%d blocks), %.1f M rows per CPU second"
      % (layout, (t1 - t0) / blocks * 1e3, blocks, blocks * rows / (t1 - t0) / 1e6))
