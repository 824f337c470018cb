#!/usr/bin/python3
"""Start-up time, memory and script cost of Sonalto beside a bare WebKitGTK browser.

A benchmark, not a test: it prints figures and judges nothing. It runs in the end-to-end world
(tests/e2e/world.py: private X server, window manager and the stand-in service) and so needs
root. For the same page of the stand-in (https://music.orchard.com/) it measures, for Sonalto,
for WebKitGTK's MiniBrowser (the bare engine) and for Chromium in app mode (`chromium --app=URL`,
the browser window a user could install the service as instead):

  load      seconds from exec to the arrival at the stand-in of the page's own load report
            (sent after the page's load event and two animation frames)
  memory    proportional set size (PSS, from /proc/<pid>/smaps_rollup) summed over the
            program and all its descendants (the WebKit web and network processes), a few
            seconds after the load
  cpu       CPU seconds (user + system, program plus descendants) over a fixed window after
            the load, on a page that changes its DOM on every animation frame (the stand-in's
            "churn" option); Sonalto's extra over MiniBrowser is what its injected scripts cost
  frames/s  the churn page's own count of animation frames over the same window; when the two
            programs render at different rates, compare the CPU time per frame
  heavy     a heavier page: the service's page with a list of 60 rows, every row changed on
            every animation frame; PSS a few seconds after its load, then CPU and frames/s over
            the same window as the churn page
  signed-in load
            seconds from exec to the load report of the page whose request carried the auth
            cookie, the two auth cookies stored before the start (Sonalto: cookies.json in its
            data folder; MiniBrowser: a cookies.txt jar given by --cookies-file)
  idle CPU  CPU seconds (program plus descendants) over the idle window (60 s by default) on
            that signed-in page, Sonalto's 5-second cookie poll included (Chromium, whose
            cookie store cannot be written before its start, idles on the same page loaded
            without the cookies; its signed-in load is not measured)
  writes    changes in Sonalto's data folder over the same window (stat snapshots every 0.5 s;
            each new, gone or changed file counts once); the cookies stay unchanged
  threads   the threads of the program's own process at the end of that window, and of them
            Sonalto's own (those it names)
  memory by process
            the same PSS split into the UI process, the web processes (renderers), the
            network process and the rest
  playback  CPU (program plus descendants) while one AAC stream in fragmented MP4 plays
            through Media Source Extensions (the media tests' player page, started by a click
            on Play; PulseAudio with a null sink as the sound server), over four windows:
            shown; shown with the churn page's work on; hidden with it on; hidden with it off.
            Sonalto hides by its close button (into the tray), MiniBrowser is minimised;
            Chromium is left out. Also the page's frames/s and the media seconds played per
            second while hidden

Every measurement starts the program afresh with a new home (cold profile and cache; empty but
for the stored sign-in of the signed-in measurement).

Usage: sudo /usr/bin/python3 bench/startup.py [--runs N] [--cpu-window SECONDS]
                                              [--idle-seconds SECONDS]
                                              [--baseline [LABEL=]PATH]...
                                              [--acceleration auto|always|never]
                                              [--measure load,churn,heavy,signed-in,playback]
                                              [--playback-window SECONDS]
                                              [--minibrowser-compositing same|on|off]
                                              [--no-chromium]
--idle-seconds 0 skips the idle window (the signed-in load is still measured).
Sonalto is $SONALTO_BINARY, else build/sonalto next to this folder; --baseline adds another
Sonalto binary (an older build) as a column of its own, measured interleaved with the others;
--acceleration sets SONALTO_HARDWARE_ACCELERATION for all of them (older builds ignore it).
MiniBrowser renders in Sonalto's rendering mode (read from Sonalto's "[rendering]" line: without
compositing when Sonalto renders without hardware acceleration) unless
--minibrowser-compositing says otherwise.
"""
import argparse
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from service import START_HOST, media_file, reporting_page  # noqa: E402
from test_media import ENCODINGS, PLAYER, SoundServer  # noqa: E402
from world import World, enter_namespace, wait_until  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
CHROMIUM = "/usr/bin/chromium"
# A fresh profile that neither phones home nor asks anything at its first start. Root has no
# sandbox to offer Chromium.
CHROMIUM_FLAGS = ["--no-sandbox", "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--no-first-run", "--no-default-browser-check",
                  "--password-store=basic", "--disable-breakpad"]
PAGE = f"https://{START_HOST}/"
SIZE = (1280, 800)
SETTLE = 3.0          # seconds after the load before memory and CPU are read
LOAD_TIMEOUT = 60
WEB_TOKEN = "X-ORCHARD-WEBAUTH-TOKEN"
SESSION_TOKEN = "X-ORCHARD-DS-WEB-SESSION-TOKEN"


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def total_pss_mib(proc):
    pids = [proc.pid] + proc.descendants()
    return sum(pss_kib(p) for p in pids) / 1024, len(pids)


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")
    except OSError:
        return ""


