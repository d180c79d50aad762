#!/usr/bin/env python3
"""Times setup.exe against the floor and the peer installer under Wine.

Called by bench/run inside the benchmark prefix.  Each round runs, in an order
that rotates and reverses from round to round,
  setup   setup.exe /SILENT /INSTDIR=C:\\b\\...   the whole silent install
  floor   floor.exe C:\\b\\...                     what it cannot avoid
  peer    peer.exe /S /D=C:\\b\\...                the NSIS installer (zlib)
  base    floor.exe without arguments             Wine's base: the floor's DLLs
                                                  loaded, nothing done (exit 2)
each into a fresh folder under C:\\b, checked against the payload afterwards
and removed (outside the timing).

Every program runs under bench/peakrun, which forks it from a small process
and reports its own wait4 figures: CPU time (user + system, microseconds),
peak resident size and minor page faults.  The Windows process is that Linux
process (the Wine loader execs the preloader in place), so these are the
program's own figures, start-up and exit included.  Wall time and the
persistent wineserver's CPU time (/proc/PID/schedstat) are for information.

Prints one block per size and, with --tsv, appends one line per run;
--summary TSV prints the table over all sizes from such a file.
"""
import argparse
import os
import shutil
import signal
import statistics
import sys
import tempfile
import time

# The product files, in table order: the list the packer reads.
NAMES = [n.strip() for n in open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "install",
                                              "payload", "names.txt"), encoding="utf-8") if n.strip()]
KINDS = ["setup", "floor", "peer", "base"]
LIMIT_S = 300          # a run that takes longer has hung (a dialog, say)
GOAL_FLOOR = 1.10      # setup's CPU time over the floor's, at most
GOAL_PEER = 1.3        # the peer's time over setup's at the largest size, at least


def server_ns(pid):
    if not pid:
        return 0
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0])
    except OSError:
        return 0


def timed(peakrun, argv, server_pid):
    """(exit code or None when ended at the limit, cpu s, wall s, server cpu s, minor faults, peak KiB)."""
    fd, report = tempfile.mkstemp(prefix="peakrun-")
    os.close(fd)
    try:
        s0 = server_ns(server_pid)
        t0 = time.perf_counter()
        pid = os.posix_spawn(peakrun, [peakrun, report] + argv, os.environ, setpgroup=0,
                             file_actions=[(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0)])
        killed = False
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            if not killed and time.perf_counter() - t0 > LIMIT_S:
                os.killpg(pid, signal.SIGKILL)
                killed = True
            time.sleep(0.0005)
        wall = time.perf_counter() - t0
        s1 = server_ns(server_pid)
        if killed:
            return None, 0, wall, 0, 0, 0
        with open(report) as f:
            fields = f.read().split()
        if len(fields) != 5:
            sys.exit(f"pairs: peakrun wrote no report for {argv} (exit {os.waitstatus_to_exitcode(status)})")
        code, ut, st, rss, faults = int(fields[0]), float(fields[1]), float(fields[2]), int(fields[3]), int(fields[4])
        return code, ut + st, wall, (s1 - s0) / 1e9, faults, rss
    finally:
        os.unlink(report)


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
                while True:
                    x, y = a.read(1 << 20), b.read(1 << 20)
                    if x != y:
                        return f"{name} differs from the payload"
                    if not x:
                        break
    return None


def ms(x):
    return f"{x * 1000:8.1f} ms" if x is not None else "       n/a"


def load(path):
    by_label = {}
    with open(path) as f:
        for line in f:
            label, kind, _, cpu, wall, srv, faults, rss = line.rstrip("\n").split("\t")
            by_label.setdefault(label, {}).setdefault(kind, []).append(
                (float(cpu), float(wall), float(srv), int(faults), int(rss)))
    return by_label


def med(runs, kind, field):
    return statistics.median(r[field] for r in runs[kind])


def paired(runs, a, b, field):
    return statistics.median(x[field] / y[field] for x, y in zip(runs[a], runs[b]))


