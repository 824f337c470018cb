#!/usr/bin/python3
"""When the service cannot be reached: Sonalto's own error page saying what failed, with a Try
Again button and a working title bar; tries of its own with back-off, at once when the network
comes back or the window is shown again; certificate failures that are never passed over; and
the title bar on the loading page."""
import os
import re
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from service import START_HOST, text  # noqa: E402
from world import ENGINE, check, close_to, run, wait_until  # noqa: E402

LOAD_TIMEOUT = 40
BAR_HEIGHT = 28
BUTTON_WIDTH = 46
BUTTONS = ("close", "maximize", "minimize", "refresh")
ERROR_BACKGROUND = (0xF5, 0xF5, 0xF7)
TRY_AGAIN = (0x2B, 0x6C, 0xD8)
FAILURE = re.compile(r"^\[page\] https://music\.orchard\.com/ did not load \((\w+)")


def failures(app):
    """The reasons of the program's "did not load" lines, in order."""
    return [m.group(1) for m in map(FAILURE.match, app.stderr_lines()) if m]


def wait_for_failures(app, count, timeout=LOAD_TIMEOUT):
    return wait_until(lambda: len(failures(app)) >= count and failures(app), timeout,
                      f"fewer than {count} failed loads reported: {app.stderr_tail()}")


def wait_for_next_try_at_least(app, seconds, timeout=60, after=0):
    """Waits until the program has said its next try is `seconds` or more away, in a stderr
    line after the first `after` ones."""
    def far():
        waits = [int(m.group(1)) for m in
                 (re.search(r"trying again in (\d+) s", line)
                  for line in app.stderr_lines()[after:]) if m]
        return waits and waits[-1] >= seconds
    wait_until(far, timeout, f"the back-off never reached {seconds} s: {app.stderr_tail()}")


def window_shot(w, win):
    g = win.geometry()
    return w.screenshot().crop(g.x, g.y, g.width, g.height)


def try_again_button(w, win):
    """The middle of the error page's Try Again button on screen, or None when it is not shown."""
    shot = window_shot(w, win)
    xs, ys = [], []
    for y in range(BAR_HEIGHT, shot.height, 2):
        for x in range(0, shot.width, 2):
            if shot.pixel(x, y) == TRY_AGAIN:
                xs.append(x)
                ys.append(y)
    if len(xs) < 200 or not close_to(shot.pixel(40, shot.height - 40), ERROR_BACKGROUND, 2):
        return None
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


def wait_for_error_page(w, win):
    return wait_until(lambda: try_again_button(w, win), LOAD_TIMEOUT,
                      "the error page with its Try Again button never showed")