def role(pid, main_pid):
    """What a process of a program does: ui (the program itself), web (WebKit's web process,
    Chromium's renderers), network (the network process or service), other."""
    if pid == main_pid:
        return "ui"
    comm = read_text(f"/proc/{pid}/comm").strip()
    # Chromium rewrites its command line as one string with spaces.
    argv = read_text(f"/proc/{pid}/cmdline").replace("\0", " ").split()
    if comm.startswith("WebKitWebProces") or "--type=renderer" in argv:
        return "web"
    if comm.startswith("WebKitNetworkPr") \
            or "--utility-sub-type=network.mojom.NetworkService" in argv:
        return "network"
    return "other"


def pss_by_role(proc):
    """PSS in MiB by role (see role()), and a description of each process."""
    by = {"ui": 0.0, "web": 0.0, "network": 0.0, "other": 0.0}
    each = []
    for pid in [proc.pid] + proc.descendants():
        mib = pss_kib(pid) / 1024
        r = role(pid, proc.pid)
        by[r] += mib
        kind = re.search(r"--type=(\S+)", read_text(f"/proc/{pid}/cmdline").replace("\0", " "))
        name = read_text(f"/proc/{pid}/comm").strip() + (f" {kind.group(1)}" if kind else "")
        each.append(f"{name}({r}) {mib:.1f}")
    return by, each


# Threads Sonalto names itself (before and after the event-loop rework). The unnamed threads,
# which carry the program's name like the main thread, belong to the libraries here (JavaScriptCore
# and Mesa's software renderer: bench/threads.py --backtrace shows where each starts).
OWN_THREADS = {"cookie-poll", "updater", "update-check", "app-context", "exit-persist",
               "before-quit", "quit"}


def threads(pid):
    """The names of the threads of process `pid`, the main thread first."""
    tids = sorted(int(t) for t in os.listdir(f"/proc/{pid}/task") if t.isdigit())
    tids.sort(key=lambda t: t != pid)
    return [read_text(f"/proc/{pid}/task/{t}/comm").strip() for t in tids]


def own_threads(names):
    """Sonalto's own threads among `names`: those it names."""
    return [n for n in names if n in OWN_THREADS]


class Program:
    """One column of the table: how to start it."""

    def __init__(self, key, label, kind, binary=None):
        self.key, self.label, self.kind, self.binary = key, label, kind, binary
        self.compositing_off = False    # MiniBrowser: rendered as the policy "never" does
        self.env = {}                   # Sonalto, MiniBrowser: more environment
        self.args = []                  # MiniBrowser: more options

    @property
    def keeps_cookies(self):
        """Whether a sign-in can be stored for it before its start."""
        return self.kind != "chromium"


def start(w, program, signed_in=False):
    """Starts the program on the page; returns the process once its window is up. signed_in:
    the new home first gets the two auth cookies in the program's own store (Sonalto's
    cookies.json, MiniBrowser's --cookies-file jar)."""
    home = w.new_home()
    extra = []
    if signed_in:
        extra = store_sign_in(home, program.kind)
    if program.kind == "sonalto":
        proc = sonalto(w, program.binary, program.env)
        proc.window(timeout=LOAD_TIMEOUT)
        return proc
    if program.kind == "minibrowser":
        env, args = dict(program.env), list(program.args)
        if program.compositing_off:
            env.update(minibrowser_without_acceleration()[0])
            args += minibrowser_without_acceleration()[1]
        proc = w.spawn([MINIBROWSER, *args, *extra, PAGE], env_extra=env or None,
                       name="minibrowser")
    else:
        profile = chromium_profile(w, home)
        proc = w.spawn([CHROMIUM, *CHROMIUM_FLAGS, f"--user-data-dir={profile}",
                        f"--window-size={SIZE[0]},{SIZE[1]}", f"--app={PAGE}"], name="chromium")
    win = w.find_window(".", pid=proc.pid, timeout=LOAD_TIMEOUT)
    # Sonalto's size; fit_viewport() then makes up for the browser's own toolbar.
    w.xdotool("windowsize", str(win.id), str(SIZE[0]), str(SIZE[1]))
    proc.bench_window = win
    return proc


def fit_viewport(w, proc):
    """Grows a browser's window by what its own toolbar takes, so that its page gets the same
    viewport as Sonalto's (whose bar is drawn inside the page) and all render the same area.
    Call once the page has loaded; a no-op for Sonalto."""
    win = getattr(proc, "bench_window", None)
    if win is None:
        return

    def viewport():
        r = w.service.ask(START_HOST, "report")
        return r["innerWidth"], r["innerHeight"]
    width, height = viewport()
    if (width, height) == SIZE:
        return
    w.xdotool("windowsize", str(win.id), str(2 * SIZE[0] - width), str(2 * SIZE[1] - height))
    wait_until(lambda: viewport() == SIZE, 10, f"the page's viewport never became {SIZE}")


