#!/usr/bin/python3
"""The command line and the desktop a start cannot do without: --help and --version answer and
end without a window or a word to a running copy, a wrong option is refused with a hint, and a
start without a display ends with code 101 and one line saying why."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from world import check, run  # noqa: E402


def test_help_and_version_answer_without_a_window_or_the_running_copy(w):
    running = w.start_app()
    win = running.window(timeout=20)
    check(win.is_viewable(), "the first copy shows its window")
    win_count = len(w.windows(pid=running.pid))
    for args, expected in ((["--version"], "Sonalto 2.0.6\n"),
                           (["--help"], "--start-minimised"),
                           (["--start-minimised", "--help"], "Usage: ")):
        app = w.start_app(args)
        code = app.wait_exit(10)
        check(code == 0, f"{args}: exit code {code}")
        check(expected in app.stdout(), f"{args}: printed {app.stdout()!r}")
        check(app.stderr() == "", f"{args}: wrote to stderr {app.stderr()!r}")
        check(not w.windows(pid=app.pid), f"{args}: opened a window")
    # Neither reached the running copy: no second instance raised anything, no new window. A
    # plain copy started after them does reach it; once it has handed over and ended, theirs
    # would have arrived.
    again = w.start_app()
    check(again.wait_exit(10) == 0, f"a plain second copy: {again.stderr_tail()}")
    check(len(w.windows(pid=running.pid)) == win_count, "the running copy changed its windows")
    check(running.alive(), "the running copy ended")


def test_an_unknown_option_is_refused_with_a_hint(w):
    app = w.start_app(["--frobnicate"])
    code = app.wait_exit(10)
    check(code == 2, f"exit code {code}")
    err = app.stderr_lines()
    check(err == ["sonalto: unrecognized option '--frobnicate'",
                  "Try 'sonalto --help' for more information."], f"stderr {err!r}")
    check(not os.path.exists(w.home.data_dir), "the data folder was made")


def test_no_display_ends_with_101_and_one_line(w):
    app = w.start_app(env_extra={"DISPLAY": None, "WAYLAND_DISPLAY": None})
    code = app.wait_exit(20)
    check(code == 101, f"exit code {code}")
    lines = app.stderr_lines()
    check(len(lines) == 1 and "no display could be opened" in lines[0], f"stderr {lines!r}")


if __name__ == "__main__":
    run([
        test_help_and_version_answer_without_a_window_or_the_running_copy,
        test_an_unknown_option_is_refused_with_a_hint,
        test_no_display_ends_with_101_and_one_line,
    ])
