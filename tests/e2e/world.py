"""The end-to-end test world: a private desktop in which a test runs the real Sonalto.

A test script calls run(cases). As root it re-executes itself inside new mount, network and
process namespaces (unshare --kill-child), so that everything it starts dies with it. Inside:

  network    loopback only: 127.0.0.1 and 127.0.0.2 on lo, a default route via lo
  names      a private /etc/hosts that maps the service's host names to 127.0.0.1, and a
             resolv.conf naming 127.0.0.1 (unknown names fail at once)
  TLS        a test CA and one server certificate for all the names; the CA is the whole of
             /etc/ssl/certs/ca-certificates.crt, which GLib's TLS backend (and so WebKit) trusts
  desktop    a private D-Bus session bus, Xvfb (1920x1080x24) and openbox
  service    the stand-in service (service.py) on 127.0.0.1:443 and :80
  homes      each test case gets a fresh HOME with XDG_* directories and a Downloads folder

The test acts as a user and a desktop: start_app() runs the binary named by SONALTO_BINARY,
window helpers read window state with xprop/xwininfo and act with xdotool, screenshots come
from the X server, and the service tells what the program requested and what its pages saw.
"""

import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import zlib
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from service import HOSTS, Service, WaitTimeout  # noqa: E402

PYTHON = "/usr/bin/python3"
NAMESPACE_MARK = "SONALTO_E2E_NAMESPACE"
SKIP_CODE = 77
APP_ID = "app.sonalto.Sonalto"
APP_TITLE = "Sonalto"
# The engine of the build under test, as CMake's SONALTO_ENGINE names it.
ENGINE = os.environ.get("SONALTO_ENGINE", "webkitgtk")
SCREEN = (1920, 1080)
CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
_EC_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]

# Variables passed through from the test's own environment to the programs it starts.
PASS_ENV = re.compile(r"^((A|UB|L|T|M)SAN_OPTIONS|G_MESSAGES_DEBUG|G_DEBUG|WEBKIT_DEBUG)$")


# --- namespaces ----------------------------------------------------------------------------------

def enter_namespace():
    """Re-executes the running test script inside its own namespaces unless it already is.

    Layout: unshare -> world.py --init (pid 1: reaps orphans, exits with the test) -> the test.
    Returns only inside the namespaces."""
    if os.environ.get(NAMESPACE_MARK) == "1":
        return
    if os.geteuid() != 0:
        print("# the end-to-end world needs root (unshare, mounts, port 443); skipped",
              flush=True)
        sys.exit(SKIP_CODE)
    script = os.path.abspath(sys.argv[0])
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONHOME", "PYTHONPATH")}
    env[NAMESPACE_MARK] = "1"
    argv = ["unshare", "--mount", "--net", "--pid", "--fork", "--kill-child", "--mount-proc",
            "--propagation", "private",
            PYTHON, os.path.abspath(__file__), "--init", "--", PYTHON, script, *sys.argv[1:]]
    sys.stdout.flush()
    sys.stderr.flush()
    os.execve("/usr/bin/unshare", argv, env)


def _init_main(argv):
    """pid 1 of the test's process namespace: runs the test, reaps every orphan, and ends with
    the test's exit code (the kernel then kills whatever is left in the namespace)."""
    child = os.fork()
    if child == 0:
        os.execv(argv[0], argv)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda s, _f: os.kill(child, s))
    while True:
        try:
            pid, status = os.wait()
        except ChildProcessError:
            os._exit(1)
        except InterruptedError:
            continue
        if pid == child:
            code = os.waitstatus_to_exitcode(status)
            os._exit(code if code >= 0 else 128 - code)


# --- waiting -------------------------------------------------------------------------------------

