#!/usr/bin/python3
"""The tray: a StatusNotifierItem and its menu as a desktop panel sees them, the single running
copy, launch at login, links meant for a new tab going to the default browser, and mail links
leaving only from the user's own click."""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "helpers"))
from gi.repository import Gio, GLib  # noqa: E402

import bus_wire  # noqa: E402
from desktop import MENU_PATH, TrayHost, install_recording_browser  # noqa: E402
from service import OUTSIDE_HOST, START_HOST, html  # noqa: E402
from world import check, run, wait_until  # noqa: E402

MENU = ["Show Sonalto", "-", "Start Minimised", "Track Notifications*", "-", "Refresh",
        "Sign Out", "Scrobble to ListenBrainz\u2026", "-",
        "Check for Updates", "Version 2.0.6!", "Quit"]


def start_with_tray(w, args=()):
    host = TrayHost(w)
    app = w.start_app(args)
    item = host.wait_for_item()
    return host, app, item


def hidden(app):
    return not app.main_windows(visible=True)


def test_the_item_and_its_menu_read_as_a_panel_shows_them(w):
    host, app, item = start_with_tray(w)
    check(host.prop(item, "Id") == "app.sonalto.Sonalto", host.prop(item, "Id"))
    check(host.prop(item, "Status") == "Active", host.prop(item, "Status"))
    tooltip = host.prop(item, "ToolTip")
    check(tooltip[2] == "Sonalto", f"tooltip {tooltip}")
    pixmaps = host.prop(item, "IconPixmap")
    check(len(pixmaps) == 1 and pixmaps[0][:2] == (32, 32), f"icon {[p[:2] for p in pixmaps]}")
    width, height, argb = pixmaps[0]
    check(len(argb) == 32 * 32 * 4, f"{len(argb)} bytes of icon")
    check(any(argb[i] == 0xFF for i in range(0, len(argb), 4)), "the icon is fully transparent")
    check(host.menu_outline(item) == MENU, f"menu {host.menu_outline(item)}")


def test_a_primary_click_shows_the_window_hidden_in_the_tray(w):
    host, app, item = start_with_tray(w, ["--start-minimised"])
    w.service.wait_for_report("load", host=START_HOST, timeout=30)
    check(hidden(app), "started minimised, yet a window is visible")
    host.activate(item)
    window = app.window(timeout=10)
    check(window.is_viewable(), f"map state {window.map_state()}")


def test_start_minimised_twice_leaves_everything_as_it_was(w):
    host, app, item = start_with_tray(w, ["--start-minimised"])
    w.service.wait_for_report("load", host=START_HOST, timeout=30)
    settings = os.path.join(w.home.data_dir, "settings.json")
    entry = os.path.join(w.home.config_home, "autostart", "app.sonalto.Sonalto.desktop")
    with open(settings) as f:
        before = f.read()

    host.click(item, "Start Minimised")
    wait_until(lambda: os.path.exists(entry), 10, "no autostart entry after ticking")
    with open(entry) as f:
        text = f.read()
    check(f'Exec="{os.environ["SONALTO_BINARY"]}" --start-minimised\n' in text,
          f"autostart entry:\n{text}")
    check("Start Minimised*" in host.menu_outline(item), host.menu_outline(item))
    check('"startMinimised": true' in open(settings).read(), open(settings).read())
    check(hidden(app), "ticking Start Minimised showed the window")

    host.click(item, "Start Minimised")
    wait_until(lambda: not os.path.exists(entry), 10, "the autostart entry stayed")
    check(host.menu_outline(item) == MENU, host.menu_outline(item))
    check(open(settings).read() == before, open(settings).read())
    window = app.window(timeout=10)
    check(window.is_viewable(), "unticking did not show the window")


def test_quit_ends_the_program_with_zero(w):
    host, app, item = start_with_tray(w)
    app.window(timeout=20)
    started = time.monotonic()
    host.click(item, "Quit")
    code = app.wait_exit(6)
    check(code == 0, f"exit code {code}")
    check(time.monotonic() - started < 6, "quitting took too long")


