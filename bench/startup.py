#!/usr/bin/python3
"""Start-up time, memory and script cost of Sonalto beside a bare WebKitGTK browser.

A benchmark, not a test: it prints figures and judges nothing. It runs in the end-to-end world
(tests/e2e/world.py: private X server, window manager and the stand-in service) and so needs
root. For the same page of the stand-in (https://music.orchard.com/) it measures, for Sonalto,
for WebKitGTK's MiniBrowser (the bare engine) and for Chromium in app mode (`chromium --app=URL`,
the browser window a user could install the service as instead):

  load      seconds from exec to the arrival at the stand-in of the page's own load report
            (sent after the page's load event and two animation frames)
  memory    proportional set size (PSS, from /proc/<pid>/smaps_rollup) summed over the
            program and all its descendants (the WebKit web and network processes), a few
            seconds after the load
  cpu       CPU seconds (user + system, program plus descendants) over a fixed window after
            the load, on a page that changes its DOM on every animation frame (the stand-in's
            "churn" option); Sonalto's extra over MiniBrowser is what its injected scripts cost
  frames/s  the churn page's own count of animation frames over the same window; when the two
            programs render at different rates, compare the CPU time per frame
  signed-in load
            seconds from exec to the load report of the page whose request carried the auth
            cookie, the two auth cookies stored before the start (Sonalto: cookies.json in its
            data folder; MiniBrowser: a cookies.txt jar given by --cookies-file)
  idle CPU  CPU seconds (program plus descendants) over the idle window (60 s by default) on
            that signed-in page, Sonalto's 5-second cookie poll included (Chromium, whose
            cookie store cannot be written before its start, idles on the same page loaded
            without the cookies; its signed-in load is not measured)
  writes    changes in Sonalto's data folder over the same window (stat snapshots every 0.5 s;
            each new, gone or changed file counts once); the cookies stay unchanged

Every measurement starts the program afresh with a new home (cold profile and cache; empty but
for the stored sign-in of the signed-in measurement).

Usage: sudo /usr/bin/python3 bench/startup.py [--runs N] [--cpu-window SECONDS]
                                              [--idle-seconds SECONDS]
                                              [--baseline [LABEL=]PATH]...
                                              [--acceleration auto|always|never]
                                              [--measure load,churn,signed-in]
                                              [--minibrowser-compositing same|on|off]
                                              [--no-chromium]
--idle-seconds 0 skips the idle window (the signed-in load is still measured).
Sonalto is $SONALTO_BINARY, else build/sonalto next to this folder; --baseline adds another
Sonalto binary (an older build) as a column of its own, measured interleaved with the others;
--acceleration sets SONALTO_HARDWARE_ACCELERATION for all of them (older builds ignore it).
MiniBrowser renders in Sonalto's rendering mode (read from Sonalto's "[rendering]" line: without
compositing when Sonalto renders without hardware acceleration) unless
--minibrowser-compositing says otherwise.
"""
import argparse
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from service import START_HOST  # noqa: E402
from world import World, enter_namespace, wait_until  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
CHROMIUM = "/usr/bin/chromium"
# A fresh profile that neither phones home nor asks anything at its first start. Root has no
# sandbox to offer Chromium.
CHROMIUM_FLAGS = ["--no-sandbox", "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--no-first-run", "--no-default-browser-check",
                  "--password-store=basic", "--disable-breakpad"]
PAGE = f"https://{START_HOST}/"
SIZE = (1280, 800)
SETTLE = 3.0          # seconds after the load before memory and CPU are read
LOAD_TIMEOUT = 60
WEB_TOKEN = "X-ORCHARD-WEBAUTH-TOKEN"
SESSION_TOKEN = "X-ORCHARD-DS-WEB-SESSION-TOKEN"


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def total_pss_mib(proc):
    pids = [proc.pid] + proc.descendants()
    return sum(pss_kib(p) for p in pids) / 1024, len(pids)


