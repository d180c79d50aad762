#!/usr/bin/env python3
"""Draws the installer's icons and writes them as .ico files.

The artwork is a few geometric shapes (a blue tile, a white speech bubble and
a green download badge) sampled at each image size, so the same script always
gives the same bytes.  Only the standard library is used.

    tools/make_icons.py [--check] [output folder]   (default: install/resources)

With --check nothing is written; the exit status says whether the files in
the folder are exactly what the script draws.

setup104.ico: 32x32 at 16 colours.
setup159.ico: 256x256 PNG (32-bit RGBA); 64, 48, 32, 24 at 256 colours (palettes of the
              colours used); 16x16 at 16 colours.
"""
import os
import struct
import sys
import zlib

# --- Artwork -------------------------------------------------------------------

TILE_TOP = (30, 80, 230)
TILE_BOTTOM = (10, 30, 140)
TILE_EDGE = (0, 0, 110)
BUBBLE = (255, 255, 255)
DOTS = (20, 70, 200)
BADGE = (30, 150, 60)
BADGE_EDGE = (0, 100, 30)
ARROW = (255, 255, 255)


def in_round_rect(u, v, x0, y0, x1, y1, r):
    if u < x0 or u > x1 or v < y0 or v > y1:
        return False
    cx = min(max(u, x0 + r), x1 - r)
    cy = min(max(v, y0 + r), y1 - r)
    return (u - cx) ** 2 + (v - cy) ** 2 <= r * r


def in_ellipse(u, v, cx, cy, rx, ry):
    return ((u - cx) / rx) ** 2 + ((v - cy) / ry) ** 2 <= 1.0


def in_triangle(u, v, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (v - p[1]) - (q[1] - p[1]) * (u - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def sample(u, v):
    """Colour (r, g, b, a) of the point (u, v) of the unit square, top left at 0, 0."""
    # Download badge, on top of everything.
    d2 = (u - 0.74) ** 2 + (v - 0.74) ** 2
    if d2 <= 0.20 ** 2:
        if (0.705 <= u <= 0.775 and 0.60 <= v <= 0.75) or in_triangle(u, v, (0.63, 0.73), (0.85, 0.73), (0.74, 0.86)):
            return ARROW + (255,)
        if d2 >= 0.17 ** 2:
            return BADGE_EDGE + (255,)
        return BADGE + (255,)
    # Speech bubble with three dots.
    if in_ellipse(u, v, 0.45, 0.40, 0.33, 0.25) or in_triangle(u, v, (0.24, 0.55), (0.40, 0.62), (0.17, 0.80)):
        for x in (0.32, 0.45, 0.58):
            if (u - x) ** 2 + (v - 0.40) ** 2 <= 0.05 ** 2:
                return DOTS + (255,)
        return BUBBLE + (255,)
    # The tile, shaded from top to bottom.
    if in_round_rect(u, v, 0.04, 0.04, 0.96, 0.96, 0.18):
        if not in_round_rect(u, v, 0.075, 0.075, 0.925, 0.925, 0.15):
            return TILE_EDGE + (255,)
        t = (v - 0.04) / 0.92
        return tuple(round(a + (b - a) * t) for a, b in zip(TILE_TOP, TILE_BOTTOM)) + (255,)
    return (0, 0, 0, 0)


def render(size, majority=False):
    """Rows of (r, g, b, a), top row first, from n x n samples a pixel: their
    average, or (for 16 colours, where blends only turn into stray colours) the
    colour most of them have."""
    n = 3 if size >= 128 else 4
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            votes = {}
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = sample((x + (sx + 0.5) / n) / size, (y + (sy + 0.5) / n) / size)
                    votes[(r, g, b, a)] = votes.get((r, g, b, a), 0) + 1
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            if majority:
                row.append(max(sorted(votes), key=lambda c: votes[c]))
            elif acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
                            round(acc[3] / (n * n))))
        rows.append(row)
    return rows