def test_a_second_start_raises_the_first_and_ends(w):
    app = w.start_app(["--start-minimised"])
    w.service.wait_for_report("load", host=START_HOST, timeout=30)
    check(hidden(app), "started minimised, yet a window is visible")
    second = w.start_app()
    check(second.wait_exit(15) == 0, f"second start: {second.stderr()}")
    window = app.window(timeout=10)
    check(window.is_viewable(), "the first copy's window was not brought forward")
    check(app.alive(), "the first copy ended")


def test_a_tray_host_that_comes_later_still_gets_the_item(w):
    app = w.start_app()
    app.window(timeout=20)
    host = TrayHost(w, name="late-host")
    item = host.wait_for_item()
    check(host.menu_outline(item) == MENU, host.menu_outline(item))
    # A panel that restarts gets the item again.
    host.stop()
    again = TrayHost(w, name="restarted-host")
    again.wait_for_item()


def test_hostile_menu_calls_get_errors_not_a_crash(w):
    host, app, item = start_with_tray(w)
    app.window(timeout=20)
    bad_calls = [
        ("Event", (9999, "clicked", GLib.Variant("s", ""), 0), "(isvu)"),
        ("Event", (-1, "clicked", GLib.Variant("s", ""), 0), "(isvu)"),
        ("AboutToShow", (4242,), "(i)"),
        ("GetLayout", (777, -1, []), "(iias)"),
        ("GetProperty", (1, "no-such-property"), "(is)"),
        ("Event", ("1", "clicked"), "(ss)"),
        ("NoSuchMethod", None, None),
    ]
    for method, args, signature in bad_calls:
        try:
            host.call(item, "/MenuBar", "com.canonical.dbusmenu", method, args, signature)
        except GLib.Error:
            continue
        raise AssertionError(f"{method}{args} was accepted")
    errors = host.call(item, "/MenuBar", "com.canonical.dbusmenu", "EventGroup",
                       ([(9999, "clicked", GLib.Variant("s", ""), 0)],), "(a(isvu))")
    check(errors == ([9999],), f"EventGroup answered {errors}")
    check(app.alive(), "the program died")
    check(host.menu_outline(item) == MENU, host.menu_outline(item))


