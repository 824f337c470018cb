#!/usr/bin/python3
"""Where no tray shows Sonalto's icon (no StatusNotifierWatcher on the bus, or no bus at all)
the window is never hidden out of reach: closing minimises it, Start Minimised starts it
minimised, and without a bus a second start shows the running copy's window."""
import os
import socket
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import TrayHost  # noqa: E402
from service import START_HOST  # noqa: E402
from world import check, run, wait_until  # noqa: E402

LOAD_TIMEOUT = 40
NO_BUS = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}
# What a desktop offers: a tray, a bus without a tray, no bus.
DESKTOPS = {"a_tray": (True, None), "no_tray": (False, None), "no_bus": (False, NO_BUS)}


def start(w, desktop, args=()):
    with_tray, env = DESKTOPS[desktop]
    host = TrayHost(w) if with_tray else None
    mark = w.service.mark()
    app = w.start_app(args, env_extra=env)
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT)
    if host:
        host.wait_for_item()
    return app


def iconic_window(app, timeout=15):
    """The main window once the window manager has it minimised (GTK's hidden leader window
    carries the same title, so the unmapped ones are told apart by their state)."""
    def find():
        return next((win for win in app.main_windows(visible=False)
                     if win.wm_state() == "Iconic"), None)
    return wait_until(find, timeout, "the main window is not minimised", interval=0.2)


def closing_case(desktop, expected):
    def test(w):
        app = start(w, desktop)
        win = app.window(timeout=20)
        win.key("alt+F4")
        # A withdrawn window loses its WM_STATE altogether.
        wait_until(lambda: (win.wm_state() or "Withdrawn") == expected, 10,
                   f"closed with {desktop}: {win.wm_state()}, expected {expected}")
        check(app.alive(), app.stderr_tail())
    test.__name__ = f"test_closing_with_{desktop}_leaves_the_window_{expected.lower()}"
    return test


def start_minimised_case(desktop):
    def test(w):
        app = start(w, desktop, ["--start-minimised"])
        win = iconic_window(app)
        check(not win.is_viewable(), "started minimised, yet on screen")
    test.__name__ = f"test_start_minimised_with_{desktop}_starts_minimised"
    return test


def test_start_minimised_with_a_tray_starts_hidden_in_it(w):
    app = start(w, "a_tray", ["--start-minimised"])
    w.service.wait_for_report("load", host=START_HOST, timeout=LOAD_TIMEOUT)
    states = [win.wm_state() for win in app.main_windows(visible=False)]
    check("Iconic" not in states and "Normal" not in states, f"window states {states}")


def doorbell(w):
    return os.path.join(w.home.data_dir, "instance.sock")


def test_without_a_bus_a_second_start_shows_the_running_copys_window(w):
    first = start(w, "no_bus", ["--start-minimised"])
    win = iconic_window(first)
    mode = os.lstat(doorbell(w)).st_mode
    check(stat.S_ISSOCK(mode) and stat.S_IMODE(mode) == 0o600, f"socket mode {oct(mode)}")

    # Anything but the one word does nothing.
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
        peer.connect(doorbell(w))
        peer.sendall(b"show me everything")
    second = w.start_app(env_extra=NO_BUS)
    code = second.wait_exit(20)
    check(code == 0, f"the second start ended with {code}: {second.stderr_tail()}")
    check(any("already running" in line for line in second.stderr_lines()), second.stderr())
    wait_until(lambda: win.is_viewable() and win.wm_state() == "Normal", 10,
               f"the first copy's window did not come back: {win.wm_state()}")
    check(not w.windows(pid=second.pid), "the second start showed a window of its own")
    check(first.alive(), first.stderr_tail())

    # The next start after the first ended is a start of its own, not a knock on a dead socket.
    first.send_signal(15)
    check(first.wait_exit(15) == 0, first.stderr_tail())
    third = start(w, "no_bus")
    third.window(timeout=20)
    check(third.alive(), third.stderr_tail())


CASES = [closing_case("a_tray", "Withdrawn"), closing_case("no_tray", "Iconic"),
         closing_case("no_bus", "Iconic"), test_start_minimised_with_a_tray_starts_hidden_in_it,
         start_minimised_case("no_tray"), start_minimised_case("no_bus"),
         test_without_a_bus_a_second_start_shows_the_running_copys_window]

if __name__ == "__main__":
    run(CASES)
