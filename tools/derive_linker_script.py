#!/usr/bin/env python3
"""Derives setup.exe's linker script from the linker that is installed.

Takes the linker's own default script (`ld --verbose`, between its ===== lines)
and applies the project's changes, kept as a zero-context unified diff
(cmake/setup-ld.patch).  Every line the changes remove must stand in the
default exactly where the diff says: when the linker's default has another
shape, this fails and says which line differs, rather than link with a script
the changes were not made for.

    derive_linker_script.py LD PATCH OUTPUT
"""
import re
import subprocess
import sys


def default_script(ld):
    out = subprocess.run([ld, "--verbose"], check=True, capture_output=True, text=True).stdout
    lines = out.splitlines(keepends=True)
    marks = [i for i, line in enumerate(lines) if line.startswith("=====")]
    if len(marks) < 2:
        raise ValueError(f"{ld} --verbose printed no default script")
    return lines[marks[0] + 1:marks[1]]


def apply(base, patch_lines):
    out, at = [], 0  # at: lines of base already taken
    hunk = re.compile(r"^@@ -(\d+)(?:,(\d+))? \+\d+(?:,\d+)? @@")
    i = 0
    while i < len(patch_lines):
        m = hunk.match(patch_lines[i])
        i += 1
        if not m:
            continue
        start, count = int(m.group(1)), int(m.group(2) if m.group(2) is not None else 1)
        # A pure insertion names the line after which it goes.
        first = start - 1 if count else start
        out += base[at:first]
        at = first
        while i < len(patch_lines) and not patch_lines[i].startswith("@@"):
            line = patch_lines[i]
            if line.startswith("-"):
                if at >= len(base) or base[at] != line[1:]:
                    found = base[at].rstrip("\n") if at < len(base) else "(end of script)"
                    raise ValueError(f"default script line {at + 1} is {found!r}, the changes expect "
                                     f"{line[1:].rstrip()!r}")
                at += 1
            elif line.startswith("+"):
                out.append(line[1:])
            i += 1
    return out + base[at:]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    ld, patch, output = sys.argv[1:]
    with open(patch, encoding="utf-8") as f:
        patch_lines = [line for line in f.readlines() if not line.startswith(("---", "+++"))]
    try:
        script = "".join(apply(default_script(ld), patch_lines))
    except (ValueError, OSError, subprocess.CalledProcessError) as e:
        sys.exit(f"derive_linker_script: {e}; cmake/setup-ld.patch needs to be made again for this linker")
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == script:
                return
    except OSError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(script)


if __name__ == "__main__":
    main()
