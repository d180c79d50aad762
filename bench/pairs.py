#!/usr/bin/env python3
"""Times setup.exe against the floor and the peer installer under Wine.

Called by bench/run inside the benchmark prefix.  Each round runs, in an order
that rotates and reverses from round to round,
  setup   setup.exe /SILENT /INSTDIR=C:\\b\\...   the whole silent install
  floor   floor.exe C:\\b\\...                     the extraction's floor
  peer    peer.exe /S /D=C:\\b\\...                the NSIS installer of the same job
  base    floor.exe without arguments             Wine's base: the floor's DLLs
                                                  loaded, nothing done (exit 2)
each into a fresh folder under C:\\b, checked afterwards (outside the timing)
and removed.  The files are checked after every run (sizes, times; the bytes
in the first rounds; the floor sets no times); in the untimed warm-up rounds the links, the registry
values and the processes of the peer are also checked against setup.exe's.

Every program runs under bench/peakrun, forked from that small process, which
waits for every process the run causes (the helper Wine runs for each saved
link, the product started at the end) and reports the program's own figures
(CPU, ru_maxrss, minor faults, its VmHWM sampled while it runs) and the totals
of all of them.  The headline CPU figure is the total of all processes; the
program's own and the persistent wineserver's (/proc/PID/schedstat) are shown
beside it.  Each batch records the load average at its start and end and the
hypervisor's steal over its timed rounds (/proc/stat), and with --busy N runs
its timed rounds beside N busy processes.

Prints one block per size and, with --tsv, appends one line per run and one
per batch; --summary TSV prints the table and the goals from such a file.
"""
import argparse
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

# The product files, in table order: the list the packer reads.
NAMES = [n.strip() for n in open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "install",
                                              "payload", "names.txt"), encoding="utf-8") if n.strip()]
KINDS = ["setup", "floor", "peer", "base"]
LIMIT_S = 300          # a run whose processes are not all gone by then has hung (a dialog, say)
MIN_PAIRS = {1: 21, 20: 11}  # fewest timed rounds at x1 and from x20 on
TIME_SLACK_S = 2       # NSIS keeps a file's time to 2 seconds
MIB = 1024             # KiB

# The goals, all from the medians of one run (see bench/README.md).
GOAL_PEAK_OVER_PEER_KIB = 4 * MIB   # setup's VmHWM at x20 at most the peer's + 4 MiB
GOAL_FLAT_KIB = 1 * MIB             # setup's VmHWM at x20 at most its x1 figure + 1 MiB
GOAL_FAULTS = 1.5                   # setup's own minor faults at x20 at most 1.5 x the peer's
GOAL_FLOOR = 1.05                   # setup's CPU (all processes) at x20 at most 1.05 x the floor's
GOAL_PEER = 1.5                     # the peer's CPU at x20 at least 1.5 x setup's (all processes)
GOAL_SMALL = 1.0                    # at x1 setup's CPU (all processes) at most the peer's

# The keys both installers write, as `reg query` names them.
REG_KEYS = [
    "HKCU\\software\\Vandrel\\Velto",
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\velto.exe",
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTO for Win",
]
# The four links, below the user's folder of the prefix.
START_MENU = os.path.join("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs")
LINKS = [
    os.path.join(START_MENU, "StartUp", "VELTO for Win.lnk"),
    os.path.join("Desktop", "VELTO for Win.lnk"),
    os.path.join(START_MENU, "Velto for Win", "VELTO for Win.lnk"),
    os.path.join(START_MENU, "Velto for Win", "Uninstall VELTO.lnk"),
]

# One line of the TSV per run: these fields after label and kind.
FIELDS = ["round", "cpu", "own_cpu", "wall", "server", "own_faults", "all_faults", "hwm", "maxrss", "processes"]


def server_ns(pid):
    if not pid:
        return 0
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0])
    except OSError:
        return 0