def sonalto(w, binary, env):
    """Starts the Sonalto binary at `binary` (the world starts $SONALTO_BINARY)."""
    saved = os.environ["SONALTO_BINARY"]
    os.environ["SONALTO_BINARY"] = binary
    try:
        return w.start_app(env_extra=env)
    finally:
        os.environ["SONALTO_BINARY"] = saved


def chromium_profile(w, home):
    """A fresh Chromium profile in `home` (whose NSS database, where Chromium looks for local
    trust, the world already made to trust its test CA)."""
    profile = os.path.join(home.path, "chromium-profile")
    os.makedirs(profile)
    return profile


def auth_cookies():
    """The two auth cookies of a stored sign-in, as cookies.json holds them."""
    expires = int(time.time()) + 86400
    return [{"url": "https://orchard.com/", "name": name, "value": value,
             "domain": ".orchard.com", "path": "/", "secure": True, "httpOnly": True,
             "expirationDate": expires, "sameSite": "lax"}
            for name, value in ((WEB_TOKEN, "bench-web"), (SESSION_TOKEN, "bench-session"))]


def store_sign_in(home, which):
    """Puts the auth cookies where the program finds them at start; returns extra arguments."""
    if which == "sonalto":
        os.makedirs(home.data_dir, mode=0o700, exist_ok=True)
        path = home.file("cookies.json")
        with open(path, "w", encoding="utf-8") as f:
            f.write(json.dumps(auth_cookies(), indent=2))
        os.chmod(path, 0o600)
        return []
    # MiniBrowser keeps its jar in the file of --cookies-file; a name ending in .txt makes it
    # libsoup's text jar (Netscape cookies.txt lines; "#HttpOnly_" marks HttpOnly cookies).
    path = os.path.join(home.path, "minibrowser-cookies.txt")
    with open(path, "w", encoding="utf-8") as f:
        for c in auth_cookies():
            f.write("\t".join(["#HttpOnly_" + c["domain"], "TRUE", c["path"], "TRUE",
                               str(c["expirationDate"]), c["name"], c["value"]]) + "\n")
    return [f"--cookies-file={path}"]


def data_snapshot(folder):
    """(inode, mtime, size) of every file and folder under `folder`, by relative path."""
    snap = {}
    for dirpath, dirnames, filenames in os.walk(folder):
        for n in dirnames + filenames:
            full = os.path.join(dirpath, n)
            try:
                st = os.lstat(full)
            except OSError:
                continue
            snap[os.path.relpath(full, folder)] = (st.st_ino, st.st_mtime_ns, st.st_size)
    return snap


def count_changes(a, b):
    return sum(1 for k in a.keys() | b.keys() if a.get(k) != b.get(k))


def measure_signed_in(w, program, idle):
    """Exec to the load of the page requested with the stored auth cookie; then, when idle,
    CPU over `idle` seconds on that page and the changes in Sonalto's data folder meanwhile
    (stat snapshots every 0.5 s, each new, gone or changed entry counting once). A program
    whose cookies cannot be stored beforehand idles on the page loaded without them, and its
    signed-in load is nan."""
    w.service.reset()
    mark = w.service.mark()
    t0 = time.monotonic()
    proc = start(w, program, signed_in=program.keeps_cookies)
    seconds = float("nan")
    if program.keeps_cookies:
        req = w.service.wait_for_request(
            host=START_HOST, path="/", method="GET", since=mark, timeout=LOAD_TIMEOUT,
            predicate=lambda r: r.cookies.get(WEB_TOKEN) == "bench-web",
            message=f"{program.label} never requested the page with the stored auth cookie")
        report = w.service.wait_for_report("load", host=START_HOST, since=req.seq,
                                           timeout=LOAD_TIMEOUT)
        seconds = report["_time"] - t0
    else:
        w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT)
    cpu = writes = float("nan")
    if idle > 0:
        time.sleep(SETTLE)
        folder = w.home.data_dir
        snap = data_snapshot(folder)
        writes = 0
        cpu0, t1 = proc.cpu_seconds(), time.monotonic()
        end = t1 + idle
        while time.monotonic() < end:
            time.sleep(min(0.5, max(0.0, end - time.monotonic())))
            now = data_snapshot(folder)
            writes += count_changes(snap, now)
            snap = now
        cpu1, t2 = proc.cpu_seconds(), time.monotonic()
        cpu = (cpu1 - cpu0) * idle / (t2 - t1)
        if program.kind != "sonalto":
            writes = float("nan")       # the browsers keep nothing in Sonalto's data folder
    names = threads(proc.pid)
    proc.kill()
    return seconds, cpu, writes, names


def rendering_line(proc):
    """Sonalto's "[rendering]" diagnostic line, or None (older builds say nothing)."""
    for line in proc.stderr_lines():
        if line.startswith("[rendering]"):
            return line
    return None


