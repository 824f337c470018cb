#!/usr/bin/python3
"""What a page and its frames can make the program do beyond the page: hand addresses to the
browser (once per click of the user's), notify the desktop of tracks (a handful, however often
the page changes its title), be brought back when it hangs, and send the window elsewhere (only
the top frame's own page or the user may)."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import NotificationServer, install_recording_browser  # noqa: E402
from service import (CLOUD_HOST, CLOUD_HOST_CN, OUTSIDE_HOST, START_HOST,  # noqa: E402
                     Response, WaitTimeout, reporting_page)
from test_login import BUTTON_STYLE, click_button, page_with_buttons, settings  # noqa: E402
from test_media_controls import (BAR_HEIGHT, BUTTON_WIDTH, playerctl, start_playing,  # noqa: E402
                                 tone)
from world import check, run, wait_until  # noqa: E402

LOAD_TIMEOUT = 60


def start(w):
    mark = w.service.mark()
    app = w.start_app()
    win = app.window(timeout=LOAD_TIMEOUT)
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT)
    return app, win


def opened(record):
    return open(record).read().splitlines() if os.path.exists(record) else []


def test_a_hundred_windows_after_one_click_open_the_browser_once(w):
    record = install_recording_browser(w)
    buttons = [
        ("burst", "for (var i = 0; i < 100; i++) window.open('https://elsewhere.example/b' + i)"),
        ("again", "window.open('https://elsewhere.example/again')"),
    ]
    body = "".join(f'<button id="{bid}" type="button" '
                   f'style="{BUTTON_STYLE.format(x=100, y=200 + 120 * i)}" onclick="{code}">'
                   f'{bid}</button>' for i, (bid, code) in enumerate(buttons))
    body += ('<a href="https://elsewhere.example/middle" style="position:absolute;left:100px;'
             'top:440px;width:300px;height:80px;display:block">Link</a>')
    w.service.route(START_HOST, "/", reporting_page("Orchard Music", body, toolbar=True))
    app, win = start(w)
    click_button(w, win, 0, "burst")
    # The next click's window comes after every one of the burst's was decided on, and a
    # middle click on a link is a press of its own.
    click_button(w, win, 1, "again")
    win.click(250, 480, button=2)
    wanted = ["https://elsewhere.example/b0", "https://elsewhere.example/again",
              "https://elsewhere.example/middle"]
    wait_until(lambda: wanted[2] in opened(record), 20,
               f"the middle click's link did not reach the browser: {opened(record)[:5]}")
    check(opened(record) == wanted,
          f"the browser was asked to open {len(opened(record))}: {opened(record)[:5]}")


def test_five_thousand_titles_while_minimised_give_a_handful_of_notifications(w):
    notes = NotificationServer(w)
    app, win = start_playing(w)
    width = win.geometry().width
    win.click(width - BUTTON_WIDTH * 2 - BUTTON_WIDTH // 2, BAR_HEIGHT // 2)  # Minimise
    wait_until(lambda: not app.main_windows(visible=True), 10, "the window was not minimised")
    # Each title its own report: the page's media script sends one per turn of the page.
    w.service.page_eval(START_HOST, """(async function () {
        for (var i = 0; i < 5000; i++) {
          navigator.mediaSession.metadata = new MediaMetadata({title: 'T' + i, artist: 'Band'});
          await null;
        }
      })(); 1""")
    tracks = lambda: [n["summary"] for n in notes.shown() if n["summary"].startswith("T")]  # noqa
    # The last title is the one that stays: its notice comes after every earlier one.
    wait_until(lambda: "T4999" in tracks(), 30, f"the last track was never told: {tracks()[-3:]}")
    check(len(tracks()) <= 3, f"{len(tracks())} notifications: {tracks()[:5]}")


def hang(w):
    """Has the top page run a script that never ends, and waits until it answers no more."""
    w.service.page_eval(START_HOST, "setTimeout(function () { for (;;) {} }, 0); 1")
    try:
        w.service.ask(START_HOST, timeout=3)
    except WaitTimeout:
        return w.service.mark()
    raise AssertionError("the page still answers after its endless loop began")


def test_f5_brings_back_a_page_that_hangs(w):
    app, win = start(w)
    mark = hang(w)
    pressed = time.monotonic()
    win.key("F5")
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=20,
                              message="the hung page never came back after F5")
    print(f"# F5 on a hung page -> the player loaded again: {time.monotonic() - pressed:.1f} s")
    app.wait_for_stderr(r"\[page\] the page did not answer within 2 s", 5)


def test_a_media_key_brings_back_a_playing_page_that_hangs(w):
    app, win = start_playing(w)
    check(playerctl(w, "-p", "sonalto", "status") == "Playing", "not playing before the hang")
    mark = hang(w)
    playerctl(w, "-p", "sonalto", "pause")
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=20,
                              message="the hung page never came back after a media key")
    # The new page plays nothing until the user starts it; then the controls follow it again.
    wait_until(lambda: playerctl(w, "-p", "sonalto", "status", check_rc=False) != "Playing", 10,
               "the desktop's controls still say Playing for the reloaded page")
    win.click(250, 245)
    wait_until(lambda: playerctl(w, "-p", "sonalto", "status") == "Playing", 20,
               "the controls did not follow the reloaded page")


FILL = "position:absolute;left:0;top:0;width:400px;height:200px;border:0;background:#e0e000"


def frame_page(onclick):
    """The start page holding a frame of another site at (100, 200), 400x200, whose whole area
    is a button running `onclick` in the frame; and a button of the top page's own at (100,
    500) that takes the window to the cloud host."""
    frame_html = reporting_page("Ad", f'<button id="away" type="button" style="{FILL}" '
                                   f'onclick="{onclick}">Go</button>')
    top = reporting_page("Orchard Music", (
        f'<iframe src="https://{OUTSIDE_HOST}/ad" style="position:absolute;left:100px;'
        'top:200px;width:400px;height:200px;border:0"></iframe>'
        '<button id="own" type="button" style="position:absolute;left:100px;top:500px;'
        f'width:400px;height:80px" onclick="location.href=\'https://{CLOUD_HOST}/own\'">'
        'Own</button>'), toolbar=True)
    return top, frame_html


def test_a_frame_of_another_site_cannot_send_the_window_or_the_region_away(w):
    top, frame = frame_page(f"top.location = 'https://{CLOUD_HOST_CN}/taken'")
    w.service.route(START_HOST, "/", top)
    w.service.route(OUTSIDE_HOST, "/ad", frame)
    for host, path in ((CLOUD_HOST_CN, "/taken"), (CLOUD_HOST, "/own")):
        w.service.route(host, path, reporting_page("Orchard Cloud", toolbar=True))
    mark = w.service.mark()
    app, win = start(w)
    w.service.wait_for_report("load", host=OUTSIDE_HOST, since=mark, timeout=20,
                              message="the frame did not load")
    win.click(300, 300)
    w.service.wait_for_report("click", lambda r: r["target"] == "away", host=OUTSIDE_HOST,
                              since=mark, timeout=10, message="the frame did not see the click")
    app.wait_for_stderr(rf"\[page\] a frame of https://{OUTSIDE_HOST} may not send the window", 10)
    # The top page's own move is followed, region and all.
    win.click(300, 540)
    w.service.wait_for_report("load", host=CLOUD_HOST, since=mark, timeout=20,
                              message="the top page's own navigation did not go ahead")
    check(not w.service.reports("load", host=CLOUD_HOST_CN, since=mark),
          "the frame sent the window to the China host")
    wait_until(lambda: settings(w).get("nimbusHost") == CLOUD_HOST, 10,
               "the region did not follow the top page's own navigation")


def test_an_outside_page_the_window_shows_never_reaches_the_media_controls(w):
    w.service.route(OUTSIDE_HOST, "/tone.wav",
                    Response(200, tone(), "audio/wav", [("Accept-Ranges", "bytes")]))
    w.service.route(OUTSIDE_HOST, "/song", reporting_page("Elsewhere", f"""
        <button id="play" type="button" style="{FILL}" onclick="
          navigator.mediaSession.metadata = new MediaMetadata({{title: 'Outside Song'}});
          window.__a = new Audio('/tone.wav'); window.__a.play();">Play</button>"""))
    w.service.route(START_HOST, "/", page_with_buttons([
        ("leave", f"location.href = 'https://{OUTSIDE_HOST}/song'")]))
    mark = w.service.mark()
    app, win = start(w)
    click_button(w, win, 0, "leave")
    w.service.wait_for_report("load", host=OUTSIDE_HOST, since=mark, timeout=20,
                              message="the top page's own move to another site did not go ahead")
    win.click(100, 100)
    wait_until(lambda: (w.service.page_eval(OUTSIDE_HOST, "window.__a && window.__a.currentTime")
                        or 0) > 0.5, 20, "the outside page did not play")
    status = playerctl(w, "-p", "sonalto", "status", check_rc=False)
    title = playerctl(w, "-p", "sonalto", "metadata", "title", check_rc=False)
    check(status != "Playing" and title != "Outside Song",
          f"the desktop's controls show the outside page: {status} {title!r}")


if __name__ == "__main__":
    run([
        test_a_hundred_windows_after_one_click_open_the_browser_once,
        test_five_thousand_titles_while_minimised_give_a_handful_of_notifications,
        test_f5_brings_back_a_page_that_hangs,
        test_a_media_key_brings_back_a_playing_page_that_hangs,
        test_a_frame_of_another_site_cannot_send_the_window_or_the_region_away,
        test_an_outside_page_the_window_shows_never_reaches_the_media_controls,
    ])