def test_without_a_session_bus_the_program_still_starts(w):
    app = w.start_app(env_extra={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"})
    window = app.window(timeout=20)
    check(window.is_viewable(), "no window")
    app.wait_for_stderr(r"^\[bus\] no session bus \(.+\): no tray icon, media controls or "
                        r"notifications this run; the lock file in the data folder still keeps "
                        r"Sonalto to one copy$", 10)
    app.send_signal(signal.SIGTERM)
    check(app.wait_exit(10) == 0, app.stderr())


def menu_call(host, item, method, *args, timeout=10000):
    reply = host.bus.call_sync(item, MENU_PATH, "com.canonical.dbusmenu", method,
                               GLib.Variant.new_tuple(*args), None, Gio.DBusCallFlags.NONE,
                               timeout, None)
    return reply.unpack()


def clicks(item_id, count):
    return GLib.Variant("a(isvu)", [(item_id, "clicked", GLib.Variant("s", ""), 0)] * count)


def menu_id(host, item, label):
    return next(i for i, props in host.menu(item) if props.get("label") == label)


def ints(count, value=1):
    return lambda body: body.array(4, lambda e: e.int32(value), count)


def names(count, name="label"):
    return lambda body: body.array(4, lambda e: e.string(name), count)


def test_oversized_menu_calls_are_refused_and_the_menu_still_answers(w):
    host, app, item = start_with_tray(w)
    app.window(timeout=20)

    def event(body):
        body.pad(8)
        body.int32(9999)
        body.string("clicked")
        body.variant("s", lambda v: v.string(""))
        body.uint32(0)

    root = [lambda b: b.int32(0), lambda b: b.int32(-1)]
    # No more ids than the menu has: one per entry, and the root.
    ids_in_menu = len(host.menu(item)) + 1
    calls = [
        ("GetGroupProperties", "aias", "one id more than the menu has",
         [ints(ids_in_menu + 1), names(0)]),
        ("AboutToShowGroup", "ai", "one id more than the menu has", [ints(ids_in_menu + 1)]),
        ("GetGroupProperties", "aias", "a million ids", [ints(1_000_000), names(0)]),
        ("GetGroupProperties", "aias", "65 ids", [ints(65), names(0)]),
        ("GetGroupProperties", "aias", "a million names", [ints(1), names(1_000_000)]),
        ("GetLayout", "iias", "a million names", root + [names(1_000_000, "x")]),
        ("GetLayout", "iias", "65 names", root + [names(65)]),
        ("AboutToShowGroup", "ai", "a million ids", [ints(1_000_000)]),
        ("EventGroup", "a(isvu)", "100,000 events", [lambda b: b.array(8, event, 100_000)]),
        ("EventGroup", "a(isvu)", "257 events", [lambda b: b.array(8, event, 257)]),
    ]
    for method, signature, what, parts in calls:
        body = bus_wire.Body()
        for write in parts:
            write(body)
        # A bound, not a measure: unbounded, the first of these kept the menu busy for 23 s.
        reply = bus_wire.call(w.dbus_address, item, MENU_PATH, "com.canonical.dbusmenu", method,
                              signature, body, timeout=20)
        check(reply.error == "org.freedesktop.DBus.Error.LimitsExceeded",
              f"{method} with {what}: {reply.error or 'answered'} {reply.error_message()}")
        check(host.menu_outline(item) == MENU, f"after {method} with {what}")
    # At the bound the calls still get whole answers.
    ids = [each for each, _ in host.menu(item)] + [0]
    answer = menu_call(host, item, "GetGroupProperties", GLib.Variant("ai", ids),
                       GLib.Variant("as", ["label"] * 64))[0]
    check([each for each, _ in answer] == ids, f"GetGroupProperties answered {answer}")
    errors = menu_call(host, item, "AboutToShowGroup", GLib.Variant("ai", [9999] * len(ids)))
    check(errors == ([], [9999]), f"AboutToShowGroup answered {errors}")
    check(app.alive(), "the program died")


def test_a_menu_call_names_each_entry_once(w):
    host, app, item = start_with_tray(w)
    app.window(timeout=20)
    show = menu_id(host, item, "Show Sonalto")
    answer = menu_call(host, item, "GetGroupProperties", GLib.Variant("ai", [show, 0, show, show]),
                       GLib.Variant("as", ["label", "label"]))[0]
    check(answer == [(show, {"label": "Show Sonalto"}), (0, {})], f"answered {answer}")
    errors = menu_call(host, item, "AboutToShowGroup", GLib.Variant("ai", [9999, show, 9999]))
    check(errors == ([], [9999]), f"AboutToShowGroup answered {errors}")
    errors = menu_call(host, item, "EventGroup", clicks(9999, 3))
    check(errors == ([9999],), f"EventGroup answered {errors}")


def test_two_hundred_clicks_in_one_event_group_act_once(w):
    host, app, item = start_with_tray(w)
    app.window(timeout=20)
    w.service.wait_for_report("load", host=START_HOST, timeout=30)
    since = w.service.mark()
    burst = clicks(menu_id(host, item, "Refresh"), 200)
    check(menu_call(host, item, "EventGroup", burst) == ([],), "EventGroup reported errors")
    w.service.wait_for_report("load", host=START_HOST, since=since, timeout=20)
    # A second reload of the burst would follow the first at once; one more click, well after
    # it, reloads after any such one.
    check(menu_call(host, item, "EventGroup", clicks(menu_id(host, item, "Refresh"), 1)) == ([],),
          "EventGroup reported errors")
    wait_until(lambda: len(w.service.reports("load", host=START_HOST, since=since)) >= 2, 20,
               "the later Refresh did not reload the page")
    loads = w.service.requests(host=START_HOST, path="/", since=since)
    check(len(loads) == 2, f"{len(loads)} page loads for the burst and one more click")

    # A toggle clicked 200 times in one group is ticked once, not flipped back and forth.
    burst = clicks(menu_id(host, item, "Start Minimised"), 200)
    check(menu_call(host, item, "EventGroup", burst) == ([],), "EventGroup reported errors")
    wait_until(lambda: "Start Minimised*" in host.menu_outline(item), 10,
               f"not ticked: {host.menu_outline(item)}")
    check(app.alive(), "the program died")


def start_real_tray(w):
    """A real tray host from Debian: gtk-sni-tray's bar along the top of the screen, black, with
    icons 48 pixels high, beside the watcher of the same project. It reads the item's properties
    and shows the menu with libdbusmenu-gtk3, as desktop panels do."""
    w.spawn(["status-notifier-watcher"], name="sni-watcher")
    wait_until(lambda: "org.kde.StatusNotifierWatcher" in w.bus_names(), 20, "no watcher")
    tray = w.spawn(["gtk-sni-tray-standalone", "--top", "--beginning", "--size", "48",
                    "--color", "#000000"], name="sni-tray")
    wait_until(lambda: any(n.startswith("org.kde.StatusNotifierHost") for n in w.bus_names()),
               20, "gtk-sni-tray did not register as a host")
    return tray


def icon_shown(w):
    """How much of the tray's first icon place is something other than the bar's black."""
    return 1 - w.screenshot().crop(0, 0, 48, 48).fraction((0, 0, 0), tolerance=16)


def open_menu(w, tray):
    w.click(24, 24, button=3)
    return wait_until(lambda: [x for x in w.windows(pid=tray.pid, visible=True)
                               if "POPUP_MENU" in x.window_type()], 10, "no menu opened")[0]


def test_a_real_tray_host_shows_the_icon_and_works_its_menu(w):
    tray = start_real_tray(w)
    check(icon_shown(w) < 0.05, "the tray shows something before Sonalto started")
    app = w.start_app(["--start-minimised"])
    w.service.wait_for_report("load", host=START_HOST, timeout=30)
    wait_until(lambda: icon_shown(w) > 0.5, 20, f"no icon in the tray: {icon_shown(w):.2f}")
    check(hidden(app), "started minimised, yet a window is visible")

    w.click(24, 24)
    window = app.window(timeout=10)
    check(window.is_viewable(), "a click on the icon did not show the window")

    # The menu as the host draws it: eleven entries and three separators, in one column.
    menu = open_menu(w, tray)
    check(menu.geometry().height > 150, f"menu {menu.geometry()}")
    # Down skips the separator: the second entry is Start Minimised.
    w.key("Down", "Down", "Return")
    entry = os.path.join(w.home.config_home, "autostart", "app.sonalto.Sonalto.desktop")
    wait_until(lambda: os.path.exists(entry), 10, "ticking Start Minimised made no autostart entry")
    settings = os.path.join(w.home.data_dir, "settings.json")
    check('"startMinimised": true' in open(settings).read(), open(settings).read())

    # Up from the top wraps to the last entry, Quit.
    open_menu(w, tray)
    w.key("Up", "Return")
    check(app.wait_exit(10) == 0, f"Quit from the tray: {app.stderr()}")
    wait_until(lambda: icon_shown(w) < 0.05, 10, "the icon stayed in the tray after Quit")
    check(tray.alive(), "the tray host ended")


LINK_PAGE = """<!DOCTYPE html><html><head><style>
html, body { margin: 0; background: #203040; }
a { position: absolute; left: 100px; top: 100px; width: 300px; height: 100px; display: block;
    background: #e0e000; }
</style></head><body>
<a id="out" href="https://elsewhere.example/path?q=1" target="_blank">elsewhere</a>
</body></html>"""


def test_a_link_for_a_new_tab_opens_in_the_default_browser(w):
    record = install_recording_browser(w)
    w.service.route(START_HOST, "/", html(LINK_PAGE))
    app = w.start_app()
    window = app.window(timeout=20)
    wait_until(lambda: w.service.requests(host=START_HOST, path="/"), 20, "start page not loaded")
    wait_until(lambda: window.pixel(250, 150) == (0xE0, 0xE0, 0x00), 20,
               f"the link never showed: pixel {window.pixel(250, 150)}")
    window.click(250, 150)
    opened = wait_until(lambda: os.path.exists(record) and open(record).read(), 15,
                        "the default browser was not asked to open the link")
    check(opened.strip() == "https://elsewhere.example/path?q=1", f"opened {opened!r}")
    check(len(app.main_windows(visible=True)) == 1, "a second window appeared")
    check(not w.service.requests(host="elsewhere.example"), "the link was loaded in Sonalto")


# Two links to the service's own pages, which a window the page opens would load in the player.
OWN_LINKS_PAGE = """<!DOCTYPE html><html><head><style>
html, body { margin: 0; background: #203040; }
a { position: absolute; left: 100px; width: 300px; height: 100px; display: block;
    background: #e0e000; }
</style></head><body>
<a href="https://music.orchard.com/shifted?q=1" style="top: 100px">shift</a>
<a href="https://music.orchard.com/ctrl" style="top: 250px">ctrl</a>
</body></html>"""


def test_a_link_the_user_asks_a_window_or_a_tab_for_goes_to_the_browser(w):
    record = install_recording_browser(w)
    w.service.route(START_HOST, "/", html(OWN_LINKS_PAGE))
    app = w.start_app()
    window = app.window(timeout=20)
    wait_until(lambda: window.pixel(250, 300) == (0xE0, 0xE0, 0x00), 20,
               f"the links never showed: pixel {window.pixel(250, 300)}")
    # Shift asks a window for the link, Ctrl a tab; each key is let go at once and the pointer
    # moves on, as a user's do, while the engine may not have asked yet.
    for (x, y), key in (((250, 150), "shift"), ((250, 300), "ctrl")):
        sx, sy = window.to_screen(x, y)
        w.xdotool("mousemove", str(sx), str(sy), "keydown", key, "click", "1", "keyup", key,
                  "mousemove_relative", "5", "5")
    wanted = ["https://music.orchard.com/shifted?q=1", "https://music.orchard.com/ctrl"]
    wait_until(lambda: os.path.exists(record) and wanted[1] in open(record).read(), 15,
               "the Ctrl-click's link did not reach the browser")
    check(open(record).read().split() == wanted, f"opened {open(record).read().split()}")
    check(not w.service.requests(host=START_HOST, path="/shifted") and
          not w.service.requests(host=START_HOST, path="/ctrl"), "a link was loaded in Sonalto")
    check(window.pixel(250, 150) == (0xE0, 0xE0, 0x00), "the player's page was replaced")
    check(len(app.main_windows(visible=True)) == 1, "a second window appeared")


MAIL_PAGE = """<!DOCTYPE html><html><head><style>
html, body { margin: 0; background: #203040; }
a { position: absolute; width: 200px; height: 80px; display: block; background: #e0e000; }
</style></head><body>
<a id="mail" href="mailto:someone@example.com?subject=Hi" style="left: 40px; top: 40px">m</a>
<a href="mailto:x@example.com?attach=/etc/passwd" style="left: 40px; top: 160px">a</a>
<a href="tel:+441234" style="left: 40px; top: 280px">t</a>
<a href="ftp://files.example/a" style="left: 300px; top: 40px">f</a>
<a id="scripted" href="mailto:script@example.com" style="left: 300px; top: 280px">s</a>
<iframe src="https://elsewhere.example/mail-frame"
  style="position: absolute; left: 300px; top: 160px; width: 200px; height: 80px; border: 0">
</iframe>
<script>document.getElementById("scripted").click();</script>
</body></html>"""

# A third-party frame's own mail link, filling the frame.
MAIL_FRAME = """<!DOCTYPE html><html><head><style>
html, body { margin: 0; background: #00e0e0; }
a { position: absolute; inset: 0; display: block; }
</style></head><body><a href="mailto:framed@example.com">f</a></body></html>"""


def install_recording_handler(w):
    """The recording browser, made the default handler of mailto, tel and ftp as well."""
    record = install_recording_browser(w)
    schemes = ("http", "https", "mailto", "tel", "ftp")
    apps = os.path.join(w.home.data_home, "applications", "record-browser.desktop")
    with open(apps) as f:
        entry = f.read()
    with open(apps, "w") as f:
        f.write(entry.replace("MimeType=x-scheme-handler/http;x-scheme-handler/https;",
                              "MimeType=" + "".join(f"x-scheme-handler/{s};" for s in schemes)))
    with open(os.path.join(w.home.config_home, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(
            f"x-scheme-handler/{s}=record-browser.desktop\n" for s in schemes))
    return record


def test_only_the_users_own_click_in_the_page_writes_a_mail(w):
    record = install_recording_handler(w)
    w.service.route(START_HOST, "/", html(MAIL_PAGE))
    w.service.route(OUTSIDE_HOST, "/mail-frame", html(MAIL_FRAME))
    app = w.start_app()
    window = app.window(timeout=20)
    wait_until(lambda: window.pixel(140, 80) == (0xE0, 0xE0, 0x00), 20,
               f"the links never showed: pixel {window.pixel(140, 80)}")
    wait_until(lambda: window.pixel(400, 200) == (0x00, 0xE0, 0xE0), 20,
               f"the frame never showed: pixel {window.pixel(400, 200)}")
    # What must not reach the desktop first; the one that must, last.
    window.click(140, 200)   # a mail with an attachment
    window.click(140, 320)   # a phone number
    window.click(400, 200)   # the user's own click, in a third-party frame
    x, y = window.to_screen(400, 80)
    w.xdotool("mousemove", str(x), str(y), "keydown", "ctrl", "click", "1", "keyup", "ctrl")
    window.click(140, 80)    # the user's own click on the page's mail link
    # Any earlier hand-off was started before this one, so it is in the record by now.
    wait_until(lambda: os.path.exists(record) and "someone@" in open(record).read(), 15,
               "the mail program was not asked to write the mail")
    opened = open(record).read().split()
    check(opened == ["mailto:someone@example.com?subject=Hi"], f"opened {opened}")
    # The Ctrl-click on an address no browser takes left the player where it was.
    check(window.pixel(400, 80) == (0xE0, 0xE0, 0x00), "the page was replaced")
    check(app.alive(), "the program died")


if __name__ == "__main__":
    run([
        test_the_item_and_its_menu_read_as_a_panel_shows_them,
        test_a_primary_click_shows_the_window_hidden_in_the_tray,
        test_start_minimised_twice_leaves_everything_as_it_was,
        test_quit_ends_the_program_with_zero,
        test_a_second_start_raises_the_first_and_ends,
        test_a_tray_host_that_comes_later_still_gets_the_item,
        test_hostile_menu_calls_get_errors_not_a_crash,
        test_oversized_menu_calls_are_refused_and_the_menu_still_answers,
        test_a_menu_call_names_each_entry_once,
        test_two_hundred_clicks_in_one_event_group_act_once,
        test_a_real_tray_host_shows_the_icon_and_works_its_menu,
        test_without_a_session_bus_the_program_still_starts,
        test_a_link_for_a_new_tab_opens_in_the_default_browser,
        test_a_link_the_user_asks_a_window_or_a_tab_for_goes_to_the_browser,
        test_only_the_users_own_click_in_the_page_writes_a_mail,
    ])
