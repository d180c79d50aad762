#!/usr/bin/env python3
"""Times setup.exe against the floor in alternating pairs under Wine.

Called by bench/run inside the benchmark prefix.  Each run goes into a fresh
folder under C:\\b, is checked against the payload it should have written,
and the folder is removed afterwards (outside the timing).  The figure that
counts is the CPU time (user + system) of the Wine process that runs the
program, taken from wait4's resource usage (microsecond resolution; GNU time
prints hundredths only).  Wall time and the wineserver's CPU time (from
/proc/PID/schedstat, nanoseconds) are reported for information.

Prints one summary block per size and, with --tsv, appends one line per run;
--summary TSV prints the table over all sizes from such a file.
"""
import argparse
import os
import shutil
import statistics
import sys
import time

NAMES = ["velto.chm", "vtremove.exe", "velto.png", "vtexc.png",
         "vttoast.dll", "vtcmd.exe", "velto.exe"]


def server_ns(pid):
    if not pid:
        return 0
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0])
    except OSError:
        return 0


def timed(argv, server_pid):
    """(exit code, cpu seconds, wall seconds, server cpu seconds) of one run."""
    s0 = server_ns(server_pid)
    t0 = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ,
                          file_actions=[(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - t0
    s1 = server_ns(server_pid)
    return (os.waitstatus_to_exitcode(status), usage.ru_utime + usage.ru_stime, wall, (s1 - s0) / 1e9)


def check_output(folder, payload, full):
    """None when folder holds the seven files of payload, else what is wrong."""
    for name in NAMES:
        got = os.path.join(folder, name)
        want = os.path.join(payload, name)
        if not os.path.isfile(got):
            return f"{name} missing"
        if os.path.getsize(got) != os.path.getsize(want):
            return f"{name} has {os.path.getsize(got)} bytes, not {os.path.getsize(want)}"
        if full:
            with open(got, "rb") as a, open(want, "rb") as b:
                if a.read() != b.read():
                    return f"{name} differs from the payload"
    return None


def summary(path):
    runs = {}
    with open(path) as f:
        for line in f:
            label, kind, _, cpu, wall, _ = line.rstrip("\n").split("\t")
            runs.setdefault(label, {"setup": [], "floor": []})[kind].append((float(cpu), float(wall)))
    print(f"{'size':<6}{'pairs':>6}{'setup CPU':>11}{'floor CPU':>11}{'ratio':>7}{'paired':>8}"
          f"{'setup wall':>12}{'floor wall':>12}{'work':>7}")
    first = None
    for label, r in runs.items():
        s = statistics.median(x[0] for x in r["setup"])
        f = statistics.median(x[0] for x in r["floor"])
        paired = statistics.median(a[0] / b[0] for a, b in zip(r["setup"], r["floor"]))
        sw = statistics.median(x[1] for x in r["setup"])
        fw = statistics.median(x[1] for x in r["floor"])
        first = first or f
        # "work": the floor's CPU time relative to the first size; far above 1
        # at a larger size shows that the timing includes the extraction.
        print(f"{label:<6}{len(r['setup']):>6}{s * 1000:>8.1f} ms{f * 1000:>8.1f} ms{s / f:>7.3f}{paired:>8.3f}"
              f"{sw * 1000:>9.1f} ms{fw * 1000:>9.1f} ms{f / first:>6.1f}x")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--summary", help="print the table over all sizes from this file and stop")
    ap.add_argument("--label")
    ap.add_argument("--pairs", type=int, default=15)
    ap.add_argument("--warmup", type=int, default=2, help="untimed runs of each program first")
    ap.add_argument("--wine")
    ap.add_argument("--setup", help="Linux path of setup.exe")
    ap.add_argument("--floor", help="Linux path of floor.exe")
    ap.add_argument("--payload", help="folder of the files that were packed")
    ap.add_argument("--drive-c", help="Linux path of the prefix's drive C:")
    ap.add_argument("--server-pid", type=int, default=0)
    ap.add_argument("--tsv", help="append one line per timed run here")
    args = ap.parse_args()
    if args.summary:
        return summary(args.summary)
    if not all([args.label, args.wine, args.setup, args.floor, args.payload, args.drive_c]):
        ap.error("--label, --wine, --setup, --floor, --payload and --drive-c are needed")

    root = os.path.join(args.drive_c, "b")
    os.makedirs(root, exist_ok=True)
    runs = {"setup": [], "floor": []}
    counter = 0

    def run(kind, timed_run):
        nonlocal counter
        counter += 1
        leaf = f"{kind[0]}{args.label}-{counter}"
        folder = os.path.join(root, leaf)
        shutil.rmtree(folder, ignore_errors=True)
        win = "C:\\b\\" + leaf
        if kind == "setup":
            argv = [args.wine, args.setup, "/SILENT", "/INSTDIR=" + win]
        else:
            argv = [args.wine, args.floor, win]
        code, cpu, wall, srv = timed(argv, args.server_pid)
        problem = f"exit code {code}" if code != 0 else check_output(folder, args.payload, counter <= 2)
        shutil.rmtree(folder, ignore_errors=True)
        if problem:
            print(f"pairs: {kind} run {counter} at {args.label}: {problem}", file=sys.stderr)
            sys.exit(1)
        if timed_run:
            runs[kind].append((cpu, wall, srv))
            if args.tsv:
                with open(args.tsv, "a") as f:
                    f.write(f"{args.label}\t{kind}\t{len(runs[kind])}\t{cpu:.6f}\t{wall:.6f}\t{srv:.6f}\n")

    for _ in range(args.warmup):
        run("setup", False)
        run("floor", False)
    for i in range(args.pairs):
        # Alternate which one goes first, so that a drift in the machine's
        # load does not favour either.
        order = ("setup", "floor") if i % 2 == 0 else ("floor", "setup")
        for kind in order:
            run(kind, True)

    def med(kind, field):
        return statistics.median(r[field] for r in runs[kind])

    paired = [s[0] / f[0] for s, f in zip(runs["setup"], runs["floor"])]
    ms = lambda x: f"{x * 1000:8.1f} ms"
    print(f"== {args.label}: {args.pairs} pairs")
    print(f"   CPU (user+sys) median   setup {ms(med('setup', 0))}   floor {ms(med('floor', 0))}"
          f"   min setup {ms(min(r[0] for r in runs['setup']))}   min floor {ms(min(r[0] for r in runs['floor']))}")
    print(f"   ratio setup/floor       of medians {med('setup', 0) / med('floor', 0):.3f}"
          f"   median of paired ratios {statistics.median(paired):.3f}"
          f"   (paired ratios {min(paired):.3f} .. {max(paired):.3f})")
    print(f"   wall median (info)      setup {ms(med('setup', 1))}   floor {ms(med('floor', 1))}"
          f"   ratio {med('setup', 1) / med('floor', 1):.3f}")
    print(f"   wineserver CPU (info)   setup {ms(med('setup', 2))}   floor {ms(med('floor', 2))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
