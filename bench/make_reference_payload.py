#!/usr/bin/env python3
"""Writes a reference payload for the extraction benchmark.

Seven files with the product's names, each SCALE times the size of the current
product build's file, and each compressing at zlib's default level to about the
same ratio as that file.  Every file is a run of 4 KiB blocks; each block is a
random prefix followed by low-entropy filler (Zipf-weighted picks from a small
vocabulary of short byte strings, which deflate codes as a mix of literals and
matches, much like program code).  The length of the random prefix is tuned by
bisection until the ratio matches.  The same arguments give the same bytes and
the same file times.

With --product-image EXE, velto.exe starts with that program's image (a
Windows program that ends at once, bench/product.c) and the filler follows it:
Windows and Wine ignore data after an image, so the installed product can be
started, and the file keeps its size and about its ratio (the ratio is tuned
with the image in place).
"""
import argparse
import calendar
import os
import random
import sys
import time
import zlib

# name, size in bytes, compressed length of the product's stream, last-write time (UTC)
ROWS = [
    ("velto.chm", 584286, 576813, "2017-09-19 03:30:59"),
    ("vtremove.exe", 167936, 85680, "2017-09-19 05:06:48"),
    ("velto.png", 725, 736, "2017-06-12 14:29:16"),
    ("vtexc.png", 570, 581, "2017-06-12 14:29:16"),
    ("vttoast.dll", 116736, 63583, "2017-09-19 05:05:03"),
    ("vtcmd.exe", 204288, 107680, "2017-09-19 05:07:06"),
    ("velto.exe", 1880064, 922933, "2017-09-19 05:06:41"),
]

BLOCK = 4096
RATIO_TOLERANCE = 0.0005  # absolute, on compressed/size
MAX_STEPS = 30


def low_entropy(rng, n):
    vocab = [rng.randbytes(rng.randint(1, 12)) for _ in range(2000)]
    weights = [1.0 / (i + 1) for i in range(len(vocab))]
    parts, total = [], 0
    while total < n:
        chunk = b"".join(rng.choices(vocab, weights, k=65536))
        parts.append(chunk)
        total += len(chunk)
    return b"".join(parts)[:n]


def assemble(noise, filler, size, share, head=b""):
    """Each block: round(share * BLOCK) bytes of noise, then filler; head over the first bytes."""
    cut = round(share * BLOCK)
    out = bytearray(size)
    for start in range(0, size, BLOCK):
        end = min(start + BLOCK, size)
        mid = min(start + cut, end)
        out[start:mid] = noise[start:mid]
        out[mid:end] = filler[mid:end] if mid < end else b""
    out[:len(head)] = head
    return bytes(out)


def ratio_of(data):
    return len(zlib.compress(data)) / len(data)  # level 6, window 15: zlib's defaults, as the packer


def make_file(name, size, target, seed, head=b""):
    rng = random.Random(seed)
    noise = rng.randbytes(size)
    filler = low_entropy(rng, size)
    # The ratio grows with the share of noise; a share of 1 is all noise
    # (stored blocks, slightly above 1).
    lo, hi = 0.0, 1.0
    data = assemble(noise, filler, size, hi, head)
    ratio = ratio_of(data)
    if ratio <= target:
        return data, ratio
    best = (abs(ratio - target), data, ratio)
    for _ in range(MAX_STEPS):
        mid = (lo + hi) / 2
        data = assemble(noise, filler, size, mid, head)
        ratio = ratio_of(data)
        if abs(ratio - target) < best[0]:
            best = (abs(ratio - target), data, ratio)
        if abs(ratio - target) <= RATIO_TOLERANCE or round(lo * BLOCK) == round(hi * BLOCK):
            break
        if ratio < target:
            lo = mid
        else:
            hi = mid
    return best[1], best[2]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--scale", type=int, default=1, help="size factor (whole number, at least 1)")
    ap.add_argument("--out", required=True, help="folder for the seven files")
    ap.add_argument("--product-image", help="a Windows program to put at the front of velto.exe")
    args = ap.parse_args()
    head = b""
    if args.product_image:
        with open(args.product_image, "rb") as f:
            head = f.read()
        if head[:2] != b"MZ":
            print(f"make_reference_payload: {args.product_image} is not a Windows program", file=sys.stderr)
            return 2
    if args.scale < 1:
        print("make_reference_payload: --scale must be at least 1", file=sys.stderr)
        return 2

    os.makedirs(args.out, exist_ok=True)
    names = {row[0] for row in ROWS}
    extra = sorted(set(os.listdir(args.out)) - names)
    if extra:
        # The packer takes exactly the seven files; say so now rather than at configure time.
        print(f"make_reference_payload: {args.out} holds other files: {', '.join(extra)}", file=sys.stderr)
        return 1

    print(f"{'file':<14}{'size':>12}{'compressed':>12}{'ratio':>9}{'wanted':>9}")
    for i, (name, size, compressed, when) in enumerate(ROWS):
        size *= args.scale
        target = compressed / (size / args.scale)
        data, ratio = make_file(name, size, target, seed=zlib.crc32(name.encode()) * 1000 + args.scale,
                                head=head if name == "velto.exe" else b"")
        path = os.path.join(args.out, name)
        with open(path, "wb") as f:
            f.write(data)
        stamp = calendar.timegm(time.strptime(when, "%Y-%m-%d %H:%M:%S"))
        os.utime(path, (stamp, stamp))
        print(f"{name:<14}{size:>12}{len(zlib.compress(data)):>12}{ratio:>9.4f}{target:>9.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
