#!/usr/bin/python3
"""What a user gets from Sonalto's first start: the frameless window with its loading page, the
service's page with the title bar drawn into it, the bar's buttons, moving and resizing the
window, ending on a signal, starting hidden, the settings file, and the fallback start page."""
import os
import signal
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from service import (CLOUD_HOST, ELEMENT_IDS, FRAME_COLOR, PAGE_COLOR,  # noqa: E402
                     START_HOST, TOOLBAR_COLOR, WaitTimeout)
from desktop import TrayHost  # noqa: E402
from world import APP_TITLE, close_to, check, run, wait_until  # noqa: E402

LOADING_COLOR = (0xF5, 0xF5, 0xF7)
BAR_HEIGHT = 28
BUTTON_WIDTH = 46
# The bar's buttons from the right end of the window: close is the rightmost 46 pixels.
BUTTONS = ("close", "maximize", "minimize", "refresh")
COMMAND_MARKER = "__nimbus_win_chrome__"
DEFAULT_SETTINGS = (b'{\n  "opacity": 1.0,\n  "alwaysOnTop": false,\n'
                    b'  "startMinimised": false\n}')
LOAD_TIMEOUT = 30


# --- helpers -------------------------------------------------------------------------------------

def button_x(width, action):
    """The x of the middle of a bar button in a window `width` pixels wide."""
    return width - BUTTON_WIDTH * BUTTONS.index(action) - BUTTON_WIDTH // 2


