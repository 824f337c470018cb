#!/usr/bin/python3
"""What a desktop expects of a program that lives in the tray: one copy per data folder even
without a session bus, the keys a browser answers (reload, reload past the cache, zoom), and a
window that comes back to the front, where the user left it."""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import TrayHost  # noqa: E402
from service import START_HOST  # noqa: E402
from world import check, run, wait_until  # noqa: E402

LOAD_TIMEOUT = 40
NO_BUS = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}
HERE = os.path.dirname(os.path.abspath(__file__))


def start_loaded(w, args=(), env_extra=None):
    mark = w.service.mark()
    app = w.start_app(args, env_extra=env_extra)
    win = app.window(timeout=LOAD_TIMEOUT)
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT)
    return app, win


def data_files(home):
    """Every file in the data folder (the webview's profile aside) with its bytes and times."""
    out = {}
    for name in sorted(os.listdir(home.data_dir)):
        path = os.path.join(home.data_dir, name)
        if os.path.isfile(path):
            st = os.stat(path)
            with open(path, "rb") as f:
                out[name] = (f.read(), st.st_mtime_ns, st.st_ctime_ns)
    return out


# --- one copy per data folder --------------------------------------------------------------------

def test_without_a_bus_a_second_copy_says_so_and_leaves_the_first_alone(w):
    first, win = start_loaded(w, env_extra=NO_BUS)
    wait_until(lambda: "settings.json" in data_files(w.home), 10, "no settings.json was written")
    before = data_files(w.home)
    check("settings.json" in before, f"data folder holds {sorted(before)}")
    second = w.start_app(env_extra=NO_BUS)
    code = second.wait_exit(30)
    check(code == 0, f"the second copy ended with {code}: {second.stderr_tail()}")
    check(any("already running" in line for line in second.stderr_lines()),
          f"the second copy did not say why it ended: {second.stderr()!r}")
    check(not w.windows(pid=second.pid), "the second copy showed a window")
    check(data_files(w.home) == before, "the second copy changed the first one's files")
    check(first.alive(), "the first copy ended")


def test_a_lock_left_by_a_crashed_copy_does_not_block_the_next_start(w):
    first, _ = start_loaded(w, env_extra=NO_BUS)
    first.send_signal(signal.SIGKILL)
    first.wait_exit(10)
    # The lock is taken before the window shows, so the loaded page is the later event.
    again, win = start_loaded(w, env_extra=NO_BUS)
    check(again.alive() and win.is_viewable(), f"the next start did not run: {again.stderr()}")
    again.send_signal(signal.SIGTERM)
    check(again.wait_exit(15) == 0, again.stderr_tail())


# --- keys ----------------------------------------------------------------------------------------

def page_requests(w, since):
    return w.service.requests(host=START_HOST, path="/", method="GET", since=since)


def press_and_wait_for_load(w, win, keys):
    mark = w.service.mark()
    win.key(*keys)
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT,
                              message=f"{'+'.join(keys)} did not load the page again")
    return page_requests(w, mark)[0]


def test_f5_and_ctrl_r_reload_and_with_shift_past_the_cache(w):
    app, win = start_loaded(w)
    for keys, past_cache in ((("F5",), False), (("ctrl+r",), False),
                             (("ctrl+shift+r",), True), (("shift+F5",), True)):
        request = press_and_wait_for_load(w, win, keys)
        cache = (request.header("Cache-Control") or "").lower()
        pragma = (request.header("Pragma") or "").lower()
        bypassed = "no-cache" in cache or "no-cache" in pragma
        check(bypassed == past_cache,
              f"{keys}: Cache-Control {cache!r}, Pragma {pragma!r} (past the cache: {past_cache})")
        time.sleep(0.3)  # pacing the presses, not a wait for an event


def inner_width(w):
    return w.service.page_eval(START_HOST, "window.innerWidth")


