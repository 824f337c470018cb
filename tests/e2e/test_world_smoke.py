#!/usr/bin/python3
"""The end-to-end world works on its own, without Sonalto: names, network, TLS trust, the
stand-in service and its pages, X, the window manager, D-Bus and the helpers."""
import os
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from service import (FRAME_COLOR, HOSTS, PAGE_COLOR, START_HOST, TOOLBAR_COLOR,  # noqa: E402
                     Service, fetch, html)
from world import SCREEN, check, close_to, run, wait_until  # noqa: E402

MINIBROWSER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "helpers", "minibrowser.py")


def browse(w, url, title="Minibrowser"):
    return w.spawn(["/usr/bin/python3", MINIBROWSER, url, title], name="minibrowser")


def test_names_and_network(w):
    for host in HOSTS:
        addrs = {ai[4][0] for ai in socket.getaddrinfo(host, 443, type=socket.SOCK_STREAM)}
        check(addrs == {"127.0.0.1"}, f"{host} resolves to {addrs}")
    try:
        socket.getaddrinfo("unknown.invalid", 443)
        raise AssertionError("an unknown name resolved")
    except socket.gaierror:
        pass
    routes = os.popen("ip route").read()
    check("default dev lo" in routes, f"no default route via lo: {routes!r}")


def test_https_with_the_system_bundle(w):
    # The default context reads the system bundle, which now holds only the test CA.
    status, headers, body = fetch(f"https://{START_HOST}/")
    check(status == 200, f"status {status}")
    check(b'<header class="cloudos-toolbar app"' in body, "no toolbar in the start page")
    req = w.service.wait_for_request(START_HOST, "/")
    check(req.scheme == "https", f"scheme {req.scheme}")
    status, _, _ = fetch("https://elsewhere.example/nothing-here")
    check(status == 404, f"unknown path gave {status}")
    status, _, _ = fetch("http://www.orchardcloud.com/")
    check(status == 200, f"plain http gave {status}")
    with open("/etc/ssl/certs/ca-certificates.crt") as f:
        check(f.read().count("BEGIN CERTIFICATE") == 1, "the bundle holds more than the test CA")


def test_desktop_is_up(w):
    info = w.x("xwininfo", "-root")
    check(f"Width: {SCREEN[0]}" in info and f"Height: {SCREEN[1]}" in info, info)
    names = w.bus_names()
    check("org.freedesktop.DBus" in names, f"bus names {names}")
    check(os.path.isdir(w.home.downloads), "no Downloads folder")
    with open(os.path.join(w.home.config_home, "user-dirs.dirs")) as f:
        check('XDG_DOWNLOAD_DIR="$HOME/Downloads"' in f.read(), "user-dirs.dirs")


def test_webkit_trusts_the_world(w):
    b = browse(w, f"https://{START_HOST}/")
    r = w.service.wait_for_report("load", host=START_HOST, timeout=30,
                                  message="WebKit did not load the start page")
    check(r["href"] == f"https://{START_HOST}/", f"href {r['href']}")
    check(r["title"] == "Orchard Music", f"title {r['title']}")
    check(r["onLine"] is True, "the page thinks it is offline")
    check(r["counts"] == {i: 0 for i in r["counts"]}, f"unexpected elements {r['counts']}")
    check(r["toolbar"]["height"] == "52px" and r["toolbar"]["visibility"] == "visible",
          f"toolbar {r['toolbar']}")
    check(r["bodyBorderTopWidth"] == "0px", f"border {r['bodyBorderTopWidth']}")
    check("tls-error" not in b.stderr(), b.stderr())
    # On demand: a fresh report and a script run by the service's page.
    reply = w.service.ask(START_HOST, "report")
    check(reply["docId"] == r["docId"], "the reply came from another document")
    check(w.service.page_eval(START_HOST, "6 * 7") == 42, "eval")
    check(w.service.page_eval(START_HOST, "Promise.resolve(document.title)") == "Orchard Music",
          "eval of a promise")


def test_webkit_rejects_an_untrusted_certificate(w):
    # The control: the same page behind a certificate the test CA did not sign fails.
    cert, key = w.make_certificate([START_HOST], signed_by_test_ca=False)
    other = Service(cert, key, https_port=8443, http_port=None).start()
    try:
        b = browse(w, f"https://{START_HOST}:8443/")
        b.wait_for_stderr(r"tls-error https://music\.orchard\.com:8443/", 30)
        check(not other.requests(include_test=True), "a request passed the TLS check")
    finally:
        other.stop()


