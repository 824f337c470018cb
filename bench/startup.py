#!/usr/bin/python3
"""Start-up time, memory and script cost of Sonalto beside a bare WebKitGTK browser.

A benchmark, not a test: it prints figures and judges nothing. It runs in the end-to-end world
(tests/e2e/world.py: private X server, window manager and the stand-in service) and so needs
root. For the same page of the stand-in (https://music.orchard.com/) it measures, for Sonalto
and for WebKitGTK's MiniBrowser:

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
            that signed-in page, Sonalto's 5-second cookie poll included
  writes    changes in Sonalto's data folder over the same window (stat snapshots every 0.5 s;
            each new, gone or changed file counts once); the cookies stay unchanged

Every measurement starts the program afresh with a new home (cold profile and cache; empty but
for the stored sign-in of the signed-in measurement).

Usage: sudo /usr/bin/python3 bench/startup.py [--runs N] [--cpu-window SECONDS]
                                              [--idle-seconds SECONDS]
--idle-seconds 0 skips the idle window (the signed-in load is still measured).
Sonalto is $SONALTO_BINARY, else build/sonalto next to this folder.
"""
import argparse
import json
import math
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from service import START_HOST  # noqa: E402
from world import World, enter_namespace, wait_until  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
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


def start(w, which, signed_in=False):
    """Starts the program on the page; returns the process once its window is up. signed_in:
    the new home first gets the two auth cookies in the program's own store (Sonalto's
    cookies.json, MiniBrowser's --cookies-file jar)."""
    home = w.new_home()
    extra = []
    if signed_in:
        extra = store_sign_in(home, which)
    if which == "sonalto":
        proc = w.start_app()
        proc.window(timeout=LOAD_TIMEOUT)
    else:
        proc = w.spawn([MINIBROWSER, *extra, PAGE], name="minibrowser")
        win = w.find_window(".", pid=proc.pid, timeout=LOAD_TIMEOUT)
        # The same size as Sonalto's window, so both render the same area.
        w.xdotool("windowsize", str(win.id), str(SIZE[0]), str(SIZE[1]))
    return proc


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


def measure_signed_in(w, which, idle):
    """Exec to the load of the page requested with the stored auth cookie; then, when idle,
    CPU over `idle` seconds on that page and the changes in Sonalto's data folder meanwhile
    (stat snapshots every 0.5 s, each new, gone or changed entry counting once)."""
    w.service.reset()
    mark = w.service.mark()
    t0 = time.monotonic()
    proc = start(w, which, signed_in=True)
    req = w.service.wait_for_request(
        host=START_HOST, path="/", method="GET", since=mark, timeout=LOAD_TIMEOUT,
        predicate=lambda r: r.cookies.get(WEB_TOKEN) == "bench-web",
        message=f"{which} never requested the page with the stored auth cookie")
    report = w.service.wait_for_report("load", host=START_HOST, since=req.seq,
                                       timeout=LOAD_TIMEOUT)
    seconds = report["_time"] - t0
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
        if which != "sonalto":
            writes = float("nan")       # MiniBrowser keeps nothing in Sonalto's data folder
    proc.kill()
    return seconds, cpu, writes


def measure_load(w, which):
    w.service.reset()
    mark = w.service.mark()
    t0 = time.monotonic()
    proc = start(w, which)
    report = w.service.wait_for_report("load", host=START_HOST, since=mark,
                                       timeout=LOAD_TIMEOUT)
    seconds = report["_time"] - t0
    time.sleep(SETTLE)
    mib, count = total_pss_mib(proc)
    proc.kill()
    return seconds, mib, count


