#!/usr/bin/python3
"""Taking an install back: `cmake --build <build> --target uninstall` removes what `cmake
--install` put in place and the login entry that would start the removed program; the login
entry starts the program minimised, by the path it is installed at, and a start from the
application menu shows the window even with Start Minimised on."""
import os
import shlex
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import TrayHost  # noqa: E402
from service import START_HOST  # noqa: E402
from world import check, run, wait_until  # noqa: E402

ID = "app.sonalto.Sonalto"
BUILD = os.path.dirname(os.environ.get("SONALTO_BINARY", "/nonexistent/sonalto"))
LOAD_TIMEOUT = 40


def sh(*argv, env=None):
    done = subprocess.run(argv, capture_output=True, text=True, timeout=300, env=env)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} failed ({done.returncode}):\n"
                             f"{done.stdout}{done.stderr}")
    return done.stdout


def start(w, argv, host):
    """Starts `argv` (a program and its arguments) as the desktop would; returns the App."""
    saved = os.environ["SONALTO_BINARY"]
    os.environ["SONALTO_BINARY"] = argv[0]
    try:
        mark = w.service.mark()
        app = w.start_app(argv[1:])
    finally:
        os.environ["SONALTO_BINARY"] = saved
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT)
    host.wait_for_item()
    return app


def stop(app):
    app.send_signal(signal.SIGTERM)
    check(app.wait_exit(15) == 0, app.stderr_tail())


def entry_exec(entry):
    with open(entry) as f:
        line = next(line for line in f if line.startswith("Exec="))
    # The Exec value is a desktop entry string first: its own backslash escapes come off.
    return shlex.split(line[len("Exec="):].strip().replace("\\\\", "\\"))


def uninstall_case(entry_starts):
    def test(w):
        prefix = tempfile.mkdtemp(prefix="sonalto-prefix-", dir=w.dir)
        # A folder of the user's own, empty, that the install also puts a file in.
        own = os.path.join(prefix, "share", "applications")
        os.makedirs(own)
        sh("cmake", "--install", BUILD, "--prefix", prefix)
        with open(os.path.join(BUILD, "install_manifest.txt")) as f:
            installed = [line.strip() for line in f if line.strip()]
        binary = os.path.join(prefix, "bin", "sonalto")
        check(binary in installed, f"the manifest lacks the program: {installed}")
        host = TrayHost(w)

        # Start Minimised ticked in the copy the login entry is to start.
        ticking = binary if entry_starts == "the_installed_copy" else os.environ["SONALTO_BINARY"]
        app = start(w, [ticking], host)
        app.window(timeout=20)
        host.click(host.wait_for_item(), "Start Minimised")
        entry = os.path.join(w.home.config_home, "autostart", f"{ID}.desktop")
        wait_until(lambda: os.path.exists(entry), 10, "no login entry after ticking")
        argv = entry_exec(entry)
        check(argv == [ticking, "--start-minimised"], f"the login entry runs {argv}")
        stop(app)

        # At login: hidden in the tray. From the menu (no arguments): the window.
        app = start(w, argv, host)
        check(not app.main_windows(visible=True), "the login start showed the window")
        stop(app)
        app = start(w, [ticking], host)
        check(app.window(timeout=20).is_viewable(), "a start from the menu stayed hidden")
        stop(app)

        env = dict(w.env(), PATH=os.environ.get("PATH", "/usr/bin:/bin"))
        sh("cmake", "--build", BUILD, "--target", "uninstall", env=env)
        left = [path for path in installed if os.path.lexists(path)]
        check(not left, f"left behind: {left}")
        # Every folder the install made is gone; the user's own stay.
        made = sorted(os.path.relpath(os.path.join(top, name), prefix)
                      for top, folders, _ in os.walk(prefix) for name in folders)
        check(made == ["share", "share/applications"], f"folders left in the prefix: {made}")
        if entry_starts == "the_installed_copy":
            check(not os.path.exists(entry), "the login entry still starts the removed program")
        else:
            check(os.path.exists(entry), "the login entry of a copy still there was removed")
    test.__name__ = f"test_uninstall_with_a_login_entry_starting_{entry_starts}"
    return test


if __name__ == "__main__":
    run([uninstall_case("the_installed_copy"), uninstall_case("another_copy")])