def wait_until(predicate, timeout=10, message="condition not met", interval=0.05):
    """Polls predicate() until it returns something truthy and returns that value. A predicate
    that raises counts as not yet. On timeout raises WaitTimeout with `message` and the last
    value or error seen."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            value = predicate()
            if value:
                return value
            last = f"last value: {value!r}"
        except (WaitTimeout, KeyboardInterrupt):
            raise
        except Exception as e:  # noqa: BLE001 - the predicate may fail until ready
            last = f"last error: {e!r}"
        if time.monotonic() >= deadline:
            raise WaitTimeout(f"{message} (after {timeout}s; {last})")
        time.sleep(interval)


def check(condition, message):
    """Fails the case with `message` unless condition holds."""
    if not condition:
        raise AssertionError(message)


def _run(argv, env=None, timeout=10, check_rc=True, input_bytes=None):
    try:
        res = subprocess.run(argv, env=env, input=input_bytes, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=timeout,
                             stdin=None if input_bytes is not None else subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        raise WaitTimeout(f"{' '.join(argv)} did not finish within {timeout}s") from None
    if check_rc and res.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} failed with {res.returncode}: "
                           f"{res.stderr.decode(errors='replace').strip()}")
    return res


# --- images --------------------------------------------------------------------------------------

class Image:
    """An RGB image (8 bits a channel) taken from the X server."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    @classmethod
    def from_ppm(cls, data):
        fields = []
        pos = 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError(f"unexpected image header {fields}")
        width, height = int(fields[1]), int(fields[2])
        pixels = data[pos + 1:pos + 1 + width * height * 3]
        if len(pixels) != width * height * 3:
            raise ValueError("short image")
        return cls(width, height, pixels)

    def pixel(self, x, y):
        """(r, g, b) at x, y."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"pixel {x},{y} outside {self.width}x{self.height}")
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, x, y, width, height):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + width), min(self.height, y + height)
        rows = [self.rgb[(r * self.width + x0) * 3:(r * self.width + x1) * 3] for r in range(y0, y1)]
        return Image(max(0, x1 - x0), max(0, y1 - y0), b"".join(rows))

    def count(self, color, tolerance=0):
        """How many pixels are within `tolerance` (per channel) of `color`."""
        r0, g0, b0 = color
        n = 0
        data = self.rgb
        if tolerance == 0:
            return sum(1 for i in range(0, len(data), 3) if data[i] == r0 and data[i + 1] == g0
                       and data[i + 2] == b0)
        for i in range(0, len(data), 3):
            if (abs(data[i] - r0) <= tolerance and abs(data[i + 1] - g0) <= tolerance
                    and abs(data[i + 2] - b0) <= tolerance):
                n += 1
        return n

    def fraction(self, color, tolerance=0):
        total = self.width * self.height
        return self.count(color, tolerance) / total if total else 0.0

    def save_png(self, path):
        raw = b"".join(b"\x00" + self.rgb[y * self.width * 3:(y + 1) * self.width * 3]
                       for y in range(self.height))

        def chunk(kind, data):
            c = kind + data
            return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
        png = (b"\x89PNG\r\n\x1a\n"
               + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
        with open(path, "wb") as f:
            f.write(png)
        return path


def close_to(color, expected, tolerance=8):
    return all(abs(a - b) <= tolerance for a, b in zip(color, expected))


# --- processes -----------------------------------------------------------------------------------

def _proc_children():
    """pid -> ppid of every process in the namespace."""
    out = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as f:
                stat = f.read()
            out[int(name)] = int(stat[stat.rindex(b")") + 2:].split()[1])
        except (OSError, ValueError, IndexError):
            continue
    return out


def descendants(pid):
    parents = _proc_children()
    found, frontier = [], [pid]
    while frontier:
        p = frontier.pop()
        kids = [c for c, pp in parents.items() if pp == p]
        found.extend(kids)
        frontier.extend(kids)
    return found


def _cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read()
        fields = stat[stat.rindex(b")") + 2:].split()
        return int(fields[11]) + int(fields[12])   # utime + stime
    except (OSError, ValueError, IndexError):
        return 0


class Proc:
    """A process the world started. stdout and stderr go to files in the world's log folder."""

    def __init__(self, world, argv, env, name, cwd=None):
        self.world = world
        self.argv = list(argv)
        self.name = name
        self.env = env
        world._proc_count += 1
        stem = f"{world._proc_count:02d}-{name}"
        self.stdout_path = os.path.join(world.log_dir, stem + ".stdout")
        self.stderr_path = os.path.join(world.log_dir, stem + ".stderr")
        self.started = time.monotonic()
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.popen = subprocess.Popen(self.argv, env=env, cwd=cwd or env.get("HOME"),
                                          stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                          start_new_session=True)
        self.pid = self.popen.pid

    def poll(self):
        return self.popen.poll()

    def alive(self):
        return self.popen.poll() is None

    @property
    def returncode(self):
        return self.popen.poll()

    def wait_exit(self, timeout=10):
        """Waits for the process to end and returns its exit code (negative: killed by that
        signal)."""
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise WaitTimeout(f"{self.name} (pid {self.pid}) still running after {timeout}s; "
                              f"stderr: {self.stderr_tail()}") from None

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def stderr_lines(self):
        return self.stderr().splitlines()

    def stderr_tail(self, lines=20):
        return "\n".join(self.stderr_lines()[-lines:])

    def wait_for_stderr(self, pattern, timeout=10):
        """Waits until a stderr line matches the regular expression; returns the match."""
        rx = re.compile(pattern)

        def find():
            for line in self.stderr_lines():
                m = rx.search(line)
                if m:
                    return m
            return None
        return wait_until(find, timeout, f"{self.name} wrote no stderr line matching {pattern!r}; "
                                         f"stderr: {self.stderr_tail()}")

    def send_signal(self, sig):
        if self.alive():
            os.kill(self.pid, sig)

    def descendants(self):
        return descendants(self.pid)

    def descendants_named(self, name):
        """The descendants whose program is `name` ("WebKitWebProcess", ...)."""
        found = []
        for pid in self.descendants():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    argv0 = f.read().split(b"\0")[0].decode(errors="replace")
            except OSError:
                continue
            if os.path.basename(argv0) == name:
                found.append(pid)
        return found

    def page_processes(self):
        """The engine's processes that run the page: WebKit's web processes, or Chromium's
        renderers."""
        if ENGINE != "chromium":
            return self.descendants_named("WebKitWebProcess")
        # A renderer writes its whole command line over its first argument.
        found = []
        for pid in self.descendants():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    line = f.read()
            except OSError:
                continue
            if b"QtWebEngineProcess" in line and b"--type=renderer" in line:
                found.append(pid)
        return found

    def cpu_seconds(self, include_descendants=True):
        """CPU time (user + system) used so far by the process (and its live descendants)."""
        pids = [self.pid] + (self.descendants() if include_descendants else [])
        return sum(_cpu_ticks(p) for p in pids) / os.sysconf("SC_CLK_TCK")

    def kill(self):
        """Kills the process and everything it started."""
        pids = self.descendants() if self.alive() else []
        for p in [self.pid] + pids:
            try:
                os.kill(p, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        try:
            self.popen.wait(5)
        except subprocess.TimeoutExpired:
            pass

    def __repr__(self):
        return f"<{self.name} pid {self.pid}>"


class App(Proc):
    """A running Sonalto."""

    def window(self, timeout=15, visible=True):
        """The program's main window: titled "Sonalto", owned by this process, not a dialog."""
        found = wait_until(lambda: self.main_windows(visible), timeout,
                           f"no {'visible ' if visible else ''}main window of {self.name} "
                           f"(pid {self.pid}, {'running' if self.alive() else 'ended'})")
        return found[0]

    def shown_window(self, timeout=15):
        """The program's visible window, whatever its title says (a track while one plays): the
        same window, or one made anew where the toolkit recreates a window it shows again."""
        found = wait_until(lambda: [w for w in self.world.windows(pid=self.pid, visible=True)
                                    if not w.is_dialog()], timeout,
                           f"no visible window of {self.name} (pid {self.pid}, "
                           f"{'running' if self.alive() else 'ended'})")
        return found[0]

    def main_windows(self, visible=False):
        return [w for w in self.windows(visible) if not w.is_dialog()]

    def windows(self, visible=False):
        """Every window of this process titled "Sonalto" (the main window and message boxes)."""
        return self.world.windows(name=f"^{APP_TITLE}$", pid=self.pid, visible=visible)

    def dialogs(self, visible=True):
        """The process's dialogs (message boxes), whatever their title."""
        return [w for w in self.world.windows(pid=self.pid, visible=visible) if w.is_dialog()]


# --- windows -------------------------------------------------------------------------------------

@dataclass
class Geometry:
    x: int
    y: int
    width: int
    height: int

    def center(self):
        return self.x + self.width // 2, self.y + self.height // 2


class Window:
    """A client window on the world's X display, by id."""

    def __init__(self, world, wid):
        self.world = world
        self.id = int(wid)

    @property
    def hex(self):
        return hex(self.id)

    def __eq__(self, other):
        return isinstance(other, Window) and other.id == self.id

    def __hash__(self):
        return self.id

    def __repr__(self):
        return f"<window {self.hex}>"

    # reading

    def xprop(self, *names):
        return self.world.x("xprop", "-id", str(self.id), "-notype", *names)

    def _prop_line(self, name):
        out = self.world.x("xprop", "-id", str(self.id), "-notype", name, check_rc=False)
        line = out.strip().splitlines()[0] if out.strip() else ""
        if "not found" in line or "no such atom" in line or not line:
            return None
        return line

    def atoms(self, name):
        """The atom names of a list-of-atoms property (empty when unset)."""
        line = self._prop_line(name)
        if line is None or "=" not in line:
            return set()
        return {a.strip() for a in line.split("=", 1)[1].split(",") if a.strip()}

    def cardinals(self, name):
        """The numbers of a CARDINAL (or similar) property, or None when unset."""
        line = self._prop_line(name)
        if line is None or "=" not in line:
            return None
        return [int(v.strip(), 0) for v in line.split("=", 1)[1].split(",") if v.strip()]

    def net_wm_state(self):
        """_NET_WM_STATE atoms, without the prefix: {"MAXIMIZED_VERT", "HIDDEN", "ABOVE", ...}."""
        return {a.replace("_NET_WM_STATE_", "") for a in self.atoms("_NET_WM_STATE")}

    def is_maximized(self):
        s = self.net_wm_state()
        return "MAXIMIZED_VERT" in s and "MAXIMIZED_HORZ" in s

    def is_hidden(self):
        return "HIDDEN" in self.net_wm_state()

    def is_above(self):
        return "ABOVE" in self.net_wm_state()

    def is_fullscreen(self):
        return "FULLSCREEN" in self.net_wm_state()

    def wm_state(self):
        """ICCCM WM_STATE: "Normal", "Iconic", "Withdrawn", or None when unset."""
        out = self.world.x("xprop", "-id", str(self.id), "WM_STATE", check_rc=False)
        m = re.search(r"window state:\s*(\w+)", out)
        return m.group(1) if m else None

    def motif_hints(self):
        """_MOTIF_WM_HINTS as (flags, functions, decorations, input_mode, status), or None."""
        v = self.cardinals("_MOTIF_WM_HINTS")
        return tuple(v) if v else None

    def decorations(self):
        """The decorations field of _MOTIF_WM_HINTS when its flag says it is set (0 = none),
        else None (the window manager decides)."""
        h = self.motif_hints()
        if not h or not (h[0] & 2):
            return None
        return h[2]

    def title(self):
        for name in ("_NET_WM_NAME", "WM_NAME"):
            line = self._prop_line(name)
            if line and "=" in line:
                value = line.split("=", 1)[1].strip()
                try:
                    return json.loads(value)
                except ValueError:
                    return value.strip('"')
        return None

    def window_type(self):
        """_NET_WM_WINDOW_TYPE atoms without the prefix, e.g. {"NORMAL"} or {"DIALOG"}."""
        return {a.replace("_NET_WM_WINDOW_TYPE_", "") for a in self.atoms("_NET_WM_WINDOW_TYPE")}

    def transient_for(self):
        line = self._prop_line("WM_TRANSIENT_FOR")
        m = re.search(r"window id # (0x[0-9a-f]+)", line or "")
        return Window(self.world, int(m.group(1), 16)) if m else None

    def is_dialog(self):
        return "DIALOG" in self.window_type() or self.transient_for() is not None

    def pid(self):
        v = self.cardinals("_NET_WM_PID")
        return v[0] if v else None

    def wm_class(self):
        line = self._prop_line("WM_CLASS")
        return re.findall(r'"([^"]*)"', line) if line else []

    def _xwininfo(self):
        return self.world.x("xwininfo", "-id", str(self.id))

    def geometry(self):
        """Absolute position and size of the window's own area (without any frame)."""
        info = self._xwininfo()

        def num(label):
            return int(re.search(label + r":\s*(-?\d+)", info).group(1))
        return Geometry(num("Absolute upper-left X"), num("Absolute upper-left Y"),
                        num("Width"), num("Height"))

    def map_state(self):
        """"IsViewable", "IsUnMapped" or "IsUnviewable"."""
        return re.search(r"Map State:\s*(\w+)", self._xwininfo()).group(1)

    def is_viewable(self):
        return self.map_state() == "IsViewable"

    def exists(self):
        res = _run(["xwininfo", "-id", str(self.id)], env=self.world.x_env(), check_rc=False)
        return res.returncode == 0

    def parent(self):
        out = self.world.x("xwininfo", "-children", "-id", str(self.id))
        m = re.search(r"Parent window id:\s*(0x[0-9a-f]+)", out)
        return Window(self.world, int(m.group(1), 16)) if m else None

    def frame_extents(self):
        """_NET_FRAME_EXTENTS (left, right, top, bottom), or None."""
        v = self.cardinals("_NET_FRAME_EXTENTS")
        return tuple(v) if v else None

    def is_active(self):
        active = self.world.active_window()
        return active is not None and active.id == self.id

    # acting

    def activate(self):
        """Asks the window manager to activate the window (_NET_ACTIVE_WINDOW)."""
        self.world.xdotool("windowactivate", str(self.id))

    def to_screen(self, x, y):
        g = self.geometry()
        return g.x + x, g.y + y

    def move_mouse(self, x, y):
        self.world.mouse_move(*self.to_screen(x, y))

    def click(self, x, y, button=1, repeat=1):
        """Moves the pointer to x, y inside the window and clicks."""
        self.world.click(*self.to_screen(x, y), button=button, repeat=repeat)

    def double_click(self, x, y, button=1):
        self.click(x, y, button=button, repeat=2)

    def mouse_down(self, x, y, button=1):
        self.world.mouse_move(*self.to_screen(x, y))
        self.world.xdotool("mousedown", str(button))

    def mouse_up(self, button=1):
        self.world.xdotool("mouseup", str(button))

    def drag(self, x, y, dx, dy, button=1, steps=10, step_delay=0.02):
        """Presses at x, y inside the window, moves by dx, dy in steps, releases."""
        sx, sy = self.to_screen(x, y)
        self.world.mouse_move(sx, sy)
        self.world.xdotool("mousedown", str(button))
        # Pacing: the window manager follows a drag only as fast as it is made.
        time.sleep(0.1)
        for i in range(1, steps + 1):
            self.world.mouse_move(sx + dx * i // steps, sy + dy * i // steps)
            time.sleep(step_delay)
        time.sleep(0.1)
        self.world.xdotool("mouseup", str(button))

    def key(self, *keys):
        """Activates the window and presses key combinations (xdotool names, e.g. "ctrl+r")."""
        if not self.is_active():
            self.activate()
            wait_until(self.is_active, 5, f"{self!r} did not become the active window")
        self.world.key(*keys)

    def screenshot(self):
        """What the screen shows in the window's area."""
        g = self.geometry()
        return self.world.screenshot().crop(g.x, g.y, g.width, g.height)

    def pixel(self, x, y):
        return self.screenshot().pixel(x, y)


# --- homes ---------------------------------------------------------------------------------------

class Home:
    """A fresh home folder with its XDG directories, as a new user account would have."""

    def __init__(self, path, downloads="Downloads"):
        self.path = path
        self.data_home = os.path.join(path, ".local", "share")
        self.config_home = os.path.join(path, ".config")
        self.cache_home = os.path.join(path, ".cache")
        self.state_home = os.path.join(path, ".local", "state")
        for d in (self.data_home, self.config_home, self.cache_home, self.state_home):
            os.makedirs(d, exist_ok=True)
        self.downloads = None
        if downloads:
            self.downloads = downloads if os.path.isabs(downloads) else os.path.join(path, downloads)
            os.makedirs(self.downloads, exist_ok=True)
            rel = os.path.relpath(self.downloads, path)
            value = f"$HOME/{rel}" if not rel.startswith("..") else self.downloads
            with open(os.path.join(self.config_home, "user-dirs.dirs"), "w") as f:
                f.write(f'XDG_DOWNLOAD_DIR="{value}"\n')

    @property
    def data_dir(self):
        """The program's data folder ($XDG_DATA_HOME/app.sonalto.Sonalto)."""
        return os.path.join(self.data_home, APP_ID)

    def file(self, *parts):
        return os.path.join(self.data_dir, *parts)

    def read_json(self, *parts):
        with open(self.file(*parts), encoding="utf-8") as f:
            return json.load(f)

    def write_json(self, obj, *parts):
        os.makedirs(self.data_dir, exist_ok=True)
        with open(self.file(*parts), "w", encoding="utf-8") as f:
            json.dump(obj, f, indent=2)

    def env(self):
        return {"HOME": self.path, "XDG_DATA_HOME": self.data_home,
                "XDG_CONFIG_HOME": self.config_home, "XDG_CACHE_HOME": self.cache_home,
                "XDG_STATE_HOME": self.state_home}


# --- the world -----------------------------------------------------------------------------------

OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>0</strength><screen_edge_strength>0</screen_edge_strength></resistance>
  <focus>
    <focusNew>yes</focusNew><followMouse>no</followMouse><focusLast>yes</focusLast>
    <underMouse>no</underMouse><raiseOnFocus>no</raiseOnFocus>
  </focus>
  <placement><policy>Smart</policy><center>yes</center><monitor>Primary</monitor></placement>
  <theme>
    <name>Clearlooks</name>
    <titleLayout>NLIMC</titleLayout>
    <keepBorder>no</keepBorder>
    <animateIconify>no</animateIconify>
  </theme>
  <desktops><number>1</number><firstdesk>1</firstdesk><popupTime>0</popupTime></desktops>
  <resize><drawContents>yes</drawContents><popupShow>Never</popupShow></resize>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
    <keybind key="A-F9"><action name="Iconify"/></keybind>
    <keybind key="A-F10"><action name="ToggleMaximize"/></keybind>
    <keybind key="A-Tab"><action name="NextWindow"><dialog>none</dialog></action></keybind>
  </keyboard>
  <mouse>
    <dragThreshold>1</dragThreshold>
    <doubleClickTime>500</doubleClickTime>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Middle" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Right" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Frame">
      <mousebind button="A-Left" action="Drag"><action name="Move"/></mousebind>
    </context>
  </mouse>
  <applications/>
</openbox_config>
"""

DBUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class World:
    """The private desktop and network of one test script. Use as a context manager, or let
    run() manage it."""

    def __init__(self):
        self.dir = None
        self.display = ":0"
        self.dbus_address = None
        self.service = None
        self.home = None
        self._procs = []
        self._daemons = []
        self._proc_count = 0
        self._home_count = 0
        self._mounts = []
        self.started_in = None

    # -- lifecycle --

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        if os.environ.get(NAMESPACE_MARK) != "1":
            raise RuntimeError("World.start() runs only inside the test namespaces; "
                               "call enter_namespace() first (run() does)")
        t0 = time.monotonic()
        base = os.environ.get("SONALTO_E2E_TMPDIR") or None
        self.dir = tempfile.mkdtemp(prefix="sonalto-e2e-", dir=base)
        os.chmod(self.dir, 0o755)
        self.log_dir = self._mkdir("logs")
        self.artifacts_dir = self._mkdir("artifacts")
        self.runtime_dir = self._mkdir("runtime", mode=0o700)

        self._setup_network()
        tls = threading.Thread(target=self._make_certificates, name="certificates")
        tls.start()
        self._setup_x_socket_dir()
        xvfb_ready = self._start_xvfb()
        self._start_dbus()
        tls.join()
        if self._tls_error:
            raise self._tls_error
        self._trust_test_ca()
        self.service = Service(self.server_cert, self.server_key,
                               log_file=os.path.join(self.log_dir, "service.log")).start()
        xvfb_ready()
        self._start_openbox()
        self.new_home()
        self.started_in = time.monotonic() - t0
        return self

    def stop(self):
        for p in reversed(self._procs):
            p.kill()
        self._procs.clear()
        for p in reversed(self._daemons):
            p.kill()
        self._daemons.clear()
        if self.service:
            self.service.stop()
        for target in reversed(self._mounts):
            subprocess.run(["umount", "-l", target], stderr=subprocess.DEVNULL)
        self._mounts.clear()

    def remove_files(self):
        if self.dir and os.path.isdir(self.dir):
            shutil.rmtree(self.dir, ignore_errors=True)

    def _mkdir(self, *parts, mode=0o755):
        d = os.path.join(self.dir, *parts)
        os.makedirs(d, exist_ok=True)
        os.chmod(d, mode)
        return d

    def _write(self, path, content, mode=0o644):
        with open(path, "w") as f:
            f.write(content)
        os.chmod(path, mode)
        return path

    def _bind(self, source, target):
        target = os.path.realpath(target)
        if not os.path.exists(target):
            raise RuntimeError(f"cannot bind over {target}: it does not exist")
        _run(["mount", "--bind", source, target])
        self._mounts.append(target)

    def _setup_network(self):
        for argv in (["ip", "link", "set", "lo", "up"],
                     ["ip", "addr", "add", "127.0.0.2/8", "dev", "lo"],
                     ["ip", "route", "add", "default", "dev", "lo"]):
            _run(argv)
        etc = self._mkdir("etc")
        hosts = "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n"
        hosts += "".join(f"127.0.0.1\t{h}\n" for h in HOSTS)
        self._bind(self._write(os.path.join(etc, "hosts"), hosts), "/etc/hosts")
        self._bind(self._write(os.path.join(etc, "resolv.conf"),
                               "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"),
                   "/etc/resolv.conf")

    def set_network(self, up):
        """Takes the default route away (the desktop's network monitor then reports no network)
        or puts it back."""
        _run(["ip", "route", "replace" if up else "del", "default", "dev", "lo"])

    def _make_certificates(self):
        self._tls_error = None
        try:
            d = self._mkdir("tls")
            self.ca_cert, self.ca_key = os.path.join(d, "ca.crt"), os.path.join(d, "ca.key")
            _run(["openssl", "req", "-x509", *_EC_KEY, "-keyout", self.ca_key, "-out",
                  self.ca_cert, "-days", "30", "-subj", "/O=Sonalto tests/CN=Sonalto Test CA",
                  "-addext", "basicConstraints=critical,CA:TRUE",
                  "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
            self.server_cert, self.server_key = self.make_certificate(HOSTS, "server")
        except Exception as e:  # noqa: BLE001 - reported by start()
            self._tls_error = e

    def make_certificate(self, names, stem=None, signed_by_test_ca=True):
        """A server certificate for the DNS `names` (and 127.0.0.1): signed by the test CA, or
        self-signed (so nothing trusts it). Returns (cert_file, key_file)."""
        self._cert_count = getattr(self, "_cert_count", 0) + 1
        d = self._mkdir("tls")
        stem = os.path.join(d, stem or f"cert{self._cert_count:02d}")
        key, csr, crt, ext = (stem + s for s in (".key", ".csr", ".crt", ".ext"))
        subj = f"/O=Sonalto tests/CN={names[0]}"
        self._write(ext, "basicConstraints=critical,CA:FALSE\n"
                         "keyUsage=critical,digitalSignature,keyEncipherment\n"
                         "extendedKeyUsage=serverAuth\n"
                         "subjectKeyIdentifier=hash\n"
                         "subjectAltName=" + ",".join(f"DNS:{h}" for h in names)
                         + ",IP:127.0.0.1\n")
        _run(["openssl", "req", "-new", *_EC_KEY, "-keyout", key, "-out", csr, "-subj", subj])
        if signed_by_test_ca:
            _run(["openssl", "x509", "-req", "-in", csr, "-CA", self.ca_cert, "-CAkey",
                  self.ca_key, "-CAcreateserial", "-out", crt, "-days", "30", "-extfile", ext])
        else:
            _run(["openssl", "x509", "-req", "-in", csr, "-signkey", key, "-out", crt,
                  "-days", "30", "-extfile", ext])
        return crt, key

    def _trust_test_ca(self):
        with open(self.ca_cert) as f:
            bundle = f.read()
        self.ca_bundle = self._write(os.path.join(self.dir, "tls", "ca-certificates.crt"), bundle)
        self._bind(self.ca_bundle, CA_BUNDLE)

    def _setup_x_socket_dir(self):
        os.makedirs("/tmp/.X11-unix", exist_ok=True)
        _run(["mount", "-t", "tmpfs", "-o", "mode=1777,size=1m", "tmpfs", "/tmp/.X11-unix"])
        self._mounts.append("/tmp/.X11-unix")

    def _daemon(self, argv, name, env=None, pass_fds=()):
        stem = os.path.join(self.log_dir, name)
        with open(stem + ".log", "wb") as out:
            p = subprocess.Popen(argv, env=env or self.base_env(), stdin=subprocess.DEVNULL,
                                 stdout=out, stderr=subprocess.STDOUT, pass_fds=pass_fds,
                                 start_new_session=True)
        d = _Daemon(p, name, stem + ".log")
        self._daemons.append(d)
        return d

    def _start_xvfb(self):
        r, w = os.pipe()
        xvfb = self._daemon(["Xvfb", self.display, "-nolock", "-nolisten", "tcp", "-noreset",
                             "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-dpi", "96", "-br",
                             "-displayfd", str(w)], "xvfb", pass_fds=(w,))
        os.close(w)

        def ready():
            try:
                import select
                deadline = time.monotonic() + 15
                buf = b""
                while b"\n" not in buf:
                    left = deadline - time.monotonic()
                    if left <= 0 or not select.select([r], [], [], left)[0]:
                        raise WaitTimeout(f"Xvfb did not start within 15s: {xvfb.log_tail()}")
                    chunk = os.read(r, 64)
                    if not chunk:
                        raise RuntimeError(f"Xvfb ended at start: {xvfb.log_tail()}")
                    buf += chunk
            finally:
                os.close(r)
        return ready

    def _start_dbus(self):
        sock = os.path.join(self._mkdir("dbus"), "bus")
        self.dbus_services_dir = self._mkdir("dbus", "services")
        conf = self._write(os.path.join(self.dir, "dbus", "session.conf"),
                           DBUS_CONFIG.format(socket=sock, services=self.dbus_services_dir))
        r, w = os.pipe()
        d = self._daemon(["dbus-daemon", f"--config-file={conf}", "--nofork", "--nopidfile",
                          f"--print-address={w}"], "dbus", pass_fds=(w,))
        os.close(w)
        try:
            import select
            if not select.select([r], [], [], 10)[0]:
                raise WaitTimeout(f"dbus-daemon did not start within 10s: {d.log_tail()}")
            address = os.read(r, 4096).decode().strip()
        finally:
            os.close(r)
        if not address:
            raise RuntimeError(f"dbus-daemon ended at start: {d.log_tail()}")
        self.dbus_address = address

    def _start_openbox(self):
        cfg = self._mkdir("openbox", "config", "openbox")
        rc = self._write(os.path.join(cfg, "rc.xml"), OPENBOX_RC)
        env = dict(self.base_env(), HOME=self._mkdir("openbox"),
                   XDG_CONFIG_HOME=os.path.join(self.dir, "openbox", "config"))
        wm = self._daemon(["openbox", "--config-file", rc, "--sm-disable"], "openbox", env=env)

        def managed():
            if not wm.alive():
                raise RuntimeError(f"openbox ended at start: {wm.log_tail()}")
            out = self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check_rc=False)
            m = re.search(r"window id # (0x[0-9a-f]+)", out)
            if not m:
                return False
            name = self.x("xprop", "-id", m.group(1), "_NET_WM_NAME", check_rc=False)
            return "Openbox" in name
        wait_until(managed, 15, "openbox did not take over the display")

    # -- environments --

    def base_env(self):
        env = {"PATH": "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin",
               "LANG": "C.UTF-8", "USER": "root", "LOGNAME": "root", "SHELL": "/bin/sh",
               "TERM": "dumb", "DISPLAY": self.display, "XDG_RUNTIME_DIR": self.runtime_dir,
               "XDG_DATA_DIRS": "/usr/local/share:/usr/share", "XDG_CONFIG_DIRS": "/etc/xdg",
               # A desktop without an accessibility bus: keeps GTK's warning off stderr.
               "NO_AT_BRIDGE": "1",
               # The tests run as root, where Chromium's sandbox cannot start; users keep it.
               "QTWEBENGINE_DISABLE_SANDBOX": "1"}
        if self.dbus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.dbus_address
        env.update({k: v for k, v in os.environ.items() if PASS_ENV.match(k)})
        return env

    def x_env(self):
        return {"PATH": "/usr/bin:/bin", "DISPLAY": self.display, "LANG": "C.UTF-8"}

    def env(self, home=None, extra=None):
        """The environment of a program started in the world: the desktop's variables and the
        home's XDG folders; `extra` adds to it and a value of None removes a variable."""
        env = self.base_env()
        env.update((home or self.home).env())
        for k, v in (extra or {}).items():
            if v is None:
                env.pop(k, None)
            else:
                env[k] = str(v)
        return env

    def new_home(self, downloads="Downloads"):
        """Makes a fresh home (becoming the current one) and returns it. downloads: the
        Downloads folder relative to the home or absolute, or None for no XDG download dir."""
        self._home_count += 1
        path = self._mkdir("homes", f"{self._home_count:02d}")
        self.home = Home(path, downloads)
        self._trust_test_ca_in(self.home)
        return self.home

    def _trust_test_ca_in(self, home):
        """Chromium trusts the authorities in the user's own NSS database, not the system
        bundle: the test CA goes there too, as an organisation's own CA would."""
        nssdb = os.path.join(home.path, ".pki", "nssdb")
        os.makedirs(nssdb, exist_ok=True)
        _run(["certutil", "-N", "-d", f"sql:{nssdb}", "--empty-password"])
        _run(["certutil", "-A", "-d", f"sql:{nssdb}", "-n", "Sonalto Test CA", "-t", "C,,",
              "-i", self.ca_cert])

    # -- programs --

    def spawn(self, argv, env_extra=None, home=None, name=None, cwd=None):
        """Starts any program in the world with the world's environment; killed at case end."""
        p = Proc(self, argv, self.env(home, env_extra), name or os.path.basename(argv[0]), cwd)
        self._procs.append(p)
        return p

    def start_app(self, args=(), env_extra=None, home=None):
        """Starts Sonalto (the binary named by SONALTO_BINARY) with `args`."""
        binary = os.environ.get("SONALTO_BINARY", "")
        if not binary or not os.path.isabs(binary) or not os.access(binary, os.X_OK):
            raise AssertionError("SONALTO_BINARY must name the sonalto executable by absolute "
                                 f"path (got {binary!r})")
        p = App(self, [binary, *args], self.env(home, env_extra), "sonalto")
        self._procs.append(p)
        return p

    def kill_all(self):
        """Kills every program started with spawn() or start_app()."""
        for p in reversed(self._procs):
            p.kill()
        self._procs.clear()

    def processes(self):
        return list(self._procs)

    # -- X --

    def x(self, *argv, check_rc=True, timeout=10):
        """Runs an X client against the world's display; returns its stdout."""
        res = _run(list(argv), env=self.x_env(), timeout=timeout, check_rc=check_rc)
        return res.stdout.decode("utf-8", errors="replace")

    def xdotool(self, *args, check_rc=True):
        return self.x("xdotool", *args, check_rc=check_rc)

    def windows(self, name=None, pid=None, visible=False):
        """Client windows whose title matches the regular expression `name` (any when None) and
        whose _NET_WM_PID is `pid` (any when None)."""
        argv = ["xdotool", "search"]
        if visible:
            argv.append("--onlyvisible")
        argv += ["--name", name or "."]
        out = self.x(*argv, check_rc=False)
        found = [Window(self, int(w)) for w in out.split()]
        if pid is not None:
            found = [w for w in found if w.pid() == pid]
        return found

    def find_window(self, name=f"^{APP_TITLE}$", pid=None, timeout=10, visible=True,
                    message=None):
        """Waits for a window as windows() finds it; returns the first."""
        found = wait_until(lambda: self.windows(name, pid, visible), timeout,
                           message or f"no {'visible ' if visible else ''}window named {name!r}"
                                      + (f" of pid {pid}" if pid else ""))
        return found[0]

    def window(self, wid):
        return Window(self, wid)

    def active_window(self):
        out = self.x("xprop", "-root", "_NET_ACTIVE_WINDOW", check_rc=False)
        m = re.search(r"window id # (0x[0-9a-f]+)", out)
        if not m or int(m.group(1), 16) == 0:
            return None
        return Window(self, int(m.group(1), 16))

    def screenshot(self, path=None):
        """The whole screen as an Image (also saved as PNG when `path` is given)."""
        res = _run(["/usr/bin/import", "-silent", "-window", "root", "-depth", "8", "ppm:-"],
                   env=self.x_env(), timeout=20)
        img = Image.from_ppm(res.stdout)
        if path:
            img.save_png(path)
        return img

    def mouse_move(self, x, y):
        self.xdotool("mousemove", str(int(x)), str(int(y)))

    def pointer(self):
        out = self.xdotool("getmouselocation", "--shell")
        vals = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(vals["X"]), int(vals["Y"])

    def click(self, x, y, button=1, repeat=1):
        self.xdotool("mousemove", str(int(x)), str(int(y)), "click", "--repeat", str(repeat),
                     "--delay", "80", str(button))

    def key(self, *keys):
        """Presses key combinations (xdotool names, e.g. "alt+F4") on whatever has focus."""
        self.xdotool("key", "--delay", "30", *keys)

    def press_until(self, keys, done, message, tries=3, timeout=5):
        """Presses `keys` until done() holds, at most `tries` times, as a user presses again. The
        window manager may act on a request that came just before the key after it (a raise
        that shows the window again) or miss a key pressed as a window comes up."""
        for _ in range(tries):
            self.key(keys)
            try:
                return wait_until(done, timeout, message)
            except WaitTimeout:
                continue
        raise AssertionError(f"{message}, after {keys} pressed {tries} times")

    def type_text(self, text):
        self.xdotool("type", "--delay", "20", text)

    # -- D-Bus --

    def gdbus(self, *args, timeout=10, check_rc=True):
        """Runs gdbus on the world's session bus; returns its stdout."""
        env = {"PATH": "/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS": self.dbus_address,
               "LANG": "C.UTF-8"}
        res = _run(["gdbus", *args], env=env, timeout=timeout, check_rc=check_rc)
        return res.stdout.decode("utf-8", errors="replace")

    def bus_names(self):
        out = self.gdbus("call", "--session", "--dest", "org.freedesktop.DBus",
                         "--object-path", "/org/freedesktop/DBus",
                         "--method", "org.freedesktop.DBus.ListNames")
        return re.findall(r"'([^']+)'", out)


class _Daemon:
    def __init__(self, popen, name, log_path):
        self.popen = popen
        self.name = name
        self.log_path = log_path

    def alive(self):
        return self.popen.poll() is None

    def log_tail(self, lines=15):
        try:
            with open(self.log_path, "rb") as f:
                return "\n".join(f.read().decode(errors="replace").splitlines()[-lines:])
        except OSError:
            return ""

    def kill(self):
        try:
            os.killpg(self.popen.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            self.popen.wait(5)
        except subprocess.TimeoutExpired:
            pass


# --- the runner ----------------------------------------------------------------------------------

def os_release():
    """The running system as "<ID><VERSION_ID>" from /etc/os-release, for example "debian12"."""
    fields = {}
    try:
        with open("/etc/os-release", encoding="utf-8") as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                fields[key] = value.strip('"')
    except OSError:
        pass
    return fields.get("ID", "") + fields.get("VERSION_ID", "")


def known_gaps(engine, script, release=None):
    """The cases of `script` that the `engine` build does not pass yet, from
    gaps-<engine>.txt beside this file (every release) and gaps-<engine>-<release>.txt (this
    release only, for example gaps-chromium-debian12.txt), lines "test_file.py case_name
    reason", by case name."""
    release = os_release() if release is None else release
    here = os.path.dirname(os.path.abspath(__file__))
    gaps = {}
    for name, where in ((f"gaps-{engine}.txt", ""),
                        (f"gaps-{engine}-{release}.txt", f" on {release}")):
        path = os.path.join(here, name)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.split(None, 2)
                if len(parts) >= 2 and not line.startswith("#") and \
                        parts[0] == os.path.basename(script):
                    gaps[parts[1]] = f"not yet in the {engine} build{where}: " + \
                        (parts[2].strip() if len(parts) > 2 else "known gap")
    return gaps


class CaseTimeout(AssertionError):
    pass


def _alarm(_sig, _frame):
    raise CaseTimeout("the case ran out of time (a wait without a time limit?)")


def run(cases, case_timeout=180):
    """Runs test cases (functions taking the World) in order in one world and exits: prints
    "ok - name" or "not ok - name" (with "# " lines telling why) for each, then
    "N passed, M failed". Each case gets a fresh home and a reset service, and everything it
    started is killed after it. If the world cannot start, every case fails."""
    # SONALTO_E2E_ONLY=word runs only the cases whose names hold it, for working on one.
    if only := os.environ.get("SONALTO_E2E_ONLY"):
        cases = [c for c in cases if only in c.__name__]
    gaps = known_gaps(os.environ.get("SONALTO_ENGINE", "webkitgtk"), sys.argv[0])
    enter_namespace()
    sys.stdout.reconfigure(line_buffering=True)
    passed = failed = skipped = 0
    world = World()
    names = [c.__name__.removeprefix("test_") for c in cases]
    try:
        world.start()
        print(f"# world up in {world.started_in:.2f}s at {world.dir}")
    except BaseException as e:  # noqa: BLE001
        detail = "".join(traceback.format_exception(e)).rstrip()
        for name in names:
            print(f"not ok - {name}")
        print("# the world did not start: " + detail.replace("\n", "\n# "))
        world.stop()
        if world.dir:
            print(f"# files kept in {world.dir}")
        print(f"0 passed, {len(cases)} failed")
        sys.exit(1)

    signal.signal(signal.SIGALRM, _alarm)
    try:
        for case, name in zip(cases, names):
            if name in gaps:
                skipped += 1
                print(f"ok - {name} # SKIP {gaps[name]}")
                continue
            world.service.reset()
            started = len(world._procs)
            error = None
            t0 = time.monotonic()
            signal.alarm(case_timeout)
            try:
                case(world)
            except BaseException as e:  # noqa: BLE001
                error = e
            finally:
                signal.alarm(0)
            took = time.monotonic() - t0
            if error is None:
                passed += 1
                print(f"ok - {name} ({took:.1f}s)")
            else:
                failed += 1
                print(f"not ok - {name} ({took:.1f}s)")
                _explain(world, name, error, world._procs[started:], case)
                if isinstance(error, KeyboardInterrupt):
                    break
            world.kill_all()
            # What a case took away comes back for the next one.
            world.service.set_reachable(True)
            world.service.use_certificate(world.server_cert, world.server_key)
            world.set_network(True)
            world.new_home()
    finally:
        world.stop()
        keep = failed or os.environ.get("SONALTO_E2E_KEEP")
        if keep:
            print(f"# files kept in {world.dir}")
        else:
            world.remove_files()
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    sys.exit(0 if failed == 0 else 1)


def _explain(world, name, error, procs, case):
    if isinstance(error, AssertionError) and not isinstance(error, CaseTimeout):
        tb = traceback.extract_tb(error.__traceback__)
        home = case.__code__.co_filename
        where = next((f"{os.path.basename(f.filename)}:{f.lineno}" for f in reversed(tb)
                      if f.filename == home), "")
        lines = [f"{where}: {error}" if where else str(error)]
    else:
        lines = "".join(traceback.format_exception(error)).rstrip().splitlines()
    for p in procs:
        rc = p.poll()
        lines.append(f"{p.name} pid {p.pid}: {'running' if rc is None else f'exit {rc}'}; "
                     f"stderr {p.stderr_path}")
        lines.extend("  " + line for line in p.stderr_lines()[-15:])
    try:
        shot = world.screenshot(os.path.join(world.artifacts_dir, f"{name}.png"))
        lines.append(f"screen at failure: {os.path.join(world.artifacts_dir, name + '.png')} "
                     f"({shot.width}x{shot.height})")
    except Exception as e:  # noqa: BLE001
        lines.append(f"no screenshot: {e}")
    for line in lines:
        print("# " + line)


if __name__ == "__main__" and len(sys.argv) > 2 and sys.argv[1] == "--init":
    _init_main(sys.argv[3:] if sys.argv[2] == "--" else sys.argv[2:])
