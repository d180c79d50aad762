#!/usr/bin/env python3
"""Time from start to a dialog ready for input: setup.exe against the bare
dialog program and a one-page NSIS installer, in alternating rounds.

    bench/dialog_ready.py [--rounds 21] [--warmup 3] [--setup build/setup.exe] [--other B.exe]

Each round runs, in an order that rotates and reverses from round to round,
  setup    setup.exe without options: its first dialog
  bare     bench's baredialog.exe (bench/baredialog.cpp)
  nsis     a one-page NSIS installer of the sample product (bench/onepage.nsi)
  other    with --other, a second build of setup.exe (an A/B of a change)
each under bench's dialog_ready.exe, which starts it, waits for its dialog to
be ready for input (shown, idle in its loop, answering a sent message) and
takes the wall time from CreateProcess.  While the dialog stands, this script
reads the program's CPU time so far (user + system of all its threads,
/proc/PID/task/*/schedstat, in nanoseconds: Wine's own figure comes in 10 ms
ticks); then the program is closed.  Medians and the medians of the paired
ratios are printed, with the load average and the hypervisor's steal over the
batch.

Needs a build (BUILD_DIR, default build/) with bench/dialog_ready.exe,
bench/baredialog.exe and bench/holdwindow.exe, and makensis (Debian's nsis,
which scripts/bootstrap installs).  It makes its own prefix
(BUILD_DIR/dialog-prefix), Xvfb and wineserver through scripts/wineenv.sh and
keeps one hidden window open for the whole batch, as bench/run does.  Run by
hand; nothing here is run by ctest.
"""
import argparse
import os
import statistics
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
BUILD = os.path.abspath(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))
KINDS = ["setup", "bare", "nsis"]
GOAL_BARE = 1.10  # setup's time over the bare dialog's, at most


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def cpu_stat():
    """(total jiffies, steal jiffies) from /proc/stat."""
    with open("/proc/stat") as f:
        fields = [int(x) for x in f.readline().split()[1:]]
    return sum(fields), fields[7] if len(fields) > 7 else 0


def in_prefix(argv):
    """Re-runs this script inside a fresh prefix with one hidden window held."""
    hold = os.path.join(BUILD, "bench", "holdwindow.exe")
    script = (f'. "{ROOT}/scripts/wineenv.sh"; trap wine_env_stop EXIT; '
              f'VELTO_KEEPDESKTOP="{hold}" wine_env_start "{BUILD}/dialog-prefix" || exit 1; '
              f'DIALOG_READY_IN_PREFIX=1 python3 "{os.path.abspath(__file__)}" "$@"')
    return subprocess.call(["bash", "-c", script, "dialog_ready"] + argv)


def process_cpu_ms(exe):
    """CPU time so far of the Wine process of exe in this prefix, in ms; -1 when not found."""
    name = os.path.basename(exe).lower()
    prefix = ("WINEPREFIX=" + os.environ["WINEPREFIX"]).encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                first = f.read().split(b"\0")[0].decode(errors="replace")
            if first.replace("\\", "/").rsplit("/", 1)[-1].lower() != name:
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if prefix not in f.read().split(b"\0"):
                    continue
            ns = 0
            for tid in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    ns += int(f.read().split()[0])
            return ns / 1e6
        except OSError:
            continue
    return -1


