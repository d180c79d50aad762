#!/usr/bin/env python3
"""Reads the version resource of a PE image, as the version API lays it out.

    versioninfo.py IMAGE        prints what it found, one "key: value" a line

read(image bytes) gives a dict: "file" and "product" (the four numbers of the
binary fields), "os" and "type" (dwFileOS, dwFileType), "tables" ({"040904B0":
{name: text}}, one entry per string table), "translations" ([(language, code
page)]) and "resources" (the number of version resources in the image); or
None when the image has no version resource.  Any layout it cannot follow
raises ValueError.
"""
import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


def _sections(image):
    if image[:2] != b"MZ":
        raise ValueError("not an MZ image")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    count, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x10B:
        raise ValueError("not a PE32 image")
    # The resource table is data directory 2; PE32's directories start at 96.
    rsrc_rva, rsrc_size = struct.unpack_from("<II", image, optional + 96 + 2 * 8)
    table = optional + optional_size
    rows = []
    for i in range(count):
        vsize, rva, raw_size, raw_offset = struct.unpack_from("<8xIIII", image, table + 40 * i)
        rows.append((rva, max(vsize, raw_size), raw_offset, raw_size))
    return rsrc_rva, rsrc_size, rows


def _offset(rows, rva, length):
    for start, size, raw_offset, raw_size in rows:
        if start <= rva and rva + length <= start + min(size, raw_size):
            return raw_offset + rva - start
    raise ValueError(f"RVA {rva:#x}+{length} is in no section's file data")


def _entries(image, base, directory):
    """(id or None for a named entry, offset of the entry's target, is a directory) of one directory."""
    named, ids = struct.unpack_from("<12xHH", image, base + directory)
    out = []
    for i in range(named + ids):
        name, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * i)
        out.append((None if name & 0x80000000 else name, target & 0x7FFFFFFF, bool(target & 0x80000000)))
    return out


def _version_blobs(image):
    rsrc_rva, rsrc_size, rows = _sections(image)
    if not rsrc_size:
        return []
    base = _offset(rows, rsrc_rva, rsrc_size)
    blobs = []
    for type_id, names, is_dir in _entries(image, base, 0):
        if type_id != RT_VERSION:
            continue
        if not is_dir:
            raise ValueError("the version type's entry is no directory")
        for _, languages, is_dir in _entries(image, base, names):
            for _, leaf, leaf_is_dir in _entries(image, base, languages) if is_dir else []:
                if leaf_is_dir:
                    raise ValueError("a version resource's language entry is a directory")
                rva, size = struct.unpack_from("<II", image, base + leaf)
                start = _offset(rows, rva, size)
                blobs.append(image[start:start + size])
    return blobs


def _align4(n):
    return (n + 3) & ~3


def _node(blob, at):
    """One block: (key, value bytes, is text, children, offset past the block)."""
    length, value_length, kind = struct.unpack_from("<HHH", blob, at)
    if length < 6 or at + length > len(blob):
        raise ValueError(f"block at {at} of length {length} does not fit")
    end = at + length
    key_end = at + 6
    while blob[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise ValueError(f"the key of the block at {at} has no end")
    key = blob[at + 6:key_end].decode("utf-16-le")
    value_at = _align4(key_end + 2)
    # A text value's length counts UTF-16 units, a binary one's bytes.
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = blob[value_at:value_at + value_bytes]
    if value_at + value_bytes > end:
        raise ValueError(f"the value of {key!r} runs past its block")
    children = []
    child = _align4(value_at + value_bytes)
    while child < end:
        node = _node(blob, child)
        children.append(node)
        child = _align4(node[4])
    return key, value, kind == 1, children, end


def _text(value):
    text = value.decode("utf-16-le")
    if not text.endswith("\0"):
        raise ValueError(f"text {text!r} has no terminating NUL")
    return text[:-1]


def read(image):
    blobs = _version_blobs(image)
    if not blobs:
        return None
    key, value, _, children, _ = _node(blobs[0], 0)
    if key != "VS_VERSION_INFO" or len(value) != 52:
        raise ValueError(f"the root block is {key!r} with a {len(value)}-byte value")
    fixed = struct.unpack("<13I", value)
    if fixed[0] != FIXED_SIGNATURE:
        raise ValueError(f"VS_FIXEDFILEINFO signature {fixed[0]:#x}")
    numbers = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    info = {"file": numbers(fixed[2], fixed[3]), "product": numbers(fixed[4], fixed[5]),
            "os": fixed[8], "type": fixed[9], "tables": {}, "translations": [], "resources": len(blobs)}
    for ckey, _, _, blocks, _ in children:
        if ckey == "StringFileInfo":
            for tkey, _, _, strings, _ in blocks:
                info["tables"][tkey] = {skey: _text(svalue) for skey, svalue, _, _, _ in strings}
        elif ckey == "VarFileInfo":
            for vkey, vvalue, _, _, _ in blocks:
                if vkey == "Translation":
                    info["translations"] += list(struct.iter_unpack("<HH", vvalue))
        else:
            raise ValueError(f"unknown block {ckey!r}")
    return info


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    info = read(open(sys.argv[1], "rb").read())
    if info is None:
        print("no version resource")
        sys.exit(1)
    print(f"version resources: {info['resources']}")
    print("file: " + ",".join(map(str, info["file"])))
    print("product: " + ",".join(map(str, info["product"])))
    print(f"os: {info['os']:#x}")
    print(f"type: {info['type']}")
    for lang, cp in info["translations"]:
        print(f"translation: {lang:04X} {cp:04X}")
    for table, strings in info["tables"].items():
        for name, text in strings.items():
            print(f"{table} {name}: {text}")


if __name__ == "__main__":
    main()
