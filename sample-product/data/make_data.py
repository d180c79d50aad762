#!/usr/bin/env python3
"""Writes the sample product's data files: two small real PNG images and a
small help file.  Run once; the outputs are committed."""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))


def png(width, height, pixel):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def logo(x, y):
    # A blue disc with a white speech mark.
    cx, cy, r = 15.5, 15.5, 15
    d2 = (x - cx) ** 2 + (y - cy) ** 2
    if d2 > r * r:
        return (0, 0, 0, 0)
    if 9 <= x <= 22 and 10 <= y <= 18 or 11 <= x <= 13 and 19 <= y <= 22:
        return (255, 255, 255, 255)
    return (32, 96, 200, 255)


def warning(x, y):
    # An orange triangle with a dark bar.
    if y < 2 or abs(x - 15.5) > (y - 2) * 0.55:
        return (0, 0, 0, 0)
    if 14 <= x <= 17 and (8 <= y <= 20 or 23 <= y <= 26):
        return (40, 40, 40, 255)
    return (240, 150, 20, 255)


with open(os.path.join(here, "velto.png"), "wb") as f:
    f.write(png(32, 32, logo))
with open(os.path.join(here, "vtexc.png"), "wb") as f:
    f.write(png(32, 32, warning))
with open(os.path.join(here, "velto.chm"), "wb") as f:
    f.write(("Velto help (sample product)\r\n\r\n"
             "Velto sends messages and files to people on your local network.\r\n"
             "This file stands in for the product's help file.\r\n").encode("ascii") * 8)
