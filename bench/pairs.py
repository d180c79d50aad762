#!/usr/bin/env python3
"""Times setup.exe against the floor in alternating pairs under Wine.

Called by bench/run inside the benchmark prefix.  Each extraction goes into a
fresh folder under C:\\b, is checked against the payload it should have
written, and the folder is removed afterwards (outside the timing).  The
figure that counts is the CPU time (user + system) of the Wine process that
runs the program, from wait4's resource usage (microseconds; GNU time prints
hundredths only).  Wall time, the wineserver's CPU time (/proc/PID/schedstat)
and the minor page faults are reported for information.

With each pair go two runs that only start and end a process, so that start-up
and extraction can be told apart:
  floor start   floor.exe without arguments (a usage error: returns 2 at once);
  setup start   setup.exe /SILENT without a folder, which today returns at once
                (87: nothing to install).  Should it ever stay (a dialog), it is
                ended after 10 s and these runs are left out.

Prints one summary block per size and, with --tsv, appends one line per run;
--summary TSV prints the table over all sizes from such a file.
"""
import argparse
import os
import shutil
import signal
import statistics
import sys
import time

NAMES = ["velto.chm", "vtremove.exe", "velto.png", "vtexc.png",
         "vttoast.dll", "vtcmd.exe", "velto.exe"]
KINDS = ["setup", "floor", "floor start", "setup start"]
START_LIMIT_S = 10
GOAL = 1.10  # setup's CPU time over the floor's, ratio of the medians


def server_ns(pid):
    if not pid:
        return 0
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0])
    except OSError:
        return 0


def timed(argv, server_pid, limit=None):
    """(exit code or None when ended at the limit, cpu s, wall s, server cpu s, minor faults)."""
    s0 = server_ns(server_pid)
    t0 = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ,
                          file_actions=[(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0)])
    killed = False
    if limit is None:
        _, status, usage = os.wait4(pid, 0)
    else:
        while True:
            done, status, usage = os.wait4(pid, os.WNOHANG)
            if done:
                break
            if not killed and time.perf_counter() - t0 > limit:
                os.kill(pid, signal.SIGKILL)
                killed = True
            time.sleep(0.0005)
    wall = time.perf_counter() - t0
    s1 = server_ns(server_pid)
    code = None if killed else os.waitstatus_to_exitcode(status)
    return code, usage.ru_utime + usage.ru_stime, wall, (s1 - s0) / 1e9, usage.ru_minflt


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


def median(runs, kind, field):
    values = [r[field] for r in runs.get(kind, [])]
    return statistics.median(values) if values else None


def ms(x):
    return f"{x * 1000:8.1f} ms" if x is not None else "       n/a"