def test_page_variants(w):
    w.service.set_flags(START_HOST, tamper=True, reload=True, frame=True)
    browse(w, f"https://{START_HOST}/")
    first = w.service.wait_for_report("load", lambda r: r["loadCount"] == 1, 30, START_HOST)
    tamper = w.service.wait_for_report("tamper", timeout=10, host=START_HOST)
    check(tamper["docId"] == first["docId"], "tamper report from another document")
    check(all(v == 0 for v in tamper["counts"].values()), f"tamper {tamper['counts']}")
    second = w.service.wait_for_report("load", lambda r: r["loadCount"] == 2, 15, START_HOST,
                                       message="the page did not reload itself")
    check(second["docId"] != first["docId"], "no new document after reload")
    frame = w.service.wait_for_report("frame", timeout=10, host="idm.orchard.com")
    check(frame["isTop"] is False and frame["href"] == "https://idm.orchard.com/frame",
          f"frame {frame['href']} top={frame['isTop']}")
    check(frame["counts"]["nimbus-win-chrome"] == 0, "chrome in the frame")
    check(w.service.page_eval("idm.orchard.com", "window.top !== window", top=False) is True,
          "eval in the frame")
    # The delayed start page: the request arrives, the page only after the delay.
    w.service.set_flags(START_HOST, tamper=False, reload=False, frame=False, delay_ms=1500)
    mark = w.service.mark()
    w.service.ask(START_HOST, "navigate", url=f"https://{START_HOST}/?churn=1")
    req = w.service.wait_for_request(START_HOST, "/", since=mark)
    load = w.service.wait_for_report("load", lambda r: "churn=1" in r["href"], 15, START_HOST,
                                     since=mark)
    check(load["_time"] - req.time >= 1.4, f"page came {load['_time'] - req.time:.2f}s after")
    # The first animation frames may come a moment after the load on a busy machine.
    wait_until(lambda: w.service.ask(START_HOST, "report")["churnFrames"] > 0, 10,
               "no churn frames")


def test_openbox_manages_windows(w):
    b = browse(w, f"https://{START_HOST}/", "Smoke window")
    win = w.find_window("^Smoke window$", pid=b.pid, timeout=20)
    check(win.title() == "Smoke window", f"title {win.title()!r}")
    check(win.parent() is not None and win.parent().id != int(w.x("xwininfo", "-root").split(
        "Window id: ")[1].split()[0], 16), "the window was not reparented by openbox")
    wait_until(lambda: win.wm_state() == "Normal", 5, "WM_STATE not Normal")
    check(win.is_viewable(), win.map_state())
    check(win.decorations() is None, f"motif hints {win.motif_hints()}")
    wait_until(win.is_active, 5, "new window not focused")
    before = win.geometry()
    w.press_until("alt+F10", win.is_maximized, "alt+F10 did not maximise")
    g = wait_until(lambda: (lambda g: g if g.width > before.width else None)(win.geometry()), 5,
                   "the maximised window did not grow")
    check(g.width <= SCREEN[0] and g.height <= SCREEN[1], f"geometry {g}")
    w.press_until("alt+F10", lambda: not win.is_maximized(), "alt+F10 did not restore")
    w.press_until("alt+F9", lambda: win.wm_state() == "Iconic", "alt+F9 did not minimise")
    check(win.is_hidden(), f"state {win.net_wm_state()}")
    check(win.map_state() == "IsUnMapped", win.map_state())
    win.activate()
    wait_until(lambda: win.wm_state() == "Normal" and win.is_viewable(), 5, "not restored")


def test_start_app_and_undecorated_windows(w):
    # A stand-in for the program: an undecorated browser window titled like it.
    fake = os.path.join(w.dir, "fake-sonalto")
    with open(fake, "w") as f:
        f.write(f'#!/bin/sh\nexec /usr/bin/python3 {MINIBROWSER} --undecorated '
                f'https://{START_HOST}/ Sonalto\n')
    os.chmod(fake, 0o755)
    saved = os.environ.get("SONALTO_BINARY")
    os.environ["SONALTO_BINARY"] = fake
    try:
        app = w.start_app()
    finally:
        if saved is None:
            del os.environ["SONALTO_BINARY"]
        else:
            os.environ["SONALTO_BINARY"] = saved
    win = app.window(timeout=20)
    check(win.pid() == app.pid, "window pid")
    check(win.decorations() == 0, f"motif hints {win.motif_hints()}")
    check(win.frame_extents() in (None, (0, 0, 0, 0)), f"frame extents {win.frame_extents()}")
    frame, g = win.parent(), win.geometry()
    check(frame.geometry() == g, f"openbox draws a border: frame {frame.geometry()} client {g}")
    check((g.width, g.height) == (1024, 700), f"size {g}")
    w.service.wait_for_report("load", host=START_HOST, timeout=30)
    app.send_signal(15)
    check(app.wait_exit(10) == -15, "exit by SIGTERM")
    wait_until(lambda: not win.exists(), 5, "the window outlived its process")


