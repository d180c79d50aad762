#!/usr/bin/env python3
"""Prints the stub size of setup.exe and where its bytes come from.

The stub is setup.exe minus the seven compressed payload streams. The breakdown
comes from the link map that the build writes next to setup.exe (setup.map):
per output section (size in the image and bytes in the file), then per archive
or object file, summed over the input sections the linker kept.

    bench/stub_size.py [BUILD_DIR] [--top N]
"""
import argparse
import collections
import os
import re
import subprocess
import sys

OBJDUMP = "i686-w64-mingw32-objdump"

# "Idx Name Size VMA LMA File-off Algn" rows of objdump -h.
SECTION_ROW = re.compile(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s")
# An output section in the map: name at column 0, address, size.
OUTPUT_SECTION = re.compile(r"^(\.\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)")
# An input section: " name address size file"; a long name puts the rest on the next line.
INPUT_FULL = re.compile(r"^ (\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$")
INPUT_NAME_ONLY = re.compile(r"^ (\S+)\s*$")
INPUT_REST = re.compile(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$")


def pe_sections(exe):
    """(name, virtual size, file offset) of each section, in file order."""
    out = subprocess.run([OBJDUMP, "-h", exe], check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        m = SECTION_ROW.match(line)
        if m:
            rows.append((m.group(1), int(m.group(2), 16), int(m.group(3), 16)))
    return rows


def owner(path):
    """A short name for an input file: 'libfoo.a(bar.o)' or the object's base name."""
    path = path.strip()
    if re.search(r"(\.ltrans\d*\.ltrans|\.lto)\.o$", path):
        return "setup.exe's own code (LTO)"  # the temporary name of the optimised product code
    m = re.match(r"^(.*\.a)\((.*)\)$", path)
    if m:
        return f"{os.path.basename(m.group(1))}({m.group(2)})"
    return os.path.basename(path)


def archive_of(name):
    m = re.match(r"^(.*\.a)\(", name)
    if m:
        return m.group(1)
    return "objects of setup.exe" if name.endswith(".obj") else name


def map_contributions(map_path):
    """{output section: Counter(input file -> bytes)} from a GNU ld link map."""
    per_section = collections.defaultdict(collections.Counter)
    current = None
    pending = None
    in_map = False
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("Linker script and memory map"):
                in_map = True
                continue
            if not in_map:
                continue
            m = OUTPUT_SECTION.match(line)
            if m:
                current = m.group(1)
                pending = None
                continue
            if current is None:
                continue
            if pending is not None:
                m = INPUT_REST.match(line)
                pending = None
                if m:
                    size = int(m.group(1), 16)
                    if size:
                        per_section[current][owner(m.group(2))] += size
                    continue
            m = INPUT_FULL.match(line)
            if m:
                if not m.group(1).startswith("*"):
                    size = int(m.group(2), 16)
                    if size:
                        per_section[current][owner(m.group(3))] += size
                continue
            m = INPUT_NAME_ONLY.match(line)
            if m and not m.group(1).startswith("*"):
                pending = m.group(1)
    return per_section


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("build", nargs="?", default=os.path.join(here, "..", "build"))
    parser.add_argument("--top", type=int, default=25, help="how many input files to list (default 25)")
    args = parser.parse_args()

    exe = os.path.join(args.build, "setup.exe")
    streams = [os.path.join(args.build, "install", "payload", f"stream{i}.z") for i in range(7)]
    map_path = os.path.join(args.build, "setup.map")
    for p in [exe, map_path] + streams:
        if not os.path.exists(p):
            sys.exit(f"stub_size: {p} is missing; build setup first")

    total = os.path.getsize(exe)
    payload = sum(os.path.getsize(p) for p in streams)
    print(f"setup.exe              {total:8d} bytes")
    print(f"seven streams          {payload:8d} bytes")
    print(f"stub                   {total - payload:8d} bytes ({(total - payload) / 1024:.1f} KiB)")

    # "free": what the section's last page in the file still holds unused;
    # with 4 KiB file alignment a section grows the file only once that is gone.
    print("\nsections               in memory   in file      free")
    rows = pe_sections(exe)
    offsets = sorted(off for _, _, off in rows if off) + [total]
    for name, size, off in rows:
        in_file = 0
        if off:
            in_file = next(o for o in offsets if o > off) - off
        free = f"{in_file - size:9d}" if in_file >= size else ""
        print(f"  {name:20s} {size:9d} {in_file:9d} {free}")
    headers = min(o for o in offsets if o) if offsets else 0
    print(f"  {'(headers)':20s} {'':9s} {headers:9d}")

    contributions = map_contributions(map_path)
    by_file = collections.Counter()
    by_archive = collections.Counter()
    for section, counter in contributions.items():
        for name, size in counter.items():
            by_file[name] += size
            by_archive[archive_of(name)] += size

    print("\nkept input sections by archive (bytes, all output sections)")
    for name, size in by_archive.most_common():
        print(f"  {size:8d}  {name}")

    print("\nper output section, largest input files")
    for section in sorted(contributions, key=lambda s: -sum(contributions[s].values())):
        counter = contributions[section]
        print(f"  {section} ({sum(counter.values())} bytes)")
        for name, size in counter.most_common(min(args.top, 8)):
            print(f"    {size:8d}  {name}")

    print(f"\nlargest {args.top} input files over all sections")
    for name, size in by_file.most_common(args.top):
        print(f"  {size:8d}  {name}")


if __name__ == "__main__":
    main()
