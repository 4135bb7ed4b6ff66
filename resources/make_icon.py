#!/usr/bin/env python3
"""Draws the application icon (a white K on a teal rounded square) and writes
it as resources/kelvra.ico with 16, 32 and 48 pixel images."""
import struct
import sys
from pathlib import Path


def pixel(x, y, size):
    """RGBA of one pixel, in a 0..1 coordinate space scaled from size."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    r = 0.18  # corner radius
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    if (u - cx) ** 2 + (v - cy) ** 2 > r * r:
        return (0, 0, 0, 0)
    stem = 0.28 <= u <= 0.42 and 0.2 <= v <= 0.8
    # Two arms meeting the stem at mid-height.
    upper = abs((0.5 - v) - (u - 0.38) * 1.1) < 0.08 and 0.38 <= u <= 0.74 and v <= 0.52
    lower = abs((v - 0.5) - (u - 0.38) * 1.1) < 0.08 and 0.38 <= u <= 0.74 and v >= 0.48
    if stem or upper or lower:
        return (255, 255, 255, 255)
    return (24, 128, 136, 255)


def bitmap(size):
    """A 32-bit BMP image as stored inside an ICO: header, pixels bottom-up, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            rows.append(struct.pack("BBBB", b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    return header + b"".join(rows) + b"\0" * (mask_row * size)


def icon(sizes):
    images = [bitmap(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("kelvra.ico")
    target.write_bytes(icon([16, 32, 48]))