class Program:
    """One column of the table: how to start it."""

    def __init__(self, key, label, kind, binary=None):
        self.key, self.label, self.kind, self.binary = key, label, kind, binary
        self.compositing_off = False    # MiniBrowser: WEBKIT_DISABLE_COMPOSITING_MODE=1
        self.env = {}                   # Sonalto: more environment

    @property
    def keeps_cookies(self):
        """Whether a sign-in can be stored for it before its start."""
        return self.kind != "chromium"


def start(w, program, signed_in=False):
    """Starts the program on the page; returns the process once its window is up. signed_in:
    the new home first gets the two auth cookies in the program's own store (Sonalto's
    cookies.json, MiniBrowser's --cookies-file jar)."""
    home = w.new_home()
    extra = []
    if signed_in:
        extra = store_sign_in(home, program.kind)
    if program.kind == "sonalto":
        proc = sonalto(w, program.binary, program.env)
        proc.window(timeout=LOAD_TIMEOUT)
        return proc
    if program.kind == "minibrowser":
        # MiniBrowser takes no acceleration policy on its command line; the engine's variable
        # renders the same way as the policy "never".
        env = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"} if program.compositing_off else None
        proc = w.spawn([MINIBROWSER, *extra, PAGE], env_extra=env, name="minibrowser")
    else:
        profile = chromium_profile(w, home)
        proc = w.spawn([CHROMIUM, *CHROMIUM_FLAGS, f"--user-data-dir={profile}",
                        f"--window-size={SIZE[0]},{SIZE[1]}", f"--app={PAGE}"], name="chromium")
    win = w.find_window(".", pid=proc.pid, timeout=LOAD_TIMEOUT)
    # The same size as Sonalto's window, so all render the same area.
    w.xdotool("windowsize", str(win.id), str(SIZE[0]), str(SIZE[1]))
    return proc


def sonalto(w, binary, env):
    """Starts the Sonalto binary at `binary` (the world starts $SONALTO_BINARY)."""
    saved = os.environ["SONALTO_BINARY"]
    os.environ["SONALTO_BINARY"] = binary
    try:
        return w.start_app(env_extra=env)
    finally:
        os.environ["SONALTO_BINARY"] = saved


def chromium_profile(w, home):
    """A fresh Chromium profile in `home`, and an NSS database in $HOME/.pki/nssdb (where
    Chromium looks for local trust) that trusts the world's test CA for servers."""
    nssdb = os.path.join(home.path, ".pki", "nssdb")
    os.makedirs(nssdb, mode=0o700)
    for argv in (["certutil", "-N", "-d", f"sql:{nssdb}", "--empty-password"],
                 ["certutil", "-A", "-d", f"sql:{nssdb}", "-n", "Sonalto Test CA", "-t", "C,,",
                  "-i", w.ca_cert]):
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    profile = os.path.join(home.path, "chromium-profile")
    os.makedirs(profile)
    return profile


def auth_cookies():
    """The two auth cookies of a stored sign-in, as cookies.json holds them."""
    expires = int(time.time()) + 86400
    return [{"url": "https://orchard.com/", "name": name, "value": value,
             "domain": ".orchard.com", "path": "/", "secure": True, "httpOnly": True,
             "expirationDate": expires, "sameSite": "lax"}
            for name, value in ((WEB_TOKEN, "bench-web"), (SESSION_TOKEN, "bench-session"))]


def store_sign_in(home, which):
    """Puts the auth cookies where the program finds them at start; returns extra arguments."""
    if which == "sonalto":
        os.makedirs(home.data_dir, mode=0o700, exist_ok=True)
        path = home.file("cookies.json")
        with open(path, "w", encoding="utf-8") as f:
            f.write(json.dumps(auth_cookies(), indent=2))
        os.chmod(path, 0o600)
        return []
    # MiniBrowser keeps its jar in the file of --cookies-file; a name ending in .txt makes it
    # libsoup's text jar (Netscape cookies.txt lines; "#HttpOnly_" marks HttpOnly cookies).
    path = os.path.join(home.path, "minibrowser-cookies.txt")
    with open(path, "w", encoding="utf-8") as f:
        for c in auth_cookies():
            f.write("\t".join(["#HttpOnly_" + c["domain"], "TRUE", c["path"], "TRUE",
                               str(c["expirationDate"]), c["name"], c["value"]]) + "\n")
    return [f"--cookies-file={path}"]