class Bar:
    """Presses on the bar's buttons with the real pointer. The bar takes at most one command per
    250 ms, so presses meant as separate commands are spaced a little beyond that."""

    SPACING = 0.3

    def __init__(self, win):
        self.win = win
        self.last = 0.0

    def press(self, action, repeat=1):
        wait = self.last + self.SPACING - time.monotonic()
        if wait > 0:
            time.sleep(wait)  # pacing the presses, not a wait for an event
        width = self.win.geometry().width
        self.win.click(button_x(width, action), BAR_HEIGHT // 2, repeat=repeat)
        self.last = time.monotonic()


def start_loaded(w, args=(), host=START_HOST):
    """Starts Sonalto and waits for its visible window and the service page's first report."""
    mark = w.service.mark()
    app = w.start_app(args)
    win = app.window(timeout=LOAD_TIMEOUT)
    report = w.service.wait_for_report("load", host=host, since=mark, timeout=LOAD_TIMEOUT,
                                       message=f"the page of {host} never reported its load")
    return app, win, report


def after_start_up_shows(app):
    """Waits until the program's own attempts to show its window at start (all within about
    two seconds of its start) are over, so that what the window manager reports next is the
    window's settled state."""
    wait = app.started + 2.5 - time.monotonic()
    if wait > 0:
        time.sleep(wait)  # the attempts follow the program's clock and leave no trace to wait for


def window_state(win):
    return (f"WM_STATE {win.wm_state()}, _NET_WM_STATE {sorted(win.net_wm_state())}, "
            f"{win.map_state()}, {win.geometry()}")


def wait_window(win, predicate, message, timeout=10):
    """Waits for the window manager to report a window state; on timeout the message tells the
    state the window is in."""
    try:
        return wait_until(predicate, timeout)
    except WaitTimeout:
        raise AssertionError(f"{message} (after {timeout}s: {window_state(win)})") from None


def end_with_sigterm(app):
    app.send_signal(signal.SIGTERM)
    code = app.wait_exit(15)
    check(code == 0, f"SIGTERM ended the program with {code}; stderr: {app.stderr_tail()}")


def check_counts(report, expected, what):
    counts = report["counts"]
    check(counts == expected, f"{what}: element counts {counts}, expected {expected}")


def check_no_command_reached_the_server(w):
    leaked = [r for r in w.service.requests() if COMMAND_MARKER in r.path]
    check(not leaked, f"a press on the bar navigated: {leaked}")


def rgb_of(css):
    """(r, g, b) of a computed CSS colour "rgb(r, g, b)"."""
    inner = css[css.index("(") + 1:css.index(")")]
    return tuple(int(float(v)) for v in inner.split(",")[:3])


def window_shot(w, win):
    g = win.geometry()
    return w.screenshot().crop(g.x, g.y, g.width, g.height)


def shows_loading_page(shot):
    """Whether (almost) every sampled point below the bar has the loading page's colour."""
    points = [(x, y) for x in range(20, shot.width - 20, shot.width // 16)
              for y in range(BAR_HEIGHT + 20, shot.height - 20, shot.height // 12)]
    hits = sum(1 for p in points if close_to(shot.pixel(*p), LOADING_COLOR, 1))
    return hits >= 0.9 * len(points)


def dark_box(shot, top):
    """The bounding box (x0, y0, x1, y1) of dark (text) pixels below `top`, on a 2-pixel grid."""
    x0 = y0 = 10 ** 9
    x1 = y1 = -1
    rgb, width = shot.rgb, shot.width
    for y in range(top, shot.height, 2):
        row = y * width * 3
        for x in range(0, width, 2):
            i = row + x * 3
            if rgb[i] + rgb[i + 1] + rgb[i + 2] < 384:
                x0, y0, x1, y1 = min(x0, x), min(y0, y), max(x1, x), max(y1, y)
    return None if x1 < 0 else (x0, y0, x1, y1)


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def check_default_settings_file(home):
    path = home.file("settings.json")
    try:
        wait_until(lambda: read_bytes(path) == DEFAULT_SETTINGS, 10)
    except WaitTimeout:
        raise AssertionError(f"settings.json is {read_bytes(path)!r}, expected the defaults "
                             f"{DEFAULT_SETTINGS!r}") from None


def write_settings(home, content):
    os.makedirs(home.data_dir, exist_ok=True)
    with open(home.file("settings.json"), "wb") as f:
        f.write(content)


# --- the window and its pages --------------------------------------------------------------------

def test_frameless_window_shows_the_loading_page_then_the_service(w):
    # The service answers slowly, so the program's own loading page has time to be seen.
    w.service.set_flags(START_HOST, delay_ms=5000)
    mark = w.service.mark()
    app = w.start_app()
    win = app.window(timeout=LOAD_TIMEOUT)
    check(win.title() == APP_TITLE, f"title {win.title()!r}")
    check(win.decorations() == 0, f"the window asks for decorations: {win.motif_hints()}")
    check(win.frame_extents() in (None, (0, 0, 0, 0)), f"frame extents {win.frame_extents()}")
    g = win.geometry()
    check((g.width, g.height) == (1280, 800), f"window size {g.width}x{g.height}")
    check(win.parent().geometry() == g,
          f"the window manager frames the window: frame {win.parent().geometry()}, window {g}")

    shown = []

    def loading_or_loaded():
        if w.service.reports("load", START_HOST, since=mark):
            return "loaded"
        shot = window_shot(w, win)
        shown.append(shot)
        # The page's colour comes a frame before its text, in one engine or the other.
        return shot if shows_loading_page(shot) and dark_box(shot, BAR_HEIGHT + 2) else None
    seen = wait_until(loading_or_loaded, LOAD_TIMEOUT,
                      "neither the loading page nor the service page showed")
    if seen == "loaded":
        if shown:
            shown[-1].save_png(os.path.join(w.artifacts_dir, "instead-of-loading-page.png"))
        colours = sorted({s.pixel(640, 400) for s in shown})
        raise AssertionError(
            "the window never showed the loading page before the service page arrived; while "
            f"the service took 5 s to answer, the window's middle showed {colours} "
            f"(the loading page is {LOADING_COLOR})")
    seen.save_png(os.path.join(w.artifacts_dir, "loading-page.png"))
    box = dark_box(seen, BAR_HEIGHT + 2)
    check(box is not None, "the loading page shows no text")
    x0, y0, x1, y1 = box
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    check(60 <= x1 - x0 <= 400 and 6 <= y1 - y0 <= 40,
          f"the loading page's text is not one short line: box {box}")
    check(abs(cx - 640) <= 10 and 390 <= cy <= 424,
          f"the loading page's text is not centred: its middle is at {cx:.0f},{cy:.0f}")
    check(not w.service.reports("load", START_HOST, since=mark),
          "the loading page was seen only after the service page had loaded")

    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT)
    wait_until(lambda: close_to(window_shot(w, win).pixel(640, 400), PAGE_COLOR), 10,
               "the service page did not replace the loading page on screen")
    check(not win.is_above(), f"the window stays above others: {win.net_wm_state()}")
    check_default_settings_file(w.home)
    end_with_sigterm(app)


def test_service_page_gets_one_title_bar_and_the_styles(w):
    w.service.set_flags(START_HOST, frame=True)
    app, win, r = start_loaded(w)
    check_counts(r, {i: 1 for i in ELEMENT_IDS}, "service page")
    check(r["chrome"]["actions"] == ["refresh", "minimize", "maximize", "close"],
          f"bar buttons {r['chrome']['actions']}")
    check(r["rects"]["nimbus-win-chrome"] == {"x": 0, "y": 0, "width": 1280, "height": 28},
          f"bar at {r['rects']['nimbus-win-chrome']}")
    tb = r["toolbar"]
    check(tb["height"] == "0px" and tb["rectHeight"] == 0 and tb["visibility"] == "hidden",
          f"the service's toolbar is not collapsed: {tb}")
    check(r["bodyBorderTopWidth"] == "28px", f"body top border {r['bodyBorderTopWidth']}")
    buttons = w.service.page_eval(START_HOST, """
        Array.prototype.map.call(document.querySelectorAll('#nimbus-win-chrome [data-action]'),
          function (b) { var r = b.getBoundingClientRect();
                         return [b.getAttribute('data-action'), r.left, r.top, r.width, r.height]; })
    """)
    # The buttons fill the bar's height above its 1-pixel bottom border line.
    expected = [[a, 1280 - BUTTON_WIDTH * (4 - i), 0, BUTTON_WIDTH, BAR_HEIGHT - 1]
                for i, a in enumerate(("refresh", "minimize", "maximize", "close"))]
    check(buttons == expected, f"buttons {buttons}, expected {expected}")

    # The sign-in frame: the fonts and the toolbar rule, but no bar.
    f = w.service.wait_for_report("frame", host="idm.orchard.com", timeout=LOAD_TIMEOUT)
    check_counts(f, {"nimbus-win-chrome": 0, "nimbus-win-chrome-style": 0,
                     "nimbus-win-font-fix": 1, "nimbus-win-toolbar-hide": 1}, "sign-in frame")
    check(f["styleLengths"]["nimbus-win-font-fix"] and f["styleLengths"]["nimbus-win-toolbar-hide"],
          f"empty styles in the frame: {f['styleLengths']}")
    check(f["bodyBorderTopWidth"] == "0px", f"frame body border {f['bodyBorderTopWidth']}")
    fx, fy, fw, fh = w.service.page_eval(START_HOST, """
        (function () { var r = document.getElementById('signin-frame').getBoundingClientRect();
                       return [r.left, r.top, r.width, r.height].map(Math.round); })()
    """)

    # On screen: the bar across the top in its own colour, the page below it, no toolbar, and
    # the sign-in frame's top rows in the frame's own colour.
    def drawn():
        shot = window_shot(w, win)
        return shot if (close_to(shot.pixel(400, BAR_HEIGHT + 4), PAGE_COLOR)
                        and close_to(shot.pixel(fx + fw // 2, fy + fh - 4), FRAME_COLOR)) else None
    shot = wait_until(drawn, 10, "the screen never showed the service page with its frame")
    shot.save_png(os.path.join(w.artifacts_dir, "service-page.png"))
    bar = rgb_of(r["chrome"]["background"])
    check(close_to(shot.pixel(400, 10), bar, 3), f"bar pixel {shot.pixel(400, 10)}, not {bar}")
    check(shot.count(TOOLBAR_COLOR, 8) == 0, "the service's toolbar is visible on screen")
    top_of_frame = shot.crop(fx, fy, fw, BAR_HEIGHT)
    check(top_of_frame.fraction(FRAME_COLOR, 8) > 0.98,
          f"the top of the sign-in frame is painted over (frame at {fx},{fy}); "
          f"{top_of_frame.fraction(bar, 3):.0%} of it has the bar's colour")
    end_with_sigterm(app)


def test_title_bar_survives_removal_and_reload(w):
    w.service.set_flags(START_HOST, tamper=True, reload=True)
    app, win, first = start_loaded(w)
    check(first["loadCount"] == 1, f"first report has loadCount {first['loadCount']}")
    check_counts(first, {i: 1 for i in ELEMENT_IDS}, "first load")
    t = w.service.wait_for_report("tamper", host=START_HOST, timeout=LOAD_TIMEOUT)
    check(t["docId"] == first["docId"], "tamper report from another document")
    check(all(n == 0 for n in t["countsRightAfter"].values()),
          f"the page could not remove the elements: {t['countsRightAfter']}")
    check(not t["framesTimedOut"], "the page got no animation frames after removing them")
    counts = t["counts"]
    for i in ("nimbus-win-chrome", "nimbus-win-chrome-style", "nimbus-win-toolbar-hide"):
        check(counts[i] == 1, f"two frames after the page removed them: {counts}")
    # The font style is put back on the next page load, not by a watcher; never twice.
    check(counts["nimbus-win-font-fix"] <= 1, f"font style duplicated: {counts}")
    second = w.service.wait_for_report("load", lambda r: r["loadCount"] == 2, LOAD_TIMEOUT,
                                       START_HOST, message="the page did not reload itself")
    check(second["docId"] != first["docId"], "no new document after the reload")
    check_counts(second, {i: 1 for i in ELEMENT_IDS}, "after reload")
    check(second["bodyBorderTopWidth"] == "28px" and second["toolbar"]["rectHeight"] == 0,
          f"after reload: border {second['bodyBorderTopWidth']}, toolbar {second['toolbar']}")
    end_with_sigterm(app)


# --- the bar's buttons ---------------------------------------------------------------------------

def test_bar_buttons_minimise_maximise_refresh_and_close(w):
    TrayHost(w)  # closing hides the window in the tray only where a tray shows the icon
    app, win, first = start_loaded(w)
    bar = Bar(win)
    home = win.geometry()

    bar.press("minimize")
    wait_window(win, lambda: win.wm_state() == "Iconic" and win.is_hidden(),
                "minimise did not iconify the window")
    win.activate()  # as a task bar would
    wait_window(win, lambda: win.wm_state() == "Normal" and win.is_viewable(),
                "the window did not come back from the task bar")

    bar.press("maximize")
    wait_window(win, lambda: win.is_maximized() and win.geometry().width == 1920,
                "maximise did not maximise the window")
    bar.press("maximize")
    wait_window(win, lambda: not win.is_maximized() and win.geometry() == home,
                f"maximise again did not restore the window to {home}")

    mark = w.service.mark()
    bar.press("refresh")
    again = w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT,
                                      message="refresh did not reload the start page")
    check(again["docId"] != first["docId"], "refresh did not load a new document")
    starts = w.service.requests(START_HOST, "/", since=mark)
    check(len(starts) == 1, f"one refresh made {len(starts)} requests for the start page")
    check_counts(again, {i: 1 for i in ELEMENT_IDS}, "after refresh")

    bar.press("close")
    wait_window(win, lambda: not win.is_viewable(), "close did not take the window off screen")
    check(win.wm_state() in (None, "Withdrawn"),
          f"close minimised instead of hiding: WM_STATE {win.wm_state()}")
    check(win.exists(), "close destroyed the window")
    check(app.alive(), f"close ended the program: exit {app.poll()}")
    still = w.service.ask(START_HOST, "report")
    check(still["docId"] == again["docId"], "the page was replaced when the window closed")
    check_no_command_reached_the_server(w)
    end_with_sigterm(app)


def test_two_quick_presses_on_refresh_send_one_command(w):
    app, win, first = start_loaded(w)
    # A slow answer keeps the pressed page in place while the second press lands on it.
    w.service.set_flags(START_HOST, delay_ms=1500)
    bar = Bar(win)
    mark = w.service.mark()
    bar.press("refresh", repeat=2)  # two clicks 80 ms apart
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT,
                              message="refresh did not reload the start page")
    starts = w.service.requests(START_HOST, "/", since=mark)
    check(len(starts) == 1,
          f"two presses within 250 ms made {len(starts)} requests for the start page")
    check_no_command_reached_the_server(w)
    end_with_sigterm(app)


# Every way a page script or a frame it embeds might work the bar: the old command path, the
# channel, and the bar's own buttons clicked or pressed by script.
FORGED_COMMANDS = """(function () {
  var tried = [];
  var handlers = window.webkit && window.webkit.messageHandlers;
  tried.push("channel " + (handlers ? Object.keys(handlers).join(",") || "none" : "absent"));
  try {
    window.webkit.messageHandlers.sonalto.postMessage('{"type":"command","command":"minimize"}');
    tried.push("posted");
  } catch (e) { tried.push("post refused"); }
  var buttons = document.querySelectorAll("#nimbus-win-chrome [data-action]");
  tried.push("buttons " + buttons.length);
  buttons.forEach(function (b) {
    if (b.getAttribute("data-action") === "close") return;
    b.dispatchEvent(new PointerEvent("pointerdown", {bubbles: true, button: 0}));
    b.click();
  });
  for (var i = 0; i < 3; i++) {
    var frame = document.createElement("iframe");
    frame.src = "https://elsewhere.example/deep/x/__nimbus_win_chrome__/" +
                ["minimize", "maximize", "refresh"][i];
    document.body.appendChild(frame);
  }
  return tried.join("; ");
})()"""


def test_neither_the_page_nor_a_frame_it_embeds_can_work_the_bar(w):
    w.service.set_flags(START_HOST, frame=True)
    mark = w.service.mark()
    app, win, first = start_loaded(w)
    w.service.wait_for_report("frame", host="idm.orchard.com", since=mark, timeout=LOAD_TIMEOUT,
                              message="the sign-in frame never loaded")
    home = win.geometry()
    top = w.service.page_eval(START_HOST, FORGED_COMMANDS)
    framed = w.service.page_eval("idm.orchard.com", FORGED_COMMANDS, top=False)
    print(f"# top page: {top}\n# frame: {framed}")
    check("posted" not in top and "posted" not in framed,
          f"a page script reached the channel: {top} / {framed}")
    check("buttons 4" in top, f"the top page's script did not find the bar's buttons: {top}")
    # An iframe navigating itself to the old command path, and asking for it on load.
    since = w.service.mark()
    w.service.page_eval("idm.orchard.com", """setTimeout(function () {
      location.href = "https://idm.orchard.com/deep/x/__nimbus_win_chrome__/refresh";
    }, 0), true""", top=False)
    w.service.wait_for_request("idm.orchard.com", f"/deep/x/{COMMAND_MARKER}/refresh",
                               since=since, timeout=10, message="the frame did not navigate")
    # The frame's next navigation passes the program after that one: once the frame reported
    # from it, the command had its chance.
    w.service.page_eval(START_HOST, """(function () {
      document.getElementById("signin-frame").src =
          "https://idm.orchard.com/frame?again=1";
      return true; })()""")
    w.service.wait_for_report("frame", host="idm.orchard.com", since=since, timeout=LOAD_TIMEOUT,
                              message="the frame did not load again")
    check(win.wm_state() == "Normal" and win.is_viewable() and not win.is_maximized(),
          f"the window moved on the page's say-so: {window_state(win)}")
    check(win.geometry() == home, f"the window changed from {home}: {window_state(win)}")
    still = w.service.ask(START_HOST, "report")
    check(still["docId"] == first["docId"], "the page was reloaded on the page's say-so")
    starts = w.service.requests(START_HOST, "/", since=mark)
    check(len(starts) == 1, f"the start page was asked for {len(starts)} times")
    # The user's own press still works.
    Bar(win).press("maximize")
    wait_window(win, lambda: win.is_maximized(), "a real press on maximise did nothing")
    end_with_sigterm(app)


def test_a_press_on_the_bar_while_the_page_loads_does_not_stop_it(w):
    w.service.set_flags(START_HOST, delay_ms=4000)
    mark = w.service.mark()
    app = w.start_app()
    win = app.window(timeout=LOAD_TIMEOUT)
    w.service.wait_for_request(START_HOST, "/", since=mark, timeout=LOAD_TIMEOUT)
    # Not before a negative check: a moment for the loading page's bar to take the press.
    time.sleep(0.5)
    Bar(win).press("maximize")
    wait_window(win, lambda: win.is_maximized(), "maximise on the loading page did nothing")
    report = w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT,
                                       message="the press stopped the page that was loading")
    check(report["counts"]["nimbus-win-chrome"] == 1, f"counts {report['counts']}")
    check_no_command_reached_the_server(w)
    end_with_sigterm(app)


def test_back_to_the_loading_page_moves_on_to_the_player(w):
    app, win, first = start_loaded(w)
    mark = w.service.mark()
    w.service.page_eval(START_HOST, "setTimeout(function () { history.back(); }, 0), true")
    again = w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT,
                                      message="Back left the window on the loading page")
    check(again["docId"] != first["docId"], "Back did not lead to a new load of the player")
    mark = w.service.mark()
    win.key("F5")  # the reload key works there as everywhere
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT,
                              message="F5 did nothing after Back")
    end_with_sigterm(app)


# --- moving and resizing -------------------------------------------------------------------------

def test_dragging_the_bar_moves_double_click_maximises_edges_resize(w):
    app, win, _ = start_loaded(w)
    g0 = win.geometry()

    win.drag(200, BAR_HEIGHT // 2, 150, 100)
    g1 = wait_window(win, lambda: (lambda g: g if (g.x, g.y) != (g0.x, g0.y) else None)(
        win.geometry()), f"dragging the bar did not move the window from {g0}")
    check(abs(g1.x - g0.x - 150) <= 3 and abs(g1.y - g0.y - 100) <= 3,
          f"moved from {g0} to {g1}, not by 150,100")
    check((g1.width, g1.height) == (g0.width, g0.height), f"the move resized: {g1}")

    # A press on a button is never a drag.
    mark = w.service.mark()
    win.drag(button_x(g1.width, "refresh"), BAR_HEIGHT // 2, -150, 100)
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT,
                              message="the press on the refresh button did not refresh")
    check(win.geometry() == g1, f"a drag from the refresh button moved the window: "
                                f"{g1} -> {win.geometry()}")

    win.double_click(300, BAR_HEIGHT // 2)
    wait_window(win, lambda: win.is_maximized() and win.geometry().width == 1920,
                "a double click on the bar did not maximise the window")
    win.double_click(300, BAR_HEIGHT // 2)
    wait_window(win, lambda: not win.is_maximized() and win.geometry() == g1,
                f"a second double click did not restore the window to {g1}")

    win.drag(g1.width - 2, g1.height - 2, -200, -100)
    g2 = wait_window(win, lambda: (lambda g: g if g.width != g1.width else None)(
        win.geometry()), f"dragging the bottom-right edge did not resize {g1}")
    check(abs(g2.width - (g1.width - 200)) <= 4 and abs(g2.height - (g1.height - 100)) <= 4,
          f"resized from {g1} to {g2}, not by -200,-100")
    check((g2.x, g2.y) == (g1.x, g1.y), f"the resize moved the window: {g1} -> {g2}")
    end_with_sigterm(app)


# --- ending, starting hidden ---------------------------------------------------------------------

def test_termination_signals_end_with_code_zero(w):
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        w.new_home()
        app, win, _ = start_loaded(w)
        app.send_signal(sig)
        code = app.wait_exit(15)
        check(code == 0, f"{sig.name} ended the program with {code}; stderr: "
                         f"{app.stderr_tail()}")
        wait_until(lambda: not win.exists(), 10, f"the window outlived the program ({sig.name})")


def test_start_minimised_keeps_the_window_hidden(w):
    mark = w.service.mark()
    app = w.start_app(["--start-minimised"])
    w.service.wait_for_request(START_HOST, "/", since=mark, timeout=LOAD_TIMEOUT,
                               message="the hidden program did not load the start page")
    r = w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT)
    check(r["visibilityState"] == "hidden", f"the page thinks it is {r['visibilityState']}")
    check_counts(r, {i: 1 for i in ELEMENT_IDS}, "hidden service page")
    # The program gives up showing a window it failed to show within about two seconds of its
    # start and shows it on the first page load; watch past both.
    until = max(app.started + 3.0, time.monotonic() + 1.0)
    while time.monotonic() < until:
        shown = [x for x in app.main_windows() if x.is_viewable()]
        check(not shown, f"a window of the program appeared: {shown}")
        check(app.alive(), f"the program ended: {app.poll()}")
        time.sleep(0.1)  # a watch over the give-up time, which leaves no event to wait for
    end_with_sigterm(app)


# --- the settings file ---------------------------------------------------------------------------

def test_always_on_top_from_the_settings_file(w):
    content = b'{\n  "opacity": 1.0,\n  "alwaysOnTop": true,\n  "startMinimised": false\n}'
    write_settings(w.home, content)
    app, win, _ = start_loaded(w)
    after_start_up_shows(app)
    wait_window(win, win.is_above, "the window is not kept above other windows")
    check(read_bytes(w.home.file("settings.json")) == content,
          "a settings file that needed no repair was rewritten")
    end_with_sigterm(app)


def close_failure_box(app):
    """A start-up failure is shown in a message box too, for a start from the application menu
    has no terminal; the program ends once it is closed."""
    box = wait_until(lambda: app.dialogs(), 20,
                     f"no message box for the failure; stderr: {app.stderr_tail()}")[0]
    check(box.title() == "Sonalto", f"the box is titled {box.title()!r}")
    check(app.alive(), "the program ended before the box was closed")
    box.key("Return")


def test_settings_file_that_is_not_utf8_stops_the_start(w):
    content = b'{\n  "opacity": 1.0,\n  "alwaysOnTop": "\xff\xfe",\n  "startMinimised": false\n}'
    write_settings(w.home, content)
    app = w.start_app()
    close_failure_box(app)
    code = app.wait_exit(20)
    check(code == 101, f"exit code {code}; stderr: {app.stderr_tail()}")
    lines = [line for line in app.stderr_lines() if line.strip()]
    check(len(lines) == 1, f"stderr has {len(lines)} lines: {lines}")
    check(lines[0].startswith("Failed to setup app: ") and "UTF-8" in lines[0],
          f"stderr line {lines[0]!r}")
    check(read_bytes(w.home.file("settings.json")) == content,
          "the unreadable settings file was changed")
    check(not app.main_windows(), "a window appeared")


def test_malformed_settings_file_is_replaced_by_the_defaults(w):
    variants = {
        "text after the object": b'{"opacity": 0.5, "alwaysOnTop": true} trailing',
        "a byte-order mark": b'\xef\xbb\xbf{"alwaysOnTop": true}',
    }
    for what, content in variants.items():
        home = w.new_home()
        write_settings(home, content)
        app, win, _ = start_loaded(w)
        try:
            check_default_settings_file(home)
        except AssertionError as e:
            raise AssertionError(f"with {what}: {e}") from None
        check(read_bytes(home.file("settings.json.broken")) == content,
              f"with {what}: the broken file was not kept as settings.json.broken")
        check(any(line.startswith("[settings] settings.json is unusable (") and
                  line.endswith("): kept as settings.json.broken, starting with the defaults")
                  for line in app.stderr_lines()),
              f"with {what}: no line says the file was kept aside: {app.stderr_lines()}")
        after_start_up_shows(app)
        wait_window(win, lambda: not win.is_above(),
                    f"with {what}: the window is kept above, as the broken file said")
        end_with_sigterm(app)


def test_settings_file_that_is_a_fifo_stops_the_start_at_once(w):
    os.makedirs(w.home.data_dir, exist_ok=True)
    os.mkfifo(w.home.file("settings.json"), 0o600)
    app = w.start_app()
    close_failure_box(app)
    code = app.wait_exit(20)
    check(code == 101, f"exit code {code}; stderr: {app.stderr_tail()}")
    lines = [line for line in app.stderr_lines() if line.strip()]
    check(len(lines) == 1 and lines[0].startswith("Failed to setup app: ") and
          lines[0].endswith("settings.json: not a regular file"), f"stderr {lines}")
    check(stat.S_ISFIFO(os.stat(w.home.file("settings.json")).st_mode), "the FIFO was replaced")


def test_temporary_files_of_interrupted_saves_are_removed_at_start(w):
    os.makedirs(w.home.data_dir, exist_ok=True)
    ended = w.spawn(["true"])
    ended.wait_exit(10)
    stale = [f"cookies.tmp.{ended.pid}.0", f"settings.tmp.{ended.pid}.3"]
    for name in stale + ["notes.tmp.txt"]:
        with open(w.home.file(name), "w") as f:
            f.write('[{"name": "X-ORCHARD-WEBAUTH-TOKEN", "value": "secret"')
    app, _, _ = start_loaded(w)
    left = [name for name in stale if os.path.exists(w.home.file(name))]
    check(not left, f"left at start: {left}")
    check(os.path.exists(w.home.file("notes.tmp.txt")), "a file of another naming was removed")
    check("[files] removed 2 temporary files of interrupted saves" in app.stderr_lines(),
          f"stderr {app.stderr_lines()}")
    end_with_sigterm(app)


# --- the start page ------------------------------------------------------------------------------

def test_unparsable_start_url_falls_back_to_the_cloud_host(w):
    binary = os.path.join(os.path.dirname(os.environ.get("SONALTO_BINARY", "")), "tests", "e2e",
                          "sonalto-unparsable-start")
    if not os.access(binary, os.X_OK):
        print(f"# skipped: {binary} (the program built with a start page that is no URL) "
              "does not exist")
        return
    saved = os.environ["SONALTO_BINARY"]
    os.environ["SONALTO_BINARY"] = binary
    try:
        app, win, r = start_loaded(w, host=CLOUD_HOST)
    finally:
        os.environ["SONALTO_BINARY"] = saved
    check(r["href"] == f"https://{CLOUD_HOST}/", f"fell back to {r['href']}")
    check_counts(r, {i: 1 for i in ELEMENT_IDS}, "fallback page")
    check(win.title() == APP_TITLE, f"title {win.title()!r}")
    check(not w.service.requests(START_HOST), "the program asked the usual start host")
    end_with_sigterm(app)


if __name__ == "__main__":
    run([
        test_frameless_window_shows_the_loading_page_then_the_service,
        test_service_page_gets_one_title_bar_and_the_styles,
        test_title_bar_survives_removal_and_reload,
        test_bar_buttons_minimise_maximise_refresh_and_close,
        test_two_quick_presses_on_refresh_send_one_command,
        test_neither_the_page_nor_a_frame_it_embeds_can_work_the_bar,
        test_a_press_on_the_bar_while_the_page_loads_does_not_stop_it,
        test_back_to_the_loading_page_moves_on_to_the_player,
        test_dragging_the_bar_moves_double_click_maximises_edges_resize,
        test_termination_signals_end_with_code_zero,
        test_start_minimised_keeps_the_window_hidden,
        test_always_on_top_from_the_settings_file,
        test_settings_file_that_is_not_utf8_stops_the_start,
        test_malformed_settings_file_is_replaced_by_the_defaults,
        test_settings_file_that_is_a_fifo_stops_the_start_at_once,
        test_temporary_files_of_interrupted_saves_are_removed_at_start,
        test_unparsable_start_url_falls_back_to_the_cloud_host,
    ])
