#!/usr/bin/python3
"""The tray icon with the desktop's real StatusNotifierWatchers: the one panels without their
own run (status-notifier-watcher) and a standalone tray that brings one (gtk-sni-tray-standalone
--watcher), each started some time after Sonalto, as panels at login often are, and a watcher
that restarts."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from world import check, run, wait_until  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHERS = {
    "watcher": ["status-notifier-watcher"],
    "sni_tray": ["gtk-sni-tray-standalone", "--watcher"],
}
DELAYS = {"half_a_second": 0.5, "two_seconds": 2, "ten_seconds": 10}


def registered(w):
    """The items the watcher on the bus holds, as it answers a panel; empty without one."""
    out = w.gdbus("call", "--session", "--dest", WATCHER, "--object-path",
                  "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                  WATCHER, "RegisteredStatusNotifierItems", check_rc=False)
    return out


def has_our_item(w, app):
    return f"org.kde.StatusNotifierItem-{app.pid}-" in registered(w)


def start_watcher(w, kind):
    proc = w.spawn(WATCHERS[kind], name=kind)
    wait_until(lambda: WATCHER in w.bus_names(), 15, f"{kind} did not take {WATCHER}")
    return proc


def late_watcher_case(kind, delay_name):
    def test(w):
        started = time.monotonic()
        app = w.start_app()
        # The delay under test, not a wait for an event.
        time.sleep(max(0.0, started + DELAYS[delay_name] - time.monotonic()))
        start_watcher(w, kind)
        app.window(timeout=20)
        wait_until(lambda: has_our_item(w, app), 20,
                   f"the icon never registered with {kind}: {registered(w)}")
        check(app.alive(), app.stderr())
    test.__name__ = f"test_{kind}_started_{delay_name}_after_sonalto_gets_the_icon"
    return test


def test_a_watcher_that_restarts_gets_the_icon_again(w):
    watcher = start_watcher(w, "watcher")
    app = w.start_app()
    app.window(timeout=20)
    wait_until(lambda: has_our_item(w, app), 20, f"no icon at first: {registered(w)}")
    watcher.kill()
    wait_until(lambda: WATCHER not in w.bus_names(), 10, "the watcher stayed on the bus")
    start_watcher(w, "watcher")
    wait_until(lambda: has_our_item(w, app), 20,
               f"the restarted watcher never got the icon: {registered(w)}")


CASES = [late_watcher_case(kind, delay) for kind in WATCHERS for delay in DELAYS]
CASES.append(test_a_watcher_that_restarts_gets_the_icon_again)

if __name__ == "__main__":
    run(CASES)