def measure_load(w, program):
    w.service.reset()
    mark = w.service.mark()
    t0 = time.monotonic()
    proc = start(w, program)
    report = w.service.wait_for_report("load", host=START_HOST, since=mark,
                                       timeout=LOAD_TIMEOUT)
    seconds = report["_time"] - t0
    fit_viewport(w, proc)
    time.sleep(SETTLE)
    mib, count = total_pss_mib(proc)
    by_role, each = pss_by_role(proc)
    names = threads(proc.pid)
    line = rendering_line(proc) if program.kind == "sonalto" else None
    proc.kill()
    return seconds, mib, count, line, by_role, each, names


def measure_churn(w, program, window):
    w.service.reset()
    w.service.set_flags(START_HOST, churn=True)
    mark = w.service.mark()
    proc = start(w, program)
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT)
    fit_viewport(w, proc)
    time.sleep(SETTLE)
    frames0 = w.service.ask(START_HOST, "report")["churnFrames"]
    cpu0, t0 = proc.cpu_seconds(), time.monotonic()
    time.sleep(window)
    cpu1, t1 = proc.cpu_seconds(), time.monotonic()
    frames1 = w.service.ask(START_HOST, "report")["churnFrames"]
    proc.kill()
    return (cpu1 - cpu0) * window / (t1 - t0), (frames1 - frames0) / (t1 - t0)


# A heavier page than the churn page: the service's page with a list of 60 rows, each changed on
# every animation frame, as a busy player's queue or lyrics view is. Its memory after the load
# and its CPU per frame are what the heavier figure watches.
HEAVY_ROWS = 60
HEAVY_BODY = """
<ol id="heavy"></ol>
<script>
(function () {
  var list = document.getElementById('heavy');
  for (var i = 0; i < %d; i++) {
    var row = document.createElement('li');
    row.innerHTML = '<b>Track ' + i + '</b> <i>Artist</i> <span>0</span>';
    list.appendChild(row);
  }
  var frames = 0;
  window.__heavyFrames = function () { return frames; };
  function frame() {
    frames++;
    var rows = list.children;
    for (var i = 0; i < rows.length; i++) {
      rows[i].lastChild.textContent = String((frames + i) %% 1000);
      rows[i].style.opacity = (frames + i) %% 2 ? '1' : '0.99';
    }
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
})();
</script>
""" % HEAVY_ROWS


def measure_heavy(w, program, window):
    """PSS after the load of the heavier page, and CPU and frames over `window` seconds."""
    w.service.reset()
    w.service.route(START_HOST, "/", lambda req: reporting_page("Orchard Music", HEAVY_BODY,
                                                                toolbar=True))
    mark = w.service.mark()
    proc = start(w, program)
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT)
    fit_viewport(w, proc)
    time.sleep(SETTLE)
    mib, _ = total_pss_mib(proc)
    frames0 = w.service.page_eval(START_HOST, "__heavyFrames()")
    cpu0, t0 = proc.cpu_seconds(), time.monotonic()
    time.sleep(window)
    cpu1, t1 = proc.cpu_seconds(), time.monotonic()
    frames1 = w.service.page_eval(START_HOST, "__heavyFrames()")
    proc.kill()
    return mib, (cpu1 - cpu0) * window / (t1 - t0), (frames1 - frames0) / (t1 - t0)


# The playback page: test_media's player (a click on Play appends an AAC stream in fragmented
# MP4 to a SourceBuffer, as streaming players do); the reporter's __setChurn switches the churn
# page's work (the DOM changed on every animation frame) on and off, so one session measures
# audio alone and audio with an animating page, shown and hidden.
TRACK = "aac.frag.mp4"
PLAYBACK_KEYS = [k + s for k in ("shown", "shown_churn", "hidden_churn", "hidden")
                 for s in ("", "_fps", "_media")]
TRACK_TYPE = 'audio/mp4; codecs="mp4a.40.2"'
TRACK_SECONDS = 180
_track = None


def track():
    """The stream the player appends: a tone long enough for every window of the session."""
    global _track
    if _track is None:
        options, _ = ENCODINGS[TRACK]
        out = os.path.join("/tmp", f"sonalto-bench-{os.getpid()}.mp4")
        tone = f"sine=frequency=440:sample_rate=48000:duration={TRACK_SECONDS}"
        subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", tone, "-ac", "2", *options, out],
                       check=True, timeout=120)
        with open(out, "rb") as f:
            _track = f.read()
        os.remove(out)
    return _track


def player_state(w):
    return w.service.page_eval(START_HOST, "__player.state()")


