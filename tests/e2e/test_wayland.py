#!/usr/bin/python3
"""Sonalto on a Wayland desktop: weston's headless compositor at scale 1 and 2, the player with
one title bar 28 CSS pixels high; and, on a weston with a seat (keyboard and pointer), standard
error carrying only Sonalto's own lines. The headless compositor has no seat at all, which no
desktop lacks, and GTK and WebKit say so on standard error there."""
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from service import START_HOST  # noqa: E402
from world import check, run, wait_until  # noqa: E402

LOAD_TIMEOUT = 60


def start_weston(w, scale, backend="headless"):
    """A weston on a socket of its own in the world's private runtime folder (headless, or in a
    window of the world's X server, whose keyboard and pointer it then offers as its seat);
    returns the environment that puts a GTK program on it (and off X)."""
    socket = f"wayland-{backend}-{scale}"
    w.spawn(["weston", f"--backend={backend}-backend.so", f"--socket={socket}", "--width=1600",
             "--height=1000", f"--scale={scale}", "--idle-time=0", "--no-config"],
            name=f"weston-{backend}-{scale}")
    path = os.path.join(w.runtime_dir, socket)
    wait_until(lambda: os.path.exists(path), 20, f"weston did not open {path}")
    return {"WAYLAND_DISPLAY": socket, "GDK_BACKEND": "wayland", "DISPLAY": None}


def run_on_wayland(w, scale, backend="headless"):
    env = start_weston(w, scale, backend)
    mark = w.service.mark()
    app = w.start_app(env_extra=env)
    report = w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT,
                                       message=f"the player did not load on Wayland at scale {scale}")
    check(report["counts"]["nimbus-win-chrome"] == 1, f"title bars: {report['counts']}")
    bar = report["rects"]["nimbus-win-chrome"]
    check(bar["height"] == 28 and bar["y"] == 0, f"the bar at scale {scale}: {bar}")
    check(not w.windows(pid=app.pid), "the program opened an X window")
    app.send_signal(signal.SIGTERM)
    code = app.wait_exit(20)
    check(code == 0, f"exit code {code}: {app.stderr_tail()}")
    if backend != "headless":
        # The one line the tests bring on themselves: Chromium's sandbox is off for root.
        foreign = [line for line in app.stderr_lines()
                   if not line.startswith("[") and line != "Sandboxing disabled by user."]
        check(not foreign, f"standard error carries lines not of Sonalto's own: {foreign}")
    return report


def test_the_player_loads_with_one_title_bar_under_weston(w):
    run_on_wayland(w, 1)


def test_at_scale_two_the_bar_is_still_28_css_pixels(w):
    report = run_on_wayland(w, 2)
    check(report["devicePixelRatio"] == 2, f"devicePixelRatio {report['devicePixelRatio']}")


def test_on_a_compositor_with_a_seat_standard_error_is_quiet(w):
    run_on_wayland(w, 1, backend="x11")


if __name__ == "__main__":
    run([
        test_the_player_loads_with_one_title_bar_under_weston,
        test_at_scale_two_the_bar_is_still_28_css_pixels,
        test_on_a_compositor_with_a_seat_standard_error_is_quiet,
    ], case_timeout=300)
