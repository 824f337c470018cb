#!/usr/bin/python3
"""Sonalto outlives the desktop's session bus: the window and the page go on working, one line
on standard error says what stopped, and a signal still ends it with exit code 0.

The case takes the world's bus away for good, so it has a file of its own."""
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import START_HOST  # noqa: E402
from test_foundation import Bar, end_with_sigterm, start_loaded, wait_window  # noqa: E402
from world import check, run  # noqa: E402


def test_the_program_outlives_the_session_bus(w):
    app, win, first = start_loaded(w)
    bus = [d for d in w._daemons if d.name == "dbus"]
    check(len(bus) == 1, f"the world's bus daemon: {bus}")
    bus[0].kill()
    app.wait_for_stderr(r"\[bus\] the session bus went away", timeout=10)
    check(app.alive(), f"the program ended with the bus: exit {app.poll()}")
    bar = Bar(win)
    bar.press("maximize")
    wait_window(win, lambda: win.is_maximized(), "the bar's maximise did nothing without the bus")
    mark = w.service.mark()
    bar.press("refresh")
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=30,
                              message="refresh did not reload the page without the bus")
    end_with_sigterm(app)


if __name__ == "__main__":
    run([test_the_program_outlives_the_session_bus])