def cpu_times():
    """The first line of /proc/stat: user nice system idle iowait irq softirq steal (in ticks)."""
    with open("/proc/stat") as f:
        fields = f.readline().split()
    return [int(x) for x in fields[1:9]]


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def timed(peakrun, argv, server_pid, names):
    """(exit code, figures, names of the processes) of one run under peakrun.

    The exit code is None when a process was still there at the limit."""
    fd, report = tempfile.mkstemp(prefix="peakrun-")
    os.close(fd)
    ef, errors = tempfile.mkstemp(prefix="peakrun-err-")
    env = dict(os.environ)
    if names:
        env["PEAKRUN_LIST"] = "1"
    try:
        s0 = server_ns(server_pid)
        t0 = time.perf_counter()
        pid = os.posix_spawn(peakrun, [peakrun, report, str(LIMIT_S)] + argv, env, setpgroup=0,
                             file_actions=[(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
                                           (os.POSIX_SPAWN_DUP2, ef, 2)])
        killed = False
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            # peakrun bounds the run itself; this only catches peakrun hanging.
            if not killed and time.perf_counter() - t0 > LIMIT_S + 60:
                os.killpg(pid, signal.SIGKILL)
                killed = True
            time.sleep(0.0005)
        wall = time.perf_counter() - t0
        s1 = server_ns(server_pid)
        os.lseek(ef, 0, os.SEEK_SET)
        stderr = os.read(ef, 1 << 20).decode("utf-8", "replace")
        code = os.waitstatus_to_exitcode(status)
        if killed or code == 124:
            return None, None, []
        with open(report) as f:
            fields = f.read().split()
        if len(fields) != 8:
            sys.exit(f"pairs: peakrun wrote no report for {argv} (exit {code}): {stderr.strip()}")
        code = int(fields[0])
        figures = {"cpu": float(fields[5]), "own_cpu": float(fields[1]), "wall": wall, "server": (s1 - s0) / 1e9,
                   "own_faults": int(fields[3]), "all_faults": int(fields[6]), "hwm": int(fields[4]),
                   "maxrss": int(fields[2]), "processes": int(fields[7])}
        ended = [line.split(" ", 3)[3] for line in stderr.splitlines() if line.startswith("peakrun: ended ")]
        return code, figures, ended
    finally:
        os.unlink(report)
        os.close(ef)
        os.unlink(errors)


def check_files(folder, payload, full, times):
    """None when folder holds the seven files of payload (with their times), else what is wrong."""
    for name in NAMES:
        got = os.path.join(folder, name)
        want = os.path.join(payload, name)
        if not os.path.isfile(got):
            return f"{name} missing"
        if os.path.getsize(got) != os.path.getsize(want):
            return f"{name} has {os.path.getsize(got)} bytes, not {os.path.getsize(want)}"
        if times and abs(os.path.getmtime(got) - os.path.getmtime(want)) > TIME_SLACK_S:
            return f"{name} has the time {time.ctime(os.path.getmtime(got))}, not {time.ctime(os.path.getmtime(want))}"
        if full:
            with open(got, "rb") as a, open(want, "rb") as b:
                while True:
                    x, y = a.read(1 << 20), b.read(1 << 20)
                    if x != y:
                        return f"{name} differs from the payload"
                    if not x:
                        break
    return None


def read_link(path):
    """The fields of a shell link file that say what it starts: target (the
    local path of its link info), working folder, arguments, icon, show
    command, hot key.  An empty description counts as none."""
    with open(path, "rb") as f:
        d = f.read()
    if len(d) < 0x4C or struct.unpack_from("<I", d, 0)[0] != 0x4C:
        raise ValueError(f"{path} is not a shell link")
    flags = struct.unpack_from("<I", d, 0x14)[0]
    icon_index, show = struct.unpack_from("<iI", d, 0x38)
    hotkey = struct.unpack_from("<H", d, 0x40)[0]
    pos = 0x4C
    if flags & 0x1:  # an item id list
        pos += 2 + struct.unpack_from("<H", d, pos)[0]
    target = None
    if flags & 0x2:  # link info
        size, header, info_flags = struct.unpack_from("<III", d, pos)
        if info_flags & 1:  # a local path: in UTF-16 when the header has room for it
            if header >= 0x24:
                start = pos + struct.unpack_from("<I", d, pos + 28)[0]
                end = start
                while d[end:end + 2] != b"\0\0":
                    end += 2
                target = d[start:end].decode("utf-16-le")
            else:
                start = pos + struct.unpack_from("<I", d, pos + 16)[0]
                target = d[start:d.index(b"\0", start)].decode("latin-1")
        pos += size
    out = {"target": target, "icon index": icon_index, "show": show, "hot key": hotkey}
    for bit, name in ((0x4, "description"), (0x8, "relative path"), (0x10, "working folder"),
                      (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            n = struct.unpack_from("<H", d, pos)[0]
            pos += 2
            if flags & 0x80:
                text, pos = d[pos:pos + 2 * n].decode("utf-16-le"), pos + 2 * n
            else:
                text, pos = d[pos:pos + n].decode("latin-1"), pos + n
            out[name] = text.rstrip("\0")
    if not out.get("description"):
        out.pop("description", None)
    if not out.get("arguments"):
        out.pop("arguments", None)
    return out


class State:
    """Reads and clears the links and registry entries an install leaves."""

    def __init__(self, wine, drive_c):
        self.wine = wine
        users = os.path.join(drive_c, "users")
        homes = [os.path.join(users, u) for u in os.listdir(users)
                 if u not in ("Public", "public") and os.path.isdir(os.path.join(users, u, "Desktop"))]
        if len(homes) != 1:
            sys.exit(f"pairs: expected one user folder in {users}, found {homes}")
        self.home = homes[0]

    def clear(self):
        for link in LINKS:
            try:
                os.unlink(os.path.join(self.home, link))
            except FileNotFoundError:
                pass
        for key in REG_KEYS:
            subprocess.run([self.wine, "reg", "delete", key, "/f"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def read(self, win_folder):
        """{what: value} with the install folder written as <folder>."""
        def norm(text):
            return text.replace(win_folder, "<folder>") if isinstance(text, str) else text
        found = {}
        for link in LINKS:
            path = os.path.join(self.home, link)
            if os.path.isfile(path):
                found["link " + link] = {k: norm(v) for k, v in read_link(path).items()}
            else:
                found["link " + link] = "missing"
        for key in REG_KEYS:
            out = subprocess.run([self.wine, "reg", "query", key], stdin=subprocess.DEVNULL, capture_output=True,
                                 text=True, errors="replace").stdout
            values = {}
            for line in out.splitlines():
                parts = line.strip().split("    ")
                if len(parts) >= 2 and parts[1].startswith("REG_"):
                    values[parts[0]] = (parts[1], norm(parts[2] if len(parts) > 2 else ""))
            found["key " + key] = values or "missing"
        return found


def compare(setup, peer):
    """What differs between the two installs' links and registry values."""
    problems = []
    for what, want in setup.items():
        if want == "missing" or not want:
            problems.append(f"setup.exe left no {what}")
            continue
        got = peer.get(what)
        if got != want:
            problems.append(f"{what}: setup {want}, peer {got}")
    return problems


def ms(x):
    return f"{x * 1000:8.1f} ms" if x is not None else "       n/a"


def load(path):
    runs, batches = {}, {}
    with open(path) as f:
        for line in f:
            cells = line.rstrip("\n").split("\t")
            label, kind = cells[0], cells[1]
            if kind == "batch":
                batches[label] = {"pairs": int(cells[2]), "load start": float(cells[3]),
                                  "load end": float(cells[4]), "steal": float(cells[5]), "busy": int(cells[6])}
                continue
            values = dict(zip(FIELDS, cells[2:]))
            runs.setdefault(label, {}).setdefault(kind, []).append(
                {k: (float(v) if "." in v else int(v)) for k, v in values.items()})
    return runs, batches


def med(runs, kind, field):
    return statistics.median(r[field] for r in runs[kind])


def paired(runs, a, b, field):
    return statistics.median(x[field] / y[field] for x, y in zip(runs[a], runs[b]))


def scale_of(label):
    return int(label.lstrip("x"))


def batch_line(b):
    busy = f"loaded: {b['busy']} busy processes" if b["busy"] else "quiet: no busy processes"
    return (f"{busy}; load average {b['load start']:.2f} at the start, {b['load end']:.2f} at the end;"
            f" steal {b['steal'] * 100:.2f} % of the CPU time")


def verdict(ok):
    return "met" if ok else "NOT met"


def summary(path):
    by_label, batches = load(path)
    print("CPU in ms, medians.  'all': every process the run causes (the headline);"
          " 'own': the program alone;")
    print("'server': the wineserver meanwhile.  'paired': the median of the per-round ratios of 'all'.")
    print(f"{'size':<6}{'rounds':>7}{'setup all':>12}{'own':>9}{'server':>8}{'floor all':>11}"
          f"{'peer all':>10}{'own':>9}{'server':>8}{'setup/floor':>12}{'peer/setup':>11}")
    for label, runs in by_label.items():
        print(f"{label:<6}{len(runs['setup']):>7}{med(runs, 'setup', 'cpu') * 1000:>12.1f}"
              f"{med(runs, 'setup', 'own_cpu') * 1000:>9.1f}{med(runs, 'setup', 'server') * 1000:>8.1f}"
              f"{med(runs, 'floor', 'cpu') * 1000:>11.1f}{med(runs, 'peer', 'cpu') * 1000:>10.1f}"
              f"{med(runs, 'peer', 'own_cpu') * 1000:>9.1f}{med(runs, 'peer', 'server') * 1000:>8.1f}"
              f"{paired(runs, 'setup', 'floor', 'cpu'):>12.3f}{paired(runs, 'peer', 'setup', 'cpu'):>11.3f}")
    print()
    print("Memory and processes, medians: VmHWM sampled while the program runs (ru_maxrss), its own minor faults"
          " (all processes'), processes")
    for label, runs in by_label.items():
        for kind in KINDS:
            print(f"{label:<6}{kind:<6}{med(runs, kind, 'hwm') / MIB:7.1f} MiB ({med(runs, kind, 'maxrss') / MIB:5.1f})"
                  f"{med(runs, kind, 'own_faults'):>9.0f} faults ({med(runs, kind, 'all_faults'):>6.0f})"
                  f"{med(runs, kind, 'processes'):>4.0f} processes   wall {ms(med(runs, kind, 'wall')).strip()}")
    print()
    for label in by_label:
        if label in batches:
            print(f"batch {label}: {batches[label]['pairs']} rounds, {batch_line(batches[label])}")
    print()

    scales = {scale_of(label): label for label in by_label}
    small, large = scales.get(1), scales.get(20)
    if large:
        r = by_label[large]
        hwm, peer_hwm = med(r, "setup", "hwm"), med(r, "peer", "hwm")
        print(f"goal x20: setup's peak (VmHWM) {hwm / MIB:.1f} MiB <= the peer's {peer_hwm / MIB:.1f} + 4 MiB: "
              f"{verdict(hwm <= peer_hwm + GOAL_PEAK_OVER_PEER_KIB)}")
        if small:
            low = med(by_label[small], "setup", "hwm")
            print(f"goal flat: setup's peak at x20 {hwm / MIB:.1f} MiB <= at x1 {low / MIB:.1f} + 1 MiB: "
                  f"{verdict(hwm <= low + GOAL_FLAT_KIB)}")
        faults, peer_faults = med(r, "setup", "own_faults"), med(r, "peer", "own_faults")
        print(f"goal x20: setup's own minor faults {faults:.0f} <= 1.5 x the peer's {peer_faults:.0f}: "
              f"{verdict(faults <= GOAL_FAULTS * peer_faults)}")
        f = paired(r, "setup", "floor", "cpu")
        print(f"goal x20: setup/floor CPU (all processes, paired) {f:.3f} <= {GOAL_FLOOR:.2f}: {verdict(f <= GOAL_FLOOR)}")
        p = paired(r, "peer", "setup", "cpu")
        print(f"goal x20: peer/setup CPU (all processes, paired) {p:.3f} >= {GOAL_PEER:.2f}: {verdict(p >= GOAL_PEER)}")
    else:
        print("goals x20: not measured (no x20 batch)")
    if small:
        s = paired(by_label[small], "setup", "peer", "cpu")
        print(f"goal x1: setup/peer CPU (all processes, paired) {s:.3f} <= {GOAL_SMALL:.2f}: {verdict(s <= GOAL_SMALL)}")
    else:
        print("goal x1: not measured (no x1 batch)")
    return 0


def start_busy(n):
    """n processes that keep one CPU each busy until stopped."""
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"], stdin=subprocess.DEVNULL) for _ in range(n)]


def stop_busy(procs):
    for p in procs:
        p.kill()
    for p in procs:
        p.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--summary", help="print the table over all sizes from this file and stop")
    ap.add_argument("--label")
    ap.add_argument("--pairs", type=int, default=21, help="timed rounds")
    ap.add_argument("--warmup", type=int, default=2, help="untimed rounds first, which also check links and registry")
    ap.add_argument("--busy", type=int, default=0, help="busy processes beside the timed rounds")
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
    least = MIN_PAIRS[20] if scale_of(args.label) >= 20 else MIN_PAIRS[1]
    if args.pairs < least:
        ap.error(f"{args.pairs} rounds at {args.label} are too few for the medians: at least {least}")
    if args.warmup < 1:
        ap.error("at least one warm-up round: it checks the links and the registry")

    root = os.path.join(args.drive_c, "b")
    os.makedirs(root, exist_ok=True)
    state = State(args.wine, args.drive_c)
    runs = {k: [] for k in KINDS}
    counter = 0

    def run(kind, timed_run, seen=None):
        """One run; with seen (a dict), also what it left and which processes it had."""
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
        checked = seen is not None and kind in ("setup", "peer")
        if checked:
            state.clear()
        code, figures, ended = timed(args.peakrun, argv, args.server_pid, checked)
        if code is None:
            problem = f"processes still there after {LIMIT_S} s (killed)"
        elif kind == "base":
            problem = f"exit code {code}, not 2" if code != 2 else None
        elif code != 0:
            problem = f"exit code {code}"
        else:
            problem = check_files(folder, args.payload, counter <= 12, kind != "floor")  # the floor keeps no times
        if not problem and checked:
            seen[kind] = state.read(win)
            program = os.path.basename(argv[1])
            seen[kind]["processes"] = sorted(n for n in ended if n != program)
            if "velto.exe" not in ended:
                problem = "the product was not started"
        shutil.rmtree(folder, ignore_errors=True)
        if problem:
            sys.exit(f"pairs: {kind} run {counter} at {args.label}: {problem}")
        if timed_run:
            runs[kind].append(figures)
            if args.tsv:
                with open(args.tsv, "a") as f:
                    cells = [str(len(runs[kind]))] + [f"{figures[k]:.6f}" if isinstance(figures[k], float)
                                                      else str(figures[k]) for k in FIELDS[1:]]
                    f.write("\t".join([args.label, kind] + cells) + "\n")

    for i in range(args.warmup):
        seen = {}
        for kind in KINDS:
            run(kind, False, seen)
        problems = compare(seen["setup"], seen["peer"])
        if problems:
            sys.exit(f"pairs: the peer's install differs from setup.exe's at {args.label}:\n  " + "\n  ".join(problems))
        if i == 0:
            print(f"== {args.label}: the peer left the same links and registry values as setup.exe;"
                  f" processes besides the program: {', '.join(seen['setup']['processes'])}")

    # Rotate and reverse the order, so that neither a drift in the machine's
    # load nor what ran just before favours one program.
    orders = [KINDS[i:] + KINDS[:i] for i in range(len(KINDS))]
    orders += [o[::-1] for o in orders]
    busy = start_busy(args.busy)
    try:
        load_start, ticks_start = load_average(), cpu_times()
        for i in range(args.pairs):
            for kind in orders[i % len(orders)]:
                run(kind, True)
        load_end, ticks_end = load_average(), cpu_times()
    finally:
        stop_busy(busy)
    delta = [b - a for a, b in zip(ticks_start, ticks_end)]
    steal = delta[7] / sum(delta) if sum(delta) else 0.0
    batch = {"pairs": args.pairs, "load start": load_start, "load end": load_end, "steal": steal, "busy": args.busy}
    if args.tsv:
        with open(args.tsv, "a") as f:
            f.write(f"{args.label}\tbatch\t{args.pairs}\t{load_start:.2f}\t{load_end:.2f}\t{steal:.6f}\t{args.busy}\n")

    print(f"== {args.label}: {args.pairs} rounds; {batch_line(batch)}")
    print("   CPU all processes / own / wineserver, wall (medians); VmHWM; own minor faults; processes")
    for kind in KINDS:
        print(f"   {kind:<6}{ms(med(runs, kind, 'cpu'))} {ms(med(runs, kind, 'own_cpu'))} {ms(med(runs, kind, 'server'))}"
              f"  wall {ms(med(runs, kind, 'wall'))}  {med(runs, kind, 'hwm') / MIB:6.1f} MiB"
              f"  {med(runs, kind, 'own_faults'):8.0f} faults  {med(runs, kind, 'processes'):2.0f}")
    print(f"   paired (all processes): setup/floor CPU {paired(runs, 'setup', 'floor', 'cpu'):.3f}"
          f" wall {paired(runs, 'setup', 'floor', 'wall'):.3f}"
          f"   peer/setup CPU {paired(runs, 'peer', 'setup', 'cpu'):.3f} wall {paired(runs, 'peer', 'setup', 'wall'):.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