def one_run(loader, meter, exe):
    run = subprocess.Popen([loader, meter, win_path(exe)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    line = run.stdout.readline().strip()
    cpu = process_cpu_ms(exe) if line.startswith("ready_ms=") else -1
    out, err = run.communicate("\n", timeout=120)
    if run.returncode != 0 or not line.startswith("ready_ms=") or cpu < 0:
        sys.exit(f"dialog_ready: {exe}: exit {run.returncode}: {line} {out.strip()} {err.strip()}"
                 f"{' (its process not found)' if cpu < 0 else ''}")
    fields = dict(kv.split("=") for kv in line.split())
    return float(fields["ready_ms"]), cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("--setup", default=os.path.join(BUILD, "setup.exe"))
    parser.add_argument("--other", help="a second setup.exe, in the rotation as 'other'")
    args = parser.parse_args()
    if args.rounds < 15:
        sys.exit("dialog_ready: at least 15 rounds")
    if not os.environ.get("DIALOG_READY_IN_PREFIX"):
        # The NSIS installer, from the files the build packs.
        onepage = os.path.join(BUILD, "bench", "onepage.exe")
        payload = os.path.join(BUILD, "payload")
        subprocess.run(["makensis", "-V2", f"-DPAYLOAD={payload}", f"-DOUTFILE={onepage}",
                        os.path.join(ROOT, "bench", "onepage.nsi")], check=True, stdout=subprocess.DEVNULL)
        sys.exit(in_prefix(sys.argv[1:]))

    loader = "/usr/lib/wine/wine" if os.access("/usr/lib/wine/wine", os.X_OK) else "wine"
    meter = os.path.join(BUILD, "bench", "dialog_ready.exe")
    exes = {"setup": os.path.abspath(args.setup), "bare": os.path.join(BUILD, "bench", "baredialog.exe"),
            "nsis": os.path.join(BUILD, "bench", "onepage.exe")}
    kinds = KINDS + (["other"] if args.other else [])
    if args.other:
        exes["other"] = os.path.abspath(args.other)
    ready = {k: [] for k in kinds}
    cpu = {k: [] for k in kinds}
    load0 = os.getloadavg()
    total0, steal0 = cpu_stat()
    for i in range(args.warmup + args.rounds):
        n = len(kinds)
        order = kinds[i % n:] + kinds[:i % n]
        if (i // n) % 2:
            order.reverse()
        for k in order:
            wall, c = one_run(loader, meter, exes[k])
            if i >= args.warmup:
                ready[k].append(wall)
                cpu[k].append(c)
    total1, steal1 = cpu_stat()
    load1 = os.getloadavg()

    def paired(a, b, series):
        return statistics.median(x / y for x, y in zip(series[a], series[b]))

    print(f"setup {exes['setup']}" + (f"\nother {exes['other']}" if args.other else ""))
    print(f"{args.rounds} rounds after {args.warmup} untimed; load average {load0[0]:.2f} at the start, "
          f"{load1[0]:.2f} at the end; steal {100.0 * (steal1 - steal0) / max(1, total1 - total0):.2f} %")
    print(f"{'':8}{'ready, median':>16}{'min':>10}{'max':>10}{'CPU, median':>14}")
    for k in kinds:
        print(f"{k:8}{statistics.median(ready[k]):13.1f} ms{min(ready[k]):7.1f} ms{max(ready[k]):7.1f} ms"
              f"{statistics.median(cpu[k]):11.1f} ms")
    mb, mn, ms = (statistics.median(ready[k]) for k in ("bare", "nsis", "setup"))
    pb, pn = paired("setup", "bare", ready), paired("setup", "nsis", ready)
    print(f"setup / bare: medians {ms / mb:.3f}, paired {pb:.3f} (goal at most {GOAL_BARE:.2f}: "
          f"{'met' if ms / mb <= GOAL_BARE and pb <= GOAL_BARE else 'not met'})")
    print(f"setup / nsis: medians {ms / mn:.3f}, paired {pn:.3f} (goal below 1: "
          f"{'met' if ms / mn < 1 and pn < 1 else 'not met'})")
    print(f"CPU setup / bare: paired {paired('setup', 'bare', cpu):.3f}; setup / nsis: paired "
          f"{paired('setup', 'nsis', cpu):.3f}")
    if args.other:
        print(f"other / setup: ready, paired {paired('other', 'setup', ready):.3f}; CPU, paired "
              f"{paired('other', 'setup', cpu):.3f}; other / bare: ready, medians "
              f"{statistics.median(ready['other']) / mb:.3f}, paired {paired('other', 'bare', ready):.3f}")


if __name__ == "__main__":
    main()