def summary(path):
    by_label = load(path)
    last = list(by_label)[-1]
    print("CPU time (user+sys) and wall time: medians; 'paired' is the median of the per-round ratios.")
    print(f"{'size':<6}{'rounds':>7}{'setup':>11}{'floor':>11}{'peer':>11}"
          f"{'setup/floor':>12}{'  (wall)':>9}{'peer/setup':>11}{'  (wall)':>9}")
    for label, runs in by_label.items():
        print(f"{label:<6}{len(runs['setup']):>7}{ms(med(runs, 'setup', 0))}{ms(med(runs, 'floor', 0))}"
              f"{ms(med(runs, 'peer', 0))}{paired(runs, 'setup', 'floor', 0):>12.3f}"
              f"{paired(runs, 'setup', 'floor', 1):>9.3f}{paired(runs, 'peer', 'setup', 0):>11.3f}"
              f"{paired(runs, 'peer', 'setup', 1):>9.3f}")
    print()
    print("Wall time medians (information), peak resident size of the process (median, max):")
    for label, runs in by_label.items():
        walls = "  ".join(f"{k} {ms(med(runs, k, 1)).strip()}" for k in KINDS)
        peaks = "  ".join(f"{k} {med(runs, k, 4) / 1024:.1f} / {max(r[4] for r in runs[k]) / 1024:.1f} MiB"
                          for k in KINDS)
        print(f"{label:<6}wall: {walls}")
        print(f"{'':<6}peak: {peaks}")
    print()
    for label, runs in by_label.items():
        r = paired(runs, "setup", "floor", 0)
        print(f"goal {label}: setup/floor CPU {r:.3f} <= {GOAL_FLOOR:.2f}: {'met' if r <= GOAL_FLOOR else 'NOT met'}")
    runs = by_label[last]
    for field, what in ((0, "CPU"), (1, "wall")):
        r = paired(runs, "peer", "setup", field)
        print(f"goal {last}: peer/setup {what} {r:.3f} >= {GOAL_PEER:.1f}: {'met' if r >= GOAL_PEER else 'NOT met'}")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--summary", help="print the table over all sizes from this file and stop")
    ap.add_argument("--label")
    ap.add_argument("--pairs", type=int, default=21, help="timed rounds")
    ap.add_argument("--warmup", type=int, default=2, help="untimed rounds first")
    ap.add_argument("--wine")
    ap.add_argument("--peakrun", help="the host wrapper bench/peakrun.c")
    ap.add_argument("--setup", help="Linux path of setup.exe")
    ap.add_argument("--floor", help="Linux path of floor.exe")
    ap.add_argument("--peer", help="Linux path of the NSIS installer")
    ap.add_argument("--payload", help="folder of the files that were packed")
    ap.add_argument("--drive-c", help="Linux path of the prefix's drive C:")
    ap.add_argument("--server-pid", type=int, default=0)
    ap.add_argument("--tsv", help="append one line per timed run here")
    args = ap.parse_args()
    if args.summary:
        return summary(args.summary)
    if not all([args.label, args.wine, args.peakrun, args.setup, args.floor, args.peer, args.payload, args.drive_c]):
        ap.error("--label, --wine, --peakrun, --setup, --floor, --peer, --payload and --drive-c are needed")

    root = os.path.join(args.drive_c, "b")
    os.makedirs(root, exist_ok=True)
    runs = {k: [] for k in KINDS}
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
        elif kind == "floor":
            argv = [args.wine, args.floor, win]
        elif kind == "peer":
            argv = [args.wine, args.peer, "/S", "/D=" + win]
        else:
            argv = [args.wine, args.floor]
        code, cpu, wall, srv, faults, rss = timed(args.peakrun, argv, args.server_pid)
        if code is None:
            problem = f"did not end within {LIMIT_S} s"
        elif kind == "base":
            problem = f"exit code {code}, not 2" if code != 2 else None
        elif code != 0:
            problem = f"exit code {code}"
        else:
            problem = check_output(folder, args.payload, counter <= 9)
        shutil.rmtree(folder, ignore_errors=True)
        if problem:
            sys.exit(f"pairs: {kind} run {counter} at {args.label}: {problem}")
        if timed_run:
            runs[kind].append((cpu, wall, srv, faults, rss))
            if args.tsv:
                with open(args.tsv, "a") as f:
                    f.write(f"{args.label}\t{kind}\t{len(runs[kind])}\t{cpu:.6f}\t{wall:.6f}\t{srv:.6f}"
                            f"\t{faults}\t{rss}\n")

    for _ in range(args.warmup):
        for kind in KINDS:
            run(kind, False)
    # Rotate and reverse the order, so that neither a drift in the machine's
    # load nor what ran just before favours one program.
    orders = [KINDS[i:] + KINDS[:i] for i in range(len(KINDS))]
    orders += [o[::-1] for o in orders]
    for i in range(args.pairs):
        for kind in orders[i % len(orders)]:
            run(kind, True)

    print(f"== {args.label}: {args.pairs} rounds, CPU (user+sys) median / wall median / peak resident median")
    for kind in KINDS:
        print(f"   {kind:<6}{ms(med(runs, kind, 0))} {ms(med(runs, kind, 1))}  {med(runs, kind, 4) / 1024:7.1f} MiB"
              f"   wineserver {ms(med(runs, kind, 2))}   minor faults {med(runs, kind, 3):8.0f}")
    # What the design may cost: Wine's base, the image (the payload is read in
    # place, so at most all of it becomes resident) and the block that holds
    # the largest file.
    base = med(runs, "base", 4) / 1024
    image = os.path.getsize(args.setup) / 2**20
    largest = max(os.path.getsize(os.path.join(args.payload, n)) for n in NAMES) / 2**20
    peak = max(r[4] for r in runs["setup"]) / 1024
    print(f"   setup's peak {peak:.1f} MiB (max) against base {base:.1f} + image {image:.1f} + largest file {largest:.1f}"
          f" = {base + image + largest:.1f} MiB: {'within' if peak <= base + image + largest else 'OVER'}")
    print(f"   paired: setup/floor CPU {paired(runs, 'setup', 'floor', 0):.3f} wall {paired(runs, 'setup', 'floor', 1):.3f}"
          f"   peer/setup CPU {paired(runs, 'peer', 'setup', 0):.3f} wall {paired(runs, 'peer', 'setup', 1):.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