def click_play(w, win):
    """Names the track and clicks Play with the pointer, as a user starts a track. The page's
    viewport sits at the bottom of the window (MiniBrowser's and Chromium's own bars above it)."""
    w.service.page_eval(START_HOST, f"__player.job = {{url: '/media/{TRACK}', "
                                    f"type: '{TRACK_TYPE}', mse: true}}; true")
    r = w.service.page_eval(START_HOST, "(function (r) { return {x: r.left, y: r.top, "
                                        "width: r.width, height: r.height, "
                                        "vw: innerWidth, vh: innerHeight}; })"
                                        "(document.getElementById('play').getBoundingClientRect())")
    g = win.geometry()
    dx, dy = max(0, (g.width - r["vw"]) // 2), max(0, g.height - r["vh"])
    mark = w.service.mark()
    win.click(int(dx + r["x"] + r["width"] / 2), int(dy + r["y"] + r["height"] / 2))
    w.service.wait_for_report("click", host=START_HOST, since=mark, timeout=10)


def hide(w, program, proc, win):
    """Takes the window off screen the way its user would: Sonalto to the tray by the close
    button of its bar; a browser, which has no tray, minimised."""
    if program.kind == "sonalto":
        time.sleep(0.3)     # the bar takes one command per 250 ms
        g = win.geometry()
        win.click(g.width - 23, 14)
        wait_until(lambda: not proc.main_windows(visible=True), 10,
                   f"{program.label}'s window is still shown after its close button")
    else:
        w.xdotool("windowminimize", str(win.id))
        wait_until(lambda: not win.is_viewable(), 10, f"{program.label} is still shown")
    wait_until(lambda: player_state(w)["visibility"] == "hidden", 10,
               f"{program.label}'s page never saw itself hidden")


def measure_playback(w, program, window):
    """One AAC stream through Media Source Extensions: CPU (program plus descendants) and the
    page's frames over `window` seconds each, in this order: shown; shown with the churn page's
    work; hidden with that work switched on; hidden without it. Also the seconds of media
    played while hidden, over the seconds that passed (about 1 when audio goes on)."""
    w.service.reset()
    page = reporting_page("Player", PLAYER)
    w.service.route(START_HOST, "/", page)
    w.service.route(START_HOST, f"/media/{TRACK}", media_file(track(), "audio/mp4"))
    mark = w.service.mark()
    proc = start(w, program)
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT)
    win = (proc.window(timeout=LOAD_TIMEOUT) if program.kind == "sonalto"
           else w.find_window(".", pid=proc.pid, timeout=LOAD_TIMEOUT))
    out = {}
    try:
        click_play(w, win)

        def playing():
            s = player_state(w)
            if s["errors"]:
                raise AssertionError(f"{program.label}: {s['errors']}")
            return s if s["started"] and not s["paused"] and s["currentTime"] > 0.2 else None
        wait_until(playing, 20, f"{program.label} never started playing")

        def span(key):
            time.sleep(SETTLE)
            f0 = w.service.ask(START_HOST, "report")["churnFrames"]
            m0 = player_state(w)["currentTime"]
            c0, t0 = proc.cpu_seconds(), time.monotonic()
            time.sleep(window)
            c1, t1 = proc.cpu_seconds(), time.monotonic()
            s = player_state(w)
            f1 = w.service.ask(START_HOST, "report")["churnFrames"]
            out[key] = (c1 - c0) * window / (t1 - t0)
            out[key + "_fps"] = (f1 - f0) / (t1 - t0)
            out[key + "_media"] = (s["currentTime"] - m0) / (t1 - t0) if not s["paused"] else 0
        span("shown")
        w.service.page_eval(START_HOST, "__setChurn(true)")
        span("shown_churn")
        hide(w, program, proc, win)
        span("hidden_churn")
        w.service.page_eval(START_HOST, "__setChurn(false)")
        span("hidden")
    except Exception as e:     # a program that cannot play gets no figures, the rest go on
        print(f"# {program.label}: playback failed: {e}")
    finally:
        proc.kill()
    return out


def system_name():
    """The release the figures belong to, from /etc/os-release."""
    try:
        with open("/etc/os-release", encoding="utf-8") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    return line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return "unknown system"


def engine_versions():
    """The engines' package versions, as dpkg has them."""
    packages = ("libwebkit2gtk-4.1-0", "libqt6webenginecore6", "chromium")
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Version}\\n", *packages],
                         capture_output=True, text=True).stdout
    return ", ".join(line.replace(":amd64", "") for line in out.splitlines()) or "no dpkg"


def renders_without_compositing(line):
    """Whether Sonalto's "[rendering]" line says it turned hardware acceleration off."""
    return bool(re.search(r"hardware acceleration never$", line or ""))


def webkit_version():
    """WebKitGTK's version as numbers, from its package."""
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "libwebkit2gtk-4.1-0"],
                         capture_output=True, text=True).stdout
    return tuple(int(n) for n in re.findall(r"\d+", out.split("-")[0])[:2]) or (0, 0)