def summary(path):
    by_label = {}
    with open(path) as f:
        for line in f:
            label, kind, _, cpu, wall, srv, faults = line.rstrip("\n").split("\t")
            by_label.setdefault(label, {}).setdefault(kind, []).append(
                (float(cpu), float(wall), float(srv), int(faults)))
    print(f"{'size':<6}{'pairs':>6}{'setup':>11}{'floor':>11}{'ratio':>7}{'paired':>8}"
          f"{'setup st.':>11}{'floor st.':>11}{'work ratio':>11}{'work':>7}  goal (<= {GOAL:.2f})")
    first = None
    for label, runs in by_label.items():
        s, f = median(runs, "setup", 0), median(runs, "floor", 0)
        s0, f0 = median(runs, "setup start", 0), median(runs, "floor start", 0)
        paired = statistics.median(a[0] / b[0] for a, b in zip(runs["setup"], runs["floor"]))
        work = f"{(s - s0) / (f - f0):>11.3f}" if s0 is not None else f"{'n/a':>11}"
        first = first or (f - f0)
        # "work": the floor's CPU time above its bare start, relative to the
        # first size; it grows with the size when the timing holds the extraction.
        print(f"{label:<6}{len(runs['setup']):>6}{ms(s)}{ms(f)}{s / f:>7.3f}{paired:>8.3f}"
              f"{ms(s0)}{ms(f0)}{work}{(f - f0) / first:>6.1f}x  {'met' if s / f <= GOAL else 'NOT met'}")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--summary", help="print the table over all sizes from this file and stop")
    ap.add_argument("--label")
    ap.add_argument("--pairs", type=int, default=15)
    ap.add_argument("--warmup", type=int, default=2, help="untimed rounds first")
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
    runs = {k: [] for k in KINDS}
    kinds = list(KINDS)
    counter = 0

    def run(kind, timed_run):
        nonlocal counter
        counter += 1
        leaf = f"{kind[0]}{args.label}-{counter}"
        folder = os.path.join(root, leaf)
        shutil.rmtree(folder, ignore_errors=True)
        win = "C:\\b\\" + leaf
        limit = None
        if kind == "setup":
            argv = [args.wine, args.setup, "/SILENT", "/INSTDIR=" + win]
        elif kind == "floor":
            argv = [args.wine, args.floor, win]
        elif kind == "floor start":
            argv = [args.wine, args.floor]
        else:
            argv = [args.wine, args.setup, "/SILENT"]
            limit = START_LIMIT_S
        code, cpu, wall, srv, faults = timed(argv, args.server_pid, limit)
        if kind == "setup start":
            if code is None:
                print(f"pairs: setup.exe /SILENT without a folder did not end within {START_LIMIT_S} s;"
                      " its start-up is not measured", file=sys.stderr)
                kinds.remove(kind)
                runs.pop(kind)
                return
            problem = None
        elif kind == "floor start":
            problem = f"exit code {code}, not 2" if code != 2 else None
        else:
            problem = f"exit code {code}" if code != 0 else check_output(folder, args.payload, counter <= 8)
        shutil.rmtree(folder, ignore_errors=True)
        if problem:
            print(f"pairs: {kind} run {counter} at {args.label}: {problem}", file=sys.stderr)
            sys.exit(1)
        if timed_run:
            runs[kind].append((cpu, wall, srv, faults))
            if args.tsv:
                with open(args.tsv, "a") as f:
                    f.write(f"{args.label}\t{kind}\t{len(runs[kind])}\t{cpu:.6f}\t{wall:.6f}\t{srv:.6f}\t{faults}\n")

    for _ in range(args.warmup):
        for kind in list(kinds):
            run(kind, False)
    for i in range(args.pairs):
        # Alternate the order, so that a drift in the machine's load does not
        # favour either program.
        for kind in (list(kinds) if i % 2 == 0 else kinds[::-1]):
            run(kind, True)

    s, f = median(runs, "setup", 0), median(runs, "floor", 0)
    s0, f0 = median(runs, "setup start", 0), median(runs, "floor start", 0)
    paired = [a[0] / b[0] for a, b in zip(runs["setup"], runs["floor"])]
    print(f"== {args.label}: {args.pairs} pairs")
    print(f"   CPU (user+sys) median   setup {ms(s)}   floor {ms(f)}"
          f"   (min {ms(min(r[0] for r in runs['setup']))} / {ms(min(r[0] for r in runs['floor']))})")
    print(f"   ratio setup/floor       of medians {s / f:.3f}   median of paired ratios {statistics.median(paired):.3f}"
          f"   (paired ratios {min(paired):.3f} .. {max(paired):.3f})")
    print(f"   start-up only           setup {ms(s0)}   floor {ms(f0)}")
    if s0 is not None:
        print(f"   above start-up          setup {ms(s - s0)}   floor {ms(f - f0)}   ratio {(s - s0) / (f - f0):.3f}")
    print(f"   wall median (info)      setup {ms(median(runs, 'setup', 1))}   floor {ms(median(runs, 'floor', 1))}")
    print(f"   wineserver CPU (info)   setup {ms(median(runs, 'setup', 2))}   floor {ms(median(runs, 'floor', 2))}")
    print(f"   minor page faults       setup {median(runs, 'setup', 3):8.0f}      floor {median(runs, 'floor', 3):8.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
