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

Every measurement starts the program afresh with a new, empty home (cold profile and cache).

Usage: sudo /usr/bin/python3 bench/startup.py [--runs N] [--cpu-window SECONDS]
Sonalto is $SONALTO_BINARY, else build/sonalto next to this folder.
"""
import argparse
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


def start(w, which):
    """Starts the program on the page; returns the process once its window is up."""
    w.new_home()
    if which == "sonalto":
        proc = w.start_app()
        proc.window(timeout=LOAD_TIMEOUT)
    else:
        proc = w.spawn([MINIBROWSER, PAGE], name="minibrowser")
        win = w.find_window(".", pid=proc.pid, timeout=LOAD_TIMEOUT)
        # The same size as Sonalto's window, so both render the same area.
        w.xdotool("windowsize", str(win.id), str(SIZE[0]), str(SIZE[1]))
    return proc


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
    args = ap.parse_args()
    if not os.environ.get("SONALTO_BINARY"):
        os.environ["SONALTO_BINARY"] = os.path.join(ROOT, "build", "sonalto")
    for path in (os.environ["SONALTO_BINARY"], MINIBROWSER):
        if not os.access(path, os.X_OK):
            sys.exit(f"no executable {path}")
    enter_namespace()
    sys.stdout.reconfigure(line_buffering=True)

    names = {"sonalto": "Sonalto", "minibrowser": "MiniBrowser"}
    results = {k: {"load": [], "mem": [], "procs": [], "cpu": [], "fps": []} for k in names}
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
    ]
    print()
    print(f"median of {args.runs} runs")
    print(f"{'':<34}{'Sonalto':>10}{'MiniBrowser':>13}{'difference':>12}")
    for label, fmt, key in rows:
        diff = s[key] - b[key]
        print(f"{label:<34}{fmt.format(s[key]):>10}{fmt.format(b[key]):>13}"
              f"{('+' if diff >= 0 else '') + fmt.format(diff):>12}")


if __name__ == "__main__":
    main()