def test_ctrl_plus_minus_zero_and_the_wheel_zoom_the_page(w):
    app, win = start_loaded(w)
    base = inner_width(w)
    check(base == 1280, f"innerWidth {base} at the start")
    win.key("ctrl+plus")
    wider = wait_until(lambda: inner_width(w) < base and inner_width(w), 10,
                       "Ctrl+plus did not zoom in")
    win.key("ctrl+minus", "ctrl+minus")
    wait_until(lambda: inner_width(w) > base, 10, "Ctrl+minus did not zoom out")
    win.key("ctrl+0")
    wait_until(lambda: inner_width(w) == base, 10, "Ctrl+0 did not reset the zoom")
    # Ctrl with the wheel turned up once.
    x, y = win.to_screen(640, 400)
    w.mouse_move(x, y)
    w.xdotool("keydown", "ctrl", "click", "4", "keyup", "ctrl")
    wait_until(lambda: inner_width(w) == wider, 10, "Ctrl with the wheel up did not zoom in")
    w.xdotool("keydown", "ctrl", "click", "5", "keyup", "ctrl")
    wait_until(lambda: inner_width(w) == base, 10, "Ctrl with the wheel down did not zoom out")


# --- raising in place ----------------------------------------------------------------------------

COVER = """
import gi, sys
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
win = Gtk.Window(title="Cover")
win.set_default_size(1920, 1080)
win.connect("destroy", Gtk.main_quit)
win.show_all()
win.present()
Gtk.main()
"""


def stacking(w):
    """Client windows from bottom to top."""
    out = w.x("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
    return [int(v.strip(), 16) for v in out.split("#", 1)[1].split(",")] if "#" in out else []


def cover(w):
    proc = w.spawn(["/usr/bin/python3", "-c", COVER], name="cover")
    cover_win = w.find_window("^Cover$", timeout=20)
    wait_until(lambda: stacking(w)[-1:] == [cover_win.id], 10, "the cover is not on top")
    return proc, cover_win


def on_top(w, win):
    return stacking(w)[-1:] == [win.id] and win.is_active()


def test_a_second_start_brings_the_window_to_the_front(w):
    app, win = start_loaded(w)
    cover(w)
    check(not on_top(w, win), "the window is still on top of the cover")
    second = w.start_app()
    check(second.wait_exit(30) == 0, second.stderr())
    wait_until(lambda: on_top(w, win), 10,
               f"the window was not raised above the cover: stacking {stacking(w)}, "
               f"active {w.active_window()}")


def test_the_tray_brings_the_window_back_where_the_user_left_it(w):
    host = TrayHost(w)
    app, win = start_loaded(w)
    item = host.wait_for_item()
    w.xdotool("windowsize", str(win.id), "1000", "640")
    w.xdotool("windowmove", str(win.id), "300", "170")
    wait_until(lambda: (win.geometry().x, win.geometry().y, win.geometry().width,
                        win.geometry().height) == (300, 170, 1000, 640), 10,
               f"the window did not move: {win.geometry()}")
    placed = win.geometry()
    for show in ("Show Sonalto", "activate"):
        win.key("alt+F4")
        wait_until(lambda: not win.is_viewable(), 10, "alt+F4 did not hide the window")
        cover_proc, _ = cover(w)
        if show == "activate":
            host.activate(item)
        else:
            host.click(item, show)
        win = app.shown_window(timeout=10)
        wait_until(lambda: win.geometry() == placed, 5,
                   f"after {show} the window is not where it was left, at {placed}: "
                   f"{win.geometry()}")
        wait_until(lambda: on_top(w, win), 10,
                   f"{show} did not bring the window to the front: stacking {stacking(w)}")
        cover_proc.kill()


if __name__ == "__main__":
    run([
        test_without_a_bus_a_second_copy_says_so_and_leaves_the_first_alone,
        test_a_lock_left_by_a_crashed_copy_does_not_block_the_next_start,
        test_f5_and_ctrl_r_reload_and_with_shift_past_the_cache,
        test_ctrl_plus_minus_zero_and_the_wheel_zoom_the_page,
        test_a_second_start_brings_the_window_to_the_front,
        test_the_tray_brings_the_window_back_where_the_user_left_it,
    ], case_timeout=300)
