#!/usr/bin/python3
"""The window's place across runs: its size, its position and whether it was maximised come back
at the next start, put back inside the screen's work area when they lie off it."""
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from world import SCREEN, check, run, wait_until  # noqa: E402

PLACED = (100, 80, 900, 600)


def start(w):
    app = w.start_app()
    return app, app.window(timeout=20)


def quit_app(app):
    app.send_signal(signal.SIGTERM)
    check(app.wait_exit(15) == 0, app.stderr_tail())


def where(win):
    g = win.geometry()
    return (g.x, g.y, g.width, g.height)


def wait_placed(win, place, message):
    wait_until(lambda: where(win) == place, 10, message)


def place(w, win, x, y, width, height):
    w.xdotool("windowsize", str(win.id), str(width), str(height))
    w.xdotool("windowmove", str(win.id), str(x), str(y))
    wait_placed(win, (x, y, width, height), "the window did not move")


def test_a_moved_and_resized_window_comes_back_there(w):
    app, win = start(w)
    place(w, win, *PLACED)
    quit_app(app)
    app, win = start(w)
    wait_placed(win, PLACED, f"the window did not come back at {PLACED}")
    quit_app(app)


def test_a_maximised_window_comes_back_maximised_and_restores_to_its_place(w):
    app, win = start(w)
    place(w, win, *PLACED)
    w.press_until("alt+F10", win.is_maximized, "alt+F10 did not maximise")
    quit_app(app)
    app, win = start(w)
    wait_until(win.is_maximized, 10, f"the window came back not maximised: {win.net_wm_state()}")
    win.activate()
    w.press_until("alt+F10", lambda: not win.is_maximized(), "alt+F10 did not restore")
    wait_placed(win, PLACED, "restored, the window is not where it was before it was maximised")
    quit_app(app)


def test_a_place_off_every_monitor_is_put_back_inside_the_screen(w):
    # As a second monitor to the right of this one left it.
    w.home.write_json({"x": SCREEN[0] + 300, "y": 200, "width": 900, "height": 600,
                       "maximized": False}, "window.json")
    app, win = start(w)
    wait_until(lambda: where(win)[2:] == (900, 600), 10, "the window did not get its size")
    x, y, width, height = where(win)
    check(0 <= x and x + width <= SCREEN[0] and 0 <= y and y + height <= SCREEN[1],
          f"the window is not inside the {SCREEN} screen: {where(win)}")
    quit_app(app)


if __name__ == "__main__":
    run([
        test_a_moved_and_resized_window_comes_back_there,
        test_a_maximised_window_comes_back_maximised_and_restores_to_its_place,
        test_a_place_off_every_monitor_is_put_back_inside_the_screen,
    ])