def minibrowser_without_acceleration():
    """MiniBrowser's environment and options for the policy "never" Sonalto sets. Up to
    WebKitGTK 2.50 MiniBrowser takes no policy on its command line, and the engine's variable
    renders the same way; from 2.52 that variable only leaves out compositing, still drawing each
    frame through OpenGL (Mesa's software rasteriser here), while the option exists."""
    if webkit_version() >= (2, 52):
        return {}, ["--hardware-acceleration-policy=never"]
    return {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}, []


def compositing(minibrowser):
    if minibrowser.compositing_off:
        env, args = minibrowser_without_acceleration()
        return "off (" + " ".join([*(f"{k}={v}" for k, v in env.items()), *args]) + ")"
    return "the engine default"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cpu-window", type=float, default=10.0)
    ap.add_argument("--idle-seconds", type=float, default=60.0,
                    help="idle window on the signed-in page; 0 skips the idle figures")
    ap.add_argument("--baseline", metavar="[LABEL=]PATH", action="append", default=[],
                    help="another Sonalto binary (an older build), measured as a column of its "
                         "own; may be given more than once")
    ap.add_argument("--acceleration", choices=("auto", "always", "never"),
                    help="SONALTO_HARDWARE_ACCELERATION for every Sonalto binary")
    ap.add_argument("--measure", default="load,churn,heavy,signed-in,playback",
                    help="which of load, churn, heavy, signed-in, playback to measure "
                         "(comma-separated)")
    ap.add_argument("--playback-window", type=float, default=10.0,
                    help="seconds of each of the four playback windows")
    ap.add_argument("--minibrowser-compositing", choices=("same", "on", "off"), default="same",
                    help="MiniBrowser's accelerated compositing; same: as Sonalto renders")
    ap.add_argument("--no-chromium", action="store_true", help="leave Chromium out")
    ap.add_argument("--minibrowser-arg", metavar="ARG", action="append", default=[],
                    help="an option for MiniBrowser (WebKitGTK 2.52 and later take "
                         "--hardware-acceleration-policy=never); may be repeated")
    ap.add_argument("--env", metavar="NAME=VALUE", action="append", default=[],
                    help="an environment variable for every Sonalto binary and MiniBrowser "
                         "(an engine's rendering switch, to compare); may be repeated")
    args = ap.parse_args()
    if not os.environ.get("SONALTO_BINARY"):
        os.environ["SONALTO_BINARY"] = os.path.join(ROOT, "build", "sonalto")
    programs = [Program("sonalto", "Sonalto", "sonalto",
                        os.path.abspath(os.environ["SONALTO_BINARY"]))]
    for i, spec in enumerate(args.baseline):
        label, _, path = spec.rpartition("=")
        programs.append(Program(f"baseline{i}", label or "baseline", "sonalto",
                                os.path.abspath(path)))
    measure = set(args.measure.split(","))
    if not measure or measure - {"load", "churn", "heavy", "signed-in", "playback"}:
        sys.exit(f"--measure takes load, churn, heavy, signed-in and playback, not "
                 f"{args.measure!r}")
    if args.acceleration:
        for p in programs:
            p.env["SONALTO_HARDWARE_ACCELERATION"] = args.acceleration
    minibrowser = Program("minibrowser", "MiniBrowser", "minibrowser", MINIBROWSER)
    minibrowser.compositing_off = args.minibrowser_compositing == "off"
    minibrowser.args = list(args.minibrowser_arg)
    for spec in args.env:
        name, sep, value = spec.partition("=")
        if not sep or not name:
            sys.exit(f"--env takes NAME=VALUE, not {spec!r}")
        for p in [*programs, minibrowser]:
            p.env[name] = value
    programs.append(minibrowser)
    if not args.no_chromium:
        programs.append(Program("chromium", "Chromium app", "chromium", CHROMIUM))
        if not shutil.which("certutil"):
            sys.exit("no certutil (libnss3-tools); run scripts/setup.sh --with-bench")
    for p in programs:
        if not os.access(p.binary, os.X_OK):
            sys.exit(f"no executable {p.binary}"
                     + ("; run scripts/setup.sh --with-bench" if p.kind == "chromium" else ""))
    enter_namespace()
    sys.stdout.reconfigure(line_buffering=True)

    results = {p.key: {"load": [], "mem": [], "procs": [], "cpu": [], "fps": [],
                       "heavy_mem": [], "heavy_cpu": [], "heavy_fps": [],
                       "auth": [], "idle": [], "writes": [], "threads": [], "own": [],
                       **{f"mem_{r}": [] for r in ("ui", "web", "network", "other")},
                       **{k: [] for k in PLAYBACK_KEYS}} for p in programs}
    thread_names = {}
    w = World()
    try:
        w.start()
        if "playback" in measure:
            track()
            # A desktop's sound server: PulseAudio with a null sink, as the media tests run it.
            SoundServer(w)
        print(f"# {system_name()}; {engine_versions()}"
              + (f"; environment {' '.join(args.env)}" if args.env else "")
              + (f"; MiniBrowser {' '.join(args.minibrowser_arg)}" if args.minibrowser_arg
                 else ""))
        print(f"# {args.runs} runs each; page {PAGE}; CPU window {args.cpu_window:g} s; "
              f"{os.cpu_count()} CPUs; load average {os.getloadavg()[0]:.2f}")
        for run in range(1, args.runs + 1):
            for p in programs if "load" in measure or run == 1 else []:
                # Alternate, so drift in the machine's load hits all. The first run's load
                # always runs: it reads Sonalto's rendering mode.
                seconds, mib, count, line, by_role, each, names = measure_load(w, p)
                r = results[p.key]
                r["load"].append(seconds)
                r["mem"].append(mib)
                r["procs"].append(count)
                for k, v in by_role.items():
                    r[f"mem_{k}"].append(v)
                print(f"# run {run} {p.label:<12} load {seconds:6.3f} s   "
                      f"PSS {mib:7.1f} MiB in {count} processes: {', '.join(each)}")
                print(f"# run {run} {p.label:<12} {len(names)} threads 3 s after the load: "
                      f"{', '.join(names)}")
                if run == 1 and p.key == "sonalto":
                    print(f"# Sonalto says: {line or '(no rendering line)'}")
                    if args.minibrowser_compositing == "same":
                        minibrowser.compositing_off = renders_without_compositing(line)
                    print(f"# MiniBrowser's compositing: {compositing(minibrowser)}")
            for p in programs if "churn" in measure else []:
                cpu, fps = measure_churn(w, p, args.cpu_window)
                results[p.key]["cpu"].append(cpu)
                results[p.key]["fps"].append(fps)
                print(f"# run {run} {p.label:<12} churn CPU {cpu:6.2f} s per "
                      f"{args.cpu_window:g} s at {fps:5.1f} frames/s")
            for p in programs if "heavy" in measure else []:
                mib, cpu, fps = measure_heavy(w, p, args.cpu_window)
                r = results[p.key]
                r["heavy_mem"].append(mib)
                r["heavy_cpu"].append(cpu)
                r["heavy_fps"].append(fps)
                print(f"# run {run} {p.label:<12} heavy page {mib:6.1f} MiB, CPU {cpu:6.2f} s "
                      f"per {args.cpu_window:g} s at {fps:5.1f} frames/s")
            for p in programs if "signed-in" in measure else []:
                seconds, cpu, writes, names = measure_signed_in(w, p, args.idle_seconds)
                r = results[p.key]
                r["auth"].append(seconds)
                r["idle"].append(cpu)
                r["writes"].append(writes)
                r["threads"].append(len(names))
                own = own_threads(names) if p.kind == "sonalto" else []
                r["own"].append(len(own) if p.kind == "sonalto" else float("nan"))
                thread_names.setdefault(p.key, (names, own))
                print(f"# run {run} {p.label:<12} {len(names)} threads at idle, signed in: "
                      f"{', '.join(names)}" + (f"; Sonalto's own: {', '.join(own) or 'none'}"
                                               if p.kind == "sonalto" else ""))
                print(f"# run {run} {p.label:<12} signed-in load "
                      f"{'n/a' if math.isnan(seconds) else f'{seconds:6.3f} s'}   "
                      f"idle CPU {cpu:6.2f} s per {args.idle_seconds:g} s   "
                      f"data folder writes {'n/a' if math.isnan(writes) else f'{writes:g}'}")
            for p in [p for p in programs if p.kind != "chromium"] \
                    if "playback" in measure else []:
                got = measure_playback(w, p, args.playback_window)
                for k in PLAYBACK_KEYS:
                    results[p.key][k].append(got.get(k, float("nan")))
                if got:
                    print(f"# run {run} {p.label:<12} playback CPU per "
                          f"{args.playback_window:g} s: shown {got['shown']:.2f}, "
                          f"shown+churn {got['shown_churn']:.2f} at "
                          f"{got['shown_churn_fps']:.1f} frames/s, hidden+churn "
                          f"{got['hidden_churn']:.2f} at {got['hidden_churn_fps']:.1f} frames/s, "
                          f"hidden {got['hidden']:.2f}; media s per s hidden "
                          f"{got['hidden_media']:.2f}")
    finally:
        w.stop()
        w.remove_files()

    for r in results.values():
        r["hidden_share"] = [h / v if v else float("nan")
                             for h, v in zip(r["hidden_churn"], r["shown_churn"])]
        # What the animation alone costs hidden, over what it costs shown (audio subtracted).
        r["animation_share"] = [(hc - h) / (sc - sh) if sc != sh else float("nan")
                                for hc, h, sc, sh in zip(r["hidden_churn"], r["hidden"],
                                                         r["shown_churn"], r["shown"])]
        r["cpf"] = [1000 * c / (f * args.cpu_window) if f else float("nan")
                    for c, f in zip(r["cpu"], r["fps"])]

    def median(values):
        values = [v for v in values if not math.isnan(v)]
        return statistics.median(values) if values else float("nan")
    med = {k: {m: median(v) for m, v in r.items()} for k, r in results.items()}
    rows = [
        ("exec to page load (s)", "{:.3f}", "load"),
        ("memory, PSS total (MiB)", "{:.1f}", "mem"),
        ("  UI process", "{:.1f}", "mem_ui"),
        ("  web processes (renderers)", "{:.1f}", "mem_web"),
        ("  network process", "{:.1f}", "mem_network"),
        ("  other processes", "{:.1f}", "mem_other"),
        ("processes", "{:.0f}", "procs"),
    ]
    if "churn" in measure:
        rows += [
            (f"CPU on churn page (s per {args.cpu_window:g} s)", "{:.2f}", "cpu"),
            ("churn page frames/s", "{:.1f}", "fps"),
            ("CPU per churn frame (ms)", "{:.1f}", "cpf"),
        ]
    if "heavy" in measure:
        rows += [
            (f"PSS on the {HEAVY_ROWS}-row page (MiB)", "{:.1f}", "heavy_mem"),
            (f"  CPU (s per {args.cpu_window:g} s)", "{:.2f}", "heavy_cpu"),
            ("  frames/s", "{:.1f}", "heavy_fps"),
        ]
    if "signed-in" in measure:
        rows.append(("exec to signed-in page load (s)", "{:.3f}", "auth"))
    if "signed-in" in measure and args.idle_seconds > 0:
        rows += [
            (f"CPU idle, signed in (s per {args.idle_seconds:g} s)", "{:.3f}", "idle"),
            (f"data folder writes in {args.idle_seconds:g} s idle", "{:.0f}", "writes"),
        ]
    if "signed-in" in measure:
        rows += [
            ("UI process threads at idle", "{:.0f}", "threads"),
            ("  of them Sonalto's own", "{:.0f}", "own"),
        ]
    if "playback" in measure:
        pw = f"{args.playback_window:g}"
        rows += [
            (f"AAC/MSE playing, shown: CPU s per {pw} s", "{:.2f}", "shown"),
            ("  hidden: CPU", "{:.2f}", "hidden"),
            ("  hidden: media s played per s", "{:.2f}", "hidden_media"),
            (f"+ churn page, shown: CPU s per {pw} s", "{:.2f}", "shown_churn"),
            ("  shown: frames/s", "{:.1f}", "shown_churn_fps"),
            ("  hidden: CPU", "{:.3f}", "hidden_churn"),
            ("  hidden: frames/s", "{:.1f}", "hidden_churn_fps"),
            ("  hidden: media s played per s", "{:.2f}", "hidden_churn_media"),
            ("  hidden CPU / shown CPU", "{:.3f}", "hidden_share"),
            ("  animation's CPU hidden / shown", "{:.3f}", "animation_share"),
        ]
    NO_RATIO = {"writes", "own", "hidden_media", "hidden_churn_media", "hidden_share",
                "animation_share"}
    # Sonalto over each other column; the frame rate is a rate, so its ratio reads the same way
    # (below 1: Sonalto renders fewer frames).
    others = [p for p in programs if p.key != "sonalto"]

    def show(fmt, v):
        return "n/a" if math.isnan(v) else fmt.format(v)

    def ratio(a, b):
        return "n/a" if math.isnan(a) or math.isnan(b) or b == 0 else f"{a / b:.2f}"
    print()
    print(f"median of {args.runs} runs; MiniBrowser's compositing: {compositing(minibrowser)}")
    if "playback" in measure:
        print("hidden: Sonalto by the close button of its bar (into the tray); MiniBrowser "
              "minimised (it has no tray)")
    columns = [(p.label, p.key, None) for p in programs] \
        + [("S/" + p.label.split()[0], "sonalto", p.key) for p in others]
    widths = [max(12, len(title) + 2) for title, _, _ in columns]
    print(f"{'':<40}" + "".join(f"{t:>{wd}}" for (t, _, _), wd in zip(columns, widths)))
    for label, fmt, key in rows:
        cells = []
        for (_, a, b), wd in zip(columns, widths):
            if b is None:
                cells.append(f"{show(fmt, med[a][key]):>{wd}}")
            else:
                cells.append(f"{'' if key in NO_RATIO else ratio(med[a][key], med[b][key]):>{wd}}")
        print(f"{label:<40}" + "".join(cells))
    if thread_names:
        print()
        for p in programs:
            if p.key in thread_names:
                names, own = thread_names[p.key]
                print(f"{p.label} UI threads at idle ({len(names)}): {', '.join(names)}"
                      + (f"; Sonalto's own: {', '.join(own) or 'none'}"
                         if p.kind == "sonalto" else ""))


if __name__ == "__main__":
    main()