def data_snapshot(folder):
    """(inode, mtime, size) of every file and folder under `folder`, by relative path."""
    snap = {}
    for dirpath, dirnames, filenames in os.walk(folder):
        for n in dirnames + filenames:
            full = os.path.join(dirpath, n)
            try:
                st = os.lstat(full)
            except OSError:
                continue
            snap[os.path.relpath(full, folder)] = (st.st_ino, st.st_mtime_ns, st.st_size)
    return snap


def count_changes(a, b):
    return sum(1 for k in a.keys() | b.keys() if a.get(k) != b.get(k))


def measure_signed_in(w, program, idle):
    """Exec to the load of the page requested with the stored auth cookie; then, when idle,
    CPU over `idle` seconds on that page and the changes in Sonalto's data folder meanwhile
    (stat snapshots every 0.5 s, each new, gone or changed entry counting once). A program
    whose cookies cannot be stored beforehand idles on the page loaded without them, and its
    signed-in load is nan."""
    w.service.reset()
    mark = w.service.mark()
    t0 = time.monotonic()
    proc = start(w, program, signed_in=program.keeps_cookies)
    seconds = float("nan")
    if program.keeps_cookies:
        req = w.service.wait_for_request(
            host=START_HOST, path="/", method="GET", since=mark, timeout=LOAD_TIMEOUT,
            predicate=lambda r: r.cookies.get(WEB_TOKEN) == "bench-web",
            message=f"{program.label} never requested the page with the stored auth cookie")
        report = w.service.wait_for_report("load", host=START_HOST, since=req.seq,
                                           timeout=LOAD_TIMEOUT)
        seconds = report["_time"] - t0
    else:
        w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT)
    cpu = writes = float("nan")
    if idle > 0:
        time.sleep(SETTLE)
        folder = w.home.data_dir
        snap = data_snapshot(folder)
        writes = 0
        cpu0, t1 = proc.cpu_seconds(), time.monotonic()
        end = t1 + idle
        while time.monotonic() < end:
            time.sleep(min(0.5, max(0.0, end - time.monotonic())))
            now = data_snapshot(folder)
            writes += count_changes(snap, now)
            snap = now
        cpu1, t2 = proc.cpu_seconds(), time.monotonic()
        cpu = (cpu1 - cpu0) * idle / (t2 - t1)
        if program.kind != "sonalto":
            writes = float("nan")       # the browsers keep nothing in Sonalto's data folder
    proc.kill()
    return seconds, cpu, writes


def rendering_line(proc):
    """Sonalto's "[rendering]" diagnostic line, or None (older builds say nothing)."""
    for line in proc.stderr_lines():
        if line.startswith("[rendering]"):
            return line
    return None


def measure_load(w, program):
    w.service.reset()
    mark = w.service.mark()
    t0 = time.monotonic()
    proc = start(w, program)
    report = w.service.wait_for_report("load", host=START_HOST, since=mark,
                                       timeout=LOAD_TIMEOUT)
    seconds = report["_time"] - t0
    time.sleep(SETTLE)
    mib, count = total_pss_mib(proc)
    line = rendering_line(proc) if program.kind == "sonalto" else None
    proc.kill()
    return seconds, mib, count, line


def measure_churn(w, program, window):
    w.service.reset()
    w.service.set_flags(START_HOST, churn=True)
    mark = w.service.mark()
    proc = start(w, program)
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT)
    time.sleep(SETTLE)
    frames0 = w.service.ask(START_HOST, "report")["churnFrames"]
    cpu0, t0 = proc.cpu_seconds(), time.monotonic()
    time.sleep(window)
    cpu1, t1 = proc.cpu_seconds(), time.monotonic()
    frames1 = w.service.ask(START_HOST, "report")["churnFrames"]
    proc.kill()
    return (cpu1 - cpu0) * window / (t1 - t0), (frames1 - frames0) / (t1 - t0)


