#!/usr/bin/python3
"""The private bus Sonalto gives the engine's processes is the user's own: its socket is a file
in a folder only the user may enter, another user is refused even when the folder is opened to
them, and a flood of connections from the user is capped while Sonalto goes on working, with a
refusal written down at most once a second."""
import os
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_foundation import Bar, end_with_sigterm, start_loaded, wait_window  # noqa: E402
from world import check, run, wait_until  # noqa: E402

NOBODY = 65534
MAX_PEERS = 64


def engine_bus_address(app):
    """The bus address the engine's web process was started with."""
    for pid in app.page_processes():
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                for entry in f.read().split(b"\0"):
                    if entry.startswith(b"DBUS_SESSION_BUS_ADDRESS="):
                        return entry.split(b"=", 1)[1].decode()
        except OSError:
            continue
    raise AssertionError(f"no web process with a bus address under {app.descendants()}")


def list_names(w, address, uid=None):
    """Asks the bus at `address` for its names as `uid` (this user when None); the exit code."""
    argv = ["gdbus", "call", "--address", address, "--dest", "org.freedesktop.DBus",
            "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"]
    if uid is not None:
        argv = ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"] + argv
    res = subprocess.run(argv, env={"PATH": "/usr/bin:/bin", "HOME": "/"}, capture_output=True,
                         text=True, timeout=30)
    return res.returncode


def socket_path(address):
    check(address.startswith("unix:path="), f"not a socket file: {address}")
    return address.removeprefix("unix:path=").split(",")[0]


def test_another_user_is_refused_even_through_an_opened_folder(w):
    app, win, first = start_loaded(w)
    address = engine_bus_address(app)
    path = socket_path(address)
    folder = os.path.dirname(path)
    mode = stat.S_IMODE(os.stat(folder).st_mode)
    check(mode == 0o700, f"{folder} has mode {mode:o}")
    check(list_names(w, address) == 0, "the user's own call was refused")
    check(list_names(w, address, NOBODY) != 0, "another user reached the engine's bus")
    # Opened to everyone, the folders and the socket still let no other user in.
    runtime = os.path.dirname(folder)
    runtime_mode = stat.S_IMODE(os.stat(runtime).st_mode)
    try:
        os.chmod(runtime, 0o711)
        os.chmod(folder, 0o711)
        os.chmod(path, 0o777)
        check(list_names(w, address, NOBODY) != 0, "another user got through the opened folder")
    finally:
        os.chmod(runtime, runtime_mode)
    app.wait_for_stderr(r"refused a connection: user 65534 is not ours", timeout=10)
    end_with_sigterm(app)


def test_a_flood_of_connections_is_capped_and_sonalto_goes_on(w):
    app, win, first = start_loaded(w)
    address = engine_bus_address(app)
    flood = subprocess.Popen(
        ["/usr/bin/python3", "-c", FLOOD, address, "200"], stdout=subprocess.PIPE, text=True)
    held, refused = map(int, flood.stdout.readline().split())
    check(held + refused == 200, f"{held} held, {refused} refused")
    check(0 < held < MAX_PEERS, f"{held} connections held at once")
    bar = Bar(win)
    bar.press("maximize")
    wait_window(win, lambda: win.is_maximized(), "the bar's maximise did nothing during the flood")
    lines = [line for line in app.stderr_lines() if "refused a connection" in line]
    check(1 <= len(lines) <= 5, f"{len(lines)} refusal lines: {lines[:6]}")
    flood.kill()
    flood.wait(10)
    # The flood's connections gone, the user connects again.
    wait_until(lambda: list_names(w, address) == 0, 10, "no connection after the flood")
    end_with_sigterm(app)


# Opens connections to the bus and holds them; prints how many were held and refused, then
# waits to be killed.
FLOOD = """
import sys, time
from gi.repository import Gio
held, refused = [], 0
for _ in range(int(sys.argv[2])):
    try:
        held.append(Gio.DBusConnection.new_for_address_sync(
            sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT, None, None))
    except Exception:
        refused += 1
print(len(held), refused, flush=True)
time.sleep(600)
"""


if __name__ == "__main__":
    run([
        test_another_user_is_refused_even_through_an_opened_folder,
        test_a_flood_of_connections_is_capped_and_sonalto_goes_on,
    ])
