#!/usr/bin/python3
"""What a new user meets at once: a first window that fits the screen beside its panels, a
maximise button that says Restore while the window is maximised, a quit that prints no critical
warning, and scripts/run.sh telling what to do where there is no display."""
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import TrayHost  # noqa: E402
from service import START_HOST  # noqa: E402
from test_foundation import Bar, wait_window  # noqa: E402
from world import SCREEN, check, run, wait_until  # noqa: E402

LOAD_TIMEOUT = 40
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_SIZE = (1280, 800)
# A real panel taking room at an edge (its edge and thickness), and which side of the first
# window that leaves too little room for.
PANELS = {
    "no_panel": (None, None),
    "a_tall_panel_below": (("--bottom", 400), "height"),
    "a_wide_panel_beside": (("--left", 1000), "width"),
}


def work_area(w):
    out = w.x("xprop", "-root", "_NET_WORKAREA", check_rc=False)
    numbers = [int(n) for n in re.findall(r"\d+", out.split("=", 1)[-1])]
    return tuple(numbers[:4]) if len(numbers) >= 4 else None


def first_window_case(name):
    panel, cramped = PANELS[name]

    def test(w):
        if panel:
            edge, size = panel
            w.spawn(["gtk-sni-tray-standalone", "--watcher", edge, "--size", str(size)],
                    name="panel")
            wait_until(lambda: work_area(w) and work_area(w) != (0, 0, *SCREEN), 15,
                       f"the panel took no room: {work_area(w)}")
        area = work_area(w)
        x, y, width, height = area
        if cramped == "width":
            check(width < DEFAULT_SIZE[0], f"the work area {area} is wide enough anyway")
        if cramped == "height":
            check(height < DEFAULT_SIZE[1], f"the work area {area} is tall enough anyway")
        expected = (min(DEFAULT_SIZE[0], width), min(DEFAULT_SIZE[1], height))
        app = w.start_app()
        win = app.window(timeout=LOAD_TIMEOUT)
        g = wait_until(lambda: win.geometry() if win.geometry().width > 1 else None, 10)
        check((g.width, g.height) == expected,
              f"first window {g.width}x{g.height}, expected {expected[0]}x{expected[1]} "
              f"in the work area {area}")
        check(x <= g.x and y <= g.y and g.x + g.width <= x + width and g.y + g.height <= y + height,
              f"window at {g} reaches out of the work area {area}")
    test.__name__ = f"test_the_first_window_fits_the_screen_with_{name}"
    return test


MAXIMIZE_BUTTON = """(function () {
  var b = document.querySelector('#nimbus-win-chrome [data-action="maximize"]');
  return b ? [b.getAttribute('data-tip'), b.getAttribute('aria-label'),
              b.querySelector('path').getAttribute('d')] : null;
})()"""


def maximize_button(w):
    return w.service.page_eval(START_HOST, MAXIMIZE_BUTTON)


def test_the_maximise_button_says_restore_while_maximised_also_after_a_reload(w):
    app = w.start_app()
    win = app.window(timeout=LOAD_TIMEOUT)
    w.service.wait_for_report("load", host=START_HOST, timeout=LOAD_TIMEOUT)
    normal = maximize_button(w)
    check(normal and normal[:2] == ["Maximize", "Maximize"], f"button {normal}")

    bar = Bar(win)
    bar.press("maximize")
    wait_window(win, win.is_maximized, "the bar's maximise did nothing")
    wait_until(lambda: maximize_button(w)[:2] == ["Restore", "Restore"], 10,
               f"maximised, the button reads {maximize_button(w)}")
    check(maximize_button(w)[2] != normal[2], "the button's icon did not change")

    mark = w.service.mark()
    win.key("F5")
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT)
    wait_until(lambda: maximize_button(w)[:2] == ["Restore", "Restore"], 10,
               f"after a reload the button reads {maximize_button(w)}")

    # The window manager's own key restores it: the button follows.
    win.key("alt+F10")
    wait_window(win, lambda: not win.is_maximized(), "alt+F10 did not restore the window")
    wait_until(lambda: maximize_button(w) == normal, 10,
               f"restored, the button reads {maximize_button(w)}")


def quit_case(way):
    def test(w):
        host = TrayHost(w) if way == "tray_quit" else None
        app = w.start_app()
        app.window(timeout=LOAD_TIMEOUT)
        w.service.wait_for_report("load", host=START_HOST, timeout=LOAD_TIMEOUT)
        if host:
            host.click(host.wait_for_item(), "Quit")
        else:
            app.send_signal(signal.SIGTERM)
        check(app.wait_exit(15) == 0, app.stderr_tail())
        criticals = [line for line in app.stderr_lines() if "CRITICAL" in line]
        check(not criticals, f"critical warnings: {criticals}")
    test.__name__ = f"test_{way}_prints_no_critical_warning"
    return test


def test_run_sh_without_a_display_says_what_to_do(w):
    env = {k: v for k, v in w.env().items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    res = subprocess.run(["bash", os.path.join(REPO, "scripts", "run.sh")], env=env,
                         capture_output=True, text=True, timeout=60)
    check(res.returncode == 1, f"exit {res.returncode}: {res.stderr}")
    check("xvfb-run" in res.stderr and "desktop" in res.stderr, res.stderr)
    check(not res.stdout, f"it went on to set up or build: {res.stdout[:300]}")


CASES = [first_window_case(name) for name in PANELS]
CASES += [test_the_maximise_button_says_restore_while_maximised_also_after_a_reload]
CASES += [quit_case(way) for way in ("tray_quit", "sigterm")]
CASES += [test_run_sh_without_a_display_says_what_to_do]

if __name__ == "__main__":
    run(CASES)