def renders_without_compositing(line):
    """Whether Sonalto's "[rendering]" line says it turned hardware acceleration off."""
    return bool(re.search(r"hardware acceleration never$", line or ""))


def compositing(minibrowser):
    return "off (WEBKIT_DISABLE_COMPOSITING_MODE=1)" if minibrowser.compositing_off \
        else "the engine default"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cpu-window", type=float, default=10.0)
    ap.add_argument("--idle-seconds", type=float, default=60.0,
                    help="idle window on the signed-in page; 0 skips the idle figures")
    ap.add_argument("--baseline", metavar="[LABEL=]PATH", action="append", default=[],
                    help="another Sonalto binary (an older build), measured as a column of its "
                         "own; may be given more than once")
    ap.add_argument("--acceleration", choices=("auto", "always", "never"),
                    help="SONALTO_HARDWARE_ACCELERATION for every Sonalto binary")
    ap.add_argument("--measure", default="load,churn,signed-in",
                    help="which of load, churn, signed-in to measure (comma-separated)")
    ap.add_argument("--minibrowser-compositing", choices=("same", "on", "off"), default="same",
                    help="MiniBrowser's accelerated compositing; same: as Sonalto renders")
    ap.add_argument("--no-chromium", action="store_true", help="leave Chromium out")
    args = ap.parse_args()
    if not os.environ.get("SONALTO_BINARY"):
        os.environ["SONALTO_BINARY"] = os.path.join(ROOT, "build", "sonalto")
    programs = [Program("sonalto", "Sonalto", "sonalto",
                        os.path.abspath(os.environ["SONALTO_BINARY"]))]
    for i, spec in enumerate(args.baseline):
        label, _, path = spec.rpartition("=")
        programs.append(Program(f"baseline{i}", label or "baseline", "sonalto",
                                os.path.abspath(path)))
    measure = set(args.measure.split(","))
    if not measure or measure - {"load", "churn", "signed-in"}:
        sys.exit(f"--measure takes load, churn and signed-in, not {args.measure!r}")
    if args.acceleration:
        for p in programs:
            p.env["SONALTO_HARDWARE_ACCELERATION"] = args.acceleration
    minibrowser = Program("minibrowser", "MiniBrowser", "minibrowser", MINIBROWSER)
    minibrowser.compositing_off = args.minibrowser_compositing == "off"
    programs.append(minibrowser)
    if not args.no_chromium:
        programs.append(Program("chromium", "Chromium app", "chromium", CHROMIUM))
        if not shutil.which("certutil"):
            sys.exit("no certutil (libnss3-tools); run scripts/setup.sh --with-bench")
    for p in programs:
        if not os.access(p.binary, os.X_OK):
            sys.exit(f"no executable {p.binary}"
                     + ("; run scripts/setup.sh --with-bench" if p.kind == "chromium" else ""))
    enter_namespace()
    sys.stdout.reconfigure(line_buffering=True)

    results = {p.key: {"load": [], "mem": [], "procs": [], "cpu": [], "fps": [],
                       "auth": [], "idle": [], "writes": []} for p in programs}
    w = World()
    try:
        w.start()
        print(f"# {args.runs} runs each; page {PAGE}; CPU window {args.cpu_window:g} s; "
              f"{os.cpu_count()} CPUs; load average {os.getloadavg()[0]:.2f}")
        for run in range(1, args.runs + 1):
            for p in programs if "load" in measure or run == 1 else []:
                # Alternate, so drift in the machine's load hits all. The first run's load
                # always runs: it reads Sonalto's rendering mode.
                seconds, mib, count, line = measure_load(w, p)
                r = results[p.key]
                r["load"].append(seconds)
                r["mem"].append(mib)
                r["procs"].append(count)
                print(f"# run {run} {p.label:<12} load {seconds:6.3f} s   "
                      f"PSS {mib:7.1f} MiB in {count} processes")
                if run == 1 and p.key == "sonalto":
                    print(f"# Sonalto says: {line or '(no rendering line)'}")
                    if args.minibrowser_compositing == "same":
                        minibrowser.compositing_off = renders_without_compositing(line)
                    print(f"# MiniBrowser's compositing: {compositing(minibrowser)}")
            for p in programs if "churn" in measure else []:
                cpu, fps = measure_churn(w, p, args.cpu_window)
                results[p.key]["cpu"].append(cpu)
                results[p.key]["fps"].append(fps)
                print(f"# run {run} {p.label:<12} churn CPU {cpu:6.2f} s per "
                      f"{args.cpu_window:g} s at {fps:5.1f} frames/s")
            for p in programs if "signed-in" in measure else []:
                seconds, cpu, writes = measure_signed_in(w, p, args.idle_seconds)
                r = results[p.key]
                r["auth"].append(seconds)
                r["idle"].append(cpu)
                r["writes"].append(writes)
                print(f"# run {run} {p.label:<12} signed-in load "
                      f"{'n/a' if math.isnan(seconds) else f'{seconds:6.3f} s'}   "
                      f"idle CPU {cpu:6.2f} s per {args.idle_seconds:g} s   "
                      f"data folder writes {'n/a' if math.isnan(writes) else f'{writes:g}'}")
    finally:
        w.stop()
        w.remove_files()

    for r in results.values():
        r["cpf"] = [1000 * c / (f * args.cpu_window) if f else float("nan")
                    for c, f in zip(r["cpu"], r["fps"])]

    def median(values):
        values = [v for v in values if not math.isnan(v)]
        return statistics.median(values) if values else float("nan")
    med = {k: {m: median(v) for m, v in r.items()} for k, r in results.items()}
    rows = [
        ("exec to page load (s)", "{:.3f}", "load"),
        ("memory, PSS total (MiB)", "{:.1f}", "mem"),
        ("processes", "{:.0f}", "procs"),
    ]
    if "churn" in measure:
        rows += [
            (f"CPU on churn page (s per {args.cpu_window:g} s)", "{:.2f}", "cpu"),
            ("churn page frames/s", "{:.1f}", "fps"),
            ("CPU per churn frame (ms)", "{:.1f}", "cpf"),
        ]
    if "signed-in" in measure:
        rows.append(("exec to signed-in page load (s)", "{:.3f}", "auth"))
    if "signed-in" in measure and args.idle_seconds > 0:
        rows += [
            (f"CPU idle, signed in (s per {args.idle_seconds:g} s)", "{:.2f}", "idle"),
            (f"data folder writes in {args.idle_seconds:g} s idle", "{:.0f}", "writes"),
        ]
    # Sonalto over each other column; the frame rate is a rate, so its ratio reads the same way
    # (below 1: Sonalto renders fewer frames).
    others = [p for p in programs if p.key != "sonalto"]

    def show(fmt, v):
        return "n/a" if math.isnan(v) else fmt.format(v)

    def ratio(a, b):
        return "n/a" if math.isnan(a) or math.isnan(b) or b == 0 else f"{a / b:.2f}"
    print()
    print(f"median of {args.runs} runs; MiniBrowser's compositing: {compositing(minibrowser)}")
    columns = [(p.label, p.key, None) for p in programs] \
        + [("S/" + p.label.split()[0], "sonalto", p.key) for p in others]
    widths = [max(12, len(title) + 2) for title, _, _ in columns]
    print(f"{'':<36}" + "".join(f"{t:>{wd}}" for (t, _, _), wd in zip(columns, widths)))
    for label, fmt, key in rows:
        cells = []
        for (_, a, b), wd in zip(columns, widths):
            if b is None:
                cells.append(f"{show(fmt, med[a][key]):>{wd}}")
            else:
                cells.append(f"{'' if key == 'writes' else ratio(med[a][key], med[b][key]):>{wd}}")
        print(f"{label:<36}" + "".join(cells))


if __name__ == "__main__":
    main()
