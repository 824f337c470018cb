#!/usr/bin/python3
"""The bar drawn into the page as a title bar: what it says, whose presses it takes, its menu,
its size under the page's zoom, its tooltips, and the window keys Ctrl+W and Ctrl+Q."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import NotificationServer, TrayHost  # noqa: E402
from service import (OUTSIDE_HOST, PAGE_COLOR, START_HOST, Response,  # noqa: E402
                     reporting_page)
from test_foundation import (BAR_HEIGHT, Bar, button_x, end_with_sigterm,  # noqa: E402
                             rgb_of, start_loaded, wait_window, window_shot)
from test_media_controls import PAGE as PLAYER_PAGE, page, tone  # noqa: E402
from world import check, close_to, run, wait_until  # noqa: E402

LOAD_TIMEOUT = 30
TITLE = "document.querySelector('#nimbus-win-chrome .nimbus-win-chrome-title').textContent"
TRAY_NOTICE = "Sonalto keeps playing in the tray"


def bar_says(w, host, text):
    wait_until(lambda: w.service.page_eval(host, TITLE) == text, 10,
               f"the bar on {host} never said {text!r}: it says "
               f"{w.service.page_eval(host, TITLE)!r}")


# --- whose presses -------------------------------------------------------------------------------

# A page that makes its own close button in the bar, in mid-page, and turns Minimise into Close.
FORGED_BUTTONS = """(function () {
  var bar = document.getElementById('nimbus-win-chrome');
  var fake = document.createElement('button');
  fake.setAttribute('data-action', 'close');
  fake.style.cssText = 'position:fixed;left:300px;top:300px;width:300px;height:200px;' +
                       'pointer-events:auto;background:#c00';
  bar.appendChild(fake);
  bar.querySelector('[data-action="minimize"]').setAttribute('data-action', 'close');
  return bar.querySelectorAll('[data-action="close"]').length;
})()"""


def test_a_page_cannot_turn_the_users_presses_into_bar_commands(w):
    TrayHost(w)  # so that a close would hide the window, not minimise it
    app, win, first = start_loaded(w)
    closes = w.service.page_eval(START_HOST, FORGED_BUTTONS)
    check(closes == 3, f"the page did not plant its close buttons: {closes}")
    win.click(450, 400)  # on the page's own "close"
    Bar(win).press("minimize")  # on our Minimise, which the page renamed
    wait_window(win, lambda: win.wm_state() is not None and win.wm_state() != "Normal",
                "the press on Minimise did nothing")
    check(win.wm_state() == "Iconic",
          f"the page's buttons closed the window instead of minimising it: "
          f"WM_STATE {win.wm_state()}")
    still = w.service.ask(START_HOST, "report")
    check(still["docId"] == first["docId"], "the page was replaced")
    end_with_sigterm(app)


# --- what it says --------------------------------------------------------------------------------

def test_the_bar_says_the_name_the_track_and_an_outside_pages_host(w):
    w.service.route(START_HOST, "/tone.wav",
                    Response(200, tone(), "audio/wav", [("Accept-Ranges", "bytes")]))
    w.service.route(START_HOST, "/", lambda req: reporting_page("Orchard Music", PLAYER_PAGE))
    app, win, first = start_loaded(w)
    bar_says(w, START_HOST, "Sonalto")
    page(w, """navigator.mediaSession.metadata = new MediaMetadata({
      title: 'Song', artist: 'Band', album: 'Record'}); 1""")
    win.click(250, 245)  # Play
    bar_says(w, START_HOST, "Song \u2013 Band")
    check(win.title() == "Song \u2013 Band", f"window title {win.title()!r}")
    mark = w.service.mark()
    w.service.ask(START_HOST, "navigate", url=f"https://{OUTSIDE_HOST}/")
    w.service.wait_for_report("load", host=OUTSIDE_HOST, since=mark, timeout=LOAD_TIMEOUT,
                              message="the outside page never loaded")
    bar_says(w, OUTSIDE_HOST, OUTSIDE_HOST)
    end_with_sigterm(app)


# --- its menu ------------------------------------------------------------------------------------

LISTEN_FOR_MENUS = """(function () {
  window.__menus = [];
  document.addEventListener('contextmenu', function (e) {
    window.__menus.push([e.clientX, e.clientY]);
  }, true);
  return 1;
})()"""


def test_a_right_click_on_the_bar_never_opens_the_pages_menu(w):
    app, win, first = start_loaded(w)
    w.service.page_eval(START_HOST, LISTEN_FOR_MENUS)
    width = win.geometry().width
    win.click(400, BAR_HEIGHT // 2, button=3)  # the drag area
    win.key("Escape")  # whatever the window manager opened
    win.click(button_x(width, "close"), BAR_HEIGHT // 2, button=3)
    win.key("Escape")
    win.click(640, 400, button=3)  # the page's own, which proves the clicks arrive
    menus = wait_until(lambda: w.service.page_eval(START_HOST, "window.__menus") or None, 10,
                       "a right click in the page never reached it")
    win.key("Escape")
    check(len(menus) == 1 and menus[0][1] > BAR_HEIGHT,
          f"the page heard right clicks at {menus}; only the one in mid-page is its own")
    check(win.is_viewable() and win.wm_state() == "Normal", f"WM_STATE {win.wm_state()}")
    end_with_sigterm(app)


# --- zoom and tooltips ---------------------------------------------------------------------------

def test_the_bar_keeps_its_size_under_the_pages_zoom(w):
    app, win, first = start_loaded(w)
    width = win.geometry().width
    win.key("ctrl+plus")
    win.key("ctrl+plus")
    wait_until(lambda: w.service.page_eval(START_HOST, "window.innerWidth") == 1024, 10,
               "Ctrl+plus twice did not zoom the page to 125 %")
    bar = rgb_of(first["chrome"]["background"])

    def drawn():
        shot = window_shot(w, win)
        return shot if (close_to(shot.pixel(400, BAR_HEIGHT + 3), PAGE_COLOR)
                        and close_to(shot.pixel(400, BAR_HEIGHT - 4), bar, 3)) else None
    try:
        wait_until(drawn, 10)
    except Exception:
        shot = window_shot(w, win)
        shot.save_png(os.path.join(w.artifacts_dir, "zoomed-bar.png"))
        raise AssertionError(
            f"the bar grew with the zoom: at y {BAR_HEIGHT - 4} {shot.pixel(400, BAR_HEIGHT - 4)}, "
            f"at y {BAR_HEIGHT + 3} {shot.pixel(400, BAR_HEIGHT + 3)} (bar {bar}, page "
            f"{PAGE_COLOR})") from None
    shot = window_shot(w, win)
    for x in (2, width - 2):
        check(close_to(shot.pixel(x, BAR_HEIGHT // 2), bar, 3),
              f"the bar does not reach x {x}: {shot.pixel(x, BAR_HEIGHT // 2)}")
    Bar(win).press("maximize")
    wait_window(win, lambda: win.is_maximized(), "maximise at its usual place did nothing")
    end_with_sigterm(app)


TOOLTIP = """(function () {
  var b = document.querySelector('#nimbus-win-chrome [data-action="maximize"]');
  var tip = getComputedStyle(b, '::after');
  return {titles: document.querySelectorAll('#nimbus-win-chrome [title]').length,
          text: tip.content, shown: tip.visibility === 'visible' && tip.opacity === '1'};
})()"""


def test_the_maximise_tooltip_reads_restore_once_maximised(w):
    app, win, first = start_loaded(w)
    Bar(win).press("maximize")
    wait_window(win, lambda: win.is_maximized() and win.geometry().width == 1920,
                "maximise did not maximise the window")
    # Over the button where it is now, as the user would look for it.
    win.world.mouse_move(*win.to_screen(button_x(1920, "maximize"), BAR_HEIGHT // 2))
    tip = wait_until(lambda: (lambda t: t if t["shown"] else None)(
        w.service.page_eval(START_HOST, TOOLTIP)), 10, "no tooltip over the maximise button")
    check(tip["text"] == '"Restore"', f"the tooltip reads {tip['text']} on a maximised window")
    check(tip["titles"] == 0, f"{tip['titles']} elements of the bar carry the engine's tooltip")
    end_with_sigterm(app)


# --- window keys ---------------------------------------------------------------------------------

def test_ctrl_w_hides_like_close_saying_once_how_to_quit_and_ctrl_q_quits(w):
    tray = TrayHost(w)
    notices = NotificationServer(w)
    home = w.home
    for run_number in (1, 2):
        app, win, _ = start_loaded(w)
        name = tray.wait_for_item()
        win.key("ctrl+w")
        wait_window(win, lambda: not win.is_viewable(), "Ctrl+W did not hide the window")
        check(win.wm_state() in (None, "Withdrawn"), f"Ctrl+W minimised: {win.wm_state()}")
        tray.activate(name)
        # Shown again, it may be another X window.
        win = app.window(timeout=10)
        win.key("ctrl+w")
        wait_window(win, lambda: not win.exists() or not win.is_viewable(),
                    "Ctrl+W did not hide it again")
        tray.activate(name)
        win = app.window(timeout=10)
        win.key("ctrl+q")
        code = app.wait_exit(15)
        check(code == 0, f"Ctrl+Q ended the program with {code}: {app.stderr_tail()}")
        told = [n for n in notices.shown() if n.get("summary") == TRAY_NOTICE]
        check(len(told) == 1, f"after start {run_number}, told {len(told)} times: "
                              f"{notices.shown()}")
        check(w.home is home, "the second start got another home")
    body = told[0].get("body", "")
    check("Quit" in body and "Ctrl+Q" in body, f"the notice does not say how to quit: {body!r}")


def test_the_tray_menu_switches_track_notifications(w):
    tray = TrayHost(w)
    app, win, _ = start_loaded(w)
    name = tray.wait_for_item()
    outline = tray.menu_outline(name)
    check(outline[2:4] == ["Start Minimised", "Track Notifications*"],
          f"the menu reads {outline}")
    tray.click(name, "Track Notifications")
    wait_until(lambda: w.home.read_json("settings.json").get("trackNotifications") is False, 10,
               "unticking did not store trackNotifications false")
    check(tray.menu_outline(name)[3] == "Track Notifications", f"{tray.menu_outline(name)}")
    settings = w.home.read_json("settings.json")
    check(list(settings)[:3] == ["opacity", "alwaysOnTop", "startMinimised"],
          f"the other keys were not kept: {settings}")
    end_with_sigterm(app)


if __name__ == "__main__":
    run([
        test_a_page_cannot_turn_the_users_presses_into_bar_commands,
        test_the_bar_says_the_name_the_track_and_an_outside_pages_host,
        test_a_right_click_on_the_bar_never_opens_the_pages_menu,
        test_the_bar_keeps_its_size_under_the_pages_zoom,
        test_the_maximise_tooltip_reads_restore_once_maximised,
        test_ctrl_w_hides_like_close_saying_once_how_to_quit_and_ctrl_q_quits,
        test_the_tray_menu_switches_track_notifications,
    ])
