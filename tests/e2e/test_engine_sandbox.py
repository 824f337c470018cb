#!/usr/bin/python3
"""Root and the Chromium engine's sandbox. The engine will not start as root with its sandbox
on, and its own words for it stay in a log Sonalto keeps quiet: Sonalto says it in one line
before the engine starts and ends as any start-up failure does, with 101, never turning the
sandbox off itself. The tests run as root; the world turns the sandbox off with the engine's
own variable, which these cases take away. The WebKitGTK build has no such sandbox and starts."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import START_HOST  # noqa: E402
from world import ENGINE, check, run  # noqa: E402

REFUSAL = ("the Chromium engine refuses to run as root with its sandbox on; start Sonalto as "
           "your own user")
SANDBOX_ON = {"QTWEBENGINE_DISABLE_SANDBOX": None}


def shows_the_player(w, app):
    app.window(timeout=20)
    w.service.wait_for_report("load", host=START_HOST, timeout=30)
    check(REFUSAL not in app.stderr(), f"a program that started said it could not: {app.stderr()}")


def test_as_root_with_the_sandbox_on_it_says_why_it_ends(w):
    app = w.start_app(env_extra=SANDBOX_ON)
    code = app.wait_exit(20)
    lines = app.stderr_lines()
    check(code == 101, f"exit code {code}; stderr: {app.stderr_tail()}")
    check(lines and lines[-1] == REFUSAL, f"the last line is not the reason: {app.stderr_tail()}")
    check(lines.count(REFUSAL) == 1, f"said more than once: {app.stderr_tail()}")
    check(not w.service.requests(host=START_HOST), "the engine started and asked for the page")


def test_the_users_own_no_sandbox_switch_lets_it_start(w):
    shows_the_player(w, w.start_app(env_extra={**SANDBOX_ON,
                                               "QTWEBENGINE_CHROMIUM_FLAGS": "--no-sandbox"}))


def test_as_root_the_webkitgtk_build_starts(w):
    shows_the_player(w, w.start_app(env_extra=SANDBOX_ON))


CASES = {
    "chromium": [test_as_root_with_the_sandbox_on_it_says_why_it_ends,
                 test_the_users_own_no_sandbox_switch_lets_it_start],
    "webkitgtk": [test_as_root_the_webkitgtk_build_starts],
}

if __name__ == "__main__":
    run(CASES[ENGINE])