# --- Palettes ------------------------------------------------------------------

VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
         (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
         (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def palette256():
    colours = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    colours += [(round(i * 255 / 39),) * 3 for i in range(1, 39) if round(i * 255 / 39) % 51]
    colours = colours[:256]
    colours += [(0, 0, 0)] * (256 - len(colours))
    return colours


def nearest(palette, rgb, cache):
    if rgb not in cache:
        cache[rgb] = min(range(len(palette)),
                         key=lambda i: sum((p - c) ** 2 for p, c in zip(palette[i], rgb)))
    return cache[rgb]

# --- Image formats -------------------------------------------------------------


def bmp_image(rows, bits):
    """A palettised icon image: BITMAPINFOHEADER, palette, XOR bitmap, AND mask."""
    size = len(rows)
    palette = VGA16 if bits == 4 else palette256()
    cache = {}
    stride = ((size * bits + 31) // 32) * 4
    mask_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    all_indices = [[nearest(palette, px[:3], cache) if px[3] >= 128 else 0 for px in row] for row in rows]
    used = 0
    if bits == 8:
        # Only the colours the image uses are stored (biClrUsed): the same
        # pixels in about 880 bytes less than the whole 256-colour palette.
        kept = sorted({i for row in all_indices for i in row})
        renumber = {old: new for new, old in enumerate(kept)}
        all_indices = [[renumber[i] for i in row] for row in all_indices]
        palette = [palette[i] for i in kept]
        used = len(kept)
    for row, indices in zip(reversed(rows), reversed(all_indices)):  # bottom-up
        line = bytearray()
        if bits == 8:
            line += bytes(indices)
        else:
            for i in range(0, size, 2):
                line.append((indices[i] << 4) | (indices[i + 1] if i + 1 < size else 0))
        line += bytes(stride - len(line))
        xor += line
        bits_line = bytearray(mask_stride)
        for x, px in enumerate(row):
            if px[3] < 128:
                bits_line[x // 8] |= 0x80 >> (x % 8)
        mask += bits_line
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bits, 0, len(xor) + len(mask), 0, 0,
                         used, 0)
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
    return header + pal + bytes(xor) + bytes(mask)


def png_image(rows):
    size = len(rows)
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for px in row:
            raw += bytes(px)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    ihdr = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)  # 8 bits a channel, RGBA
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(bytes(raw), 9))
            + chunk(b'IEND', b''))


def ico(images):
    """images: (size, bits, data) in directory order."""
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        colours = 16 if bits == 4 else 0
        out += struct.pack('<BBBBHHII', size % 256, size % 256, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b''.join(data for _, _, data in images)


def icons():
    rendered = {s: render(s) for s in (256, 64, 48, 32, 24)}
    sharp = {s: render(s, majority=True) for s in (32, 16)}
    images = [(256, 32, png_image(rendered[256]))]
    images += [(s, 8, bmp_image(rendered[s], 8)) for s in (64, 48, 32, 24)]
    images += [(16, 4, bmp_image(sharp[16], 4))]
    return {'setup104.ico': ico([(32, 4, bmp_image(sharp[32], 4))]), 'setup159.ico': ico(images)}


def main():
    args = sys.argv[1:]
    check = '--check' in args
    args = [a for a in args if a != '--check']
    folder = args[0] if args else os.path.join(os.path.dirname(__file__), '..', 'install', 'resources')
    stale = []
    for name, data in icons().items():
        path = os.path.join(folder, name)
        if check:
            try:
                with open(path, 'rb') as f:
                    if f.read() != data:
                        stale.append(name)
            except OSError:
                stale.append(name)
        else:
            with open(path, 'wb') as f:
                f.write(data)
    if stale:
        print('not what tools/make_icons.py draws: ' + ', '.join(stale), file=sys.stderr)
        sys.exit(1)


if __name__ == '__main__':
    main()
