#!/usr/bin/python3
"""Memory of Sonalto on the stand-in's start page alone and with a frame of another site.

A benchmark, not a test: it prints figures and judges nothing. It runs in the end-to-end world
(tests/e2e/world.py) and so needs root. For each build given as LABEL=PATH (Sonalto binaries of
either engine; SONALTO_ENGINE names the engine of the world) it starts Sonalto afresh with a new
home, waits for the page's load report (and the frame's), lets it settle for --settle seconds and
sums the proportional set size (PSS) of the program and all its descendants. The runs of the
builds are interleaved. What it shows: what each renderer of a site of its own costs, as site
isolation gives a frame of another site a process of its own.

Usage: sudo SONALTO_ENGINE=chromium /usr/bin/python3 bench/frame_memory.py [--runs N]
           [--settle SECONDS] LABEL=PATH [LABEL=PATH ...]
"""
import argparse
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench"))

from service import OUTSIDE_HOST, START_HOST, reporting_page  # noqa: E402
from startup import pss_kib  # noqa: E402
from world import run  # noqa: E402


def measure(w, binary, with_frame, settle):
    body = f'<iframe src="https://{OUTSIDE_HOST}/frame"></iframe>' if with_frame else ""
    w.service.route(OUTSIDE_HOST, "/frame", lambda req: reporting_page("Other", kind="frame"))
    w.service.route(START_HOST, "/", lambda req: reporting_page("Player", body))
    w.new_home()
    mark = w.service.mark()
    os.environ["SONALTO_BINARY"] = binary  # the world starts the binary this names
    app = w.start_app()
    app.window(timeout=30)
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=30)
    if with_frame:
        w.service.wait_for_report("frame", host=OUTSIDE_HOST, since=mark, timeout=30)
    time.sleep(settle)
    pids = [app.pid] + list(app.descendants())
    total = sum(pss_kib(p) for p in pids) / 1024
    app.kill()
    return total, len(pids)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--settle", type=float, default=10.0)
    ap.add_argument("builds", nargs="+", metavar="LABEL=PATH")
    args = ap.parse_args()
    builds = [b.split("=", 1) for b in args.builds]

    def bench(w):
        figures = {(label, frame): [] for label, _ in builds for frame in (False, True)}
        for _ in range(args.runs):
            for label, path in builds:
                for frame in (False, True):
                    figures[(label, frame)].append(measure(w, path, frame, args.settle))
        for (label, frame), runs in figures.items():
            pss = statistics.median(m for m, _ in runs)
            print(f"# {label:>12} {'with a frame of another site' if frame else 'page alone':>30}:"
                  f" PSS {pss:6.1f} MiB (runs {', '.join(f'{m:.1f}' for m, _ in runs)}),"
                  f" processes {sorted({n for _, n in runs})}")

    run([bench])


if __name__ == "__main__":
    main()
