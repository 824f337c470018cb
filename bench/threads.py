#!/usr/bin/python3
"""The threads of Sonalto's UI process at idle, by name, and which of them are Sonalto's own.

A benchmark helper, not a test: it prints and judges nothing. In the end-to-end world (root, as
bench/startup.py) it starts each binary signed in (the two auth cookies stored before the start,
so the cookie restore and the poll run as for a user), waits for the page's load report and then
`--idle-seconds`, and lists /proc/PID/task/*/comm of the UI process. Threads Sonalto names
(cookie-poll, updater, ...) are its own. An unnamed thread carries the program's name, like the
main thread; with --backtrace, gdb tells whose code each of them runs (the function or library
that the thread started in).

Usage: sudo /usr/bin/python3 bench/threads.py [--idle-seconds S] [--backtrace] [[LABEL=]PATH]...
Without paths: $SONALTO_BINARY, else build/sonalto.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup import (LOAD_TIMEOUT, ROOT, START_HOST, WEB_TOKEN, Program,  # noqa: E402
                     own_threads, start, threads)
from world import World, enter_namespace  # noqa: E402


def unnamed_backtraces(pid, name):
    """tid -> the outermost frames of each unnamed thread beside the main one, from gdb."""
    tids = [int(t) for t in os.listdir(f"/proc/{pid}/task") if int(t) != pid]
    tids = [t for t in tids
            if open(f"/proc/{pid}/task/{t}/comm").read().strip() == name[:15]]
    if not tids:
        return {}
    out = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex",
                          "thread apply all bt -frame-info short-location"],
                         capture_output=True, text=True, timeout=120).stdout
    traces, current = {}, None
    for line in out.splitlines():
        m = re.match(r"Thread \S+ \(Thread 0x[0-9a-f]+ \(LWP (\d+)\)", line)
        if m:
            current = int(m.group(1))
            traces[current] = []
        elif current is not None and line.startswith("#"):
            traces[current].append(re.sub(r"^#\d+\s+(0x[0-9a-f]+ in )?", "", line).strip())
    return {t: origin(traces.get(t, [])) for t in tids}


def origin(frames):
    """Whose code a thread runs: the function or library of the frame that pthread started."""
    outer = frames[::-1]
    for i, f in enumerate(outer):
        if f.startswith("start_thread") and i + 1 < len(outer):
            started = outer[i + 1]
            if "sonalto::" in started:
                return "Sonalto: " + started
            m = re.search(r" (?:at|from) (\S+)$", started)
            return os.path.basename(m.group(1)) if m else started
    return " <- ".join(outer[:6])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("binaries", nargs="*", metavar="[LABEL=]PATH")
    ap.add_argument("--idle-seconds", type=float, default=15.0,
                    help="how long after the load to look")
    ap.add_argument("--backtrace", action="store_true",
                    help="show where each unnamed thread started (gdb)")
    args = ap.parse_args()
    specs = args.binaries or [os.environ.get("SONALTO_BINARY")
                              or os.path.join(ROOT, "build", "sonalto")]
    programs = []
    for spec in specs:
        label, _, path = spec.rpartition("=")
        programs.append(Program(label or path, label or path, "sonalto", os.path.abspath(path)))
    os.environ.setdefault("SONALTO_BINARY", programs[0].binary)
    enter_namespace()
    sys.stdout.reconfigure(line_buffering=True)
    w = World()
    try:
        w.start()
        for p in programs:
            w.service.reset()
            mark = w.service.mark()
            t0 = time.monotonic()
            proc = start(w, p, signed_in=True)
            req = w.service.wait_for_request(
                host=START_HOST, path="/", method="GET", since=mark, timeout=LOAD_TIMEOUT,
                predicate=lambda r: r.cookies.get(WEB_TOKEN) == "bench-web")
            report = w.service.wait_for_report("load", host=START_HOST, since=req.seq,
                                               timeout=LOAD_TIMEOUT)
            loaded = report["_time"] - t0
            time.sleep(args.idle_seconds)
            names = threads(proc.pid)
            own = own_threads(names)
            print(f"{p.label}: exec to signed-in page loaded {loaded:.3f} s; "
                  f"{len(names)} threads {args.idle_seconds:g} s later")
            counts = collections.Counter(names)
            for n, c in sorted(counts.items()):
                whose = "Sonalto" if n in own else "GLib/GTK/WebKit/libraries"
                print(f"  {c} x {n:<16} {whose}")
            print(f"  Sonalto's own: {len(own)}" + (f" ({', '.join(own)})" if own else ""))
            if args.backtrace:
                for tid, trace in unnamed_backtraces(proc.pid,
                                                     os.path.basename(p.binary)).items():
                    print(f"  unnamed thread {tid} runs {trace}")
            proc.kill()
    finally:
        w.stop()
        w.remove_files()


if __name__ == "__main__":
    main()
