#!/usr/bin/python3
"""A page whose engine process dies is not left frozen: Sonalto loads the player again, the
title bar works on the new page, and the desktop's media controls stop saying "Playing" at
once."""
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import START_HOST  # noqa: E402
from test_foundation import Bar, end_with_sigterm, start_loaded, wait_window  # noqa: E402
from test_media_controls import playerctl, start_playing  # noqa: E402
from world import ENGINE, check, run, wait_until  # noqa: E402

# What the engine calls a page process ended by SIGKILL: WebKit sees only its connection drop.
KILLED_WORD = "killed" if ENGINE == "chromium" else "crashed"

LOAD_TIMEOUT = 60


def kill_all(app):
    pids = app.page_processes()
    check(pids, f"no page process under the program: {app.descendants()}")
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return pids


def test_a_killed_page_process_loads_the_player_again_and_the_bar_works(w):
    app, win, first = start_loaded(w)
    mark = w.service.mark()
    killed = kill_all(app)
    again = w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT,
                                      message="the page was not loaded again")
    check(again["docId"] != first["docId"], "the same document reported again")
    check(not set(app.page_processes()) & set(killed), "killed ones listed")
    app.wait_for_stderr(r"\[page\] the page's process ended \(" + KILLED_WORD +
                        r"\); loading the player again", timeout=5)
    bar = Bar(win)
    bar.press("maximize")
    wait_window(win, lambda: win.is_maximized(), "the bar's maximise did nothing after the crash")
    end_with_sigterm(app)


def test_a_killed_page_process_stops_the_playing_state_at_once(w):
    app, win = start_playing(w)
    wait_until(lambda: playerctl(w, "-p", "sonalto", "status") == "Playing", 30,
               "never shown as playing")
    mark = w.service.mark()
    kill_all(app)
    wait_until(lambda: playerctl(w, "-p", "sonalto", "status", check_rc=False) != "Playing", 5,
               "still Playing after the page's process died")
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT,
                              message="the page was not loaded again")
    end_with_sigterm(app)


if __name__ == "__main__":
    run([
        test_a_killed_page_process_loads_the_player_again_and_the_bar_works,
        test_a_killed_page_process_stops_the_playing_state_at_once,
    ])
