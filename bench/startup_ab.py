#!/usr/bin/env python3
"""Start-up CPU time of two builds of setup.exe, in alternating rounds.

Each run is `setup.exe /SILENT` without a folder, which returns at once (87:
nothing to install), so the figure is the program's start-up and exit.  Meant
for a build option's cost (for example the stack protector): copy the two
builds somewhere and run, from the worktree,

    bench/startup_ab.py A.exe B.exe [--rounds 40]

It makes its own prefix (build/startup-ab-prefix), Xvfb and wineserver through
scripts/wineenv.sh, and keeps one hidden window open for the whole batch, as
bench/run does.  CPU time is user + system of the Wine process (wait4).
"""
import argparse
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pairs import timed  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def in_prefix(args):
    """Re-runs this script inside a fresh benchmark prefix."""
    build = os.environ.get("BUILD_DIR", os.path.join(ROOT, "build"))
    hold = os.path.join(build, "bench", "holdwindow.exe")
    script = (f'. "{ROOT}/scripts/wineenv.sh"; trap wine_env_stop EXIT; '
              f'VELTO_KEEPDESKTOP="{hold}" wine_env_start "{build}/startup-ab-prefix" || exit 1; '
              f'STARTUP_AB_IN_PREFIX=1 python3 "{os.path.abspath(__file__)}" "$@"')
    return subprocess.call(["bash", "-c", script, "startup_ab"] + args)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--warmup", type=int, default=3)
    args = parser.parse_args()
    if not os.environ.get("STARTUP_AB_IN_PREFIX"):
        sys.exit(in_prefix(sys.argv[1:]))

    loader = "/usr/lib/wine/wine" if os.access("/usr/lib/wine/wine", os.X_OK) else "wine"
    exes = {"A": os.path.abspath(args.a), "B": os.path.abspath(args.b)}
    cpu = {"A": [], "B": []}
    codes = set()
    for i in range(args.warmup + args.rounds):
        order = ["A", "B"] if i % 2 == 0 else ["B", "A"]
        for k in order:
            code, t, _, _, _ = timed([loader, exes[k], "/SILENT"], 0, limit=10)
            codes.add(code)
            if i >= args.warmup:
                cpu[k].append(t)
    ma, mb = statistics.median(cpu["A"]), statistics.median(cpu["B"])
    paired = statistics.median(b / a for a, b in zip(cpu["A"], cpu["B"]))
    print(f"A {exes['A']}\nB {exes['B']}")
    print(f"{args.rounds} rounds, exit codes {sorted(c for c in codes if c is not None)}"
          f"{' (some ended at the 10 s limit)' if None in codes else ''}")
    print(f"start-up CPU median  A {ma * 1e3:.1f} ms   B {mb * 1e3:.1f} ms   B-A {(mb - ma) * 1e3:+.1f} ms"
          f"   B/A {mb / ma:.3f}   median of paired B/A {paired:.3f}")


if __name__ == "__main__":
    main()
