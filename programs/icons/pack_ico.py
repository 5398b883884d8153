#!/usr/bin/env python3
"""Packs the committed icon pictures into the Windows icon file the
programs' resource scripts name (icon 128): one PNG-compressed 32-bit image
per size. Run again after the pictures change:
    python3 programs/icons/pack_ico.py programs/icons/tamrak programs/icons/tamrak.ico
"""
import struct
import sys

SIZES = (16, 24, 32, 48, 256)


def main(stem, out):
    images = []
    for size in SIZES:
        with open(f"{stem}-{size}.png", "rb") as f:
            images.append((size, f.read()))
    header = struct.pack("<HHH", 0, 1, len(images))  # reserved, type 1 = icon, count
    offset = len(header) + 16 * len(images)
    directory = b""
    for size, data in images:
        edge = 0 if size >= 256 else size  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(header + directory + b"".join(data for _, data in images))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