def press_bar(win, action):
    width = win.geometry().width
    win.click(width - BUTTON_WIDTH * BUTTONS.index(action) - BUTTON_WIDTH // 2, BAR_HEIGHT // 2)
    time.sleep(0.35)  # pacing: the bar takes one command per 250 ms


def loads(w, since, timeout=LOAD_TIMEOUT, message="the player did not load"):
    return w.service.wait_for_report("load", host=START_HOST, since=since, timeout=timeout,
                                     message=message)


def check_bar_works(w, app, win, what):
    """Minimise, maximise and close on the title bar of the page on show."""
    press_bar(win, "minimize")
    wait_until(lambda: win.wm_state() == "Iconic", 10, f"minimise did nothing on {what}")
    win.activate()
    wait_until(lambda: win.wm_state() == "Normal" and win.is_viewable(), 10,
               f"the window did not come back after minimising on {what}")
    press_bar(win, "maximize")
    wait_until(win.is_maximized, 10, f"maximise did nothing on {what}")
    press_bar(win, "maximize")
    wait_until(lambda: not win.is_maximized(), 10, f"restore did nothing on {what}")
    press_bar(win, "close")
    wait_until(lambda: not win.is_viewable(), 10, f"close did not hide the window on {what}")
    check(app.alive(), f"close ended the program on {what}")


def test_an_unreachable_service_shows_the_error_page_then_the_player_by_itself(w):
    w.service.set_reachable(False)
    app = w.start_app()
    win = app.window(timeout=LOAD_TIMEOUT)
    wait_for_error_page(w, win)
    check(failures(app)[0] == "refused", f"failures {failures(app)}")
    check(not any("Error resolving" in line for line in app.stderr_lines()), app.stderr())
    wait_for_failures(app, 2)
    mark = w.service.mark()
    w.service.set_reachable(True)
    report = loads(w, mark, timeout=30, message="the player did not load once the service came back")
    check(report["counts"]["nimbus-win-chrome"] == 1, f"counts {report['counts']}")
    check(report["href"] == f"https://{START_HOST}/", f"loaded {report['href']}")


def test_try_again_f5_and_the_bars_refresh_load_the_page_the_user_was_on(w):
    w.service.set_reachable(False)
    app = w.start_app()
    win = app.window(timeout=LOAD_TIMEOUT)
    after = 0
    for way in ("Try Again", "F5", "refresh"):
        button = wait_for_error_page(w, win)
        wait_for_next_try_at_least(app, 8, after=after)
        mark = w.service.mark()
        w.service.set_reachable(True)
        if way == "Try Again":
            win.click(*button)
        elif way == "F5":
            win.key("F5")
        else:
            press_bar(win, "refresh")
        loads(w, mark, timeout=6, message=f"{way} on the error page did not load the player")
        # Away again, and a reload finds it gone. Pacing: the F5 below stays clear of the press
        # that loaded the player.
        time.sleep(1)
        after = len(app.stderr_lines())
        w.service.set_reachable(False)
        win.key("F5")
        wait_for_failures(app, len(failures(app)) + 1, timeout=15)


def test_the_bar_works_on_the_error_page_and_on_the_loading_page(w):
    w.service.set_reachable(False)
    app = w.start_app()
    win = app.window(timeout=LOAD_TIMEOUT)
    wait_for_error_page(w, win)
    check_bar_works(w, app, win, "the error page")
    app.kill()

    # The bar works while the service's page is on its way, and a press does not stop that load.
    # (After the window changes size or comes back while a page loads, the engine holds the old
    # page's input back until the new page is there; the presses that need it are the error
    # page's above and the service page's elsewhere.)
    w.service.set_reachable(True)
    w.service.set_flags(START_HOST, delay_ms=8000)
    mark = w.service.mark()
    app = w.start_app()
    win = app.window(timeout=LOAD_TIMEOUT)
    wait_until(lambda: close_to(window_shot(w, win).pixel(640, 400), ERROR_BACKGROUND, 1), 20,
               "the loading page did not show")
    check(try_again_button(w, win) is None, "the loading page shows a Try Again button")
    press_bar(win, "maximize")
    wait_until(win.is_maximized, 10, "maximise did nothing on the loading page")
    loads(w, mark, message="a press on the bar stopped the page that was loading")
    press_bar(win, "close")
    wait_until(lambda: not win.is_viewable(), 10, "close did not hide the window")
    check(app.alive(), "close ended the program")


def swallowing_name_server(w):
    """The service's name is left to a name server at 127.0.0.1 that reads every query and never
    answers, as on a captive or dead network. Returns what to undo."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 53))
    mounted = []
    with open("/etc/hosts") as f:
        hosts = "".join(line for line in f if START_HOST not in line.split())
    # glibc's own waits: 5 s a try, two tries, as a laptop has them.
    for path, text in (("/etc/hosts", hosts), ("/etc/resolv.conf", "nameserver 127.0.0.1\n")):
        copy = os.path.join(w.dir, f"swallowing-{os.path.basename(path)}")
        with open(copy, "w") as f:
            f.write(text)
        subprocess.run(["mount", "--bind", copy, path], check=True)
        mounted.append(path)

    def undo():
        for path in reversed(mounted):
            subprocess.run(["umount", path], check=False)
        sock.close()
    return undo


def spinner_pixels(w, win):
    g = win.geometry()
    return w.screenshot().crop(g.x + g.width // 2 - 24, g.y + g.height // 2 - 72, 48, 48).rgb


def test_a_name_server_that_never_answers_shows_the_error_page_within_ten_seconds(w):
    undo = swallowing_name_server(w)
    try:
        app = w.start_app()
        win = app.window(timeout=LOAD_TIMEOUT)
        shown = time.monotonic()
        # 10 s from the load's start, which follows the window's by a moment on a busy machine;
        # the engine alone takes half a minute.
        reasons = wait_for_failures(app, 1, timeout=13)
        print(f"# the error page came {time.monotonic() - shown:.1f} s after the window")
        check(reasons[0] in ("timeout", "name"), f"failed as {reasons[0]}: {app.stderr_tail()}")
        wait_for_error_page(w, win)
        # And it tries again by itself, with the same bound.
        check(wait_for_failures(app, 2, timeout=2 + 13)[1] in ("timeout", "name"),
              app.stderr_tail())
    finally:
        undo()


def test_the_loading_page_shows_that_something_is_happening(w):
    # WebKitGTK painting in software holds the old page's picture while the next page is on
    # its way, so there the spinner stands still; composited, it turns.
    env = {"SONALTO_HARDWARE_ACCELERATION": "always"} if ENGINE == "webkitgtk" else None
    undo = swallowing_name_server(w)
    try:
        app = w.start_app(env_extra=env)
        win = app.window(timeout=LOAD_TIMEOUT)
        ring = bytes((0xD2, 0xD2, 0xD7))
        first = wait_until(lambda: (lambda px: px if ring in px else None)(spinner_pixels(w, win)),
                           5, "the loading page shows no spinner")
        wait_until(lambda: spinner_pixels(w, win) != first, 5, "nothing moves on the loading page")
        check(not failures(app), f"the page failed before the check: {app.stderr_tail()}")
    finally:
        undo()


def test_the_network_coming_back_tries_again_at_once(w):
    w.service.set_reachable(False)
    w.set_network(False)
    app = w.start_app()
    win = app.window(timeout=LOAD_TIMEOUT)
    wait_for_error_page(w, win)
    wait_for_next_try_at_least(app, 16)
    # Not before a negative check: a pause so the network's return is a change of its own.
    time.sleep(1)
    mark = w.service.mark()
    w.service.set_reachable(True)
    w.set_network(True)
    loads(w, mark, timeout=8, message="the player did not load soon after the network came back")


def test_showing_the_window_again_tries_again_at_once(w):
    w.service.set_reachable(False)
    app = w.start_app()
    win = app.window(timeout=LOAD_TIMEOUT)
    wait_for_error_page(w, win)
    wait_for_next_try_at_least(app, 16)
    win.key("alt+F4")
    wait_until(lambda: not win.is_viewable(), 10, "alt+F4 did not hide the window")
    mark = w.service.mark()
    w.service.set_reachable(True)
    second = w.start_app()
    check(second.wait_exit(30) == 0, second.stderr())
    loads(w, mark, timeout=8, message="showing the window again did not try the player again")
    check(win.is_viewable(), "the window is not shown")


def test_a_server_error_on_the_page_shows_the_error_page_then_the_player(w):
    answered = []

    def flaky(req):
        answered.append(req)
        if len(answered) <= 2:
            return text("the service is down for maintenance\n", 503)
        return w.service._builtin(req)
    w.service.route(START_HOST, "/", flaky)
    app = w.start_app()
    win = app.window(timeout=LOAD_TIMEOUT)
    wait_for_error_page(w, win)
    check(failures(app)[0] == "server", f"failures {failures(app)}")
    check(any("HTTP 503" in line for line in app.stderr_lines()), app.stderr())
    loads(w, 0, timeout=30)
    check(len(answered) == 3, f"{len(answered)} requests for the page")


def test_a_service_that_hangs_up_is_a_network_failure_not_an_attack(w):
    w.service.set_hanging_up(True)
    app = w.start_app()
    win = app.window(timeout=LOAD_TIMEOUT)
    wait_for_error_page(w, win)
    wait_for_failures(app, 1, timeout=LOAD_TIMEOUT)
    reason = failures(app)[0]
    check(reason != "certificate", f"a hang-up was taken for a certificate failure: {reason}")
    check(any("trying again" in line for line in app.stderr_lines()),
          f"no try on a timer after a hang-up: {app.stderr_tail()}")
    mark = w.service.mark()
    w.service.set_hanging_up(False)
    loads(w, mark, message="the player did not come back once the service answered again")


def test_a_certificate_failure_says_so_and_is_never_passed_over(w):
    cert, key = w.make_certificate(["music.orchard.com"], "untrusted", signed_by_test_ca=False)
    w.service.use_certificate(cert, key)
    app = w.start_app()
    win = app.window(timeout=LOAD_TIMEOUT)
    button = wait_for_error_page(w, win)
    check(failures(app) == ["certificate"], f"failures {failures(app)}")
    # The line of the failure says what comes next: no try on a timer.
    line = next(x for x in app.stderr_lines() if FAILURE.match(x))
    check("the certificate is not passed over" in line and "trying again" not in line,
          f"tried again on a timer: {line}")
    # A click can be lost on a loaded machine (the pointer lands before the page takes input);
    # a user clicks again. Each click that lands is one strict try.
    for _ in range(3):
        win.click(*button)
        try:
            wait_for_failures(app, 2, timeout=10)
            break
        except AssertionError:
            continue
    wait_for_failures(app, 2, timeout=10)
    check(all(reason == "certificate" for reason in failures(app)), f"failures {failures(app)}")
    check(not w.service.requests(host=START_HOST),
          f"a request went past the untrusted certificate: {w.service.requests()}")
    check(try_again_button(w, win) is not None, "the error page went away")


if __name__ == "__main__":
    run([
        test_an_unreachable_service_shows_the_error_page_then_the_player_by_itself,
        test_try_again_f5_and_the_bars_refresh_load_the_page_the_user_was_on,
        test_the_bar_works_on_the_error_page_and_on_the_loading_page,
        test_a_name_server_that_never_answers_shows_the_error_page_within_ten_seconds,
        test_the_loading_page_shows_that_something_is_happening,
        test_the_network_coming_back_tries_again_at_once,
        test_showing_the_window_again_tries_again_at_once,
        test_a_server_error_on_the_page_shows_the_error_page_then_the_player,
        test_a_service_that_hangs_up_is_a_network_failure_not_an_attack,
        test_a_certificate_failure_says_so_and_is_never_passed_over,
    ], case_timeout=300)
