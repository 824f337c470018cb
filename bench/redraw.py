#!/usr/bin/python3
"""How much of its window the Chromium build redraws for each frame of a page, without a GPU.

A measurement, not a test: it prints what it saw and judges nothing. Without a GPU, QtWebEngine
hands each page frame to Qt Quick's software renderer; its log category
qt.scenegraph.softwarecontext.renderer writes one line per frame with the region it painted and
flushed ("qt.scenegraph.softwarecontext.renderer: render QRegion(0,0 1280x800) ..."). On the
churn page of bench/startup.py, which changes a little text on every animation frame, this
counts those lines over a window and prints how many frames painted the whole window, how many
only a part, and the median share of the window painted, beside the page's own count of frames.

Usage: sudo SONALTO_ENGINE=chromium SONALTO_BINARY=build-chromium/sonalto \\
         /usr/bin/python3 bench/redraw.py [--window SECONDS]
"""
import argparse
import os
import re
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup import LOAD_TIMEOUT, SETTLE, SIZE, START_HOST, sonalto  # noqa: E402
from world import World, enter_namespace  # noqa: E402

CATEGORY = "qt.scenegraph.softwarecontext.renderer"
RULES = CATEGORY + "=true"
# "render QRegion(0,0 1280x800) 0 0 3", "render QRegion(size=2, bounds=(0,0 9x9) - [(..), (..)])",
# "render QRegion(null) ..." and "render: nothing to paint ...".
RECT = re.compile(r"(-?\d+),(-?\d+) (\d+)x(\d+)")


def painted_area(line):
    """Pixels the line's region covers (its rectangles do not overlap), or None for no region."""
    body = line.split("QRegion(", 1)[1] if "QRegion(" in line else ""
    if "bounds=" in body:                # several rectangles: the list after the bounds
        body = body.split(" - ", 1)[1] if " - " in body else ""
    rects = RECT.findall(body)
    return sum(int(w) * int(h) for _, _, w, h in rects) if rects else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--window", type=float, default=10.0, help="seconds to count over")
    args = ap.parse_args()
    binary = os.path.abspath(os.environ.get("SONALTO_BINARY", "build-chromium/sonalto"))
    enter_namespace()
    w = World()
    try:
        w.start()
        w.service.reset()
        w.service.set_flags(START_HOST, churn=True)
        mark = w.service.mark()
        proc = sonalto(w, binary, {"QT_LOGGING_RULES": RULES})
        proc.window(timeout=LOAD_TIMEOUT)
        w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT)
        time.sleep(SETTLE)
        seen = len(proc.stderr_lines())
        frames0 = w.service.ask(START_HOST, "report")["churnFrames"]
        cpu0, t0 = proc.cpu_seconds(), time.monotonic()
        time.sleep(args.window)
        cpu1, t1 = proc.cpu_seconds(), time.monotonic()
        frames1 = w.service.ask(START_HOST, "report")["churnFrames"]
        lines = [line.split(": ", 1)[1] for line in proc.stderr_lines()[seen:]
                 if line.startswith(CATEGORY + ": render")]
        proc.kill()
    finally:
        w.stop()
        w.remove_files()
    window_area = SIZE[0] * SIZE[1]
    areas = [a for a in map(painted_area, lines) if a is not None]
    whole = sum(1 for a in areas if a >= window_area)
    page_frames = frames1 - frames0
    print(f"# {binary}; {t1 - t0:.1f} s window; CPU {cpu1 - cpu0:.2f} s")
    print(f"page frames {page_frames}, renderer frames {len(lines)} "
          f"(nothing to paint {sum(1 for line in lines if 'nothing to paint' in line)})")
    print(f"painted the whole {SIZE[0]}x{SIZE[1]} window: {whole}; a part of it: "
          f"{len(areas) - whole}")
    if areas:
        print(f"median share of the window painted: "
              f"{statistics.median(areas) / window_area:.1%}")
    if page_frames:
        print(f"CPU per page frame: {1000 * (cpu1 - cpu0) / page_frames:.2f} ms")
    for line in lines[:3]:
        print(f"# {line}")


if __name__ == "__main__":
    main()
