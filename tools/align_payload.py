#!/usr/bin/env python3
"""Moves the payload section of a linked setup.exe to a page boundary in the file.

The image is linked with the usual 512-byte file alignment, so that its small
sections take little room, and the payload streams go last, in a section of
their own (".payload", see cmake/setup-ld.patch).  The loader maps a section straight
from the file only when its data starts on a page boundary in the file; any
other section is read in at start.  This inserts the zeros that bring the
payload's data to the next 4 KiB boundary, updates the section's file offset
and the image checksum, and changes nothing else.  Running it again changes
nothing.  It must run before the image is signed.

    align_payload.py IMAGE
"""
import os
import shutil
import struct
import sys

PAGE = 4096
SECTION = b".payload"


def fail(message):
    sys.exit(f"align_payload: {message}")


def checksum(image, checksum_offset):
    """The PE image checksum: 16-bit one's-complement sum of the file, with
    the checksum field taken as zero, plus the file's length."""
    data = bytearray(image)
    data[checksum_offset:checksum_offset + 4] = b"\0\0\0\0"
    if len(data) % 2:
        data.append(0)
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


def align(image):
    """The image with its payload page-aligned in the file."""
    if image[:2] != b"MZ":
        fail("not an MZ image")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        fail("no PE signature")
    count, symbols, optional_size = struct.unpack_from("<H4xI4xH", image, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x10B:
        fail("not a PE32 image")
    if symbols:
        fail("the image has a symbol table; link it stripped (-s)")
    security = struct.unpack_from("<II", image, optional + 96 + 8 * 4)
    if security != (0, 0):
        fail("the image is signed already; align it before signing")
    table = optional + optional_size
    rows = []
    for i in range(count):
        at = table + 40 * i
        name = image[at:at + 8].rstrip(b"\0")
        raw_size, raw_offset = struct.unpack_from("<II", image, at + 16)
        rows.append((name, raw_offset, raw_size, at))
    payload = [r for r in rows if r[0] == SECTION]
    if len(payload) != 1:
        fail(f"the image has no single {SECTION.decode()} section")
    _, offset, size, header = payload[0]
    last = max((r for r in rows if r[2]), key=lambda r: r[1])
    if last is not payload[0] or offset + size != len(image):
        fail(f"{SECTION.decode()} must be the last data in the file")
    pad = -offset % PAGE
    if pad == 0:
        return image
    out = bytearray(image[:offset]) + bytes(pad) + image[offset:]
    struct.pack_into("<I", out, header + 20, offset + pad)
    checksum_offset = optional + 64
    struct.pack_into("<I", out, checksum_offset, checksum(out, checksum_offset))
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    with open(path, "rb") as f:
        image = f.read()
    aligned = align(image)
    if aligned is image:
        return
    temp = path + ".aligning"
    with open(temp, "wb") as f:
        f.write(aligned)
    shutil.copymode(path, temp)
    os.replace(temp, path)


if __name__ == "__main__":
    main()