def measure_churn(w, which, window):
    w.service.reset()
    w.service.set_flags(START_HOST, churn=True)
    mark = w.service.mark()
    proc = start(w, which)
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT)
    time.sleep(SETTLE)
    frames0 = w.service.ask(START_HOST, "report")["churnFrames"]
    cpu0, t0 = proc.cpu_seconds(), time.monotonic()
    time.sleep(window)
    cpu1, t1 = proc.cpu_seconds(), time.monotonic()
    frames1 = w.service.ask(START_HOST, "report")["churnFrames"]
    proc.kill()
    return (cpu1 - cpu0) * window / (t1 - t0), (frames1 - frames0) / (t1 - t0)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cpu-window", type=float, default=10.0)
    ap.add_argument("--idle-seconds", type=float, default=60.0,
                    help="idle window on the signed-in page; 0 skips the idle figures")
    args = ap.parse_args()
    if not os.environ.get("SONALTO_BINARY"):
        os.environ["SONALTO_BINARY"] = os.path.join(ROOT, "build", "sonalto")
    for path in (os.environ["SONALTO_BINARY"], MINIBROWSER):
        if not os.access(path, os.X_OK):
            sys.exit(f"no executable {path}")
    enter_namespace()
    sys.stdout.reconfigure(line_buffering=True)

    names = {"sonalto": "Sonalto", "minibrowser": "MiniBrowser"}
    results = {k: {"load": [], "mem": [], "procs": [], "cpu": [], "fps": [],
                         "auth": [], "idle": [], "writes": []} for k in names}
    w = World()
    try:
        w.start()
        print(f"# {args.runs} runs each; page {PAGE}; CPU window {args.cpu_window:g} s; "
              f"{os.cpu_count()} CPUs; load average {os.getloadavg()[0]:.2f}")
        for run in range(1, args.runs + 1):
            for which in names:          # alternate, so drift in the machine's load hits both
                seconds, mib, count = measure_load(w, which)
                r = results[which]
                r["load"].append(seconds)
                r["mem"].append(mib)
                r["procs"].append(count)
                print(f"# run {run} {names[which]:<11} load {seconds:6.3f} s   "
                      f"PSS {mib:7.1f} MiB in {count} processes")
            for which in names:
                cpu, fps = measure_churn(w, which, args.cpu_window)
                results[which]["cpu"].append(cpu)
                results[which]["fps"].append(fps)
                print(f"# run {run} {names[which]:<11} churn CPU {cpu:6.2f} s per "
                      f"{args.cpu_window:g} s at {fps:5.1f} frames/s")
            for which in names:
                seconds, cpu, writes = measure_signed_in(w, which, args.idle_seconds)
                r = results[which]
                r["auth"].append(seconds)
                r["idle"].append(cpu)
                r["writes"].append(writes)
                print(f"# run {run} {names[which]:<11} signed-in load {seconds:6.3f} s   "
                      f"idle CPU {cpu:6.2f} s per {args.idle_seconds:g} s   "
                      f"data folder writes {'n/a' if math.isnan(writes) else f'{writes:g}'}")
    finally:
        w.stop()
        w.remove_files()

    for r in results.values():
        r["cpf"] = [1000 * c / (f * args.cpu_window) if f else float("nan")
                    for c, f in zip(r["cpu"], r["fps"])]
    med = {k: {m: statistics.median(v) for m, v in r.items()} for k, r in results.items()}
    s, b = med["sonalto"], med["minibrowser"]
    rows = [
        ("exec to page load (s)", "{:.3f}", "load"),
        ("memory, PSS total (MiB)", "{:.1f}", "mem"),
        ("processes", "{:.0f}", "procs"),
        (f"CPU on churn page (s per {args.cpu_window:g} s)", "{:.2f}", "cpu"),
        ("churn page frames/s", "{:.1f}", "fps"),
        ("CPU per churn frame (ms)", "{:.1f}", "cpf"),
        ("exec to signed-in page load (s)", "{:.3f}", "auth"),
    ]
    if args.idle_seconds > 0:
        rows += [
            (f"CPU idle, signed in (s per {args.idle_seconds:g} s)", "{:.2f}", "idle"),
            (f"data folder writes in {args.idle_seconds:g} s idle", "{:.0f}", "writes"),
        ]

    def show(fmt, v):
        return "n/a" if math.isnan(v) else fmt.format(v)
    print()
    print(f"median of {args.runs} runs")
    print(f"{'':<34}{'Sonalto':>10}{'MiniBrowser':>13}{'difference':>12}")
    for label, fmt, key in rows:
        diff = s[key] - b[key]
        sign = "+" if diff >= 0 else ""
        print(f"{label:<34}{show(fmt, s[key]):>10}{show(fmt, b[key]):>13}"
              f"{sign + show(fmt, diff):>12}")


if __name__ == "__main__":
    main()
