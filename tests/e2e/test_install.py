#!/usr/bin/python3
"""Sonalto installs like a desktop program: into any prefix with `cmake --install`, and as a
.deb package that installs and removes cleanly. The installed program runs, and the names the
desktop sees (bus name, desktop entry, window class, autostart entry, icon) agree."""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import TrayHost  # noqa: E402
from service import START_HOST  # noqa: E402
from world import ENGINE, check, run, wait_until  # noqa: E402

ID = "app.sonalto.Sonalto"
BUILD = os.path.dirname(os.environ.get("SONALTO_BINARY", "/nonexistent/sonalto"))
# The package each engine's build makes, and what it must depend on.
PACKAGE, DEPENDS = {
    "webkitgtk": ("sonalto", ["libwebkit2gtk-4.1-0", "libgtk-3-0", "glib-networking"]),
    "chromium": ("sonalto-chromium", ["libqt6webenginewidgets6", "libqt6webenginecore6-bin",
                                      "glib-networking"]),
}[ENGINE]


def sh(*argv, **kwargs):
    done = subprocess.run(argv, capture_output=True, text=True, timeout=300, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} failed ({done.returncode}):\n"
                             f"{done.stdout}{done.stderr}")
    return done.stdout


def validate(share):
    sh("desktop-file-validate", os.path.join(share, "applications", f"{ID}.desktop"))
    sh("appstreamcli", "validate", "--no-net",
       os.path.join(share, "metainfo", f"{ID}.metainfo.xml"))
    for icon in ["32x32/apps/app.sonalto.Sonalto.png", "128x128/apps/app.sonalto.Sonalto.png",
                 "128x128@2/apps/app.sonalto.Sonalto.png", "scalable/apps/app.sonalto.Sonalto.svg"]:
        check(os.path.isfile(os.path.join(share, "icons", "hicolor", icon)), f"no icon {icon}")


def run_installed(w, binary, share):
    """Starts the installed program and checks that every name the desktop sees agrees."""
    host = TrayHost(w)
    env = {"XDG_DATA_DIRS": f"{share}:/usr/share"}
    os.environ["SONALTO_BINARY"], saved = binary, os.environ.get("SONALTO_BINARY")
    try:
        app = w.start_app(env_extra=env)
    finally:
        os.environ["SONALTO_BINARY"] = saved
    window = app.window(timeout=20)
    w.service.wait_for_report("load", host=START_HOST, timeout=30)
    check(ID in w.bus_names(), f"{ID} is not on the session bus: {w.bus_names()}")
    check(ID in window.wm_class(), f"window class {window.wm_class()}")
    item = host.wait_for_item()
    check(host.prop(item, "IconName") == ID, f"tray icon name {host.prop(item, 'IconName')!r}")
    host.click(item, "Start Minimised")
    entry = os.path.join(w.home.config_home, "autostart", f"{ID}.desktop")
    wait_until(lambda: os.path.exists(entry), 10, "no autostart entry")
    # By name where every session finds it, else by where it is installed; minimised at login.
    on_path = os.path.dirname(binary) in ("/usr/local/bin", "/usr/bin", "/bin")
    program = os.path.basename(binary) if on_path else binary
    check(f'Exec="{program}" --start-minimised\n' in open(entry).read(), open(entry).read())
    app.send_signal(signal.SIGTERM)
    check(app.wait_exit(10) == 0, app.stderr())


def test_installs_into_a_prefix_and_runs_from_there(w):
    prefix = tempfile.mkdtemp(prefix="sonalto-prefix-", dir=w.dir)
    sh("cmake", "--install", BUILD, "--prefix", prefix)
    share = os.path.join(prefix, "share")
    validate(share)
    run_installed(w, os.path.join(prefix, "bin", "sonalto"), share)


def test_a_prefix_entry_starts_the_program_where_path_does_not_reach(w):
    # A space, as in many a home folder's name.
    prefix = tempfile.mkdtemp(prefix="sonalto prefix-", dir=w.dir)
    sh("cmake", "--install", BUILD, "--prefix", prefix)
    share = os.path.join(prefix, "share")
    validate(share)
    binary = os.path.join(prefix, "bin", "sonalto")
    # As the application menu starts it, in a session whose PATH lacks the prefix's bin folder.
    w.spawn(["gio", "launch", os.path.join(share, "applications", f"{ID}.desktop")],
            env_extra={"PATH": "/usr/bin:/bin", "XDG_DATA_DIRS": f"{share}:/usr/share"})
    window = w.find_window(timeout=20, message="the menu entry started no Sonalto")
    pid = window.pid()
    try:
        check(os.path.realpath(f"/proc/{pid}/exe") == binary,
              f"the entry started {os.path.realpath(f'/proc/{pid}/exe')}")
    finally:
        os.kill(pid, signal.SIGTERM)
        wait_until(lambda: not os.path.exists(f"/proc/{pid}/exe"), 10, "the program did not end")


def test_the_deb_package_installs_runs_and_removes_cleanly(w):
    for name in ("sonalto", "sonalto-chromium"):
        if subprocess.run(["dpkg", "-s", name], capture_output=True).returncode == 0:
            raise AssertionError(f"a {name} package is already installed on this machine")
    out = tempfile.mkdtemp(prefix="sonalto-deb-", dir=w.dir)
    sh("cpack", "-G", "DEB", "-B", out, cwd=BUILD)
    debs = [name for name in os.listdir(out) if name.endswith(".deb")]
    check(len(debs) == 1, f"packages made: {debs}")
    deb = os.path.join(out, debs[0])
    contents = sh("dpkg-deb", "-c", deb)
    check(f" ./usr/share/doc/{PACKAGE}/copyright\n" in contents, f"no copyright: {contents}")
    depends = sh("dpkg-deb", "-f", deb, "Depends")
    for library in DEPENDS:
        check(library in depends, f"Depends lacks {library}: {depends}")
    sh("dpkg", "-i", deb)
    try:
        files = [path for path in sh("dpkg", "-L", PACKAGE).split("\n")
                 if path and os.path.isfile(path)]
        check("/usr/bin/sonalto" in files, files)
        validate("/usr/share")
        with open(f"/usr/share/applications/{ID}.desktop") as f:
            check("\nExec=sonalto\n" in f.read(), "the system entry does not start sonalto by name")
        run_installed(w, "/usr/bin/sonalto", "/usr/share")
    finally:
        sh("dpkg", "--purge", PACKAGE)
    left = [path for path in files if os.path.exists(path)]
    check(not left, f"left behind after removal: {left}")


if __name__ == "__main__":
    run([
        test_installs_into_a_prefix_and_runs_from_there,
        test_a_prefix_entry_starts_the_program_where_path_does_not_reach,
        test_the_deb_package_installs_runs_and_removes_cleanly,
    ])