def test_screenshots_and_clicks(w):
    b = browse(w, f"https://{START_HOST}/?frame=1", "Shot")
    win = w.find_window("^Shot$", pid=b.pid, timeout=20)
    r = w.service.wait_for_report("load", host=START_HOST, timeout=30)
    w.service.wait_for_report("frame", host="idm.orchard.com", timeout=10)
    shot = wait_until(lambda: (lambda s: s if s.fraction(FRAME_COLOR, 4) > 0.01 else None)(
        win.screenshot()), 10, "the frame never showed on screen")
    shot.save_png(os.path.join(w.artifacts_dir, "minibrowser.png"))
    g = win.geometry()
    check((shot.width, shot.height) == (g.width, g.height), "crop size")
    bar = r["rects"]["service-toolbar"]
    check(close_to(shot.pixel(int(bar["width"]) - 5, int(bar["y"] + bar["height"] / 2)),
                   TOOLBAR_COLOR), "toolbar colour")
    check(close_to(shot.pixel(g.width - 5, g.height - 5), PAGE_COLOR), "page colour")
    btn = r["rects"]["report-btn"]
    mark = w.service.mark()
    win.click(int(btn["x"] + btn["width"] / 2), int(btn["y"] + btn["height"] / 2))
    click = w.service.wait_for_report("click", host=START_HOST, since=mark, timeout=5)
    check(click["target"] == "report-btn", f"clicked {click['target']}")
    check(w.pointer() == win.to_screen(int(btn["x"] + btn["width"] / 2),
                                       int(btn["y"] + btn["height"] / 2)), "pointer")


def test_processes_and_homes(w):
    p = w.spawn(["/bin/sh", "-c", 'echo "$HOME $XDG_DATA_HOME" >&2; exit 3'])
    check(p.wait_exit(5) == 3, "exit code")
    check(p.stderr().strip() == f"{w.home.path} {w.home.data_home}", p.stderr())
    q = w.spawn(["/bin/sh", "-c", "sleep 60 & sleep 60"])
    wait_until(lambda: len(q.descendants()) == 2, 5, "no children")
    kids = q.descendants()
    q.kill()
    wait_until(lambda: not any(os.path.exists(f"/proc/{k}") for k in kids), 5,
               "children survived kill (or were not reaped)")
    old = w.home
    new = w.new_home(downloads=None)
    check(new.path != old.path and new.downloads is None, "new home")
    check(not os.path.exists(os.path.join(new.config_home, "user-dirs.dirs")), "user-dirs")
    e = w.env(extra={"DBUS_SESSION_BUS_ADDRESS": None, "FOO": 1})
    check("DBUS_SESSION_BUS_ADDRESS" not in e and e["FOO"] == "1", "env edits")
    saved = os.environ.pop("SONALTO_BINARY", None)
    try:
        w.start_app()
        raise AssertionError("start_app without SONALTO_BINARY")
    except AssertionError as err:
        check("SONALTO_BINARY" in str(err), str(err))
    finally:
        if saved is not None:
            os.environ["SONALTO_BINARY"] = saved
    # A custom page of a test, with a cookie.
    w.service.route(START_HOST, "/custom", html("<p>custom</p>", headers=[("Set-Cookie", "a=b")]))
    status, headers, body = fetch(f"https://{START_HOST}/custom")
    check(status == 200 and body == b"<p>custom</p>" and ("Set-Cookie", "a=b") in headers,
          f"{status} {headers}")


if __name__ == "__main__":
    run([
        test_names_and_network,
        test_https_with_the_system_bundle,
        test_desktop_is_up,
        test_webkit_trusts_the_world,
        test_webkit_rejects_an_untrusted_certificate,
        test_page_variants,
        test_openbox_manages_windows,
        test_start_app_and_undecorated_windows,
        test_screenshots_and_clicks,
        test_processes_and_homes,
    ])
