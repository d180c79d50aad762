#!/usr/bin/env python3
"""Fails when setup.exe's stub grows past its limit or its payload stops being page-aligned.

The stub is setup.exe minus the seven compressed streams that the packer wrote.
The streams must also start in a section whose file offset is a multiple of
4 KiB: the loader then maps them from the file instead of copying them in.

    check_stub_size.py SETUP_EXE STREAM_DIR LIMIT_BYTES
"""
import os
import struct
import sys

PAGE = 4096


def sections(image):
    """(name, file offset, bytes in the file) of each section of a PE image."""
    if image[:2] != b"MZ":
        raise ValueError("not an MZ image")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    count, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    table = pe + 24 + optional_size
    rows = []
    for i in range(count):
        name, raw_size, raw_offset = struct.unpack_from("<8s8xII", image, table + 40 * i)
        rows.append((name.rstrip(b"\0").decode("ascii", "replace"), raw_offset, raw_size))
    return rows


def problems(exe, streams, limit):
    """The reasons the image fails the check, or an empty list; then the figures as a second result."""
    with open(exe, "rb") as f:
        image = f.read()
    payload = [open(p, "rb").read() for p in streams]
    stub = len(image) - sum(len(s) for s in payload)
    found = []
    if stub > limit:
        found.append(f"stub {stub} bytes is past the limit of {limit} bytes "
                     f"({stub - limit} over); bench/stub_size.py shows where the bytes come from")
    first = image.find(payload[0]) if payload and payload[0] else -1
    if first < 0:
        found.append("the first payload stream is not in the image")
    else:
        holder = [s for s in sections(image) if s[1] <= first < s[1] + s[2]]
        if not holder:
            found.append(f"the payload at file offset {first:#x} is in no section")
        elif holder[0][1] % PAGE:
            name, offset, _ = holder[0]
            found.append(f"section {name} holding the payload starts at file offset {offset:#x}, "
                         f"not on a {PAGE}-byte page: the loader would copy the payload in")
    return found, stub


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    exe, stream_dir, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
    streams = [os.path.join(stream_dir, f"stream{i}.z") for i in range(7)]
    found, stub = problems(exe, streams, limit)
    for p in found:
        print(p)
    if found:
        sys.exit(1)
    print(f"stub {stub} bytes ({stub / 1024:.1f} KiB), limit {limit}; payload page-aligned in the file")


if __name__ == "__main__":
    main()
