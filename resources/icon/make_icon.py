#!/usr/bin/env python3
"""Renders the padlock window icon and writes ../Lorvan.ico.

Pure standard library, so the icon can be rebuilt anywhere:
    python3 resources/icon/make_icon.py
The ICO holds PNG images of 16, 24, 32, 48, 64, 128 and 256 pixels.
"""
import math
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
SUPERSAMPLE = 4

GREEN = (25, 135, 84)       # body
DARK = (20, 60, 45)         # outline and keyhole
STEEL = (108, 117, 125)     # shackle


def inside_round_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def shade(u, v):
    """Colour (r, g, b, a) of the point (u, v) in the unit square."""
    # Keyhole: a circle above a short bar.
    if (u - 0.5) ** 2 + (v - 0.66) ** 2 <= 0.065 ** 2 or (0.475 <= u <= 0.525 and 0.66 <= v <= 0.80):
        return DARK + (255,)
    # Body with a thin darker rim.
    if inside_round_rect(u, v, 0.16, 0.44, 0.84, 0.94, 0.08):
        if inside_round_rect(u, v, 0.19, 0.47, 0.81, 0.91, 0.06):
            return GREEN + (255,)
        return DARK + (255,)
    # Shackle: the upper half of a ring, with straight legs down into the body.
    r = math.hypot(u - 0.5, v - 0.36)
    ring = 0.19 <= r <= 0.28
    if ring and v <= 0.36:
        return STEEL + (255,)
    if 0.36 < v <= 0.46 and (0.22 <= u <= 0.31 or 0.69 <= u <= 0.78):
        return STEEL + (255,)
    return (0, 0, 0, 0)


def render(size):
    rows = []
    n = SUPERSAMPLE
    for y in range(size):
        row = bytearray([0])  # PNG filter type: none
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = shade((x + (sx + 0.5) / n) / size, (y + (sy + 0.5) / n) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if acc[3]:
                row += bytes((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(render(size), 9)) + chunk(b"IEND", b""))


def main():
    images = [png(s) for s in SIZES]
    offset = 6 + 16 * len(images)
    out = struct.pack("<HHH", 0, 1, len(images))
    for size, data in zip(SIZES, images):
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Lorvan.ico")
    with open(target, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
